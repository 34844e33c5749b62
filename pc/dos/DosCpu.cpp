// Port I/O, the interrupt flag, vectors and software interrupts on the real CPU.
#include "pc/dos/Runtime.h"
#include "pc/Cpu.h"

uint8_t CpuInPort(uint16_t port) {
    uint8_t v;
    asm volatile("inb %w1, %0" : "=a"(v) : "Nd"(port));
    return v;
}
void CpuOutPort(uint16_t port, uint8_t value) {
    asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port));
}
void CpuDisableInterrupts() { asm volatile("cli" ::: "memory"); }
void CpuEnableInterrupts() { asm volatile("sti" ::: "memory"); }

void CpuIntr(uint8_t n, Registers& r) {
    KorvelIntr(n, &r);
    RuntimeCheckCritical();
    RuntimeSafePoint();
}

__attribute__((noinline)) IntVector CpuGetVector(uint8_t n) {
    Registers r{};
    r.AH = 0x35; r.AL = n;
    KorvelIntr(0x21, &r);
    return ((IntVector)r.ES << 16) | r.BX;
}

// Every vector goes back exactly as given, an empty one (0000:0000) included: a
// program that ends must leave the table as it found it, and nothing here chains
// to a vector it saved. DOS takes the segment in DS; the register-set call would
// read a DS of 0 as our own data segment, so the call is made here with DS loaded
// as given.
__attribute__((noinline)) void CpuSetVector(uint8_t n, IntVector v) {
    asm volatile("pushw %%ds\n\tmovw %w2, %%ds\n\tint $0x21\n\tpopw %%ds"
                 : : "a"((uint16_t)(0x2500 | n)), "d"((uint16_t)v), "r"((uint16_t)(v >> 16))
                 : "memory", "cc");
}

IntVector CpuHandlerVector(InterruptHandler handler) {
    KorvelSetIrqHandler(handler);
    return ((IntVector)CodeSegment() << 16) | (uint16_t)(uintptr_t)KorvelIrqEntry;
}
