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

__attribute__((noinline)) void CpuSetVector(uint8_t n, IntVector v) {
    Registers r{};
    r.AH = 0x25; r.AL = n;
    r.DS = (uint16_t)(v >> 16); r.DX = (uint16_t)v;
    if (r.DS == 0) {   // a null vector: point it at an IRET rather than at 0000:0000
        r.DS = CodeSegment();
        r.DX = (uint16_t)(uintptr_t)KorvelIretEntry;
    }
    KorvelIntr(0x21, &r);
}

IntVector CpuHandlerVector(InterruptHandler handler) {
    KorvelSetIrqHandler(handler);
    return ((IntVector)CodeSegment() << 16) | (uint16_t)(uintptr_t)KorvelIrqEntry;
}
