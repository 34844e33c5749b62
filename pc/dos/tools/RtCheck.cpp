// RTCHECK: exercises the DOS runtime on the DOS it runs under, for the DOSBox
// tests. "RTCHECK ALL [args]" runs the checks and writes one line per check to
// RTCHECK.LOG ("ok ..." or "FAIL ..."), ending with the number of failures as
// its exit code. The other modes end the program abnormally on purpose, with two
// exit steps chained that write RTEXIT.TXT, so the test sees the exit code, the
// error address and the order of the chain:
//   DIV (divide by zero), HEAP (rings until the heap is out), BREAK (Ctrl-Break),
//   CRIT (a critical error during a DOS call).
#include "pc/Dos.h"
#include "pc/Program.h"
#include "pc/Cpu.h"
#include "pc/Heap.h"
#include "pc/Pic8259.h"
#include "pc/Screen.h"
#include "base/Number.h"

namespace {
// Stays -1 until ProgramStart creates RTCHECK.LOG, which has to happen before the first check,
// since Check writes each line straight to this handle.
int16_t gLog = -1;
int gFailures = 0;

void Put(int16_t h, const char* s) { DosWrite(h, s, (uint16_t)CStrLen(s)); }
void PutNum(int16_t h, int32_t v) { Str t = DecimalText(v); DosWrite(h, t.Data, t.Len); }

// The value in got is printed only on failure, but the caller works it out on a pass too. A call
// passed there therefore runs a second time, so it must be one that can be repeated, such as a
// seek to the end or an open that fails again.
void Check(bool ok, const char* what, int32_t got = 0) {
    Put(gLog, ok ? "ok   " : "FAIL ");
    Put(gLog, what);
    if (!ok) { Put(gLog, " (got "); PutNum(gLog, got); Put(gLog, ")"); ++gFailures; }
    Put(gLog, "\r\n");
}

// Opened for writing at the end, created when absent: the exit steps' record and
// the check that open, create and seek combine as a program's own appender would.
int16_t OpenForAppend(const char* name) {
    int16_t h = DosOpen(name, OpenWrite);
    // Results below zero are negated DOS error codes, and -2 is "file not found". Only that one
    // leads to creating the file; other errors, such as -3 for a missing directory, go back to the
    // caller.
    if (h == -2) h = DosCreate(name);
    if (h < 0) return h;
    // The handle is closed before the error return, because the caller gets only -6 and could not
    // close it.
    if (DosSeek(h, 0, SeekEnd) < 0) { DosClose(h); return -6; }
    return h;
}

bool Same(const char* a, const char* b, int n) {
    for (int i = 0; i < n; ++i) if (a[i] != b[i]) return false;
    return true;
}

void CheckFiles() {
    DosDelete("NEW.TMP");
    int16_t h = DosCreateNew("NEW.TMP");
    Check(h >= 0, "create-new makes an absent file", h);
    Check(DosCreateNew("NEW.TMP") == -80, "create-new of an existing file fails with 80",
          DosCreateNew("NEW.TMP"));
    Check(DosWrite(h, "0123456789", 10) == 10, "write 10 bytes");
    Check(DosSeek(h, 3, SeekStart) == 3, "seek from the start");
    char buf[8] = {};
    Check(DosRead(h, buf, 4) == 4 && Same(buf, "3456", 4), "read back after seek");
    Check(DosSeek(h, 0, SeekEnd) == 10, "seek to the end gives the size", DosSeek(h, 0, SeekEnd));
    Check(DosSeek(h, -2, SeekEnd) == 8, "seek back from the end");
    Check(DosClose(h) == 0, "close");
    Check(DosClose(h) == -6, "close of a closed handle fails with 6", DosClose(h));

    h = OpenForAppend("NEW.TMP");
    Check(h >= 0 && DosWrite(h, "AB", 2) == 2 && DosSeek(h, 0, SeekCurrent) == 12,
          "append writes at the end");
    DosClose(h);
    DosDelete("APP.TMP");
    h = OpenForAppend("APP.TMP");
    Check(h >= 0 && DosSeek(h, 0, SeekEnd) == 0, "append creates an absent file");
    DosClose(h);

    h = DosOpen("NEW.TMP", OpenRead);
    Check(DosWrite(h, "x", 1) < 0, "a file opened for reading refuses writes");
    Check(DosRead(h, buf, 8) == 8 && DosRead(h, buf, 8) == 4 && DosRead(h, buf, 8) == 0,
          "reads stop at the end of the file");
    DosClose(h);
    h = DosCreate("NEW.TMP");
    Check(h >= 0 && DosSeek(h, 0, SeekEnd) == 0, "create truncates");
    Check(DosWrite(h, "commit", 6) == 6 && DosCommit(h) == 0, "a written file is committed");
    DosClose(h);
    Check(DosCommit(h) == -6, "commit of a closed handle fails with 6", DosCommit(h));
    h = DosCreate("NEW.TMP");
    DosClose(h);

    Check(DosOpen("MISSING.TMP", OpenRead) == -2, "open of a missing file fails with 2",
          DosOpen("MISSING.TMP", OpenRead));
    Check(DosOpen("NODIR\\X.TMP", OpenRead) == -3, "open in a missing directory fails with 3",
          DosOpen("NODIR\\X.TMP", OpenRead));
    Check(DosRename("NEW.TMP", "APP.TMP") < 0, "rename onto an existing file fails");
    DosDelete("REN.TMP");
    Check(DosRename("NEW.TMP", "REN.TMP") == 0 && DosOpen("NEW.TMP", OpenRead) == -2,
          "rename moves the file");
    uint16_t attr = 0;
    Check(DosGetAttributes("SUBDIR", attr) == 0 && (attr & AttrDirectory), "attributes of a directory", attr);
    Check(DosGetAttributes("MISSING.TMP", attr) == -2, "attributes of a missing file fail with 2");
    Text<12> found;
    Check(DosFindFirst("REN.T?P", 0x37, &found) && found == "REN.TMP", "find-first returns the name");
    Check(DosFindFirst("SUBDIR", AttrDirectory, &found) && found == "SUBDIR", "find-first finds a directory");
    // Every attribute allowed, the volume label's included: still finds files.
    Check(DosFindFirst("REN.TMP", 0x3F, &found) && found == "REN.TMP", "find-first with every attribute");
    Check(!DosFindFirst("MISSING.*", 0x37, &found), "find-first of nothing");
    // A lock's mark: the one directory inside another, found by its pattern (never
    // the "." and ".." entries a search with the directory attribute also meets).
    Check(DosMakeDir("SUBDIR\\K0100000.001") == 0 && DosFindFirst("SUBDIR\\K*.*", AttrDirectory, &found) &&
              found == "K0100000.001", "find-first finds a directory inside a directory");
    Check(DosRemoveDir("SUBDIR\\K0100000.001") == 0 && !DosFindFirst("SUBDIR\\K*.*", AttrDirectory, &found),
          "and not once it is removed");
    Check(!DosDriveFailed("X.TMP") && !DosDriveFailed("C:\\X.TMP"), "no drive has failed");
    Check(DosDelete("REN.TMP") == 0 && DosDelete("APP.TMP") == 0, "delete");
    Check(DosDelete("REN.TMP") == -2, "delete of a missing file fails with 2");
    Check(DosCurrentDir() == "C:\\", "current directory of the root");

    // Counts above 32767 are still counts, not errors: 40000 bytes of our own
    // segment (this is a .COM, the whole segment is ours) go out in one write.
    h = DosCreate("BIG.TMP");
    Check(DosWrite(h, (const void*)0x100, 40000) == 40000 && DosSeek(h, 0, SeekEnd) == 40000,
          "a 40000-byte write counts 40000", DosSeek(h, 0, SeekEnd));
    DosClose(h);
    DosDelete("BIG.TMP");
}

// Expects the command line "ALL alpha Beta/X", with extra blanks between arguments to exercise the
// skipping, and the program stored as C:\RTCHECK.COM. Started in another way, these checks report
// FAIL.
void CheckArgs() {
    Str self = DosParamStr(0);
    Check(self == "C:\\RTCHECK.COM", "program path from the environment");
    Check(DosParamCount() == 3, "arguments counted, runs of blanks skipped", DosParamCount());
    Check(DosParamStr(2) == "alpha" && DosParamStr(3) == "Beta/X", "arguments as typed");
    Check(DosParamStr(4).Empty(), "a missing argument is empty");
}

// The low word of the BIOS tick count, which runs at about 18.2 per second. Callers subtract in 16
// bits, so a carry out of this word does no harm: from FFFAh to 000Ch is still 18 ticks.
uint16_t Ticks() {
    Registers r{};
    r.AH = 0x00;
    CpuIntr(0x1A, r);
    return r.DX;
}

void CheckClock() {
    DosDate d = DosGetDate();
    DosTime t = DosGetTime();
    Check(d.Year >= 2000 && d.Month >= 1 && d.Month <= 12 && d.Day >= 1 && d.Day <= 31 &&
          d.DayOfWeek <= 6, "date", d.Year);
    Check(t.Hour < 24 && t.Minute < 60 && t.Second < 60 && t.Hundredths < 100, "time", t.Hour);
    uint16_t a = Ticks();
    DosDelay(1000);
    uint16_t b = Ticks();
    Check((uint16_t)(b - a) >= 16 && (uint16_t)(b - a) <= 21, "1000 ms is about 18 ticks", (uint16_t)(b - a));
    a = Ticks();
    // Many short delays add up any rounding error made per call, which one long delay would hide.
    // The bounds are wider than above for that reason: 1000 ms is 18.2 ticks, and 15 to 23 pass.
    for (int i = 0; i < 20; ++i) DosDelay(50);
    b = Ticks();
    Check((uint16_t)(b - a) >= 15 && (uint16_t)(b - a) <= 23, "20 x 50 ms is about 18 ticks", (uint16_t)(b - a));
    a = Ticks();
    for (int i = 0; i < 250; ++i) DosDelay(2);
    b = Ticks();
    Check((uint16_t)(b - a) >= 6 && (uint16_t)(b - a) <= 14, "250 x 2 ms is about 9 ticks", (uint16_t)(b - a));
}

bool Cell(uint8_t x, uint8_t y, char ch, uint8_t attr) {
    uint8_t c, a;
    ScrGetCell(x, y, c, a);
    return c == (uint8_t)ch && a == attr;
}

void CheckScreen() {
    ScrWindow(1, 1, 80, 25);
    ScrSetAttr(0x07);
    ScrClear();
    ScrWindow(11, 5, 15, 6);          // 5 wide, 2 high
    ScrSetAttr(0x1E);
    ScrClear();
    ScrWrite("abcdefgh", 8);          // wraps after e
    Check(Cell(11, 5, 'a', 0x1E) && Cell(15, 5, 'e', 0x1E) && Cell(11, 6, 'f', 0x1E),
          "writing wraps at the window's edge");
    Check(ScrWhereX() == 4 && ScrWhereY() == 2, "cursor after the wrap", ScrWhereX());
    ScrLineEnd();                     // LF on the last row scrolls the window
    Check(Cell(11, 5, 'f', 0x1E) && Cell(11, 6, ' ', 0x1E) && Cell(10, 5, ' ', 0x07),
          "the window scrolls, the rest of the screen stays");
    ScrGotoXY(3, 1);
    ScrClearEol();
    Check(Cell(12, 5, 'g', 0x1E) && Cell(13, 5, ' ', 0x1E) && Cell(16, 5, ' ', 0x07),
          "clear to the end of the line stops at the window");
    ScrGotoXY(9, 1);
    Check(ScrWhereX() == 3, "a cursor outside the window is ignored");
    ScrWriteChar(8);
    Check(ScrWhereX() == 2, "backspace moves left");
    ScrPutCell(80, 25, 'Z', 0x4F);
    Check(Cell(80, 25, 'Z', 0x4F), "absolute cell access");
    Registers r{};
    r.AH = 0x03; r.BH = 0;
    CpuIntr(0x10, r);
    Check(r.DL == 11 && r.DH == 4, "the BIOS cursor follows", r.DL);
    // A window of the screen's width scrolls as one block: rows 2 to 4, row 1 and
    // row 5 outside it.
    ScrWindow(1, 1, 80, 25);
    ScrSetAttr(0x07);
    ScrClear();
    ScrWindow(1, 2, 80, 4);
    ScrSetAttr(0x2F);
    ScrClear();
    ScrPutCell(1, 1, 'T', 0x07);
    ScrPutCell(80, 5, 'B', 0x07);
    ScrWrite("first", 5);
    ScrLineEnd();
    ScrWrite("second", 6);
    ScrGotoXY(80, 3);
    ScrWriteChar('e');                // the last column of the window's last row: wraps and scrolls
    Check(Cell(1, 2, 's', 0x2F) && Cell(80, 2, ' ', 0x2F) && Cell(80, 3, 'e', 0x2F) && Cell(1, 4, ' ', 0x2F) &&
              Cell(80, 4, ' ', 0x2F),
          "a full-width window scrolls by one row and blanks its last row");
    Check(Cell(1, 1, 'T', 0x07) && Cell(80, 5, 'B', 0x07) && Cell(2, 1, ' ', 0x07),
          "the rows around a full-width window stay");
    ScrWindow(1, 1, 80, 25);
    ScrSetAttr(0x07);
    ScrClear();
    Check(ScrGetMode() == 3, "colour text mode", ScrGetMode());
}

// Volatile because IrqProbe changes these through an interrupt, a call the compiler cannot see in
// CheckCpu.
volatile int gIrqCalls = 0;
volatile uintptr_t gIrqLocal = 0;
extern "C" char KorvelIsrStackTop[];
// Records the address of a local variable, which shows what stack the handler was running on.
void IrqProbe() {
    int here = 0;
    gIrqLocal = (uintptr_t)&here;
    ++gIrqCalls;
}

void CheckCpu() {
    Registers r{};
    r.AH = 0x30;
    CpuIntr(0x21, r);
    Check(r.AL >= 3, "DOS version through the register set", r.AL);
    // The old vector is kept and put back at the end, since the table belongs to the whole machine
    // and outlives this program.
    IntVector old = CpuGetVector(0x66);
    CpuSetVector(0x66, CpuHandlerVector(IrqProbe));
    Check(CpuGetVector(0x66) == CpuHandlerVector(IrqProbe), "a vector set reads back");
    Registers q{};
    q.AX = 0x1234; q.BX = 0x5678; q.CX = 0x9ABC; q.DX = 0xDEF0; q.SI = 0x1111; q.DI = 0x2222; q.BP = 0x3333;
    CpuIntr(0x66, q);
    Check(gIrqCalls == 1, "the entry stub calls the handler", gIrqCalls);
    Check(q.AX == 0x1234 && q.BX == 0x5678 && q.CX == 0x9ABC && q.DX == 0xDEF0 && q.SI == 0x1111 &&
          q.DI == 0x2222 && q.BP == 0x3333, "the entry stub keeps every register", q.AX);
    uintptr_t top = (uintptr_t)KorvelIsrStackTop;
    // The stack grows downwards, so the local must lie below the top, and within 1024 bytes of it.
    Check(gIrqLocal < top && gIrqLocal + 1024 >= top, "the handler runs on the private stack",
          (int32_t)gIrqLocal);
    CpuSetVector(0x66, 0);
    Check(CpuGetVector(0x66) == 0, "an empty vector set reads back empty",
          (int32_t)CpuGetVector(0x66));
    CpuSetVector(0x66, 0x00001234u);
    Check(CpuGetVector(0x66) == 0x00001234u, "a vector in segment 0 is kept as given",
          (int32_t)CpuGetVector(0x66));
    CpuSetVector(0x66, old);
    Check(CpuGetVector(0x66) == old, "a vector put back reads back as it was");
    uint8_t mask = CpuInPort(PicMasterMask);
    // Flips only bit 7, the mask of IRQ 7, and puts the old mask back right after the check.
    CpuOutPort(PicMasterMask, (uint8_t)(mask ^ 0x80));
    Check(CpuInPort(PicMasterMask) == (uint8_t)(mask ^ 0x80), "port output and input (PIC mask)");
    CpuOutPort(PicMasterMask, mask);
}

void CheckHeap() {
    void* a = HeapAlloc(2048);
    void* b = HeapAlloc(2048);
    Check(a && b && a != b && ((char*)b - (char*)a >= 2048 || (char*)a - (char*)b >= 2048),
          "two rings of 2048 bytes");
    HeapFree(a);
    HeapFree(b);
    // With its header this needs 4002 bytes, more than either freed block of 2050. Together they
    // make 4100, which HeapAlloc joins while it searches; HeapFree only clears the in-use bit.
    void* c = HeapAlloc(4000);
    Check(c != nullptr, "freed blocks merge again");
    HeapFree(c);
}

int16_t ExitFile() {
    int16_t h = OpenForAppend("RTEXIT.TXT");
    return h;
}
ExitStep gFirst = nullptr, gSecond = nullptr;
void FirstStep() {     // installed first, runs last
    int16_t h = ExitFile();
    Put(h, "first\r\n");
    DosClose(h);
    DosSetExitStep(gFirst);
}
// Runs before FirstStep and logs the exit code and error address. Putting gSecond back at the end
// hands the chain on to FirstStep.
void SecondStep() {
    int16_t h = ExitFile();
    Put(h, "second ");
    PutNum(h, DosExitCode());
    uint16_t s, o;
    DosErrorAddress(s, o);
    Put(h, DosHasErrorAddress() ? " address " : " none ");
    PutNum(h, s); Put(h, " "); PutNum(h, o);
    Put(h, "\r\n");
    DosClose(h);
    DosSetExitStep(gSecond);
}

volatile int gZero = 0;
}  // namespace

