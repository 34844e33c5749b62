// The virtual PC's serial devices seen from inside: the UART and interrupt controller
// models and the FOSSIL driver, with the controls tests use to inspect and bend them.
#pragma once
#include <stdint.h>
#include "pc/host/Lines.h"

// ---- Between the models (pc/host only) ---------------------------------------------
// A device's interrupt output on IRQ 0..15 (the 8259s latch its rising edge).
void HostPicSetLine(uint8_t irq, bool level);
// The controllers' input levels and latched requests (index 0 master, 1 slave), held
// here so that a device's edge is a few bit operations where it happens.
extern uint8_t HostPicLines[2], HostPicIrr[2];
extern uint16_t HostPicRequests;
// Where an IRQ lands: the controller and its bit there (bit 0: no such line), and
// that bit's place in HostPicRequests.
struct HostPicInput { uint8_t Controller, Bit; uint16_t Request; };
HostPicInput HostPicInputFor(uint8_t irq);
// HostPicSetLine for an input already worked out.
[[gnu::always_inline]] inline void HostPicDrive(HostPicInput in, bool level) {
    uint8_t c = in.Controller, bit = in.Bit;
    if (level) {
        if (HostPicLines[c] & bit) return;   // no edge
        HostPicLines[c] |= bit;
        HostPicIrr[c] |= bit;                // a rising edge latches the request
        HostPicRequests |= in.Request;
    } else {
        HostPicLines[c] &= (uint8_t)~bit;
        HostPicIrr[c] &= (uint8_t)~bit;      // withdrawn before it was taken: no spurious IRQ 7 here
        HostPicRequests &= (uint16_t)~in.Request;
    }
}
// The controllers' acknowledge (what VpcSetInterruptController is given): brings
// the UARTs up to date, then hands out the highest pending vector or -1.
int HostPicAcknowledge();
// HostPicRequests: the requests latched in either controller (master's IRR, slave's
// IRR << 8), so that a delivery point with nothing to deliver costs a look at one word.
// The UARTs with a line to follow, and those the next delivery point must bring up
// to date (bit n: COM n+1): every one of the former, less any that a register access
// has brought up to date since the last delivery point.
extern uint8_t HostUartsLive, HostUartsDue;
// Bit n: COM n+1's model is up to date with its line for an access that does not
// take from the receiver; bit 8 + n: for one that does too (the line had nothing
// left). Set by the access that found it so; cleared when the model or its line
// changes, and, for a port whose line is not quiet, when the interrupts-off stretch
// ends (HostUartsQuiet: the bits of the ports on a quiet line, which keep theirs).
extern uint16_t HostUartsSteady, HostUartsQuiet;
void HostResetPics();
void HostResetUarts();
// Brings every wired UART up to date with its line (input, carrier, output drain).
void HostPumpUarts();
// The lines were flushed (before an idle wait): the next access to each UART polls
// its line, as a flushed line's next poll looks at once.
void HostUartsLinesFlushed();
void HostResetFossil();
// Cold boot of all of the above, called from the machine's reset.
void HostResetSerialDevices();
// Puts the devices on the bus and on the reset and hangup hooks (once per process);
// every wiring call runs it first.
void HostEnsureSerialDevices();
// A memory line is about to be destroyed: the Line* test calls must forget it.
void HostForgetMemoryLine(HostLine* line);
// 0 while the CPU takes interrupts; while it does not (a stretch of driver code with
// interrupts off, or a hardware interrupt's handler), a number that names that
// stretch. The UART models look at their lines once per stretch: nothing outside
// the program can act on a line until the stretch ends.
extern uint32_t HostInterruptsOffStretch;

// ---- Inspecting and bending the UART models ------------------------------------------------
// The IRQ the board routes COM n to (jumpers; default 4, 3, 4, 3).
void VpcUartSetIrq(int com, uint8_t irq);
// A 16550 with its FIFOs on, as an earlier program may have left it (IIR reads C0h+).
void VpcUartEnableFifo(int com, bool on);
uint16_t VpcUartDivisor(int com);
// IER, LCR, MCR or SCR of COM n as the chip holds them, read without side effects.
uint8_t VpcUartRegister(int com, uint8_t offset);

// ---- Inspecting the interrupt controllers -----------------------------------------------------
// controller 0 = master (20h/21h), 1 = slave (A0h/A1h).
uint8_t VpcPicMask(int controller);
uint8_t VpcPicInService(int controller);
int VpcPicEoiCount(int controller);
