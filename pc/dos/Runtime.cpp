// The DOS runtime's core: start-up, the program's end (the exit chain above it is
// pc/ExitChain.cpp), the break and critical-error ends, and the heap for the UART
// rings.
#include "pc/dos/Runtime.h"
#include "pc/Dos.h"
#include "pc/Heap.h"
#include "pc/Platform.h"

extern "C" {
extern char __heap_start[], __heap_end[];
extern char __stack_top[];
// Told the stack's high-water mark at the end; the budget benchmark links a
// version that writes it down, the program itself leaves it alone.
__attribute__((weak)) void KorvelStackReport(uint16_t) {}
// The C++ runtime pieces a freestanding program still needs.
void* __dso_handle = nullptr;
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }   // the program never unwinds globals
void __cxa_pure_virtual() { DosRunError(210, 0, 0); }
}

namespace {
// Link-script symbols are addresses, not objects: the compiler is kept from
// reasoning about them as arrays (comparing or subtracting two of them would
// be undefined).
uintptr_t LinkAddress(const char* symbol) {
    uintptr_t v;
    asm("" : "=r"(v) : "0"(symbol));
    return v;
}

bool gBreakTaken = false;

// Vectors DOS does not put back itself when the program ends (22h-24h it does).
IntVector gSavedInt0 = 0, gSavedInt1B = 0;

IntVector Far(void (*entry)()) {
    return ((IntVector)CodeSegment() << 16) | (uint16_t)(uintptr_t)entry;
}

// Gives DOS back the memory past our stack, so a sysop's shell or a later
// program has it; the .EXE header already asks for no more than this.
void ShrinkMemory() {
    uint16_t paras = (uint16_t)(DataSegment() - PspSegment()) +
                     (uint16_t)((LinkAddress(__stack_top) + 15) >> 4);
    Registers r{};
    r.AH = 0x4A; r.BX = paras; r.ES = PspSegment();
    Intr(0x21, r);
}

// Bytes of the stack ever used: the start-up code painted it with A5h.
uint16_t StackUsed() {
    uintptr_t top = LinkAddress(__stack_top), a = LinkAddress(__heap_end);
    while (a < top && *(const uint8_t*)a == 0xA5) ++a;
    return (uint16_t)(top - a);
}
}  // namespace

extern "C" void KorvelRuntimeStart() {
    ShrinkMemory();
    DosArgsStart();
    gSavedInt0 = CpuGetVector(0x00);
    gSavedInt1B = CpuGetVector(0x1B);
    CpuSetVector(0x00, Far(KorvelDivideEntry));
    CpuSetVector(0x1B, Far(KorvelBreakEntry));
    CpuSetVector(0x23, Far(KorvelBreakEntry));
    CpuSetVector(0x24, Far(KorvelCritEntry));
    ScreenRuntimeStart();
}

namespace {
// DOS keeps the parent's 23h and 24h in our PSP (at 0Eh and 12h) and puts them back
// at the end.
IntVector PspVector(uint16_t at) {
    return ((IntVector)FarPeekWord(PspSegment(), (uint16_t)(at + 2)) << 16) |
           FarPeekWord(PspSegment(), at);
}
}  // namespace

IntVector RuntimeVectorAtStart(uint8_t n) {
    switch (n) {
        case 0x00: return gSavedInt0;
        case 0x1B: return gSavedInt1B;
        case 0x23: return PspVector(0x0E);
        case 0x24: return PspVector(0x12);
        default: return CpuGetVector(n);
    }
}

// ---- The end -----------------------------------------------------------------
// The exit chain has run: the vectors DOS leaves alone go back, then the program
// returns to its parent with the exit code.
void PlatformEnd(int16_t code) {
    KorvelStackReport(StackUsed());
    CpuSetVector(0x00, gSavedInt0);
    CpuSetVector(0x1B, gSavedInt1B);
    Registers r{};
    r.AH = 0x4C; r.AL = (uint8_t)code;
    Intr(0x21, r);
    for (;;) {}
}

