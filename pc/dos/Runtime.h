// What the DOS runtime's own files share: the start-up code's words and entry
// points, far memory access, and the safe-point checks.
#pragma once
#include <stdint.h>
#include "pc/Cpu.h"

extern "C" {
// Kept in the code segment by the start-up code (reach them with the accessors).
extern uint16_t KorvelPspSeg, KorvelDataSeg, KorvelCodeSeg, KorvelCritCode, KorvelCritAx;
extern uint8_t KorvelBreakFlag, KorvelCritFlag;
void KorvelIrqEntry();
void KorvelBreakEntry();
void KorvelCritEntry();
void KorvelDivideEntry();
void KorvelSetIrqHandler(void (*handler)());
void KorvelIntr(uint32_t n, Registers* r);
void KorvelRuntimeStart();
void KorvelDivideError(uint32_t cs, uint32_t ip);
void KorvelStackReport(uint16_t used);
}

// A byte or word in the code segment (CS may differ from DS in the .EXE).
inline uint16_t CodeWord(const uint16_t& w) {
    uint16_t v;
    asm volatile("movw %%cs:(%1), %0" : "=r"(v) : "r"(&w) : "memory");
    return v;
}
inline uint8_t CodeByte(const uint8_t& b) {
    uint8_t v;
    asm volatile("movb %%cs:(%1), %0" : "=q"(v) : "r"(&b) : "memory");
    return v;
}
inline void SetCodeByte(uint8_t& b, uint8_t v) {
    asm volatile("movb %0, %%cs:(%1)" : : "q"(v), "r"(&b) : "memory");
}

// Far memory through FS (the compiled code never uses FS; DS and ES stay ours).
inline uint8_t FarPeekByte(uint16_t seg, uint16_t off) {
    uint8_t v;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
                 : "=q"(v) : "r"(seg), "r"((uint32_t)off) : "memory");
    return v;
}
inline uint16_t FarPeekWord(uint16_t seg, uint16_t off) {
    uint16_t v;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
                 : "=r"(v) : "r"(seg), "r"((uint32_t)off) : "memory");
    return v;
}
inline void FarPokeWord(uint16_t seg, uint16_t off, uint16_t v) {
    asm volatile("movw %w0, %%fs\n\tmovw %1, %%fs:(%2)"
                 : : "r"(seg), "r"(v), "r"((uint32_t)off) : "memory");
}
// The string instructions on far memory: FarMoveWords copies count words from
// seg:from to seg:to, lowest address first (so a destination below the source may
// overlap it); FarFillWords stores count copies of v from seg:to.
inline void FarMoveWords(uint16_t seg, uint16_t to, uint16_t from, uint16_t count) {
    uint32_t d = to, s = from, n = count;
    asm volatile("pushw %%ds\n\tpushw %%es\n\tmovw %w3, %%ds\n\tmovw %w3, %%es\n\tcld\n\t"
                 "addr32 rep movsw\n\tpopw %%es\n\tpopw %%ds"
                 : "+D"(d), "+S"(s), "+c"(n) : "a"(seg) : "memory");
}
inline void FarFillWords(uint16_t seg, uint16_t to, uint16_t v, uint16_t count) {
    uint32_t d = to, n = count;
    asm volatile("pushw %%es\n\tmovw %w2, %%es\n\tcld\n\taddr32 rep stosw\n\tpopw %%es"
                 : "+D"(d), "+c"(n) : "b"(seg), "a"(v) : "memory");
}

inline uint16_t PspSegment() { return CodeWord(KorvelPspSeg); }
inline uint16_t DataSegment() { return CodeWord(KorvelDataSeg); }
inline uint16_t CodeSegment() { return CodeWord(KorvelCodeSeg); }

// INT n with a register set; DS and ES default to ours.
inline Registers Intr(uint8_t n, Registers r) { KorvelIntr(n, &r); return r; }

// Vector n as it was before the start-up code took 00h, 1Bh, 23h and 24h for the
// runtime's own ends (23h and 24h as DOS keeps them in the PSP to put back at the
// end); any other vector as it is now. For the helper that dumps the
// vector table, so a dump shows the table as the program found it.
IntVector RuntimeVectorAtStart(uint8_t n);

// The start-up's steps kept with the services they prepare (KorvelRuntimeStart):
// the argument list (DosServices.cpp) and the screen as found (DosScreen.cpp).
void DosArgsStart();
void ScreenRuntimeStart();

// A safe point: a pending Ctrl-Break ends the program here (exit code 255).
void RuntimeSafePoint();
// After a DOS call: a critical error the handler failed becomes a run-time error.
void RuntimeCheckCritical();
// The drives (bit 0 = A) that have given a critical error in this run.
uint32_t RuntimeFailedDrives();
