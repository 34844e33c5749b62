// The internal UART driver: one interrupt handler for every open port, a receive and a
// transmit ring per port, and the main-line calls over them.
#include "serial/Uart.h"
#include "pc/Pic8259.h"
#include "pc/Uart8250.h"
#include "pc/Cpu.h"
#include "pc/Dos.h"
#include "pc/Heap.h"
#include "pc/Screen.h"

const uint16_t DefaultPortBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
const uint8_t DefaultPortIrq[4] = {4, 3, 4, 3};
uint16_t PortBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
uint8_t PortIrq[4] = {4, 3, 4, 3};

UartPortState UartPorts[4];
uint8_t SavedIer;
IntVector SavedVector[16];
bool SlavePic;
bool SlaveHooked;

namespace {

const uint8_t kMcrOnline = McrDtr | McrRts | McrOut2;                    // 0Bh
const uint8_t kIerOpen = IerErbfi | IerElsi | IerEdssi;                   // 0Dh
const uint16_t kSpinsBeforeSleep = 2000;   // a byte time at 2400 bps on a slow machine
const uint16_t kSleepMs = 5;
// A handler that serves this many causes in one entry is facing a UART that never
// stops asking (or none at all); it acknowledges and leaves rather than hang the PC.
const uint16_t kMaxServicesPerEntry = 4096;

// The handler's round ends at the highest port opened since UartInit (a port closed
// since is passed over by its Open flag).
uint8_t gLastOpen = 0;

bool Usable(uint8_t port) { return port >= 1 && port <= 4 && UartPorts[port - 1].Open; }
UartPortState& P(uint8_t port) { return UartPorts[port - 1]; }
uint16_t Reg(uint8_t port, uint8_t offset) { return (uint16_t)(PortBase[port - 1] + offset); }

uint8_t VectorOf(uint8_t irq) {
    return irq < 8 ? (uint8_t)(PicMasterVectorBase + irq) : (uint8_t)(PicSlaveVectorBase + irq - 8);
}
uint16_t Advance(uint16_t index, uint16_t size) { return (uint16_t)(index + 1 >= size ? 0 : index + 1); }

void DiscardStatus(uint8_t port) {
    CpuInPort(Reg(port, UartMsr));
    CpuInPort(Reg(port, UartLsr));
    CpuInPort(Reg(port, UartRbr));
    CpuInPort(Reg(port, UartIir));
}

void SendEoi(bool slave) {
    if (slave) CpuOutPort(PicSlaveCommand, PicEoi);
    CpuOutPort(PicMasterCommand, PicEoi);
}

void SetTxInterrupt(uint8_t port, bool on) {
    uint16_t ier = Reg(port, UartIer);
    uint8_t v = CpuInPort(ier);
    CpuOutPort(ier, on ? (uint8_t)(v | IerEtbei) : (uint8_t)(v & ~IerEtbei));
}

// ---- The handler's services, one per cause -------------------------------------------
// Each gets the port's state and its I/O base, looked up once per cause. Interrupts are
// off in the handler, so the main line cannot change the state under it: the indices
// and Status are read once and stored once.
void ServeModemStatus(UartPortState& s, uint16_t base) {
    CpuInPort((uint16_t)(base + UartMsr));
    // SetTxInterrupt's switch, spelled out: this runs for every byte sent, and as a
    // second caller of that function it would no longer be inlined on the host.
    uint16_t ier = (uint16_t)(base + UartIer);
    uint8_t v = CpuInPort(ier);
    CpuOutPort(ier, (s.Status & TxEmpty) ? (uint8_t)(v & ~IerEtbei) : (uint8_t)(v | IerEtbei));
}

void ServeTxEmpty(UartPortState& s, uint16_t base) {
    uint16_t st = s.Status;
    if (!(st & TxEmpty)) {
        uint16_t out = Advance(s.TxOut, s.TxSize);
        s.TxOut = out;
        CpuOutPort((uint16_t)(base + UartThr), s.TxBuffer[out]);
        if (out == s.TxIn) st |= TxEmpty;
    }
    s.Status = (uint16_t)(st & ~(TxFull | TxOverflow));
    ServeModemStatus(s, base);
}

// An 8250 forgets a transmit-empty interrupt that was pending while another cause was
// served; writing IER with the bit off and on again makes it ask once more.
void KickTxInterrupt(uint16_t base) {
    uint16_t ier = (uint16_t)(base + UartIer);
    uint8_t v = CpuInPort(ier);
    CpuOutPort(ier, (uint8_t)(v & ~IerEtbei));
    CpuOutPort(ier, v);
}

void ServeRxData(UartPortState& s, uint16_t base) {
    uint8_t b = CpuInPort((uint16_t)(base + UartRbr));
    uint16_t st = (uint16_t)(s.Status & ~RxEmpty);
    if (st & RxFull) {
        st |= RxOverflow;
    } else {
        uint16_t in = Advance(s.RxIn, s.RxSize);
        s.RxIn = in;
        s.RxBuffer[in] = b;
        if (in == s.RxOut) st |= RxFull;
    }
    s.Status = st;
    KickTxInterrupt(base);
}

void ServeLineStatus(uint16_t base) {
    CpuInPort((uint16_t)(base + UartLsr));   // errors are cleared, not recorded
    KickTxInterrupt(base);
}

// Serves one pending cause; false when the port has none we know. Only the cause bits
// count: a 16550 with its FIFOs left on adds C0h, and its character time-out is received
// data like any other.
bool Serve(uint8_t port) {
    UartPortState& s = P(port);
    uint16_t base = PortBase[port - 1];
    uint8_t iir = CpuInPort((uint16_t)(base + UartIir));
    if (iir & IirNoInterrupt) return false;
    switch (iir & IirCauseMask) {
        case IirModemStatus: ServeModemStatus(s, base); return true;
        case IirTxEmpty: ServeTxEmpty(s, base); return true;
        case IirRxData:
        case IirRxTimeout: ServeRxData(s, base); return true;
        case IirLineStatus: ServeLineStatus(base); return true;
        default: return false;
    }
}

bool OtherPortOnIrq(uint8_t port, uint8_t irq) {
    for (uint8_t n = 1; n <= 4; ++n)
        if (n != port && UartPorts[n - 1].Open && PortIrq[n - 1] == irq) return true;
    return false;
}

void Unmask(uint8_t irq) {
    if (irq < 8) {
        CpuOutPort(PicMasterMask, (uint8_t)(CpuInPort(PicMasterMask) & ~(1 << irq)));
    } else {
        CpuOutPort(PicMasterMask, (uint8_t)(CpuInPort(PicMasterMask) & ~(1 << PicCascadeIrq)));
        CpuOutPort(PicSlaveMask, (uint8_t)(CpuInPort(PicSlaveMask) & ~(1 << (irq - 8))));
    }
}

void Mask(uint8_t irq) {
    if (irq < 8) CpuOutPort(PicMasterMask, (uint8_t)(CpuInPort(PicMasterMask) | (1 << irq)));
    else CpuOutPort(PicSlaveMask, (uint8_t)(CpuInPort(PicSlaveMask) | (1 << (irq - 8))));
}

// Puts the handler on the IRQ unless it is there already. Saving the vector only when
// it is not ours keeps a second port, or a port opened again, from saving the handler
// itself as the vector to restore.
void Hook(uint8_t irq) {
    IntVector ours = CpuHandlerVector(UartInterrupt);
    uint8_t vec = VectorOf(irq);
    IntVector current = CpuGetVector(vec);
    if (current != ours) {
        SavedVector[irq] = current;
        CpuSetVector(vec, ours);
    }
    Unmask(irq);
    SlaveHooked = irq > 7;
}

uint16_t Held(uint16_t in, uint16_t out, uint16_t size, bool full) {
    if (full) return size;
    return in >= out ? (uint16_t)(in - out) : (uint16_t)(size - out + in);
}

// Empties the rings; interrupts are already disabled.
void ClearRings(uint8_t port, bool in, bool out) {
    UartPortState& s = P(port);
    if (in) {
        s.RxIn = s.RxOut = 0;
        s.Status = (uint16_t)((s.Status & ~(RxFull | RxOverflow)) | RxEmpty);
        DiscardStatus(port);
    }
    if (out) {
        s.TxIn = s.TxOut = 0;
        s.Status = (uint16_t)((s.Status & ~(TxFull | TxOverflow)) | TxEmpty);
        CpuInPort(Reg(port, UartIir));
        CpuInPort(Reg(port, UartMsr));
        CpuInPort(Reg(port, UartLsr));
    }
}

void ScreenLine(const char* s) {
    for (; *s; ++s) ScrWriteChar((uint8_t)*s);
    ScrLineEnd();
}

}  // namespace

