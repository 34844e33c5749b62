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
// to a vector it saved. DOS takes the segment in DS, and the register-set call
// reads a DS of 0 as our own data segment, so a vector in segment 0 is written
// into the table directly, with interrupts held off across its two words.
__attribute__((noinline)) void CpuSetVector(uint8_t n, IntVector v) {
    uint16_t segment = (uint16_t)(v >> 16), offset = (uint16_t)v;
    if (segment == 0) {
        uint16_t flags;
        asm volatile("pushfw\n\tpopw %0\n\tcli" : "=r"(flags) : : "memory");
        FarPokeWord(0, (uint16_t)(n * 4), offset);
        FarPokeWord(0, (uint16_t)(n * 4 + 2), 0);
        asm volatile("pushw %0\n\tpopfw" : : "r"(flags) : "memory", "cc");
        return;
    }
    Registers r{};
    r.AH = 0x25; r.AL = n;
    r.DS = segment; r.DX = offset;
    KorvelIntr(0x21, &r);
}

IntVector CpuHandlerVector(InterruptHandler handler) {
    KorvelSetIrqHandler(handler);
    return ((IntVector)CodeSegment() << 16) | (uint16_t)(uintptr_t)KorvelIrqEntry;
}
