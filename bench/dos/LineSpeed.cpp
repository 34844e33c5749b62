// LINESPD [LINES [FLOORBYTES [OFF]]]: the speed of the kit's output to a caller on
// COM1 at 115200 bit/s through the internal UART driver, for the budget benchmark.
// Writes one colour-coded line LINES times (default 1500) through the module's colour
// writer on a remote call, drawn locally through the kit's ANSI interpreter as the
// game has it (with OFF given as 1: the local screen turned off, so the send path
// alone), and waits until the driver has handed the last byte to the UART. Then,
// with the driver closed, the floor: FLOORBYTES bytes (default 98304) sent by a
// blocking loop that polls the line status register and writes the holding
// register, the fastest a program can hand bytes to the UART. Writes to LINESPD.TXT
// "KITBYTES KITTICKS FLOORBYTES FLOORTICKS", the times in BIOS ticks, each measure
// started on a tick's edge.
#include "game/Game.h"
#include "doorkit/DoorState.h"
#include "serial/Port.h"
#include "serial/Uart.h"
#include "pc/Uart8250.h"
#include "pc/Cpu.h"
#include "pc/dos/Runtime.h"
#include "pc/Dos.h"
#include "pc/Program.h"
#include "base/Number.h"

namespace {
uint16_t Ticks() { return FarPeekWord(0x40, 0x6C); }

const char* const Line = "`2The `0square `%is busy today: `4three `2traders, `!a `@juggler `2and you.";
const uint16_t Com1 = 0x3F8;

uint16_t TickEdge() {
    uint16_t t = Ticks();
    while (Ticks() == t) {}
    return Ticks();
}

int32_t Param(int n, int32_t fallback) {
    int32_t v = DosParamCount() >= n ? NumberOrZero(DosParamStr(n)) : 0;
    return v > 0 ? v : fallback;
}

void Field(Str& t, int32_t v) {
    if (t.Len) t.Append(" ");
    t.Append(DecimalText(v));
}
}  // namespace

void ProgramStart() {
    int32_t lines = Param(1, 1500);
    int32_t floorBytes = Param(2, 98304);
    bool localOff = Param(3, 0) == 1;

    UartInit();
    PortLayerInit();
    PortUseInternal();
    PortOpen(1);
    PortSetBaud(115200);
    DoorState.LocalMode = false;
    DoorState.AnsiLocalOutput = true;
    DoorState.LocalScreenOff = localOff;
    DoorState.CurrentForeground = 7;
    DoorState.CurrentBackground = 0;
    if (!PortLayer.PortOpened || !PortCarrier()) DosHalt(1);

    // The bytes the kit queued, from the ring's write index: a line is far shorter
    // than the ring, so each line's step of the index is its length.
    const UartPortState& port = UartPorts[0];
    Str text(Line);
    int32_t kitBytes = 0;
    uint16_t t0 = TickEdge();
    for (int32_t i = 0; i < lines; ++i) {
        uint16_t in = port.TxIn;
        WriteLineColored(text);
        kitBytes += (uint16_t)(port.TxIn - in + port.TxSize) % port.TxSize;
    }
    PortFlushOutput();
    uint16_t t1 = Ticks();
    PortClose(1);

    // The floor, with the driver's handler gone: poll, write, poll.
    uint16_t t2 = TickEdge();
    for (int32_t i = 0; i < floorBytes; ++i) {
        while (!(CpuInPort(Com1 + UartLsr) & LsrThre)) {}
        CpuOutPort(Com1 + UartThr, (uint8_t)('A' + i % 26));
    }
    while (!(CpuInPort(Com1 + UartLsr) & LsrThre)) {}
    uint16_t t3 = Ticks();

    Str t;
    Field(t, kitBytes);
    Field(t, (uint16_t)(t1 - t0));
    Field(t, floorBytes);
    Field(t, (uint16_t)(t3 - t2));
    int16_t h = DosCreate("LINESPD.TXT");
    if (h >= 0) {
        DosWrite(h, t.Data, t.Len);
        DosClose(h);
    }
    DosDelay(500);   // DOSBox's null modem sends what it still holds before the end
    DosHalt(0);
}
