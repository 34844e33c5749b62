// Multitasker detection and idle calls against test handlers playing DESQview,
// Windows, OS/2, NT and plain DOS; the start-up lines; the video services.
#include "tests/support/TestSupport.h"
#include "doorkit/Environment.h"
#include "doorkit/Door.h"
#include "pc/Screen.h"
#include "pc/host/Host.h"
#include "pc/host/Lines.h"
#include "serial/Port.h"
#include <time.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
// One environment as the three interrupts answer it.
struct Machine {
    const char* Name;
    int DesqviewAl;       // AL after INT 21h AX=2B01h (FFh: plain DOS refuses the date)
    int WindowsAl;        // AL after INT 2Fh AX=1600h
    int DosMajor, DosMinor;
    int TrueBx;           // BX after INT 21h AX=3306h
    int Multitasker;
    std::vector<uint16_t> Queries;   // AX of each query, in order (vector is implied by AX)
};

void PrintTo(const Machine& m, std::ostream* os) { *os << m.Name; }

const std::vector<Machine> kMachines = {
    {"Desqview", 0x02, 0x00, 6, 22, 0x1606, 1, {0x2B01}},
    {"WindowsEnhanced", 0xFF, 0x03, 6, 22, 0x1606, 2, {0x2B01, 0x1600}},
    {"WindowsStandardIsAbsent", 0xFF, 0x80, 6, 22, 0x1606, 5, {0x2B01, 0x1600, 0x3000, 0x3306}},
    {"WindowsTwoXIsAbsent", 0xFF, 0x01, 6, 22, 0x1606, 5, {0x2B01, 0x1600, 0x3000, 0x3306}},
    {"WindowsFfIsAbsent", 0xFF, 0xFF, 6, 22, 0x1606, 5, {0x2B01, 0x1600, 0x3000, 0x3306}},
    {"Os2OneX", 0xFF, 0x00, 10, 30, 0, 3, {0x2B01, 0x1600, 0x3000}},
    {"Os2TwoX", 0xFF, 0x00, 20, 30, 0, 3, {0x2B01, 0x1600, 0x3000}},
    {"WindowsNt", 0xFF, 0x00, 5, 0, 0x3205, 4, {0x2B01, 0x1600, 0x3000, 0x3306}},
    {"Dos5", 0xFF, 0x00, 5, 0, 0x0005, 5, {0x2B01, 0x1600, 0x3000, 0x3306}},
    {"Dos7", 0xFF, 0x00, 7, 10, 0x0A07, 5, {0x2B01, 0x1600, 0x3000, 0x3306}},
    {"Dos4", 0xFF, 0x00, 4, 0, 0x0004, 0, {0x2B01, 0x1600, 0x3000}},
    {"Dos3", 0xFF, 0x00, 3, 30, 0, 0, {0x2B01, 0x1600, 0x3000}},
};

uint8_t VectorOf(uint16_t ax) {
    return (ax == 0x1600 || ax == 0x1680) ? 0x2F : (ax >> 8) == 0x10 ? 0x15 : 0x21;
}

void PlayMachine(const Machine& m) {
    VpcSetIntHandler(0x21, [m](Registers& r) {
        if (r.AX == 0x2B01) r.AL = (uint8_t)m.DesqviewAl;
        else if (r.AX == 0x3000) { r.AL = (uint8_t)m.DosMajor; r.AH = (uint8_t)m.DosMinor; }
        else if (r.AX == 0x3306) r.BX = (uint16_t)m.TrueBx;
    });
    VpcSetIntHandler(0x2F, [m](Registers& r) { if (r.AX == 0x1600) r.AL = (uint8_t)m.WindowsAl; });
    VpcSetIntHandler(0x15, [](Registers&) {});
}

std::vector<uint16_t> QueriedAx() {
    std::vector<uint16_t> ax;
    for (const IntCall& c : VpcIntLog()) ax.push_back(c.In.AX);
    return ax;
}

class MultitaskerMatrixTest : public MachineTest, public ::testing::WithParamInterface<Machine> {};
}  // namespace

