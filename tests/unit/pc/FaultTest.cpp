// Host faults captured as run-time errors: the exit chain still runs, and the record
// carries the error's number and where it happened.
#include "tests/support/TestSupport.h"
#include "game/Game.h"
#include "doorkit/ErrorLog.h"
#include "pc/Dos.h"
#include "pc/Cpu.h"
#include "pc/Heap.h"
#include "serial/Uart.h"
#include <dlfcn.h>
#include <errno.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>
#include <cstring>
#include <string>

namespace {
std::string gTrace;
ExitStep gOlder = nullptr;
volatile int gZero = 0;
volatile int gSink = 0;
int* volatile gNowhere = nullptr;
volatile long gDepth = 0;

__attribute__((noinline)) void DivideByZero() { gSink = 100 / gZero; }
__attribute__((noinline)) void WriteThroughNull() { *gNowhere = 1; }
__attribute__((noinline)) int Recurse(int n) {
    volatile char frame[512];
    frame[0] = (char)n;
    if (++gDepth < 0) return 0;   // never: keeps the compiler from calling it endless
    return Recurse(n + 1) + frame[0];
}
void Overflow() { gSink = Recurse(0); }

void OlderStep() { gTrace += "older;"; DosSetExitStep(gOlder); }
void FaultingStep() { gTrace += "faulting;"; DosSetExitStep(OlderStep); DivideByZero(); }

// Where a function lies in the program image, as the record counts it.
uint32_t ImageOffsetOf(void (*f)()) {
    Dl_info dl;
    if (!dladdr(reinterpret_cast<void*>(f), &dl)) return 0;
    return (uint32_t)(reinterpret_cast<uintptr_t>(f) - reinterpret_cast<uintptr_t>(dl.dli_fbase));
}
uint32_t RecordedOffset() {
    uint16_t s, o;
    DosErrorAddress(s, o);
    return ((uint32_t)s << 16) | o;
}

int RunGuarded(void (*body)()) {
    static void (*b)();
    b = body;
    return VpcRun([] {
        gOlder = DosGetExitStep();
        DosSetExitStep(OlderStep);
        VpcGuardFaults([] { b(); });
    });
}
}  // namespace

class FaultTest : public MachineTest {
protected:
    void SetUp() override { MachineTest::SetUp(); gTrace.clear(); alarm(30); }
    void TearDown() override { alarm(0); MachineTest::TearDown(); }
};

TEST_F(FaultTest, FaultsBecomeTheirRunTimeErrors) {
    struct { const char* name; void (*body)(); int code; void (*at)(); } cases[] = {
        {"division by zero", DivideByZero, 200, DivideByZero},
        {"write through a null pointer", WriteThroughNull, 216, WriteThroughNull},
        {"stack overflow", Overflow, 202, nullptr},
    };
    for (auto& c : cases) {
        gTrace.clear();
        VpcReset(true);
        EXPECT_EQ(RunGuarded(c.body), c.code) << c.name;
        EXPECT_EQ(gTrace, "older;") << c.name << ": the exit chain did not run";
        ASSERT_TRUE(DosHasErrorAddress()) << c.name;
        if (c.at) {
            uint32_t start = ImageOffsetOf(c.at), got = RecordedOffset();
            EXPECT_GE(got, start) << c.name;
            EXPECT_LT(got, start + 64) << c.name << ": not inside the faulting routine";
        }
        EXPECT_FALSE(VpcFaultGuardActive()) << c.name;
    }
}

TEST_F(FaultTest, SignalSentFromOutsideIsCapturedToo) {
    // How a test outside the process provokes a run-time error in the running program.
    EXPECT_EQ(RunGuarded([] { kill(getpid(), SIGFPE); }), 200);
    EXPECT_EQ(gTrace, "older;");
    EXPECT_TRUE(DosHasErrorAddress());
}

TEST_F(FaultTest, FaultInsideAnExitStepCarriesOnWithTheRest) {
    int code = VpcRun([] {
        gOlder = DosGetExitStep();
        DosSetExitStep(FaultingStep);
        VpcGuardFaults([] { DosHalt(3); });
    });
    EXPECT_EQ(code, 200);
    EXPECT_EQ(gTrace, "faulting;older;");
}

