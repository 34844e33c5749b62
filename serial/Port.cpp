// The port layer: one set of calls, carried out on the FOSSIL back end or the internal
// UART driver as chosen once per run.
#include "serial/Port.h"
#include "serial/Fossil.h"
#include "serial/Uart.h"
#include "pc/Dos.h"

PortLayerState PortLayer;

namespace {
bool Fossil() { return PortLayer.PortDriver == 0; }
}

void PortLayerInit() { PortLayer = PortLayerState(); }
void PortUseFossil() { PortLayer.PortDriver = 0; }
void PortUseInternal() { PortLayer.PortDriver = 1; }

void PortGetDefaultTable(uint16_t base[4], uint8_t irq[4]) {
    for (int i = 0; i < 4; ++i) { base[i] = DefaultPortBase[i]; irq[i] = DefaultPortIrq[i]; }
}
void PortSetTable(const uint16_t base[4], const uint8_t irq[4]) {
    for (int i = 0; i < 4; ++i) { PortBase[i] = base[i]; PortIrq[i] = irq[i]; }
}

void PortOpen(uint8_t port) {
    PortLayer.PortNumber = port;
    PortLayer.FossilDsr = 0;
    if (Fossil()) {
        PortLayer.FossilPort = (uint16_t)(port - 1);
        if (PortLayer.XFossil) {
            FossilPurgeOutput();
            FossilPurgeInput();
            PortLayer.PortOpened = true;
            return;
        }
        FossilDeinit();   // a driver the BBS left active starts afresh
        PortLayer.PortOpened = FossilInit();
        return;
    }
    UartCloseAll();
    PortLayer.PortOpened = UartOpen(port, PortLayer.RxBufferSize, PortLayer.TxBufferSize);
}

void PortSetBaud(int32_t baud) {
    if (Fossil()) {
        if (!PortLayer.XFossil) FossilSetBaud(baud);
        return;
    }
    UartSetLine(PortLayer.PortNumber, baud, 8, 'N', 1);
}

// The internal back end hands the UART one byte at a time: it waits for an empty holding
// register and a raised Clear To Send before each byte. A dropped carrier during the wait
// ends the call; so does a UART that stops taking bytes or a Clear To Send that stays
// low (UartStallMs), after the driver has said which on the local screen.
void PortSendChar(uint8_t ch) {
    if (Fossil()) { FossilSendChar(ch); return; }
    uint8_t port = PortLayer.PortNumber;
    if (UartStalled(port)) return;
    UartWait w;
    UartWaitStart(w);
    while (UartTxBusy(port) || UartCtsLow(port)) {
        if (!PortCarrier()) DosHalt(0);
        if (!UartWaitStep(w)) {
            UartReportStall(port, UartCtsLow(port));
            DosHalt(0);
        }
    }
    UartWriteCharWait(port, ch);
    if (UartStalled(port)) DosHalt(0);
}

void PortReceiveChar(uint8_t& ch) {
    if (Fossil()) { FossilReceiveChar(ch); return; }
    ch = UartReadChar(PortLayer.PortNumber);
}

bool PortCharReady() {
    if (Fossil()) return FossilCharReady();
    uint8_t port = PortLayer.PortNumber;
    if (port < 1 || port > 4 || !UartPorts[port - 1].Open) return false;
    return UartBufferFree(port, 'I') != UartPorts[port - 1].RxSize;
}

// The kit tests the carrier in every pass of its key waits, so this is also where
// output that never leaves (no interrupt from the UART) is noticed while nothing is sent.
bool PortCarrier() {
    if (Fossil()) {
        // DSR counts as the UART driver counts it (serial/Uart.h), where the driver
        // reports it: up at the first look after the open, its fall is the caller gone.
        uint8_t al = FossilModemStatus();
        if (PortLayer.FossilDsr == 0) PortLayer.FossilDsr = (al & FossilDsr) ? 1 : 2;
        if (PortLayer.FossilDsr == 1 && !(al & FossilDsr)) return false;
        return (al & FossilDcd) != 0;
    }
    uint8_t port = PortLayer.PortNumber;
    if (UartTxStuck(port)) {
        UartReportStall(port, UartCtsLow(port));
        DosHalt(0);
    }
    return UartCarrier(port);
}

void PortFlushOutput() {
    if (Fossil()) FossilFlushOutput();
    else UartWaitTxEmpty(PortLayer.PortNumber);
}

void PortClose(uint8_t port) {
    if (Fossil()) FossilDeinit();
    else UartClose(port);
}
