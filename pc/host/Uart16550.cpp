// 8250/16450/16550 UART models at the four COM addresses, each wired to a host line.
// Every state change ends in Recompute(), which works out IIR's cause by priority and
// drives the IRQ line through the interrupt controller model.
#include "pc/host/Lines.h"
#include "pc/host/SerialDevices.h"
#include "pc/host/VirtualPc.h"
#include "pc/Uart8250.h"

namespace {

const uint16_t kComBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
const uint8_t kComIrq[4] = {4, 3, 4, 3};
const size_t kFifoDepth = 16;

// The receiver: RBR alone, or the 16-byte FIFO in FIFO mode.
struct RxFifo {
    uint8_t Bytes[kFifoDepth];
    uint8_t Head = 0, Count = 0;
    bool empty() const { return Count == 0; }
    size_t size() const { return Count; }
    uint8_t front() const { return Bytes[Head]; }
    void push_back(uint8_t b) { Bytes[(Head + Count++) % kFifoDepth] = b; }
    void pop_front() { Head = (uint8_t)((Head + 1) % kFifoDepth); --Count; }
    void pop_back() { --Count; }
    void clear() { Head = Count = 0; }
};

struct UartModel {
    uint16_t Base = 0;
    uint8_t Irq = 0;
    HostPicInput PicIn{0, 0, 0};      // where Irq lands on the controllers
    std::unique_ptr<HostLine> Line;
    RxFifo Rx;
    bool ThrFull = false;          // a byte waits in THR for the line to take it
    uint8_t Thr = 0;
    bool ThrePending = false;      // the transmit-empty interrupt condition
    uint8_t Ier = 0, Lcr = 0, Mcr = 0, Scr = 0;
    uint8_t Dll = 0x0C, Dlm = 0;   // 9600 until told otherwise
    uint8_t LsrErrors = 0;         // overrun/parity/framing/break since the last LSR read
    uint8_t MsrLines = 0;          // CTS, DSR, RI, DCD as last seen
    uint8_t MsrDelta = 0;
    bool Fifo = false;             // FCR bit 0 (16550)
    bool IrqOut = false;
    bool IrqGate = false;          // MCR lets a cause reach the IRQ line: OUT2 on, loopback off
    uint8_t Cause = IirNoInterrupt;
    uint8_t Bit = 0;               // this port's bit in HostUartsLive and HostUartsDue
    uint32_t Stretch = 0;          // the interrupts-off stretch the line was last looked at in
    bool Dry = false;              // ... and found with nothing to receive
    uint32_t LineChanges = 0;      // a quiet line's change count when last looked at
    uint16_t Skips = 0;            // a counted line's coming polls that would do nothing,
                                   // taken over from its IdlePolls
};

UartModel gUart[4];

// The model's two steady bits in HostUartsSteady: an access that does not take from
// the receiver, and one that does. Worked out from where the model sits in gUart, so
// that a register's own function has them as constants.
[[gnu::always_inline]] inline uint16_t SteadyBit(const UartModel& u, bool pullRx) {
    unsigned i = (unsigned)(&u - gUart);
    return (uint16_t)(pullRx ? 0x100u << i : 1u << i);
}
[[gnu::always_inline]] inline uint16_t SteadyBits(const UartModel& u) {
    return (uint16_t)(SteadyBit(u, false) | SteadyBit(u, true));
}
void Unsteady(UartModel& u) {
    HostUartsSteady &= (uint16_t)~SteadyBits(u);
    u.Skips = 0;
}

// The next access looks at the line whatever it last found there.
void LookAgain(UartModel& u) {
    u.Stretch = 0; u.Dry = false;
    if (u.Line) u.LineChanges = u.Line->Changes - 1;
    Unsteady(u);
}

void UpdateLive(UartModel& u) {
    if (u.Line || (u.Mcr & McrLoop)) {
        HostUartsLive |= u.Bit;
    } else {
        HostUartsLive &= (uint8_t)~u.Bit;
        HostUartsDue &= (uint8_t)~u.Bit;
    }
    if (u.Line && u.Line->Quiet) HostUartsQuiet |= SteadyBits(u);
    else HostUartsQuiet &= (uint16_t)~SteadyBits(u);
}

// On a PC the IRQ line passes through OUT2; loopback disconnects the OUT pins.
[[gnu::always_inline]] inline void DriveIrq(UartModel& u, bool asking) {
    bool out = asking && u.IrqGate;
    if (out != u.IrqOut) {
        u.IrqOut = out;
        HostPicDrive(u.PicIn, out);
    }
}

[[gnu::always_inline]] inline void Recompute(UartModel& u) {
    uint8_t cause = IirNoInterrupt;
    if ((u.Ier & IerElsi) && (u.LsrErrors & LsrErrorMask)) cause = IirLineStatus;
    else if ((u.Ier & IerErbfi) && !u.Rx.empty()) cause = IirRxData;
    else if ((u.Ier & IerEtbei) && u.ThrePending) cause = IirTxEmpty;
    else if ((u.Ier & IerEdssi) && (u.MsrDelta & MsrDeltaMask)) cause = IirModemStatus;
    u.Cause = cause;
    DriveIrq(u, cause != IirNoInterrupt);
}

// THR has become empty with its interrupt on and nothing else changed: the
// transmit-empty cause takes over from a lower one (modem status) or none, as
// Recompute would rank it; a higher cause stays.
[[gnu::always_inline]] inline void RaiseTxEmpty(UartModel& u) {
    if (u.Cause == IirNoInterrupt || u.Cause == IirModemStatus) {
        u.Cause = IirTxEmpty;
        DriveIrq(u, true);
    }
}

uint8_t LoopbackLines(uint8_t mcr) {
    return (uint8_t)(((mcr & McrRts) ? MsrCts : 0) | ((mcr & McrDtr) ? MsrDsr : 0) |
                     ((mcr & McrOut1) ? MsrRi : 0) | ((mcr & McrOut2) ? MsrDcd : 0));
}

[[gnu::always_inline]] inline bool SetModemLines(UartModel& u, uint8_t lines) {
    if (lines == u.MsrLines) return false;
    uint8_t changed = (uint8_t)(lines ^ u.MsrLines);
    if (changed & MsrCts) u.MsrDelta |= MsrDeltaCts;
    if (changed & MsrDsr) u.MsrDelta |= MsrDeltaDsr;
    if (changed & MsrDcd) u.MsrDelta |= MsrDeltaDcd;
    if ((u.MsrLines & MsrRi) && !(lines & MsrRi)) u.MsrDelta |= MsrTrailingRi;
    u.MsrLines = lines;
    return true;
}

void Receive(UartModel& u, uint8_t b) {
    if (u.Rx.size() >= (u.Fifo ? kFifoDepth : 1)) {
        u.LsrErrors |= LsrOverrun;   // the new byte is lost, as on the chip
        return;
    }
    u.Rx.push_back(b);
}

// THR's byte to a line that does more than append it; false when the line's side is full.
[[gnu::noinline]] bool SendThr(UartModel& u, HostLine& line) {
    u.Skips = 0;   // these may flush the line, whose next poll then looks at once
    if (!line.CanSend()) return false;
    line.Send(u.Thr);
    return true;
}

// The byte in THR leaves for the line (or the loopback) when the line takes it.
[[gnu::always_inline]] inline bool MoveThr(UartModel& u) {
    if (!u.ThrFull) return false;
    if (u.Mcr & McrLoop) Receive(u, u.Thr);
    else if (HostLine* line = u.Line.get()) {
        HostBytes* sink = line->Sink;
        if (sink && sink->size() >= line->SinkFrom && sink->size() < line->SinkTo) {
            sink->push_back((char)u.Thr);   // what CanSend and Send would do
        } else if (!SendThr(u, *line)) {
            return false;
        }
    }
    u.ThrFull = false;
    u.ThrePending = true;
    return true;
}
[[gnu::noinline]] bool MoveThrLater(UartModel& u) { return MoveThr(u); }
// gUart[i]'s driver lets go of the line (its receive interrupt goes off).
[[gnu::noinline]] void LetGo(unsigned i) {
    UartModel& u = gUart[i];
    if (!u.Line) return;
    u.Line->Flush(false);
    u.Skips = 0;   // a flushed line's next poll looks at once
}

// The line handed over its successor (a listener its caller's line): the model
// follows that one from now on, looked at afresh at the next access.
void Settle(UartModel& u) {
    std::unique_ptr<HostLine> next = u.Line->Successor();
    if (!next) return;
    u.Line = std::move(next);
    u.Line->Follower = SteadyBits(u);
    LookAgain(u);
    UpdateLive(u);
}

// Marks the model steady (HostUartsSteady): see Sync() below.
[[gnu::always_inline]] inline void MarkSteady(const UartModel& u) {
    HostUartsSteady |= (uint16_t)(SteadyBit(u, false) | (u.Dry ? SteadyBit(u, true) : 0));
}

// Brings the model up to date with its line. pullRx: take a waiting byte into RBR
// (only when the program reads the receiver or has its interrupt on, so that a
// FOSSIL driver sharing the line is not robbed of bytes). The interrupt state is
// worked out again only when something changed: every other change of the model
// ends in its own Recompute().
[[gnu::noinline]] void SyncWithLine(UartModel& u, bool pullRx) {
    bool changed = false;
    if (u.Mcr & McrLoop) {
        changed = SetModemLines(u, LoopbackLines(u.Mcr));
    } else if (u.Line) {
        // A quiet line is looked at again only when its change count moved; any other
        // line is polled once per interrupts-off stretch, and at every access outside
        // one (a counted line then asked only when the poll counted a change).
        HostLine& line = *u.Line;
        bool look;
        if (line.Quiet) {
            look = line.Changes != u.LineChanges;
            u.LineChanges = line.Changes;
        } else {
            uint32_t stretch = HostInterruptsOffStretch;
            look = stretch == 0 || stretch != u.Stretch;
            u.Stretch = stretch;
            if (look) {
                if (line.IdlePolls) --line.IdlePolls; else line.Poll();
                if (line.Counted) {
                    look = line.Changes != u.LineChanges;
                    u.LineChanges = line.Changes;
                }
            }
        }
        if (look) {
            u.Dry = false;
            changed = SetModemLines(u, u.Line->ModemStatus());
        }
        if (pullRx && !u.Dry) {
            uint8_t b;
            size_t room = u.Fifo ? kFifoDepth : 1;
            while (u.Rx.size() < room) {
                if (!u.Line->Receive(b)) { u.Dry = true; break; }
                u.Rx.push_back(b);
                changed = true;
            }
        }
    } else {
        changed = SetModemLines(u, 0);
    }
    if (MoveThr(u)) changed = true;
    if (changed) Recompute(u);
    HostLine* line = u.Line.get();
    if (line && !(u.Mcr & McrLoop) && !u.ThrFull) {
        if (line->Quiet || HostInterruptsOffStretch != 0) MarkSteady(u);
        // The polls the line would let go by are counted here, next to the model.
        if (line->Counted && !line->Quiet) { u.Skips = line->IdlePolls; line->IdlePolls = 0; }
    }
}

// Most accesses find the model up to date: the line was looked at already (a quiet
// line that has not changed since, any other in this interrupts-off stretch) or
// would have nothing new (a counted line whose next poll would do nothing), there is
// nothing more to take from it, and THR is empty. Once found so, the model is marked
// steady, and until that changes (HostUartsSteady) an access costs a look at a bit.
[[gnu::always_inline]] inline void Sync(UartModel& u, bool pullRx) {
    if (HostUartsSteady & SteadyBit(u, pullRx)) return;
    // A counted line whose next poll would do nothing, unchanged since it was looked at
    // (Skips is nonzero only for a model with such a line, no loopback and THR empty).
    if (u.Skips && (!pullRx || u.Dry) && u.Line->Changes == u.LineChanges) {
        --u.Skips;
        uint32_t stretch = HostInterruptsOffStretch;
        u.Stretch = stretch;
        if (stretch != 0) MarkSteady(u);
        return;
    }
    HostLine* line = u.Line.get();
    if (line && !(u.Mcr & McrLoop) && !u.ThrFull && (!pullRx || u.Dry)) {
        if (line->Quiet) {
            if (line->Changes == u.LineChanges) { MarkSteady(u); return; }
        } else {
            uint32_t stretch = HostInterruptsOffStretch;
            if (stretch != 0 && stretch == u.Stretch) { MarkSteady(u); return; }
        }
    }
    SyncWithLine(u, pullRx);
}

[[gnu::always_inline]] inline uint8_t ReadIir(UartModel& u) {
    Sync(u, (u.Ier & IerErbfi) != 0);
    uint8_t v = u.Cause;
    if (v == IirTxEmpty) {
        // Reading IIR clears THRE. The causes above it were not asking, so only the
        // modem-status cause below it may be left.
        u.ThrePending = false;
        uint8_t cause = (u.Ier & IerEdssi) && (u.MsrDelta & MsrDeltaMask) ? IirModemStatus : IirNoInterrupt;
        u.Cause = cause;
        DriveIrq(u, cause != IirNoInterrupt);
    }
    return (uint8_t)(v | (u.Fifo ? IirFifoEnabled : 0));
}

[[gnu::always_inline]] inline uint8_t ReadLsr(UartModel& u) {
    Sync(u, true);
    uint8_t v = u.LsrErrors;
    if (!u.Rx.empty()) v |= LsrDataReady;
    if (!u.ThrFull) v |= LsrThre | LsrTemt;
    if (u.LsrErrors) { u.LsrErrors = 0; Recompute(u); }   // the read clears the line-status cause
    return v;
}

// A register access brings its port up to date: the next delivery point need not
// (HostUartsDue).
[[gnu::always_inline]] inline uint8_t In(UartModel& u, unsigned reg) {
    bool dlab = (u.Lcr & LcrDlab) != 0;
    switch (reg) {
        case UartRbr: {
            if (dlab) return u.Dll;
            Sync(u, true);
            uint8_t b = 0;
            bool took = !u.Rx.empty();
            if (took) { b = u.Rx.front(); u.Rx.pop_front(); }
            Sync(u, true);   // the next waiting byte arrives behind it
            if (took) Recompute(u);
            return b;
        }
        case UartIer: return dlab ? u.Dlm : u.Ier;
        case UartIir: return ReadIir(u);
        case UartLcr: return u.Lcr;
        case UartMcr: return u.Mcr;
        case UartLsr: return ReadLsr(u);
        case UartMsr: {
            Sync(u, false);
            uint8_t v = (uint8_t)(u.MsrLines | u.MsrDelta);
            if (u.MsrDelta) { u.MsrDelta = 0; Recompute(u); }   // the read clears the modem-status cause
            return v;
        }
        default: return u.Scr;
    }
}

[[gnu::always_inline]] inline void Out(UartModel& u, unsigned reg, uint8_t v) {
    bool dlab = (u.Lcr & LcrDlab) != 0;
    switch (reg) {
        case UartThr:
            if (dlab) { u.Dll = v; if (u.Line) u.Line->SetDivisor((uint16_t)(u.Dll | u.Dlm << 8)); break; }
            // A write while THR is still full overwrites it, as on the chip.
            u.Thr = v; u.ThrFull = true; u.ThrePending = false;
            if (MoveThr(u)) {
                if (u.Mcr & McrLoop) break;   // the byte came back into the receiver
                // The line took the byte at once: THR is empty again, and the write
                // changed nothing else, so the only cause it can bring is the
                // transmit-empty one, over a lower one (modem status) or none.
                if (u.Ier & IerEtbei) RaiseTxEmpty(u);
                return;
            }
            Unsteady(u);   // THR holds a byte the line did not take yet
            break;
        case UartIer:
            if (dlab) { u.Dlm = v; if (u.Line) u.Line->SetDivisor((uint16_t)(u.Dll | u.Dlm << 8)); break; }
            if ((uint8_t)((v & 0x0F) ^ u.Ier) == IerEtbei && !u.ThrFull) {
                // Only the transmit-empty interrupt goes on or off (what a driver does
                // around every byte), THR empty: that cause alone comes or goes.
                u.Ier = v & 0x0F;
                if (v & IerEtbei) {
                    u.ThrePending = true;   // THR is empty: it asks at once
                    RaiseTxEmpty(u);
                } else if (u.Cause == IirTxEmpty) {
                    uint8_t cause = (u.Ier & IerEdssi) && (u.MsrDelta & MsrDeltaMask) ? IirModemStatus : IirNoInterrupt;
                    u.Cause = cause;
                    DriveIrq(u, cause != IirNoInterrupt);
                }
                return;
            }
            // Turning the transmit-empty interrupt on while THR is empty raises it at once
            // (the 8250 behaviour the driver's double IER write counts on).
            if ((v & IerEtbei) && !(u.Ier & IerEtbei) && !u.ThrFull) u.ThrePending = true;
            if ((u.Ier & IerErbfi) && !(v & IerErbfi)) LetGo((unsigned)(&u - gUart));   // the driver lets go
            u.Ier = v & 0x0F;
            break;
        case UartFcr:
            u.Fifo = (v & FcrEnable) != 0;
            if (v & FcrClearRx) u.Rx.clear();
            if (!u.Fifo) while (u.Rx.size() > 1) u.Rx.pop_back();
            break;
        case UartLcr: u.Lcr = v; break;
        case UartMcr:
            if ((u.Mcr ^ v) & McrLoop) LookAgain(u);   // the modem lines come from elsewhere now
            u.Mcr = v & 0x1F;
            u.IrqGate = (u.Mcr & McrOut2) && !(u.Mcr & McrLoop);
            if (u.Line) { u.Line->SetControl(u.Mcr); Settle(u); }
            UpdateLive(u);
            break;
        case UartLsr: break;   // factory test register: writes ignored
        case UartMsr: break;
        default: u.Scr = v; break;
    }
    // A write changes nothing on the line's side: what THR holds may leave, and the
    // interrupt output follows the new register values.
    if (u.ThrFull) MoveThrLater(u);
    Recompute(u);
}

// Each register of each COM port is a port of its own on the bus, answered by a
// plain function made for it (the bus calls those directly).
using RegIn = uint8_t (*)(uint16_t);
using RegOut = void (*)(uint16_t, uint8_t);
// COM n+1's Bit is 1 << n.
template <int I, unsigned R> uint8_t InReg(uint16_t) {
    HostUartsDue &= (uint8_t)~(1u << I);
    return In(gUart[I], R);
}
template <int I, unsigned R> void OutReg(uint16_t, uint8_t v) {
    HostUartsDue &= (uint8_t)~(1u << I);
    Out(gUart[I], R, v);
}
template <int I> struct ComRegisters {
    static constexpr RegIn In[8] = {InReg<I, 0>, InReg<I, 1>, InReg<I, 2>, InReg<I, 3>,
                                    InReg<I, 4>, InReg<I, 5>, InReg<I, 6>, InReg<I, 7>};
    static constexpr RegOut Out[8] = {OutReg<I, 0>, OutReg<I, 1>, OutReg<I, 2>, OutReg<I, 3>,
                                      OutReg<I, 4>, OutReg<I, 5>, OutReg<I, 6>, OutReg<I, 7>};
};
const RegIn* const kIn[4] = {ComRegisters<0>::In, ComRegisters<1>::In, ComRegisters<2>::In, ComRegisters<3>::In};
const RegOut* const kOut[4] = {ComRegisters<0>::Out, ComRegisters<1>::Out, ComRegisters<2>::Out,
                               ComRegisters<3>::Out};

void ResetOne(int i) {
    UartModel& u = gUart[i];
    if (u.Line) HostForgetMemoryLine(u.Line.get());
    u = UartModel();
    u.Base = kComBase[i];
    u.Irq = kComIrq[i];
    u.PicIn = HostPicInputFor(u.Irq);
    u.Bit = (uint8_t)(1 << i);
    UpdateLive(u);
    Unsteady(u);
    HostUartsDue &= (uint8_t)~u.Bit;
    for (unsigned r = 0; r < UartRegisterCount; ++r) VpcMapPorts((uint16_t)(u.Base + r), 1, kIn[i][r], kOut[i][r]);
}

}  // namespace