// The address is reported relative to our code segment, so a fault in our own
// code reads as segment 0000 and the offset found in the link map.
extern "C" void KorvelDivideError(uint32_t cs, uint32_t ip) {
    DosRunError(200, (uint16_t)(cs - CodeSegment()), (uint16_t)ip);
}

void RuntimeSafePoint() {
    if (!CodeByte(KorvelBreakFlag) || gBreakTaken) return;
    // One break ends the program once; a second press during the exit chain
    // must not restart it.
    gBreakTaken = true;
    SetCodeByte(KorvelBreakFlag, 0);
    DosHalt(255);
}

namespace {
uint32_t gFailedDrives = 0;
}  // namespace

uint32_t RuntimeFailedDrives() { return gFailedDrives; }

void RuntimeCheckCritical() {
    if (!CodeByte(KorvelCritFlag)) return;
    SetCodeByte(KorvelCritFlag, 0);
    uint16_t code = (uint16_t)(CodeWord(KorvelCritCode) & 0xFF);
    uint16_t ax = CodeWord(KorvelCritAx);
    if (!(ax & 0x8000) && (ax & 0xFF) < 32) gFailedDrives |= 1ul << (ax & 0xFF);
    uintptr_t at = (uintptr_t)__builtin_return_address(0);
    // Met while the program is ending, the error fails its call and the chain goes on.
    if (ExitChainRunning()) { ExitChainNoteError((int16_t)(150 + code), 0, (uint16_t)at); return; }
    DosRunError((int16_t)(150 + code), 0, (uint16_t)at);
}

// ---- Heap: first fit over one fixed arena ------------------------------------------
// Blocks carry a header word: size in bytes (header included, even) with bit 0
// set while in use. The arena is small and only the UART rings live in it.
namespace {
uintptr_t HeapBase() { return LinkAddress(__heap_start); }
uint16_t HeapSize() { return (uint16_t)(LinkAddress(__heap_end) - HeapBase()); }
uint16_t* HeapBlock(uint16_t off) { return (uint16_t*)(HeapBase() + off); }
bool gHeapReady = false;

void HeapPrepare() {
    if (gHeapReady) return;
    *HeapBlock(0) = (uint16_t)(HeapSize() & ~1u);
    gHeapReady = true;
}
}  // namespace

void* HeapAlloc(uint16_t size) {
    HeapPrepare();
    uint32_t need = ((uint32_t)size + 2 + 1) & ~1u;
    for (uint16_t off = 0; off < HeapSize();) {
        uint16_t h = *HeapBlock(off), len = (uint16_t)(h & ~1u);
        if (len == 0) break;
        if (!(h & 1)) {
            // Merge the free blocks that follow before judging the fit.
            uint16_t next = (uint16_t)(off + len);
            while (next < HeapSize() && !(*HeapBlock(next) & 1) && *HeapBlock(next)) {
                len = (uint16_t)(len + *HeapBlock(next));
                next = (uint16_t)(off + len);
            }
            *HeapBlock(off) = len;
            if (len >= need) {
                if (len - need >= 4) {
                    *HeapBlock((uint16_t)(off + need)) = (uint16_t)(len - need);
                    len = (uint16_t)need;
                }
                *HeapBlock(off) = (uint16_t)(len | 1);
                return (void*)(HeapBase() + off + 2);
            }
        }
        off = (uint16_t)(off + len);
    }
    // No room: the program's ordinary out-of-memory end.
    DosRunError(203, 0, (uint16_t)(uintptr_t)__builtin_return_address(0));
}

void HeapFree(void* p) {
    uintptr_t a = (uintptr_t)p;
    if (!p || a < HeapBase() + 2 || a >= HeapBase() + HeapSize()) return;
    uint16_t* h = (uint16_t*)(a - 2);
    *h = (uint16_t)(*h & ~1u);
}
