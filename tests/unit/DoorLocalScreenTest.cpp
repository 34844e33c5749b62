// The local side of the console output: window, colours, the screen-off mode.
#include "tests/unit/TestSupport.h"
#include "doorkit/Door.h"
#include "pc/Screen.h"
#include "pc/Dos.h"
#include "base/Number.h"

// Runs the console calls in local mode and checks their effect in the virtual PC's screen rows,
// attributes and cursor position. Each test starts from a cleared window of 24 rows, which leaves
// row 25 outside it.
class DoorLocalScreenTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        FreshDoorState();
        DoorState.LocalMode = true;
        ScrWindow(1, 1, 80, 24);
        ScrClear();
    }
};

TEST_F(DoorLocalScreenTest, TextGoesToTheWindowInTheLocalColours) {
    DoorSetColors(14, 1);
    DoorWrite("Hello");
    EXPECT_EQ(VpcScreenRow(1).substr(0, 5), "Hello");
    // The attribute holds the background in the high nibble and the foreground in the low one: 1
    // << 4 | 14 = 0x1E.
    EXPECT_EQ(VpcAttrAt(1, 1), 0x1E);
    EXPECT_EQ(DoorState.CurrentForeground, 14);   // state changes in local mode too
    EXPECT_EQ(DoorState.CurrentBackground, 1);
    // 28 is 16 + 12: the 16 becomes the blink bit 0x80, 12 stays in the low nibble, and background
    // 1 is kept from the earlier call.
    DoorSetForeground(28);                           // bright blinking red
    DoorWrite("!");
    EXPECT_EQ(VpcAttrAt(6, 1), 0x80 | 0x10 | 12);
}

TEST_F(DoorLocalScreenTest, WindowExcludesTheStatusRow) {
    // Thirty line ends overrun the 24 rows, so the window scrolls and the cursor rests on an empty
    // row 24.
    for (int i = 0; i < 30; ++i) DoorWriteLine(Str(DecimalText(i)));
    EXPECT_EQ(VpcScreenRow(25), std::string(80, ' '));      // row 25 never written
    EXPECT_EQ(VpcScreenRow(23).substr(0, 2), "29");           // last line above the cursor row
    EXPECT_EQ(ScrWhereY(), 24);
}

TEST_F(DoorLocalScreenTest, MonoLocalScreenKeepsTheAttribute) {
    DoorState.LocalColor = false;
    ScrSetAttr(0x07);
    DoorSetColors(12, 4);
    DoorWrite("x");
    EXPECT_EQ(VpcAttrAt(1, 1), 0x07);
    // The wanted colour is still recorded, although the screen attribute stays 0x07.
    EXPECT_EQ(DoorState.LocalForeground, 12);
}

TEST_F(DoorLocalScreenTest, ScreenOffMovesTheCursorOnly) {
    DoorState.LocalScreenOff = true;
    DoorWrite("12345");
    EXPECT_EQ(VpcScreenRow(1), std::string(80, ' '));
    EXPECT_EQ(ScrWhereX(), 6);
    ScrGotoXY(78, 3);
    DoorWrite("12345");                   // would pass the edge: the cursor stays
    EXPECT_EQ(ScrWhereX(), 78);
    // Three characters from column 78 would also pass column 80, yet the line end still takes the
    // cursor to column 1 of the next row.
    DoorWriteLine("abc");
    EXPECT_EQ(ScrWhereX(), 1);
    EXPECT_EQ(ScrWhereY(), 4);
}

TEST_F(DoorLocalScreenTest, ScreenOffClearShowsTheNoticeInStatusColours) {
    DoorState.LocalScreenOff = true;
    DoorState.ProgramTitle = "F1=MENU  Korvel Square";
    DoorState.StatusForeground = 14;
    DoorState.StatusBackground = 1;
    DoorClearScreen();
    std::string title = "F1=MENU  Korvel Square";
    // Columns count from 1 but substr from 0: the 22-character title starts at column (80 - 22) /
    // 2 = 29, index 28.
    int col = (80 - (int)title.size()) / 2;
    EXPECT_EQ(VpcScreenRow(10).substr(col - 1, title.size()), title);
    EXPECT_EQ(VpcScreenRow(12).substr(25, 29), "Local screen mode turned off.");
    EXPECT_EQ(VpcAttrAt(26, 12), 0x1E);
    EXPECT_EQ(VpcAttrAt(1, 1), 0x1E);     // the window is cleared in the status colours
    EXPECT_EQ(ScrWhereX(), 1);
    EXPECT_EQ(ScrWhereY(), 1);
}

TEST_F(DoorLocalScreenTest, GotoOutsideTheWindowLeavesTheCursor) {
    DoorGotoXY(10, 5);
    EXPECT_EQ(ScrWhereX(), 10); EXPECT_EQ(ScrWhereY(), 5);
    DoorGotoXY(10, 25);   // the status row is outside the window
    EXPECT_EQ(ScrWhereX(), 10); EXPECT_EQ(ScrWhereY(), 5);
}

TEST(NumberTextTest, Forms) {
    // -32768 is the edge case, as its positive counterpart does not fit in int16_t.
    struct { int16_t v; const char* text; } cases[] = {
        {0, "0"}, {7, "7"}, {-5, "-5"}, {32767, "32767"}, {-32768, "-32768"}};
    for (auto& c : cases) EXPECT_EQ(std::string(NumberText(c.v).CStr()), c.text);
}
