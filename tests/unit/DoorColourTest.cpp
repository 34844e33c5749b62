// The colour sequences the caller receives: the shortest SGR sequence from the
// colour the terminal has to the colour wanted.
#include "tests/unit/TestSupport.h"
#include "doorkit/Door.h"
#include "pc/host/Lines.h"
#include "serial/Port.h"
#include "serial/Uart.h"
#include "pc/Screen.h"

class DoorColourTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        FreshDoorState();
        ScrWindow(1, 1, 80, 24);
        OpenRemoteCall(CallDriver::Internal);
        ASSERT_TRUE(PortLayer.PortOpened);
        LineCallerTake();
    }
    void TearDown() override { DoorClosePort(); MachineTest::TearDown(); }
    void Colours(uint8_t fg, uint8_t bg) { DoorState.CurrentForeground = fg; DoorState.CurrentBackground = bg; }
    std::string Sent() { PortFlushOutput(); return LineCallerTake(); }
};

std::string Esc(const std::string& params) { return "\x1b[" + params + "m"; }

TEST_F(DoorColourTest, ForegroundChanges) {
    struct { uint8_t fromFg, fromBg, to; std::string sent; } cases[] = {
        {7, 0, 14, Esc("1;33")},           // plain to bright
        {14, 0, 3, Esc("0;36")},           // bright to plain resets
        {12, 1, 4, Esc("0;31;44")},        // the reset loses the background: sent again
        {30, 2, 4, Esc("0;31;42")},        // blinking yellow to plain red on green
        {10, 0, 26, Esc("5;32")},          // bright to bright and blinking
        {26, 0, 10, Esc("0;1;32")},
        {26, 0, 18, Esc("0;5;32")},        // bright+blink to blinking
        {18, 0, 26, Esc("1;32")},          // blinking to bright+blink
        {2, 0, 18, Esc("5;32")},
        {15, 0, 7, Esc("0")},              // grey on black is always the plain reset
        {15, 3, 7, Esc("0;37;46")},
        {3, 0, 3, ""},                     // nothing changes: nothing sent
        {3, 0, 32, ""},                    // out of range: ignored
    };
    for (auto& c : cases) {
        Colours(c.fromFg, c.fromBg);
        DoorSetForeground(c.to);
        EXPECT_EQ(Sent(), c.sent) << int(c.fromFg) << "/" << int(c.fromBg) << " -> " << int(c.to);
        uint8_t expectFg = c.to > 31 ? c.fromFg : c.to;
        EXPECT_EQ(DoorState.CurrentForeground, expectFg);
        EXPECT_EQ(DoorState.CurrentBackground, c.fromBg);
    }
}

TEST_F(DoorColourTest, BackgroundChanges) {
    struct { uint8_t fromFg, fromBg, to; std::string sent; } cases[] = {
        {15, 1, 0, Esc("40")},
        {7, 1, 0, Esc("0")},
        {7, 0, 1, Esc("44")},
        {7, 0, 6, Esc("43")},
        {7, 4, 4, ""},
        {7, 4, 8, ""},
    };
    for (auto& c : cases) {
        Colours(c.fromFg, c.fromBg);
        DoorSetBackground(c.to);
        EXPECT_EQ(Sent(), c.sent) << int(c.fromFg) << "/" << int(c.fromBg) << " -> bg " << int(c.to);
    }
}

TEST_F(DoorColourTest, BothColoursAtOnce) {
    struct { uint8_t fromFg, fromBg, fg, bg; std::string sent; } cases[] = {
        {7, 0, 0, 6, Esc("30;43")},
        {7, 0, 15, 4, Esc("1;37;41")},
        {11, 0, 7, 1, Esc("0;37;44")},
        {11, 5, 7, 0, Esc("0")},
        {14, 2, 3, 0, Esc("0;36")},        // reset prefix and black: no background code
        {14, 2, 3, 2, Esc("0;36;42")},     // only the foreground differs
        {14, 2, 14, 5, Esc("45")},         // only the background differs
        {14, 2, 14, 2, ""},
        {14, 2, 40, 1, ""},
        {14, 2, 3, 9, ""},
    };
    for (auto& c : cases) {
        Colours(c.fromFg, c.fromBg);
        DoorSetColors(c.fg, c.bg);
        EXPECT_EQ(Sent(), c.sent) << int(c.fromFg) << "/" << int(c.fromBg) << " -> " << int(c.fg) << "/" << int(c.bg);
    }
}

TEST_F(DoorColourTest, ColourAlreadyCurrentLeavesTheLocalColourAlone) {
    Colours(3, 0);
    DoorState.LocalForeground = 9;
    DoorSetForeground(3);
    EXPECT_EQ(DoorState.LocalForeground, 9);
}

TEST_F(DoorColourTest, CursorAndClearSequences) {
    DoorGotoXY(1, 19);
    EXPECT_EQ(Sent(), "\x1b[19;1f");
    DoorClearScreen();
    EXPECT_EQ(Sent(), "\x1b[2J\x1b[H");
    DoorClearToEol();
    EXPECT_EQ(Sent(), "\x1b[K");
    DoorWriteLine("");
    EXPECT_EQ(Sent(), "\r\n");
    DoorWrite("Gold");
    EXPECT_EQ(Sent(), "Gold");
}

TEST_F(DoorColourTest, LostCarrierEndsTheCallBeforeAnyByte) {
    LineDropCarrier();
    int code = VpcRun([] { DoorWrite("never sent"); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(LineCallerTake(), "");
}
