// WAITDCD: waits until the carrier (DCD, modem status bit 7) of COM1 is up, so a
// test can start the module only once its caller is connected. Exit code 0 when
// the carrier came within the seconds given (default 30), 1 otherwise.
#include "pc/Dos.h"
#include "pc/Program.h"
#include "pc/Cpu.h"
#include "base/Number.h"

namespace {
const uint16_t Com1ModemStatus = 0x3F8 + 6;
const uint8_t MsrCarrierDetect = 0x80;
}  // namespace

void ProgramStart() {
    int32_t seconds = 30;
    if (DosParamCount() >= 1) {
        Str a = DosParamStr(1);
        int32_t v;
        if (ParseWholeNumber(a.Data, a.Len, v) && v > 0) seconds = v;
    }
    for (int32_t waited = 0; waited < seconds * 20; ++waited) {
        if (CpuInPort(Com1ModemStatus) & MsrCarrierDetect) DosHalt(0);
        DosDelay(50);
    }
    DosHalt(1);
}
