// VECDUMP: writes the interrupt vector table and the two interrupt controllers'
// mask registers to a file (VECTORS.BIN, or the name given), so a test can run it
// before and after another program and see what that program left behind.
// The file holds 1026 bytes: the 256 vectors as DOS keeps them (offset word, then
// segment word, for INT 00h to FFh), then the master mask (port 21h) and the
// slave mask (port A1h). The vectors this helper's own runtime takes while it
// runs (00h, 1Bh, 23h, 24h) are written as the helper found them.
#include "pc/Dos.h"
#include "pc/Cpu.h"
#include "pc/Pic8259.h"
#include "pc/Program.h"
#include "pc/dos/Runtime.h"

void ProgramStart() {
    Str name = DosParamCount() >= 1 ? DosParamStr(1) : Str("VECTORS.BIN");
    static uint8_t table[1026];
    for (uint16_t n = 0; n < 256; ++n) {
        IntVector v = RuntimeVectorAtStart((uint8_t)n);
        table[n * 4] = (uint8_t)v;
        table[n * 4 + 1] = (uint8_t)(v >> 8);
        table[n * 4 + 2] = (uint8_t)(v >> 16);
        table[n * 4 + 3] = (uint8_t)(v >> 24);
    }
    table[1024] = CpuInPort(PicMasterMask);
    table[1025] = CpuInPort(PicSlaveMask);
    int16_t h = DosCreate(name.Data);
    if (h < 0) DosHalt(1);
    bool ok = DosWrite(h, table, sizeof table) == (int32_t)sizeof table;
    DosClose(h);
    DosHalt(ok ? 0 : 2);
}