TEST_F(FaultTest, CleanBodyLeavesNoErrorAndNoGuard) {
    EXPECT_EQ(RunGuarded([] { gSink = 1; }), 0);
    EXPECT_FALSE(DosHasErrorAddress());
    EXPECT_FALSE(VpcFaultGuardActive());
    // A guard that has ended does not catch a later fault's jump.
    EXPECT_EQ(gTrace, "older;");
}

TEST_F(FaultTest, FaultOutsideAnyGuardStillKillsTheProcess) {
    // Tools and tests run code outside a guard: their faults must not be swallowed.
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        VpcGuardFaults([] {});   // the handlers are in place from here on
        WriteThroughNull();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
}

TEST_F(FaultTest, RaisedErrorSplitsTheImageOffset) {
    EXPECT_EQ(VpcRun([] { VpcRaiseRunError(203, reinterpret_cast<void*>(&DivideByZero)); }), 203);
    EXPECT_EQ(RecordedOffset(), ImageOffsetOf(DivideByZero));
}

TEST_F(FaultTest, AllocationWithoutRoomIsHeapOverflowAtTheCaller) {
    VpcSetHeapLimit(4096);
    static void* kept[2];
    EXPECT_EQ(RunGuarded([] {
        kept[0] = HeapAlloc(2048);
        HeapFree(HeapAlloc(2048));   // freed room can be had again
        kept[1] = HeapAlloc(2048);
        gTrace += "two fit;";
        HeapAlloc(1);
    }), 203);
    EXPECT_EQ(gTrace, "two fit;older;");
    HeapFree(kept[0]); HeapFree(kept[1]);

    // The UART driver's rings are the program's one allocation: the location names it.
    VpcReset(true);
    VpcSetHeapLimit(1024);
    EXPECT_EQ(VpcRun([] { UartInit(); UartOpen(1, 2048, 2048); }), 203);
    uint32_t start = ImageOffsetOf(reinterpret_cast<void (*)()>(&UartOpen)), got = RecordedOffset();
    EXPECT_GE(got, start);
    EXPECT_LT(got, start + 1024);
    VpcReset(true);   // and the limit is gone with the machine
    EXPECT_EQ(VpcRun([] { HeapFree(HeapAlloc(60000)); }), 0);
}

// A write-protected disk and a failing device end the program as DOS's critical
// error does; the record goes to ERROR.LOG on the disk that still works.
TEST_F(FaultTest, DiskErrorsAreCriticalErrors) {
    struct { int err; int code; const char* text; } cases[] = {
        {EROFS, 150, "CRITICAL ERROR :Disk is write-protected"},
        {EIO, 160, "CRITICAL ERROR :Device write fault"},
    };
    static std::string file;
    mkdir((Dir() + "/disk").c_str(), 0777);
    WriteFile("disk/old.dat", "kept");
    file = VpcDosPath(Dir() + "/disk") + "\\new.dat";
    for (auto& c : cases) {
        gTrace.clear();
        VpcReset(true);
        VpcSetClock(2026, 12, 22, 13, 0, 0);
        VpcSetDiskFault(Dir() + "/disk", c.err);
        int code = VpcRun([] {
            gOlder = DosGetExitStep();
            DosSetExitStep(OlderStep);
            VpcGuardFaults([] {
                int16_t h = DosOpen("disk\\old.dat", OpenRead);   // reading still works
                char b[4] = {};
                if (h >= 0 && DosRead(h, b, 4) == 4 && std::string(b, 4) == "kept") gTrace += "read;";
                if (h >= 0) DosClose(h);
                DosSetExitStep([] { WriteErrorLog(); DosSetExitStep(OlderStep); });
                DosCreate(file.c_str());
                gTrace += "went on;";
            });
        });
        EXPECT_EQ(code, c.code) << c.text;
        EXPECT_EQ(gTrace, "read;older;") << c.text;
        EXPECT_FALSE(Exists("disk/new.dat")) << c.text;
        std::string log = ReadFile("ERROR.LOG");
        EXPECT_NE(log.find(std::string(c.text) + "\r\n"), std::string::npos) << log;
        std::remove((Dir() + "/ERROR.LOG").c_str());
    }
    VpcReset(true);   // the fault goes with the machine
    EXPECT_EQ(VpcRun([] { int16_t h = DosCreate(file.c_str()); if (h >= 0) DosClose(h); }), 0);
    EXPECT_TRUE(Exists("disk/new.dat"));
}

