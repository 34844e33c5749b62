// Linked only into the budget benchmark's build of the program: as it ends, it
// writes to STACKUSE.TXT the stack's high-water mark, the bytes DOS holds for it
// (its memory block and its environment's block, from their MCBs), and the
// depth the interrupt entry's private stack reached (it starts zeroed).
#include "pc/dos/Runtime.h"
#include "pc/Dos.h"
#include "base/Number.h"

extern "C" char KorvelIsrStackTop[];
const int IsrStackSize = 1024;   // as reserved by the start-up code

namespace {
int32_t IsrStackUsed() {
    const char* p = KorvelIsrStackTop - IsrStackSize;
    while (p < KorvelIsrStackTop && *p == 0) ++p;
    return (int32_t)(KorvelIsrStackTop - p);
}

// A DOS memory block's size in bytes, from the MCB in the paragraph before it.
int32_t BlockBytes(uint16_t seg) { return (int32_t)FarPeekWord((uint16_t)(seg - 1), 3) * 16; }
}  // namespace

extern "C" void KorvelStackReport(uint16_t used) {
    int16_t h = DosCreate("STACKUSE.TXT");
    if (h < 0) return;
    Str t = DecimalText(used);
    t.Append(" ");
    t.Append(DecimalText(BlockBytes(PspSegment())));
    t.Append(" ");
    t.Append(DecimalText(BlockBytes(FarPeekWord(PspSegment(), 0x2C))));
    t.Append(" ");
    t.Append(DecimalText(IsrStackUsed()));
    DosWrite(h, t.Data, t.Len);
    DosClose(h);
}
