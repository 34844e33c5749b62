// The CPU and buses: port I/O, the interrupt flag, vectors and software interrupts.
#pragma once
#include <stdint.h>

uint8_t CpuInPort(uint16_t port);
void CpuOutPort(uint16_t port, uint8_t value);
void CpuDisableInterrupts();   // cli
void CpuEnableInterrupts();    // sti

// A register set for software interrupts, laid out as the DOS and BIOS calls name it.
struct Registers {
    union { uint16_t AX; struct { uint8_t AL, AH; }; };
    union { uint16_t BX; struct { uint8_t BL, BH; }; };
    union { uint16_t CX; struct { uint8_t CL, CH; }; };
    union { uint16_t DX; struct { uint8_t DL, DH; }; };
    uint16_t SI, DI, BP, DS, ES;  // DS or ES left 0: the program's own data segment
    uint16_t Flags;               // bit 0 carry
};
enum : uint16_t { FlagCarry = 0x0001, FlagZero = 0x0040 };
// INT n with the register set, as runtimes of the time did it.
void CpuIntr(uint8_t n, Registers& r);

// Interrupt vectors. A vector is an opaque far address (segment:offset on DOS).
using IntVector = uint32_t;
using InterruptHandler = void (*)();
IntVector CpuGetVector(uint8_t n);
void CpuSetVector(uint8_t n, IntVector v);
// The vector to install for a hardware interrupt handler written in C++: on DOS an
// entry stub that saves registers, loads our data segment, switches to a private
// stack, calls handler and returns with iret. One handler slot is enough for us.
IntVector CpuHandlerVector(InterruptHandler handler);