uint8_t HostUartsLive = 0;       // ports with something to follow: a line, or the loopback
uint8_t HostUartsDue = 0;        // to be brought up to date at the next delivery point
uint16_t HostUartsSteady = 0;    // bit n: COM n+1 need not look again; bit 8 + n: nor take
uint16_t HostUartsQuiet = 0;     // the steady bits of the ports wired to a quiet line

void HostResetUarts() {
    for (int i = 0; i < 4; ++i) ResetOne(i);
}

void HostUartsLinesFlushed() {
    for (UartModel& u : gUart) u.Skips = 0;
}

[[gnu::noinline]] void HostPumpUarts() {
    // A port a register access has just brought up to date is not due.
    uint8_t todo = (uint8_t)(HostUartsLive & HostUartsDue);
    HostUartsDue = HostUartsLive;
    for (; todo; todo &= (uint8_t)(todo - 1)) {
        UartModel& u = gUart[__builtin_ctz(todo)];
        Sync(u, (u.Ier & IerErbfi) != 0);
    }
}

void VpcWireLine(int com, std::unique_ptr<HostLine> line) {
    HostEnsureSerialDevices();
    if (com < 1 || com > 4) return;
    UartModel& u = gUart[com - 1];
    if (u.Line) HostForgetMemoryLine(u.Line.get());
    u.Line = std::move(line);
    if (u.Line) u.Line->Follower = SteadyBits(u);
    LookAgain(u);   // a new line is looked at afresh
    if (u.Line) u.Line->SetControl(u.Mcr);
    UpdateLive(u);
    Sync(u, false);
    u.MsrDelta = 0;   // a fresh wiring is how the machine was found, not a change
    Recompute(u);
}

