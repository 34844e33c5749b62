// The FOSSIL driver calls: INT 14h with DX = the FOSSIL port (0 = COM1), AH = function.
#include "serial/Fossil.h"
#include "serial/Port.h"
#include "pc/Cpu.h"

namespace {

enum : uint8_t {
    FnSetBaud = 0x00, FnTransmit = 0x01, FnReceive = 0x02, FnStatus = 0x03, FnInit = 0x04,
    FnDeinit = 0x05, FnFlushOutput = 0x08, FnPurgeOutput = 0x09, FnPurgeInput = 0x0A,
};
const uint16_t kSignature = 0x1954;
const uint8_t kStatusRxReady = 0x01;   // AH bit 0
const uint8_t kLine8N1 = 0x03;         // AL bits 0-4: 8 data bits, no parity, 1 stop bit

// Rate codes (AL bits 7-5). The three rates above 38400 reuse the codes of 300, 600
// and 1200, which is what drivers of the time took them to mean.
const struct { int32_t Rate; uint8_t Code; } kRates[] = {
    {300, 0x40}, {600, 0x60}, {1200, 0x80}, {2400, 0xA0}, {4800, 0xC0}, {9600, 0xE0},
    {19200, 0x00}, {38400, 0x20}, {57600, 0x40}, {76800, 0x60}, {115200, 0x80},
};

Registers Call(uint8_t function, uint8_t al = 0) {
    Registers r = {};
    r.AH = function;
    r.AL = al;
    r.DX = PortLayer.FossilPort;
    CpuIntr(0x14, r);
    return r;
}

}  // namespace

void FossilPurgeOutput() { Call(FnPurgeOutput); }
void FossilPurgeInput() { Call(FnPurgeInput); }
void FossilDeinit() { Call(FnDeinit); }

bool FossilInit() {
    Registers r = {};
    r.AH = FnInit;
    r.BX = 0;
    r.DX = PortLayer.FossilPort;
    CpuIntr(0x14, r);
    return r.AX == kSignature;
}

void FossilSetBaud(int32_t baud) {
    uint8_t code = 0x00;   // a rate not in the table goes as 19200
    for (auto& e : kRates)
        if (e.Rate == baud) { code = e.Code; break; }
    Call(FnSetBaud, (uint8_t)(code | kLine8N1));
}

void FossilSendChar(uint8_t ch) { Call(FnTransmit, ch); }
bool FossilCharReady() { return (Call(FnStatus).AH & kStatusRxReady) != 0; }

bool FossilReceiveChar(uint8_t& ch) {
    ch = 0;
    if (!(Call(FnStatus).AH & kStatusRxReady)) return false;
    ch = Call(FnReceive).AL;
    return true;
}

bool FossilCarrier() { return (FossilModemStatus() & FossilDcd) != 0; }
uint8_t FossilModemStatus() { return Call(FnStatus).AL; }
void FossilFlushOutput() { Call(FnFlushOutput); }