// ---- Set-up -------------------------------------------------------------------------------
void UartInit() {
    for (auto& s : UartPorts) {
        s.Open = false;
        s.RxBuffer = s.TxBuffer = nullptr;
        s.RxIn = s.RxOut = s.TxIn = s.TxOut = 0;
        s.RxSize = s.TxSize = 0;
        s.Status = RxEmpty | TxEmpty;
        s.Stalled = false;
        s.WatchDsr = false;
        s.Watching = false;
        s.WatchOut = 0;
        s.WatchSince = 0;
    }
    gLastOpen = 0;
    for (auto& v : SavedVector) v = 0;
    SlavePic = false;
    SlaveHooked = false;
}

bool UartOpen(uint8_t port, uint16_t rxSize, uint16_t txSize) {
    SlavePic = false;
    SlaveHooked = false;
    if (port < 1 || port > 4 || P(port).Open) return false;
    uint8_t irq = PortIrq[port - 1];
    if (irq > 15 || rxSize == 0 || txSize == 0) return false;   // no such IRQ, no ring
    // The rings come first, so that running out of memory leaves the hardware untouched.
    uint8_t* rx = (uint8_t*)HeapAlloc(rxSize);
    uint8_t* tx = rx ? (uint8_t*)HeapAlloc(txSize) : nullptr;
    if (!tx) {
        if (rx) HeapFree(rx);
        DosRunError(203, 0, 0);   // heap overflow, as any allocation would end
    }
    UartPortState& s = P(port);
    CpuDisableInterrupts();
    SavedIer = CpuInPort(Reg(port, UartIer));
    CpuOutPort(Reg(port, UartIer), kIerOpen);
    DiscardStatus(port);
    SlavePic = irq > 7;
    Hook(irq);
    CpuOutPort(Reg(port, UartMcr), kMcrOnline);
    // On a modem line or a null-modem cable DSR falls only when the other side has gone.
    // A line whose DSR is not up now (a cable without it) is watched on DCD alone.
    s.WatchDsr = (CpuInPort(Reg(port, UartMsr)) & MsrDsr) != 0;
    s.RxSize = rxSize;
    s.TxSize = txSize;
    s.RxBuffer = rx;
    s.TxBuffer = tx;
    s.Stalled = false;
    s.Watching = false;
    s.Open = true;
    if (port > gLastOpen) gLastOpen = port;
    CpuEnableInterrupts();
    return true;
}