void ProgramStart() {
    Str mode = DosParamStr(1);
    if (mode == "ALL") {
        gLog = DosCreate("RTCHECK.LOG");
        CheckArgs();
        CheckFiles();
        CheckClock();
        CheckScreen();
        CheckCpu();
        CheckHeap();
        DosClose(gLog);
        DosHalt((int16_t)gFailures);
    }
    // Both steps append, so a record from an earlier run would mix with this one.
    DosDelete("RTEXIT.TXT");
    gFirst = DosGetExitStep(); DosSetExitStep(FirstStep);
    // Must come after FirstStep is installed: gSecond then holds FirstStep, and the steps run in
    // reverse order of installation.
    gSecond = DosGetExitStep(); DosSetExitStep(SecondStep);
    if (mode == "DIV") {
        // Both variables are volatile so that the compiler neither works out the division
        // beforehand nor drops it. The fault ends in run-time error 200.
        volatile int v = 1000 / gZero;
        (void)v;
    } else if (mode == "HEAP") {
        // Each ring takes 2050 bytes with its header, so 100 need 205000, far beyond an arena
        // whose size fits in 16 bits. HeapAlloc ends the program with error 203.
        for (int i = 0; i < 100; ++i) HeapAlloc(2048);
    } else if (mode == "BREAK") {
        // The break is only noted at first; the program ends with code 255 at the next safe point,
        // which is what the key poll is for.
        asm volatile("int $0x1b");
        KbdKeyPressed();
    } else if (mode == "CRIT") {
        // The low byte of DI carries the error code, here 2, which RuntimeCheckCritical turns into
        // 150 + 2 = 152 once a DOS call follows.
        asm volatile("int $0x24" : : "D"(2) : "eax", "memory");   // drive not ready
        DosGetDate();
    }
    DosHalt(99);   // the mode did not end the program
}
