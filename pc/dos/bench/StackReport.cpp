// Linked only into the budget benchmark's build of the program: writes the
// stack's high-water mark in bytes to STACKUSE.TXT as the program ends.
#include "pc/Dos.h"
#include "base/Number.h"

extern "C" void KorvelStackReport(uint16_t used) {
    int16_t h = DosCreate("STACKUSE.TXT");
    if (h < 0) return;
    Str t = DecimalText(used);
    DosWrite(h, t.Data, t.Len);
    DosClose(h);
}