uint16_t UartDivisor(int32_t rate) {
    if (rate < 300) rate = 300;
    if (rate > UartClockRate) rate = UartClockRate;
    uint32_t r = (uint32_t)rate;
    uint32_t q = (uint32_t)UartClockRate / r;
    uint32_t rem = (uint32_t)UartClockRate % r;
    if (rem * 2 > r || (rem * 2 == r && (q & 1))) ++q;
    return (uint16_t)q;
}

uint8_t UartLineControl(uint8_t dataBits, char parity, uint8_t stopBits) {
    uint8_t p;
    switch (parity) {
        case 'E': case 'e': p = LcrParityEven; break;
        case 'O': case 'o': p = LcrParityOdd; break;
        case 'M': case 'm': p = LcrParityMark; break;
        case 'S': case 's': p = LcrParitySpace; break;
        default: p = LcrParityNone; break;
    }
    uint8_t stop = stopBits == 2 ? LcrStop2 : 0;
    uint8_t data = dataBits >= 5 && dataBits <= 8 ? (uint8_t)(dataBits - 5) : (uint8_t)LcrWord8;
    return (uint8_t)(p | stop | data);
}

void UartSetLine(uint8_t port, int32_t rate, uint8_t dataBits, char parity, uint8_t stopBits) {
    if (!Usable(port)) return;
    CpuDisableInterrupts();
    uint16_t divisor = UartDivisor(rate);
    uint8_t lcr = UartLineControl(dataBits, parity, stopBits);
    CpuInPort(Reg(port, UartLsr));
    CpuInPort(Reg(port, UartRbr));
    CpuOutPort(Reg(port, UartLcr), lcr);
    CpuOutPort(Reg(port, UartLcr), (uint8_t)(lcr | LcrDlab));
    CpuOutPort(Reg(port, UartDll), (uint8_t)(divisor & 0xFF));
    CpuOutPort(Reg(port, UartDlm), (uint8_t)(divisor >> 8));
    CpuOutPort(Reg(port, UartLcr), lcr);
    DiscardStatus(port);
    CpuOutPort(Reg(port, UartMcr), kMcrOnline);
    ClearRings(port, true, true);
    SendEoi(SlavePic);
    CpuEnableInterrupts();
}

