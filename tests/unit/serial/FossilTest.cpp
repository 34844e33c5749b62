// The FOSSIL calls: register sequences as a recording INT 14h handler sees them, and the
// virtual PC's resident FOSSIL driver carrying a caller on an in-memory line.
#include "tests/support/TestSupport.h"
#include "pc/host/Lines.h"
#include "serial/Fossil.h"
#include "serial/Port.h"
#include "pc/Uart8250.h"

namespace {

// Checks the FOSSIL serial calls from two sides. Some tests swap the INT 14h handler for one that
// logs registers and returns canned answers, so they can assert the exact call made. The others
// install or remove the virtual PC's resident driver and work through the Port functions, judging
// by what the caller's end of the line receives. SetUp runs before each test and selects FOSSIL,
// so a test only has to choose its handler or driver before opening a port.
class FossilTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        VpcSetClock(2026, 12, 22, 13, 0, 0);
        PortLayerInit();
        PortUseFossil();
    }
    void Record(uint16_t initAx, uint16_t initBx, uint16_t status) {
        calls_.clear();
        // The registers are copied before any reply is filled in, so an entry in calls_ shows what
        // the code under test passed, not what it got back.
        VpcSetIntHandler(0x14, [this, initAx, initBx, status](Registers& r) {
            calls_.push_back(r);
            if (r.AH == 0x04) { r.AX = initAx; r.BX = initBx; }
            else if (r.AH == 0x03) r.AX = status;
        });
    }
    std::vector<Registers> calls_;
};

TEST_F(FossilTest, SetBaudSendsTheRateCodeWithEightNoneOne) {
    // The rate code sits in the top three bits and 0x03 means 8N1: 9600 is 7 << 5 | 3 = 0xE3.
    // Codes repeat, so 57600 expects the same byte as 300, and rates without a code expect that of
    // 19200.
    struct { int32_t Rate; uint8_t Al; } cases[] = {
        {300, 0x43}, {600, 0x63}, {1200, 0x83}, {2400, 0xA3}, {4800, 0xC3}, {9600, 0xE3},
        {19200, 0x03}, {38400, 0x23}, {57600, 0x43}, {76800, 0x63}, {115200, 0x83},
        {14400, 0x03}, {0, 0x03}, {-2400, 0x03},
    };
    Record(0x1954, 0, 0);
    PortLayer.FossilPort = 2;
    for (auto& c : cases) {
        calls_.clear();
        FossilSetBaud(c.Rate);
        ASSERT_EQ(calls_.size(), 1u);
        EXPECT_EQ(calls_[0].AH, 0x00);
        EXPECT_EQ(calls_[0].AL, c.Al) << c.Rate;
        EXPECT_EQ(calls_[0].DX, 2);
    }
}

TEST_F(FossilTest, ReceiveWithNothingWaitingMakesOneStatusCall) {
    Record(0x1954, 0, 0x2088);                        // carrier, room to send, no byte
    // Starts nonzero so that the check for 0 proves a failed receive overwrites it.
    uint8_t ch = 'x';
    EXPECT_FALSE(FossilReceiveChar(ch));
    EXPECT_EQ(ch, 0);
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].AH, 0x03);
}

TEST_F(FossilTest, InitCountsOnlyTheSignatureInAx) {
    // The signature in BX alone, or byte-swapped in AX, must not count as a driver.
    struct { uint16_t Ax, Bx; bool Present; } cases[] = {
        {0x1954, 0x0000, true}, {0x1954, 0xFFFF, true}, {0x1954, 0x051B, true},
        {0x0000, 0x1954, false}, {0x5419, 0, false},
    };
    for (auto& c : cases) {
        Record(c.Ax, c.Bx, 0);
        EXPECT_EQ(FossilInit(), c.Present) << std::hex << c.Ax << " " << c.Bx;
        ASSERT_EQ(calls_.size(), 1u);
        EXPECT_EQ(calls_[0].BX, 0);
    }
}

TEST_F(FossilTest, NoDriverResidentLeavesThePortUnopened) {
    VpcInstallFossil(false);                          // the bare BIOS serial service
    PortOpen(1);
    EXPECT_FALSE(PortLayer.PortOpened);
}

TEST_F(FossilTest, ResidentDriverCarriesTheCaller) {
    VpcWireMemoryLine(2);
    VpcInstallFossil(true);
    PortOpen(2);
    ASSERT_TRUE(PortLayer.PortOpened);
    EXPECT_EQ(LineControl() & McrDtr, McrDtr);       // initialising raised DTR
    PortSetBaud(57600);
    EXPECT_TRUE(PortCarrier());
    EXPECT_FALSE(PortCharReady());
    const std::string text = "\x1b[0;32mHi \xDB\xFF\r\n";
    // The cast keeps 0xDB and 0xFF from turning negative where char is signed.
    for (char c : text) PortSendChar((uint8_t)c);
    PortFlushOutput();
    EXPECT_EQ(LineCallerReceived(), text);
    LineCallerSend("y\r");
    uint8_t ch = 0;
    ASSERT_TRUE(PortCharReady());
    PortReceiveChar(ch);
    EXPECT_EQ(ch, 'y');
    PortReceiveChar(ch);
    EXPECT_EQ(ch, '\r');
    // Both sent bytes are consumed by now, so this read must replace '\r' with 0.
    PortReceiveChar(ch);
    EXPECT_EQ(ch, 0);
    LineDropCarrier();
    EXPECT_FALSE(PortCarrier());
    PortClose(2);
    EXPECT_EQ(LineControl() & McrDtr, McrDtr);       // the kit never lowers DTR
}

TEST_F(FossilTest, XFossilPurgesWhatTheBbsLeftWaiting) {
    VpcWireMemoryLine(1);
    VpcInstallFossil(true);
    // Queued before PortOpen so that opening has something to purge.
    LineCallerSend("stale");
    PortLayer.XFossil = true;
    PortOpen(1);
    EXPECT_TRUE(PortLayer.PortOpened);
    EXPECT_FALSE(PortCharReady());
    // Had "stale" survived, the next read would return 's' instead of 'n'.
    LineCallerSend("n");
    uint8_t ch = 0;
    PortReceiveChar(ch);
    EXPECT_EQ(ch, 'n');
}

}  // namespace
