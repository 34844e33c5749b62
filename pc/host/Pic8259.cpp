// The two 8259 interrupt controllers of an AT: master at 20h/21h, slave at A0h/A1h
// cascaded on the master's IRQ 2. Edge-triggered requests, fixed priority (IRQ 0
// highest, the slave's lines in the cascade's place), fully nested in-service state.
#include "pc/host/SerialDevices.h"
#include "pc/host/VirtualPc.h"
#include "pc/Pic8259.h"

namespace {

// The request and level latches of controller i are HostPicIrr[i] and HostPicLines[i].
struct Pic {
    uint8_t Imr = 0xFF;     // nothing unmasked until a program asks
    uint8_t Isr = 0;
    uint8_t VectorBase = 0;
    bool ReadIsr = false;   // OCW3: the command port reads ISR (else IRR)
    int IcwStep = 0;        // 0 = operating; 2..4 = the ICW expected next on the mask port
    bool NeedIcw4 = false, Single = false;
    int EoiCount = 0;
};

Pic gPic[2];
uint8_t& Irr(const Pic& p) { return HostPicIrr[&p - gPic]; }

// The highest-priority request the controller may pass on, or -1.
int Pending(const Pic& p, uint8_t extra) {
    unsigned req = (uint8_t)((Irr(p) | extra) & ~p.Imr);
    if (!req) return -1;
    int i = __builtin_ctz(req);
    if (p.Isr & ((2u << i) - 1)) return -1;   // an equal or higher level is being served
    return i;
}

uint8_t SlaveRequest() { return Pending(gPic[1], 0) >= 0 ? (uint8_t)(1 << PicCascadeIrq) : 0; }

void NoteRequests() { HostPicRequests = (uint16_t)(HostPicIrr[0] | HostPicIrr[1] << 8); }
}  // namespace

uint16_t HostPicRequests = 0;
uint8_t HostPicLines[2] = {0, 0}, HostPicIrr[2] = {0, 0};

int HostPicAcknowledge() {
    // Right after a register access no port is due: every live one is at the next point.
    if (HostUartsDue) HostPumpUarts();
    else HostUartsDue = HostUartsLive;
    if (!HostPicRequests) return -1;   // the common case: nothing asked
    Pic& m = gPic[0];
    if (!HostPicIrr[1]) {
        // Only the master has a request latched: nothing to ask the slave.
        int i = Pending(m, 0);
        if (i < 0) return -1;
        m.Isr |= (uint8_t)(1 << i);
        HostPicIrr[0] &= (uint8_t)~(1 << i);
        HostPicRequests = HostPicIrr[0];
        return m.VectorBase + i;
    }
    int line = Pending(m, HostPicIrr[1] ? SlaveRequest() : 0);   // the slave asks only with a request latched
    if (line < 0) return -1;
    m.Isr |= (uint8_t)(1 << line);
    HostPicIrr[0] &= (uint8_t)~(1 << line);
    if (line != PicCascadeIrq || !SlaveRequest()) { NoteRequests(); return m.VectorBase + line; }
    Pic& s = gPic[1];
    int sl = Pending(s, 0);
    s.Isr |= (uint8_t)(1 << sl);
    HostPicIrr[1] &= (uint8_t)~(1 << sl);
    NoteRequests();
    return s.VectorBase + sl;
}

namespace {

[[gnu::always_inline]] inline void WriteCommand(Pic& p, uint8_t v) {
    if (v == PicEoi) {   // what every handler ends with, ahead of the decoding below
        ++p.EoiCount;
        p.Isr &= (uint8_t)(p.Isr - 1);
        return;
    }
    if (v & PicIcw1) {
        p.Imr = 0; p.Isr = 0; Irr(p) = 0; p.ReadIsr = false;
        NoteRequests();
        p.NeedIcw4 = (v & PicIcw1NeedIcw4) != 0;
        p.Single = (v & PicIcw1Single) != 0;
        p.IcwStep = 2;
        return;
    }
    if ((v & PicCommandKindMask) == PicOcw3) {
        if (v & PicOcw3ReadRegister) p.ReadIsr = (v & PicOcw3ReadIsrBit) != 0;
        return;
    }
    uint8_t op = v & PicOcw2CommandMask;
    if (op == PicEoi) {
        ++p.EoiCount;
        p.Isr &= (uint8_t)(p.Isr - 1);   // the highest level in service
    } else if (op == PicSpecificEoi) {
        ++p.EoiCount;
        p.Isr &= (uint8_t)~(1 << (v & PicOcw2LevelMask));
    }
}

void WriteMask(Pic& p, uint8_t v) {
    switch (p.IcwStep) {
        case 2: p.VectorBase = v & PicIcw2VectorMask; p.IcwStep = !p.Single ? 3 : (p.NeedIcw4 ? 4 : 0); return;
        case 3: p.IcwStep = p.NeedIcw4 ? 4 : 0; return;
        case 4: p.IcwStep = 0; return;
        default: p.Imr = v; return;
    }
}

// Each of the four ports is answered by a function of its own (C: controller, 0
// master, 1 slave), which the bus calls directly.
template <int C> uint8_t InCommand(uint16_t) { return gPic[C].ReadIsr ? gPic[C].Isr : Irr(gPic[C]); }
template <int C> uint8_t InMask(uint16_t) { return gPic[C].Imr; }
template <int C> void OutCommand(uint16_t, uint8_t v) { WriteCommand(gPic[C], v); }
template <int C> void OutMask(uint16_t, uint8_t v) { WriteMask(gPic[C], v); }

}  // namespace

HostPicInput HostPicInputFor(uint8_t irq) {
    if (irq == PicCascadeIrq) irq = 9;   // the AT routes the bus's IRQ 2 to the slave's IRQ 9
    if (irq > 15) return {0, 0, 0};
    return {(uint8_t)(irq >> 3), (uint8_t)(1 << (irq & 7)), (uint16_t)(1u << irq)};
}

void HostPicSetLine(uint8_t irq, bool level) { HostPicDrive(HostPicInputFor(irq), level); }

void HostResetPics() {
    gPic[0] = Pic();
    gPic[1] = Pic();
    HostPicLines[0] = HostPicLines[1] = HostPicIrr[0] = HostPicIrr[1] = 0;
    gPic[0].VectorBase = PicMasterVectorBase;
    gPic[1].VectorBase = PicSlaveVectorBase;
    NoteRequests();
    VpcMapPorts(PicMasterCommand, 1, InCommand<0>, OutCommand<0>);
    VpcMapPorts(PicMasterMask, 1, InMask<0>, OutMask<0>);
    VpcMapPorts(PicSlaveCommand, 1, InCommand<1>, OutCommand<1>);
    VpcMapPorts(PicSlaveMask, 1, InMask<1>, OutMask<1>);
    VpcSetInterruptController(HostPicAcknowledge);
}

uint8_t VpcPicMask(int c) { return gPic[c & 1].Imr; }
uint8_t VpcPicInService(int c) { return gPic[c & 1].Isr; }
int VpcPicEoiCount(int c) { return gPic[c & 1].EoiCount; }
