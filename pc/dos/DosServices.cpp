// DOS services through INT 21h: arguments, directories, date and time, the
// delay, files and directory search.
#include "pc/dos/Runtime.h"
#include "pc/Dos.h"

namespace {
// The command tail, copied at start-up before anything can reuse the PSP's
// buffer at 80h (the default DTA overlaps it).
char gTail[128];
uint8_t gTailLen = 0;
char gDta[43];   // find-first's data transfer area; the name is at 1Eh

bool IsBlank(char c) { return (uint8_t)c <= ' '; }   // as ParamStr splits the tail

Registers Dos(Registers r) {
    KorvelIntr(0x21, &r);
    RuntimeCheckCritical();
    return r;
}

// The INT 21h call most services are: AX, BX, CX, DX (and DI) in, the answer
// with carry out. One copy of the call keeps the many small wrappers small.
struct DosAnswer { uint16_t AX, CX, DX; bool Failed; };
__attribute__((noinline)) DosAnswer Dos21(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx,
                                          uint16_t di) {
    Registers r{};
    r.AX = ax; r.BX = bx; r.CX = cx; r.DX = dx; r.DI = di;
    KorvelIntr(0x21, &r);
    RuntimeCheckCritical();
    return DosAnswer{r.AX, r.CX, r.DX, (r.Flags & FlagCarry) != 0};
}

// AX as a handle or count, or -(DOS error code).
__attribute__((noinline)) int16_t Result(const DosAnswer& a) {
    return a.Failed ? (int16_t)-(int16_t)a.AX : (int16_t)a.AX;
}
int16_t Status(const DosAnswer& a) { return a.Failed ? (int16_t)-(int16_t)a.AX : 0; }
// AX as a byte count (up to 65535), or -(DOS error code).
int32_t Count(const DosAnswer& a) { return a.Failed ? -(int32_t)a.AX : (int32_t)a.AX; }

uint16_t Near(const void* p) { return (uint16_t)(uintptr_t)p; }
}  // namespace

void DosArgsStart() {
    uint16_t psp = PspSegment();
    uint8_t n = FarPeekByte(psp, 0x80);
    if (n > 127) n = 127;
    gTailLen = 0;
    for (uint8_t i = 0; i < n; ++i) {
        char c = (char)FarPeekByte(psp, (uint16_t)(0x81 + i));
        if (c == '\r') break;
        gTail[gTailLen++] = c;
    }
    gTail[gTailLen] = 0;
    Dos21(0x1A00, 0, 0, Near(gDta), 0);
}

// ---- Program, arguments, directories -------------------------------------------
namespace {
// Argument n (1-based) as start and length within the tail; false when absent.
bool FindArg(int n, int& start, int& len) {
    int i = 0, k = 0;
    for (;;) {
        while (i < gTailLen && IsBlank(gTail[i])) ++i;
        if (i >= gTailLen) return false;
        int s = i;
        while (i < gTailLen && !IsBlank(gTail[i])) ++i;
        if (++k == n) { start = s; len = i - s; return true; }
    }
}

// The full path DOS 3+ puts after the environment strings.
Str ProgramPath() {
    Str path;
    uint16_t env = FarPeekWord(PspSegment(), 0x2C);
    if (env == 0) return path;
    uint16_t off = 0;
    while (off < 0x7FF0 && (FarPeekByte(env, off) || FarPeekByte(env, (uint16_t)(off + 1)))) ++off;
    off = (uint16_t)(off + 2);
    if (FarPeekWord(env, off) < 1) return path;
    off = (uint16_t)(off + 2);
    for (char c; (c = (char)FarPeekByte(env, off)) != 0 && path.Len < 255; ++off) path.Append(c);
    return path;
}
}  // namespace

int DosParamCount() {
    int n = 0, s, l;
    while (FindArg(n + 1, s, l)) ++n;
    return n;
}

Str DosParamStr(int n) {
    if (n == 0) return ProgramPath();
    int s, l;
    Str r;
    if (n > 0 && FindArg(n, s, l)) r.Assign(gTail + s, (size_t)l);
    return r;
}

Str DosCurrentDir() {
    Str d;
    d.Append((char)('A' + (Dos21(0x1900, 0, 0, 0, 0).AX & 0xFF)));
    d.Append(":\\");
    char buf[64];
    buf[0] = 0;
    Registers q{};
    q.AH = 0x47; q.DL = 0; q.SI = Near(buf);
    q = Dos(q);
    if (!(q.Flags & FlagCarry)) { buf[63] = 0; d.Append(buf); }
    return d;
}

// ---- Date, time, delay ------------------------------------------------------------
DosDate DosGetDate() {
    DosAnswer a = Dos21(0x2A00, 0, 0, 0, 0);
    return DosDate{a.CX, (uint8_t)(a.DX >> 8), (uint8_t)a.DX, (uint8_t)a.AX};
}

DosTime DosGetTime() {
    DosAnswer a = Dos21(0x2C00, 0, 0, 0, 0);
    return DosTime{(uint8_t)(a.CX >> 8), (uint8_t)a.CX, (uint8_t)(a.DX >> 8), (uint8_t)a.DX};
}

