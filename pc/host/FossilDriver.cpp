// A resident FOSSIL driver on INT 14h (functions 00h-0Ah, revision 5 signature), serving
// FOSSIL ports 0..3 over COM1..COM4's host lines; and the bare BIOS serial service that
// answers when no FOSSIL is resident.
#include "pc/host/SerialDevices.h"
#include "pc/host/VirtualPc.h"
#include "pc/Uart8250.h"
#include <deque>

namespace {

const uint16_t kSignature = 0x1954;
const uint8_t kRevision = 5;
const uint8_t kHighestFunction = 0x0A;
const size_t kRxBuffer = 4096;   // the driver's own receive buffer

// FOSSIL status word (AH line status, AL modem status).
enum : uint16_t {
    StatusRxReady = 0x0100, StatusOverrun = 0x0200, StatusTxRoom = 0x2000, StatusTxEmpty = 0x4000,
    StatusAlwaysSet = 0x0008, StatusDcd = 0x0080,
};

struct FossilPort {
    bool Active = false;
    bool Used = false;     // a call other than deinitialise has reached the port
    std::deque<uint8_t> Rx;
    bool Overrun = false;
    uint8_t Control = 0;   // DTR/RTS, MCR layout
};
FossilPort gPort[4];

HostLine* LineOf(uint16_t port) { return port < 4 ? VpcLine(port + 1) : nullptr; }

void Gather(FossilPort& p, HostLine& l) {
    l.Poll();
    uint8_t b;
    while (l.Receive(b)) {
        if (p.Rx.size() < kRxBuffer) p.Rx.push_back(b);
        else p.Overrun = true;
    }
}

uint16_t Status(FossilPort& p, HostLine* l) {
    uint16_t s = StatusAlwaysSet;
    if (!l) return s;
    Gather(p, *l);
    if (!p.Rx.empty()) s |= StatusRxReady;
    if (p.Overrun) s |= StatusOverrun;
    if (l->CanSend()) s |= StatusTxRoom | StatusTxEmpty;
    uint8_t msr = l->ModemStatus();
    s |= msr & (MsrCts | MsrDsr | MsrRi | MsrDcd);
    return s;
}

// Rate code (AL bits 7-5) to divisor, for lines that follow the speed.
uint16_t DivisorFor(uint8_t al) {
    static const uint16_t kDivisor[8] = {6, 3, 384, 192, 96, 48, 24, 12};   // 19200, 38400, 300 .. 9600
    return kDivisor[al >> 5];
}

// l is not to be used afterwards: a listener that took its caller gives way to its line.
void SetControl(FossilPort& p, uint16_t port, HostLine* l, uint8_t control) {
    p.Control = control;
    if (!l) return;
    l->SetControl(control);
    HostSettleLine(port + 1);
}

// Waits (in the host) until the line takes a byte; false when it never will.
bool WaitRoom(HostLine& l) {
    for (int i = 0; i < 2000 && !l.CanSend(); ++i) {
        if (!(l.ModemStatus() & MsrDcd)) return false;
        l.Flush(false);
        VpcIdle(5);
    }
    return l.CanSend();
}

void Fossil(Registers& r) {
    uint16_t port = r.DX;
    HostLine* l = LineOf(port);
    if (port >= 4) { r.AX = StatusAlwaysSet; return; }
    FossilPort& p = gPort[port];
    // A program that takes the driver as the BBS left it (XFOSSIL) only purges it: it
    // finds DTR up, as the BBS's own initialisation left it, so a line that answers on
    // DTR (tcp-listen) answers at this first call as it does at an initialisation.
    if (!p.Used && r.AH != 0x05 && r.AH != 0x06) {
        p.Used = true;
        if (!(p.Control & McrDtr)) {
            SetControl(p, port, l, McrDtr | McrRts);
            l = LineOf(port);   // a listener that took its caller gave way to its line
        }
    }
    switch (r.AH) {
        case 0x00:
            if (l) l->SetDivisor(DivisorFor(r.AL));
            r.AX = Status(p, l);
            break;
        case 0x01:
            if (l && WaitRoom(*l)) l->Send(r.AL);
            r.AX = Status(p, l);
            break;
        case 0x02: {
            // Receive with wait; the kit asks only after 03h said a byte is there.
            r.AX = 0x8000;   // time-out, as the BIOS reports it, when the line dies first
            for (int i = 0; l && i < 100000; ++i) {
                Gather(p, *l);
                if (!p.Rx.empty()) { r.AX = p.Rx.front(); p.Rx.pop_front(); break; }
                if (!(l->ModemStatus() & MsrDcd) || VpcFakeClock()) break;
                VpcIdle(5);
            }
            break;
        }
        case 0x03: r.AX = Status(p, l); break;
        case 0x04:
            p.Active = true;
            SetControl(p, port, l, McrDtr | McrRts);   // initialising raises DTR
            r.AX = kSignature;
            r.BX = (uint16_t)(kRevision << 8 | kHighestFunction);
            break;
        case 0x05: p.Active = false; break;   // DTR stays as it is
        case 0x06: SetControl(p, port, l, (uint8_t)(r.AL ? (p.Control | McrDtr) : (p.Control & ~McrDtr))); break;
        case 0x07: r.AL = 0x1C; r.AH = 18; r.DX = 55; break;   // timer tick: INT 1Ch, 18/s, 55 ms
        case 0x08: if (l) l->Flush(true); break;
        case 0x09: break;   // output leaves at once; nothing is held back to purge
        case 0x0A:
            if (l) Gather(p, *l);
            p.Rx.clear();
            p.Overrun = false;
            break;
        default: break;
    }
}

void BareSerialBios(Registers& r) {
    // No FOSSIL resident: the BIOS serial service answers status only.
    if (r.AH == 0x04) r.AX = 0x0000;
    else if (r.AH == 0x03) r.AX = 0x6000;
}

}  // namespace

void VpcInstallFossil(bool on) {
    HostEnsureSerialDevices();
    for (auto& p : gPort) p = FossilPort();
    VpcSetIntHandler(0x14, on ? IntHandler(Fossil) : IntHandler(BareSerialBios));
}

void HostResetFossil() { VpcInstallFossil(false); }

void HostResetSerialDevices() {
    HostResetPics();
    HostResetUarts();
    HostResetFossil();
}

void HostEnsureSerialDevices() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    VpcOnReset(HostResetSerialDevices);
    VpcOnHangup([] {
        for (int com = 1; com <= 4; ++com)
            if (HostLine* l = VpcLine(com)) l->Hangup();
    });
    HostResetSerialDevices();
}