TEST_F(FaultTest, FullDiskIsAShortWriteNotAnEnd) {
    // DOS reports a full disk by writing less than asked; the program decides. A file
    // size limit plays a disk with two bytes left.
    WriteFile("full.dat", "");
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldSignal = signal(SIGXFSZ, SIG_IGN);
    rlimit two = {2, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &two), 0);
    static int32_t wrote;
    int rc = RunGuarded([] {
        int16_t h = DosOpen("full.dat", OpenReadWrite);
        wrote = h >= 0 ? DosWrite(h, "abcd", 4) : 99;
        if (h >= 0) DosClose(h);
    });
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldSignal);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(wrote, 2);
    EXPECT_EQ(ReadFile("full.dat"), "ab");
    EXPECT_FALSE(DosHasErrorAddress());
}

// ---- A run-time error in the middle of a visit --------------------------------------------
namespace {
const int kRecord = 2;
std::string PlayerFile(int32_t gold, int32_t experience) {
    std::string all(4 * PlayerRecordSize, '\x5A');
    std::string& a = all;
    auto put32 = [&](int off, int32_t v) {
        for (int b = 0; b < 4; ++b) a[kRecord * PlayerRecordSize + off + b] = (char)((uint32_t)v >> (8 * b));
    };
    put32(OffGold, gold);
    put32(OffExperience, experience);
    a[kRecord * PlayerRecordSize + OffHitPoints] = 50;  a[kRecord * PlayerRecordSize + OffHitPoints + 1] = 0;
    a[kRecord * PlayerRecordSize + OffMaxHitPoints] = 100; a[kRecord * PlayerRecordSize + OffMaxHitPoints + 1] = 0;
    a[kRecord * PlayerRecordSize + OffSex] = 0;
    return all;
}
int32_t Get32(const std::string& file, int off) {
    uint32_t u = 0;
    for (int b = 0; b < 4; ++b) u |= (uint32_t)(uint8_t)file[kRecord * PlayerRecordSize + off + b] << (8 * b);
    return (int32_t)u;
}
}  // namespace

TEST_F(FaultTest, FaultMidVisitKeepsThePlayersChangesAndLogsTheError) {
    VpcSetClock(2026, 12, 22, 13, 30, 0);
    WriteFile("node1.dat", "BBSNAME Test BBS\r\nSYSOPFIRST Stub\r\nSYSOPLAST Sysop\r\nBBSTYPE LOCAL\r\nCOMPORT 0\r\n");
    WriteLordInfo({"2", "Bob"});
    WriteFile("player.dat", PlayerFile(1000, 100));
    VpcSetArgs({"1"});
    // Into the square, the church, a donation of 10 gold; then, while the church waits
    // for the next key, the idle call divides by zero: a real fault inside the visit.
    VpcTypeKeys(std::string("y") + "A" + "B" + "10\r" + "  ");
    VpcSetIntHandler(0x28, [](Registers&) { if (VpcKeysWaiting() == 0) DivideByZero(); });
    int code = VpcRun([] { VpcGuardFaults([] { RunGame(); }); });
    EXPECT_EQ(code, 200);

    std::string players = ReadFile("player.dat");
    ASSERT_EQ(players.size(), 4u * PlayerRecordSize);
    EXPECT_EQ(Get32(players, OffGold), 990);
    EXPECT_EQ(Get32(players, OffExperience), 110);
    std::string untouched = PlayerFile(990, 110);
    EXPECT_TRUE(players == untouched) << "bytes other than the donation's changed";

    std::string log = ReadFile("ERROR.LOG");
    char where[64];
    std::string head = "Date : 12222026\r\nRun-time error occurred\r\nExitcode = 200\r\n"
                       "FATAL ERROR    :Division by zero\r\nAddress of error:\r\n";
    ASSERT_EQ(log.substr(0, head.size()), head);
    unsigned seg = 0, off = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + head.size(), "  Segment: %4X\r\n  Offset:  %4X\r\n", &seg, &off), 2);
    uint32_t got = (seg << 16) | off;
    EXPECT_GE(got, ImageOffsetOf(DivideByZero));
    EXPECT_LT(got, ImageOffsetOf(DivideByZero) + 64);
    std::snprintf(where, sizeof where, "  Segment: %04X\r\n  Offset:  %04X\r\n", seg, off);
    EXPECT_EQ(log.substr(head.size()), std::string(where) + std::string(48, '-') + "\r\n");
    EXPECT_NE(VpcScreenText().find("Run-time error occurred"), std::string::npos);
}