void HostSettleLine(int com) {
    if (com >= 1 && com <= 4 && gUart[com - 1].Line) Settle(gUart[com - 1]);
}

HostLine* VpcLine(int com) { return com >= 1 && com <= 4 ? gUart[com - 1].Line.get() : nullptr; }

void VpcUartSetIrq(int com, uint8_t irq) {
    if (com < 1 || com > 4) return;
    UartModel& u = gUart[com - 1];
    if (u.IrqOut) HostPicDrive(u.PicIn, false);
    u.IrqOut = false;
    u.Irq = irq;
    u.PicIn = HostPicInputFor(irq);
    Recompute(u);
}

void VpcUartEnableFifo(int com, bool on) {
    if (com < 1 || com > 4) return;
    HostUartsDue &= (uint8_t)~gUart[com - 1].Bit;
    Out(gUart[com - 1], UartFcr, on ? (uint8_t)(FcrEnable | FcrClearRx | FcrClearTx) : 0);
}

uint16_t VpcUartDivisor(int com) {
    if (com < 1 || com > 4) return 0;
    return (uint16_t)(gUart[com - 1].Dll | gUart[com - 1].Dlm << 8);
}
uint8_t VpcUartRegister(int com, uint8_t offset) {
    if (com < 1 || com > 4) return 0;
    UartModel& u = gUart[com - 1];
    switch (offset) {
        case UartIer: return u.Ier;
        case UartLcr: return u.Lcr;
        case UartMcr: return u.Mcr;
        case UartScr: return u.Scr;
        default: return 0;
    }
}