TEST_P(MultitaskerMatrixTest, DetectsAndAsksOnlyWhatItNeeds) {
    const Machine& m = GetParam();
    PlayMachine(m);
    VpcClearIntLog();
    DoorState.Multitasker = 99;
    DetectMultitasker();
    EXPECT_EQ(DoorState.Multitasker, m.Multitasker);
    EXPECT_EQ(QueriedAx(), m.Queries);
    for (const IntCall& c : VpcIntLog()) {
        EXPECT_EQ(c.Vector, VectorOf(c.In.AX)) << std::hex << c.In.AX;
        if (c.In.AX == 0x2B01) {
            EXPECT_EQ(c.In.CX, 0x4445);   // "DE"
            EXPECT_EQ(c.In.DX, 0x5351);   // "SQ"
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Environments, MultitaskerMatrixTest, ::testing::ValuesIn(kMachines),
                         [](const ::testing::TestParamInfo<Machine>& i) { return std::string(i.param.Name); });

using TimeSliceTest = MachineTest;

TEST_F(TimeSliceTest, EachMultitaskerGetsItsIdleCall) {
    struct Want { uint8_t M; std::vector<std::pair<uint8_t, uint16_t>> Calls; };
    const std::vector<Want> table = {
        {0, {{0x28, 0}}},
        {1, {{0x15, 0x101A}, {0x15, 0x1000}, {0x15, 0x1025}}},
        {2, {{0x2F, 0x1680}}}, {3, {{0x2F, 0x1680}}}, {4, {{0x2F, 0x1680}}}, {5, {{0x2F, 0x1680}}},
        {6, {{0x28, 0}}},
    };
    for (const Want& w : table) {
        DoorState.Multitasker = w.M;
        VpcClearIntLog();
        GiveUpTimeSlice();
        std::vector<std::pair<uint8_t, uint16_t>> got;
        for (const IntCall& c : VpcIntLog()) got.push_back({c.Vector, c.In.AX});
        EXPECT_EQ(got, w.Calls) << "multitasker " << (int)w.M;
    }
    FreshDoorState();
}

TEST_F(TimeSliceTest, HostIdleCallsAreCounted) {
    int before = VpcIdleCount();
    DoorState.Multitasker = 6; GiveUpTimeSlice();    // INT 28h
    DoorState.Multitasker = 5; GiveUpTimeSlice();    // INT 2Fh AX=1680h
    EXPECT_EQ(VpcIdleCount(), before + 2);
    FreshDoorState();
}

using StartupLineTest = MachineTest;

TEST_F(StartupLineTest, LineForEachMultitaskerInGreenLocalOnly) {
    const char* lines[7] = {"No Multiplexer Detected", "DESQview Detected", "Windows 3.xx Detected",
                            "OS/2 Detected", "Win/NT Detected", "Dos 5.0 with Network Detected",
                            "Dos 5.0+ Detected"};
    for (uint8_t m = 0; m < 7; ++m) {
        FreshDoorState();
        DoorState.LocalMode = true;
        DoorState.Multitasker = m;
        ScrWindow(1, 1, 80, 24);
        ScrSetAttr(7);
        ScrClear();
        VpcClearIntLog();
        ShowMultitasker();
        std::string want = lines[m];
        EXPECT_EQ(VpcScreenRow(1).substr(0, want.size() + 1), want + " ");
        EXPECT_EQ(VpcAttrAt(1, 1), 2) << (int)m;
        EXPECT_EQ(ScrWhereY(), 2);   // followed by a line end
        EXPECT_EQ(DoorState.CurrentForeground, 2);
        EXPECT_EQ(VpcIntLog().size(), m == 1 ? 3u : 1u);   // the slice is given up once
    }
    FreshDoorState();
}

// The virtual PC answers as plain DOS 5 or later: the host program says so, and
// names the network form only with the slice release option.
TEST_F(StartupLineTest, HostMachineIsPlainDos) {
    for (bool option : {false, true}) {
        VpcReset(true);
        FreshDoorState();
        DoorState.LocalMode = true;
        DoorState.SliceReleaseOption = option;
        EnvironmentInit();
        EXPECT_EQ(DoorState.Multitasker, 5);
        EXPECT_TRUE(Environment.TrueDosMajor >= 5);
        if (!DoorState.SliceReleaseOption && DoorState.Multitasker == 5) DoorState.Multitasker = 6;
        ShowMultitasker();
        std::string want = option ? "Dos 5.0 with Network Detected" : "Dos 5.0+ Detected";
        EXPECT_EQ(VpcScreenRow(1).substr(0, want.size() + 1), want + " ");
    }
    FreshDoorState();
}

namespace {
// Adapters as INT 10h and INT 11h describe them.
struct Adapter { const char* Name; bool Ega; uint8_t EgaBh; uint16_t Points; uint8_t EquipVideo;
                 uint8_t Kind; uint16_t Height; };
void PrintTo(const Adapter& a, std::ostream* os) { *os << a.Name; }
const std::vector<Adapter> kAdapters = {
    {"VgaColour", true, 0, 16, 2, 3, 16},
    {"EgaColour", true, 0, 14, 2, 3, 14},
    {"VgaMono", true, 1, 14, 3, 2, 14},
    {"Cga", false, 0, 0, 2, 1, 8},
    {"Cga40Columns", false, 0, 0, 1, 1, 8},
    {"Mda", false, 0, 0, 3, 0, 14},
};

void PlayAdapter(const Adapter& a) {
    VpcSetIntHandler(0x10, [a](Registers& r) {
        if (r.AH == 0x12 && r.BL == 0x10 && a.Ega) { r.BH = a.EgaBh; r.BL = 3; }
        if (r.AX == 0x1130 && a.Ega) r.CX = a.Points;
    });
    VpcSetIntHandler(0x11, [a](Registers& r) { r.AX = (uint16_t)(0x0001 | a.EquipVideo << 4); });
}
class VideoTest : public MachineTest, public ::testing::WithParamInterface<Adapter> {};
}  // namespace

TEST_P(VideoTest, AdapterHeightAndUnderlineCursor) {
    const Adapter& a = GetParam();
    PlayAdapter(a);
    EXPECT_EQ(VideoAdapter(), a.Kind);
    EXPECT_EQ(CharacterHeight(), a.Height);
    VpcClearIntLog();
    NormalCursor();
    const IntCall& last = VpcIntLog().back();
    EXPECT_EQ(last.Vector, 0x10);
    EXPECT_EQ(last.In.AH, 0x01);
    EXPECT_EQ(last.In.CH, a.Height - 2);
    EXPECT_EQ(last.In.CL, a.Height - 1);
}

INSTANTIATE_TEST_SUITE_P(Adapters, VideoTest, ::testing::ValuesIn(kAdapters),
                         [](const ::testing::TestParamInfo<Adapter>& i) { return std::string(i.param.Name); });

TEST_F(TimeSliceTest, CursorHiddenAndBackOnTheHostVga) {
    HideCursor();
    EXPECT_EQ(VpcCursorShapeStart(), 0x20);
    EXPECT_EQ(VpcCursorShapeEnd(), 0x00);
    NormalCursor();
    EXPECT_EQ(VpcCursorShapeStart(), 14);
    EXPECT_EQ(VpcCursorShapeEnd(), 15);
    ScrSetMode(7);   // monochrome: the 8x14 font
    NormalCursor();
    EXPECT_EQ(VpcCursorShapeStart(), 12);
    EXPECT_EQ(VpcCursorShapeEnd(), 13);
}

namespace {
// DoorStart on the virtual PC as LORD starts the program: its info file says whether
// the call is local, the command line may carry /W.
struct StartUp {
    const char* Name;
    std::vector<std::string> Args;
    bool Remote;
    std::string Reply;                  // what the caller's terminal answers to the probe
    std::vector<std::string> Rows;      // the local window from row 1
    std::string Sent;                   // everything the caller received
    uint8_t Graphics;
};
void PrintTo(const StartUp& s, std::ostream* os) { *os << s.Name; }

const std::string kProbe = "\x1b[0;30m\r\n\x1b[!\r\n";
const std::vector<StartUp> kStartUps = {
    {"Local", {"1"}, false, "", {"Dos 5.0+ Detected"}, "", 3},
    {"LocalWithSliceRelease", {"1", "/W"}, false, "", {"Dos 5.0 with Network Detected"}, "", 3},
    // With ANSI graphics the status background goes out first (blue), then the green.
    {"RemoteWithoutRip", {"1"}, true, "", {"", "Checking for RIP", "", "Dos 5.0+ Detected"},
     kProbe + "\x1b[44m\x1b[32;40m", 3},
    {"RemoteRip", {"1", "/W"}, true, "RIPSCRIP015410",
     {"", "Checking for RIP", "Rip Detected", "", "Dos 5.0 with Network Detected"}, kProbe + "\x1b[32m", 5},
};

std::string InfoFile(bool remote) {
    const char* lines[14] = {"0", "3", "0", "0", "30", "Bob", "0", "0", remote ? "1" : "0",
                             remote ? "38400" : "0", remote ? "38400" : "0", "0", "0", "0"};
    std::string s;
    for (const char* l : lines) s += std::string(l) + "\r\n";
    return s;
}
// The caller's terminal answers once it has been asked, at the program's first idle
// call after the query (opening the port drops anything that came before).
void AnswerProbeWith(const std::string& reply) {
    auto answered = std::make_shared<bool>(false);
    for (uint8_t vector : {0x28, 0x2F}) {
        IntHandler plain = VpcGetIntHandler(vector);
        VpcSetIntHandler(vector, [plain, reply, answered](Registers& r) {
            if (plain) plain(r);
            if (!*answered && LineCallerReceived().find("\x1b[!") != std::string::npos) {
                *answered = true;
                LineCallerSend(reply);
            }
        });
    }
}
class HostStartUpTest : public MachineTest, public ::testing::WithParamInterface<StartUp> {};
}  // namespace

TEST_P(HostStartUpTest, StartUpLinesNameTheEnvironment) {
    const StartUp& s = GetParam();
    VpcSetClock(2026, 12, 22, 10, 0, 0);
    VpcSetArgs(s.Args);
    WriteFile("node1.dat", "BBSTYPE LOCAL\r\nCOMPORT 1\r\nSTATUS ON\r\n");
    WriteFile("info.1", InfoFile(s.Remote));
    if (s.Remote) {
        VpcWireMemoryLine(1);
        AnswerProbeWith(s.Reply);
    }
    FreshDoorState();
    uint8_t graphics = 0;
    int code = VpcRun([&graphics] {
        PortLayerInit();
        EnvironmentInit();
        DoorStart("node1.dat");
        graphics = DoorState.GraphicsMode;
    });
    EXPECT_EQ(code, 0);
    for (size_t i = 0; i < s.Rows.size(); ++i)
        EXPECT_EQ(VpcScreenRow((int)i + 1), s.Rows[i] + std::string(80 - s.Rows[i].size(), ' ')) << "row " << i + 1;
    EXPECT_EQ(VpcAttrAt(1, (int)s.Rows.size()), 2);   // the start-up line in green
    if (s.Remote) {
        EXPECT_EQ(LineCallerReceived(), s.Sent);
    }
    EXPECT_EQ(graphics, s.Graphics);
    FreshDoorState();
}

INSTANTIATE_TEST_SUITE_P(Calls, HostStartUpTest, ::testing::ValuesIn(kStartUps),
                         [](const ::testing::TestParamInfo<StartUp>& i) { return std::string(i.param.Name); });

// The idle calls on the virtual PC with the real clock: they sleep until input comes,
// and input ends the sleep at once. Only lower bounds and generous upper bounds are
// timed, so a loaded machine cannot fail them.
namespace {
int64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}
class HostIdleTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ASSERT_EQ(pipe(fds_), 0);
        VpcAddIdleFd(fds_[0]);
    }
    void TearDown() override {
        VpcRemoveIdleFd(fds_[0]);
        close(fds_[0]);
        if (fds_[1] >= 0) close(fds_[1]);
        MachineTest::TearDown();
    }
    int fds_[2] = {-1, -1};
};
}  // namespace