void UartClearBuffers(uint8_t port, char which) {
    if (!Usable(port)) return;
    bool in = which == 'I' || which == 'i' || which == 'B' || which == 'b';
    bool out = which == 'O' || which == 'o' || which == 'B' || which == 'b';
    CpuDisableInterrupts();
    ClearRings(port, in, out);
    CpuEnableInterrupts();
}

void UartClose(uint8_t port) {
    if (!Usable(port)) return;
    UartPortState& s = P(port);
    CpuDisableInterrupts();
    CpuOutPort(Reg(port, UartIer), SavedIer);
    s.Open = false;
    uint8_t irq = PortIrq[port - 1];
    if (!OtherPortOnIrq(port, irq)) {
        Mask(irq);
        CpuSetVector(VectorOf(irq), SavedVector[irq]);
    }
    DiscardStatus(port);
    HeapFree(s.RxBuffer);
    HeapFree(s.TxBuffer);
    s.RxBuffer = s.TxBuffer = nullptr;
    s.Stalled = false;
    CpuEnableInterrupts();
}

void UartCloseAll() {
    for (uint8_t n = 1; n <= 4; ++n) UartClose(n);
}

// ---- Queries ----------------------------------------------------------------------------
uint16_t UartBufferFree(uint8_t port, char direction) {
    if (!Usable(port)) return 0;
    UartPortState& s = P(port);
    CpuDisableInterrupts();
    uint16_t st = s.Status;
    uint16_t v = 0;
    if (direction == 'I' || direction == 'i')
        v = (uint16_t)(s.RxSize - Held(s.RxIn, s.RxOut, s.RxSize, (st & RxFull) != 0));
    else if (direction == 'O' || direction == 'o')
        v = Held(s.TxIn, s.TxOut, s.TxSize, (st & TxFull) != 0);
    CpuEnableInterrupts();
    return v;
}

bool UartCtsLow(uint8_t port) {
    if (port < 1 || port > 4) return false;
    return !(CpuInPort(Reg(port, UartMsr)) & MsrCts);
}
bool UartTxBusy(uint8_t port) {
    if (port < 1 || port > 4) return false;
    return !(CpuInPort(Reg(port, UartLsr)) & LsrThre);
}
bool UartCarrier(uint8_t port) {
    if (port < 1 || port > 4) return false;
    uint8_t msr = CpuInPort(Reg(port, UartMsr));
    if (!(msr & MsrDcd)) return false;
    return !(Usable(port) && P(port).WatchDsr && !(msr & MsrDsr));
}
bool UartStalled(uint8_t port) { return Usable(port) && P(port).Stalled; }

// ---- Reading and writing ------------------------------------------------------------------
uint8_t UartReadChar(uint8_t port) {
    if (!Usable(port)) return 0;
    UartPortState& s = P(port);
    CpuDisableInterrupts();
    uint8_t b = 0;
    if (!(s.Status & RxEmpty)) {
        s.RxOut = Advance(s.RxOut, s.RxSize);
        b = s.RxBuffer[s.RxOut];
        s.Status &= (uint16_t)~(RxFull | RxOverflow);
        if (s.RxOut == s.RxIn) s.Status |= RxEmpty;
    }
    CpuEnableInterrupts();
    return b;
}

namespace {
// Queues a byte on an open port; with the ring full it is lost and TxOverflow is set.
void Queue(uint8_t port, uint8_t ch) {
    UartPortState& s = P(port);
    CpuDisableInterrupts();
    uint16_t st = s.Status;
    if (st & TxFull) {
        s.Status = (uint16_t)(st | TxOverflow);
    } else {
        uint16_t in = Advance(s.TxIn, s.TxSize);
        s.TxIn = in;
        s.TxBuffer[in] = ch;
        if (in == s.TxOut) st |= TxFull;
        s.Status = (uint16_t)(st & ~TxEmpty);
        SetTxInterrupt(port, true);
    }
    CpuEnableInterrupts();
}
}  // namespace

