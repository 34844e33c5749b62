// Linked only into the budget benchmark's build of the program: as it ends, it
// writes to STACKUSE.TXT the stack's high-water mark, then the bytes DOS holds
// for it (its memory block and its environment's block, from their MCBs).
#include "pc/dos/Runtime.h"
#include "pc/Dos.h"
#include "base/Number.h"

namespace {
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
    DosWrite(h, t.Data, t.Len);
    DosClose(h);
}