TEST_F(HostIdleTest, InputOnALineEndsALongWaitAtOnce) {
    std::thread caller([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(write(fds_[1], "k", 1), 1);
    });
    int64_t t0 = NowMs();
    VpcIdle(20000);
    int64_t took = NowMs() - t0;
    caller.join();
    EXPECT_GE(took, 40);
    EXPECT_LT(took, 5000);
    EXPECT_TRUE(VpcIdleFoundInput());
}

TEST_F(HostIdleTest, NothingToWaitForWhenAKeyIsBufferedOrIdleIsOff) {
    VpcTypeKeys("x");
    int64_t t0 = NowMs();
    VpcIdle(20000);
    EXPECT_LT(NowMs() - t0, 5000);
    EXPECT_TRUE(VpcIdleFoundInput());
    KbdReadKey();
    VpcSetSetting("idle", "off");
    t0 = NowMs();
    VpcIdle(20000);
    EXPECT_LT(NowMs() - t0, 5000);
    EXPECT_FALSE(VpcIdleFoundInput());
    VpcSetSetting("idle", "on");
}

// A descriptor that only reports a hang-up must not make the idle call spin: it
// still gives the slice away.
TEST_F(HostIdleTest, AHungUpDescriptorStillSleepsTheSlice) {
    close(fds_[1]);
    fds_[1] = -1;
    int64_t t0 = NowMs();
    for (int i = 0; i < 4; ++i) VpcIdle(10);
    EXPECT_GE(NowMs() - t0, 40);
    EXPECT_FALSE(VpcIdleFoundInput());
}

