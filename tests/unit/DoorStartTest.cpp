// Start-up of a call and the kit's exit step, driven from a node file and LORD's
// info file as LORD sets them up.
#include "tests/unit/TestSupport.h"
#include "doorkit/Door.h"
#include "pc/host/Lines.h"
#include "serial/Port.h"
#include "serial/Uart.h"
#include "pc/Cpu.h"
#include "pc/Dos.h"

namespace {
std::string InfoFile(int comPort, long baud, long lockedBaud, int graphics = 3) {
    std::string lines[] = {"0", std::to_string(graphics), "x", "x", "30", "bob brave", "x", "x",
                           std::to_string(comPort), std::to_string(baud), std::to_string(lockedBaud)};
    std::string s;
    for (auto& l : lines) s += l + "\r\n";
    return s;
}

uint16_t Com1Divisor() {
    uint8_t lcr = CpuInPort(0x3FB);
    CpuOutPort(0x3FB, lcr | 0x80);
    uint16_t d = CpuInPort(0x3F8) | CpuInPort(0x3F9) << 8;
    CpuOutPort(0x3FB, lcr);
    return d;
}

int CountIntCalls(uint8_t vector, uint8_t ah) {
    int n = 0;
    for (auto& c : VpcIntLog()) if (c.Vector == vector && c.In.AH == ah) ++n;
    return n;
}
}  // namespace

class DoorStartTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        VpcSetClock(2026, 12, 22, 10, 0, 0);
        VpcWireMemoryLine(1);
        VpcSetArgs({"1"});
        FreshDoorState();
        FreshSerial();
    }
    void TearDown() override { UartCloseAll(); MachineTest::TearDown(); }   // rings back to the heap
    void Start() { DoorStart("node1.dat"); }
};

TEST_F(DoorStartTest, RemoteCallOpensThePortAndSendsOnlyTheBackground) {
    WriteFile("node1.dat", "BBSTYPE LOCAL\r\n");
    WriteFile("info.1", InfoFile(1, 19200, 0));
    Start();
    EXPECT_FALSE(DoorState.LocalMode);
    EXPECT_TRUE(DoorState.PortOpenFlag);
    EXPECT_EQ(Com1Divisor(), 6);                      // 115200 / 19200
    std::string sent = LineCallerReceived();
    // After the RIP probe, the start-up's colour step sends one sequence (blue
    // background); the multitasker line's green on black follows.
    const std::string tail = "\x1b[44m\x1b[32;40m";
    ASSERT_GE(sent.size(), tail.size());
    EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);
    EXPECT_EQ(sent.find("\x1b[44m"), sent.size() - tail.size());
    EXPECT_EQ(std::string(DoorState.UserFirstName.CStr()), "BOB BRAVE");
    EXPECT_EQ(DoorState.NodeNumber, 1);
}

TEST_F(DoorStartTest, LockedBaudWinsOverTheCallersSpeed) {
    WriteFile("node1.dat", "");
    WriteFile("info.1", InfoFile(1, 19200, 38400));
    Start();
    EXPECT_EQ(Com1Divisor(), 3);                      // 115200 / 38400
}

TEST_F(DoorStartTest, LocalCallOpensNothingAndSendsNothing) {
    WriteFile("node1.dat", "");
    WriteFile("info.1", InfoFile(0, 0, 0));
    Start();
    EXPECT_TRUE(DoorState.LocalMode);
    EXPECT_FALSE(DoorState.PortOpenFlag);
    EXPECT_EQ(LineCallerReceived(), "");
    EXPECT_EQ(VpcRun([] { DosHalt(0); }), 0);        // the exit step closes nothing
    EXPECT_EQ(LineCallerReceived(), "");
}

TEST_F(DoorStartTest, ExitStepRestoresTheChainAndTheCursor) {
    WriteFile("node1.dat", "");
    WriteFile("info.1", InfoFile(1, 19200, 0));
    static bool olderStepRan;
    olderStepRan = false;
    DosSetExitStep([] { olderStepRan = true; });
    Start();
    EXPECT_EQ(DosGetExitStep(), &DoorExitHandler);
    EXPECT_EQ(VpcRun([] { DosHalt(0); }), 0);
    EXPECT_TRUE(olderStepRan);
    EXPECT_FALSE(DoorState.PortOpenFlag);
    EXPECT_EQ(VpcCursorShapeStart() & 0x20, 0);       // cursor visible again
    EXPECT_NE(LineControl() & 0x01, 0);               // DTR stays up for the BBS
}

TEST_F(DoorStartTest, XFossilPortIsFlushedButNeverClosed) {
    VpcInstallFossil(true);
    WriteFile("node1.dat", "XFOSSIL\r\n");
    WriteFile("info.1", InfoFile(1, 19200, 0));
    Start();
    EXPECT_TRUE(PortLayer.XFossil);
    EXPECT_EQ(CountIntCalls(0x14, 0x04), 0);          // never initialised
    EXPECT_EQ(VpcRun([] { DosHalt(0); }), 0);
    EXPECT_EQ(CountIntCalls(0x14, 0x08), 1);          // flushed at the end
    EXPECT_EQ(CountIntCalls(0x14, 0x05), 0);          // and left as the BBS set it
}