namespace {
uint16_t BiosTicks() { return FarPeekWord(0x40, 0x6C); }

// Fallback where the BIOS wait is refused (some multitaskers): the 18.2 Hz tick.
void TickDelay(uint16_t ms) {
    uint16_t ticks = (uint16_t)(((uint32_t)ms * 182 + 9999) / 10000);
    uint16_t start = BiosTicks();
    while ((uint16_t)(BiosTicks() - start) < ticks) {
        Registers r{};
        KorvelIntr(0x28, &r);
    }
}
}  // namespace

void DosDelay(uint16_t ms) {
    RuntimeSafePoint();
    if (ms) {
        uint32_t us = (uint32_t)ms * 1000;
        Registers r{};
        r.AH = 0x86; r.CX = (uint16_t)(us >> 16); r.DX = (uint16_t)us;
        KorvelIntr(0x15, &r);
        if (r.Flags & FlagCarry) TickDelay(ms);
    }
    RuntimeSafePoint();
}

// ---- Files --------------------------------------------------------------------------
// The screen keeps the error where DOS shows it: nothing more to write.
void DosStartupNote(const Str&, const char*, const char*) {}

int16_t DosOpen(const char* name, DosOpenMode mode) {
    return Result(Dos21((uint16_t)(0x3D00 | mode), 0, 0, Near(name), 0));
}

int16_t DosCreate(const char* name) { return Result(Dos21(0x3C00, 0, 0, Near(name), 0)); }

int16_t DosCreateNew(const char* name) { return Result(Dos21(0x5B00, 0, 0, Near(name), 0)); }

int32_t DosRead(int16_t h, void* buf, uint16_t n) {
    return Count(Dos21(0x3F00, (uint16_t)h, n, Near(buf), 0));
}

int32_t DosWrite(int16_t h, const void* buf, uint16_t n) {
    return Count(Dos21(0x4000, (uint16_t)h, n, Near(buf), 0));
}

int32_t DosSeek(int16_t h, int32_t offset, DosSeekFrom from) {
    DosAnswer a = Dos21((uint16_t)(0x4200 | from), (uint16_t)h,
                        (uint16_t)((uint32_t)offset >> 16), (uint16_t)offset, 0);
    if (a.Failed) return -(int32_t)a.AX;
    return (int32_t)(((uint32_t)a.DX << 16) | a.AX);
}

int16_t DosClose(int16_t h) { return Status(Dos21(0x3E00, (uint16_t)h, 0, 0, 0)); }

int16_t DosCommit(int16_t h) {
    // INT 21h 68h came with DOS 3.3; an older DOS writes a file's buffers out when
    // its handle is closed, and that is all there is. Asked once: the answer stays.
    static uint8_t hasCommit = 0;   // 0 not asked yet, 1 no, 2 yes
    if (!hasCommit) {
        uint16_t v = Dos21(0x3000, 0, 0, 0, 0).AX;   // AL major, AH minor
        uint8_t major = (uint8_t)v, minor = (uint8_t)(v >> 8);
        hasCommit = (major > 3 || (major == 3 && minor >= 30)) ? 2 : 1;
    }
    if (hasCommit == 1) return 0;
    DosAnswer a = Dos21(0x6800, (uint16_t)h, 0, 0, 0);
    // A redirector that does not know the call has nothing more to give.
    if (a.Failed && a.AX == 1) return 0;
    return Status(a);
}

int16_t DosDelete(const char* name) { return Status(Dos21(0x4100, 0, 0, Near(name), 0)); }

int16_t DosMakeDir(const char* name) { return Status(Dos21(0x3900, 0, 0, Near(name), 0)); }

int16_t DosRemoveDir(const char* name) { return Status(Dos21(0x3A00, 0, 0, Near(name), 0)); }

int16_t DosRename(const char* from, const char* to) {
    return Status(Dos21(0x5600, 0, 0, Near(from), Near(to)));
}

int16_t DosGetAttributes(const char* name, uint16_t& attr) {
    DosAnswer a = Dos21(0x4300, 0, 0, Near(name), 0);
    if (a.Failed) return (int16_t)-(int16_t)a.AX;
    attr = a.CX;
    return 0;
}

bool DosDriveFailed(const char* name) {
    uint32_t failed = RuntimeFailedDrives();
    if (!failed) return false;
    uint8_t c = (uint8_t)(name[0] | 0x20);
    uint8_t drive = name[0] && name[1] == ':' && c >= 'a' && c <= 'z'
                        ? (uint8_t)(c - 'a') : (uint8_t)(Dos21(0x1900, 0, 0, 0, 0).AX & 0xFF);
    return drive < 32 && (failed >> drive) & 1;
}

bool DosFindFirst(const char* name, uint16_t attrMask, Text<12>* found) {
    if (Dos21(0x4E00, 0, attrMask, Near(name), 0).Failed) return false;
    if (found) {
        found->Clear();
        for (int i = 0x1E; i < 0x1E + 12 && gDta[i]; ++i) found->Append(gDta[i]);
    }
    return true;
}