// The screen dump is written at most every 50 ms: what the program drew just after
// one must still reach the file while a long idle call sleeps, not after it.
TEST_F(HostIdleTest, ALongSleepLetsTheScreenDumpCatchUpFirst) {
    std::string path = Dir() + "/screen.dmp";
    VpcSetSetting("screen_dump", path);
    VpcSetScreenDump(path);
    ScrPutCell(1, 1, 'A', 7);
    HostTerminalPump();           // the dump holds the 'A'
    ScrPutCell(1, 1, 'Z', 7);     // drawn too soon after it for the next pump
    std::atomic<bool> idle{true};
    int64_t t0 = NowMs(), seen = -1;
    std::thread reader([&] {
        while (idle && seen < 0) {
            if (FILE* f = fopen(path.c_str(), "rb")) {
                if (fgetc(f) == 'Z') seen = NowMs() - t0;
                fclose(f);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    VpcIdle(3000);
    int64_t took = NowMs() - t0;
    idle = false;
    reader.join();
    EXPECT_GE(took, 2900);
    EXPECT_GE(seen, 0);
    EXPECT_LT(seen, 1500) << "the dump waited for the end of the sleep";
    VpcSetScreenDump("");
    VpcSetSetting("screen_dump", "");
}

// While the program waits and the local screen is shown (here a screen dump), one
// idle call in ten sleeps until just past the clock's next second and the nine after
// it do not sleep, so that the status line drawn once in ten idle calls shows the new
// second. A headless node's status line is seen by nobody: there every call sleeps to
// the second. A delay the program paces itself with brings the short wait back.
TEST_F(HostIdleTest, ProgramIdleSleepsToTheNextSecond) {
    struct Row { const char* Screen; bool NineAtOnce; };
    for (Row row : {Row{"dump", true}, Row{"headless", false}}) {
        SCOPED_TRACE(row.Screen);
        Restart();   // a fresh machine: no quiet calls, no delays counted
        VpcSetSetting("screen_dump", row.NineAtOnce ? Dir() + "/screen.dmp" : "");
        VpcSetClock(2026, 12, 22, 10, 0, 0, 25);   // no real waiting; the lengths are what counts
        DoorState.Multitasker = 6;
        std::vector<int> waits;
        for (int i = 0; i < 21; ++i) { waits.push_back(HostIdleWaitMs()); GiveUpTimeSlice(); }
        std::vector<int> want(21, row.NineAtOnce ? 0 : 751);
        want[0] = want[10] = want[20] = 751;
        EXPECT_EQ(waits, want);
        VpcAdvanceClock(600);   // the sleep is to the second after the clock's time now
        for (int i = 0; i < 9; ++i) GiveUpTimeSlice();
        EXPECT_EQ(HostIdleWaitMs(), 151);
        DosDelay(2);
        EXPECT_EQ(HostIdleWaitMs(), 5);   // the program paces itself: short waits
        GiveUpTimeSlice();
        EXPECT_EQ(HostIdleWaitMs(), 149);   // quiet again: the next call waits to the second
        GiveUpTimeSlice();
        EXPECT_EQ(HostIdleWaitMs(), row.NineAtOnce ? 0 : 149);
    }
    VpcSetSetting("screen_dump", "");
    FreshDoorState();
}