void UartWriteChar(uint8_t port, uint8_t ch) {
    if (Usable(port)) Queue(port, ch);
}

void UartWriteCharWait(uint8_t port, uint8_t ch) {
    if (!Usable(port)) return;
    UartPortState& s = P(port);
    UartWait w;
    UartWaitStart(w);
    uint16_t lastOut = s.TxOut;
    while (!s.Stalled && (s.Status & (TxFull | TxOverflow))) {
        if (s.TxOut != lastOut) { lastOut = s.TxOut; UartWaitStart(w); }
        if (!UartWaitStep(w)) UartReportStall(port);
    }
    Queue(port, ch);   // after a stall the ring stays full and the byte is dropped
}

void UartWaitTxEmpty(uint8_t port) {
    if (!Usable(port)) return;
    UartPortState& s = P(port);
    UartWait w;
    UartWaitStart(w);
    uint16_t lastOut = s.TxOut;
    uint16_t ier = Reg(port, UartIer);
    while (!s.Stalled && (!(s.Status & TxEmpty) || (CpuInPort(ier) & IerEtbei))) {
        if (s.TxOut != lastOut) { lastOut = s.TxOut; UartWaitStart(w); }
        if (!UartWaitStep(w)) UartReportStall(port);
    }
}

// ---- Bounded waits -------------------------------------------------------------------------
void UartWaitStart(UartWait& w) { w.Spins = 0; w.WaitedMs = 0; }

bool UartWaitStep(UartWait& w) {
    CpuEnableInterrupts();   // lets the handler in, on the real PC as on the virtual one
    if (w.Spins < kSpinsBeforeSleep) { ++w.Spins; return true; }
    if (w.WaitedMs >= UartStallMs) return false;
    DosDelay(kSleepMs);
    w.WaitedMs = (uint16_t)(w.WaitedMs + kSleepMs);
    return true;
}

namespace {
int32_t HundredthsOfDay() {
    DosTime t = DosGetTime();
    return ((int32_t)t.Hour * 60 + t.Minute) * 6000 + (int32_t)t.Second * 100 + t.Hundredths;
}
const int32_t kHundredthsPerDay = 24L * 60 * 60 * 100;
const int32_t kNotTimed = -1;   // WatchSince before the watch has read the clock
}  // namespace

bool UartTxStuck(uint8_t port) {
    if (!Usable(port)) return false;
    UartPortState& s = P(port);
    if (s.Stalled) return false;
    if (s.Status & TxEmpty) { s.Watching = false; return false; }
    uint16_t out = s.TxOut;
    if (!s.Watching || out != s.WatchOut) {
        // Output that moves is not stuck: the clock (a DOS call) is read only once
        // the same byte is seen standing twice, so a call made between every two
        // bytes sent costs no clock reading.
        s.Watching = true;
        s.WatchOut = out;
        s.WatchSince = kNotTimed;
        return false;
    }
    if (s.WatchSince == kNotTimed) {
        s.WatchSince = HundredthsOfDay();
        return false;
    }
    int32_t waited = (HundredthsOfDay() - s.WatchSince + kHundredthsPerDay) % kHundredthsPerDay;
    return waited * 10 >= UartStallMs;
}

void UartReportStall(uint8_t port, bool ctsLow) {
    if (!Usable(port) || P(port).Stalled) return;
    P(port).Stalled = true;
    ScrLineEnd();
    ScrBell(); ScrBell();
    // Held back by the other side (a hang-up on a null-modem cable, a caller holding
    // flow control), or a port whose interrupt never comes.
    if (ctsLow) ScreenLine("ERROR: Clear To Send stayed low! Check the cable and the caller's flow control.");
    else ScreenLine("ERROR: Serial port output has stopped! Check the port's IRQ and address.");
    ScrBell(); ScrBell();
}

// ---- The interrupt handler ------------------------------------------------------------------
void UartInterrupt() {
    uint16_t served = 0;
    uint8_t port = 1;
    while (port <= gLastOpen && served < kMaxServicesPerEntry) {
        if (UartPorts[port - 1].Open && Serve(port)) {
            ++served;
            port = 1;   // a served cause may have raised another anywhere: scan again
        } else {
            ++port;
        }
    }
    SendEoi(SlaveHooked);
}
