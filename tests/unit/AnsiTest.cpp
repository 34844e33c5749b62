// The local ANSI interpreter: bytes in, screen cells, cursor and attribute out.
#include "tests/unit/TestSupport.h"
#include "doorkit/Ansi.h"
#include "doorkit/Door.h"
#include "pc/Screen.h"
#include <string>
#include <vector>

namespace {
// X is the column and Y the row, both from 1, the reverse of the order in a goto sequence:
// ESC[10;5H puts its character in cell {5, 10}.
struct CellWant { int X, Y; char Ch; int Attr; };   // Attr -1: any

struct AnsiCase {
    const char* Name;
    // Two entries cut a sequence between calls: "ESC[1;3" and then "3mY" must still give a Y with
    // attribute 14, so the parser has to keep its place from one call to the next.
    std::vector<std::string> Writes;   // each one AnsiWriteLocal call
    std::vector<CellWant> Cells;
    // Where the next character would go. After an X in column 80 that is column 1 of the next row,
    // as RightToLastColumn expects.
    int CursorX, CursorY;
    // For ESC[1;31;44m the sum is: ANSI red 1 is PC colour 4, bold adds 8, and ANSI blue 4 is PC
    // colour 1 in the background bits, 0x10, which makes 0x1C.
    int Attr;                          // the console attribute afterwards
};

// GoogleTest finds this through the argument's namespace, so it must stay beside AnsiCase; failure
// messages then show the case's name instead of its raw bytes.
void PrintTo(const AnsiCase& c, std::ostream* os) { *os << c.Name; }

// Being a std::string, it lets E + "[1m" join text rather than add pointers. It and Digits300 must
// stay above kCases, because objects at namespace scope are initialized in the order they are
// defined and the table is built from both.
const std::string E = "\x1b";
// Longer than the 255 characters the parser keeps. The "[" and 254 nines fill three rows of 80 and
// 15 cells of the fourth, so the last nine stands at column 15 of row 4 and the Q starts row 5.
const std::string Digits300(300, '9');

// Attributes: low nibble text colour, bits 4-6 background, bit 7 blink.
const std::vector<AnsiCase> kCases = {
    {"BoldYellow", {E + "[1;33mHi"}, {{1, 1, 'H', 14}, {2, 1, 'i', 14}}, 3, 1, 14},
    {"ResetIsGreyOnBlack", {E + "[1;31;44mA" + E + "[0mB"}, {{1, 1, 'A', 0x1C}, {2, 1, 'B', 7}}, 3, 1, 7},
    {"BackgroundAfterBoldBrightensLastForeground", {E + "[32m" + E + "[1m" + E + "[44mX"}, {{1, 1, 'X', 0x1A}}, 2, 1, 0x1A},
    {"BoldAloneBrightensForeground", {E + "[31m" + E + "[1mX"}, {{1, 1, 'X', 12}}, 2, 1, 12},
    {"ResetBoldBlinkEndsBrightNotBlinking", {E + "[0;1;5mX"}, {{1, 1, 'X', 15}}, 2, 1, 15},
    {"ResetBlinkIsGreyBlinking", {E + "[0;5mX"}, {{1, 1, 'X', 0x87}}, 2, 1, 0x87},
    {"BlinkBeforeForeground", {E + "[5;31mX"}, {{1, 1, 'X', 0x84}}, 2, 1, 0x84},
    {"ResetWithBackgroundOnlyGivesGrey", {E + "[1;31m" + E + "[0;44mX"}, {{1, 1, 'X', 0x17}}, 2, 1, 0x17},
    {"ResetWithForegroundOnlyClearsBackground", {E + "[44m" + E + "[0;33mX"}, {{1, 1, 'X', 6}}, 2, 1, 6},
    {"TwoJClearsWindow", {"abc" + E + "[2J"}, {{1, 1, ' ', 7}, {3, 1, ' ', 7}}, 1, 1, 7},
    {"TwoMClearsWindow", {"abc" + E + "[2mZ"}, {{1, 1, 'Z', 7}, {3, 1, ' ', 7}}, 2, 1, 7},
    {"BareJClearsNothingAndBrightens", {E + "[33mabc" + E + "[Jd"}, {{1, 1, 'a', 6}, {4, 1, 'd', 14}}, 5, 1, 14},
    {"ZeroJIsColourReset", {E + "[1;32;44mab" + E + "[0Jc"}, {{1, 1, 'a', 0x1A}, {3, 1, 'c', 7}}, 4, 1, 7},
    {"RightBeyondEdgeDoesNotMove", {E + "[1;78H" + E + "[5CX"}, {{78, 1, 'X', 7}}, 79, 1, 7},
    {"RightToLastColumn", {E + "[1;78H" + E + "[2CX"}, {{80, 1, 'X', 7}}, 1, 2, 7},
    {"UpAtTopAndExplicitZeroStay", {E + "[3;4H" + E + "[5A" + E + "[0AX"}, {{4, 3, 'X', 7}}, 5, 3, 7},
    {"DownAndLeft", {E + "[5;10H" + E + "[3B" + E + "[4DX"}, {{6, 8, 'X', 7}}, 7, 8, 7},
    {"LeftPastColumnOneDoesNotMove", {E + "[2;3H" + E + "[3DX"}, {{3, 2, 'X', 7}}, 4, 2, 7},
    {"DownOutOfWindowIsIgnored", {E + "[24;1H" + E + "[BX"}, {{1, 24, 'X', 7}}, 2, 24, 7},
    {"GotoRowThenColumnH", {E + "[10;5HX"}, {{5, 10, 'X', 7}}, 6, 10, 7},
    {"GotoRowThenColumnF", {E + "[10;5fX"}, {{5, 10, 'X', 7}}, 6, 10, 7},
    {"GotoHomeWithoutNumbers", {"abc" + E + "[HX"}, {{1, 1, 'X', 7}}, 2, 1, 7},
    {"GotoRowOnly", {E + "[7HX"}, {{1, 7, 'X', 7}}, 2, 7, 7},
    {"GotoColumnOnly", {E + "[;12HX"}, {{12, 1, 'X', 7}}, 13, 1, 7},
    {"GotoOutsideWindowIgnored", {"ab" + E + "[30;5HX"}, {{3, 1, 'X', 7}}, 4, 1, 7},
    {"ThreeDigitsMakeTwoNumbers", {E + "[3034mX"}, {{1, 1, 'X', 1}}, 2, 1, 1},
    {"TwelveThenThreeApplyNothingAndBrighten", {E + "[37m" + E + "[123mX"}, {{1, 1, 'X', 15}}, 2, 1, 15},
    {"RefusedEscapeShowsGlyphDropsNext", {"a" + E + "xb"}, {{1, 1, 'a', 7}, {2, 1, '\x1b', 7}, {3, 1, 'b', 7}}, 4, 1, 7},
    {"RefusedEscapeEndsBold", {E + "[1m" + E + "q" + E + "[31mX"}, {{2, 1, 'X', 4}}, 3, 1, 4},
    {"TabFromColumnOne", {"\tX"}, {{7, 1, ' ', 7}, {8, 1, 'X', 7}}, 9, 1, 7},
    {"TabFromColumnEight", {"1234567\tX"}, {{15, 1, ' ', 7}, {16, 1, 'X', 7}}, 17, 1, 7},
    {"FormFeedClears", {"abc\fX"}, {{1, 1, 'X', 7}, {2, 1, ' ', 7}}, 2, 1, 7},
    {"SplitAfterParameters", {E + "[1;3", "3mY"}, {{1, 1, 'Y', 14}}, 2, 1, 14},
    {"SplitRightAfterEscape", {E, "[31mZ"}, {{1, 1, 'Z', 4}}, 2, 1, 4},
    {"CarriageReturnAbandonsSequence", {"ab" + E + "[31\rmX"}, {{3, 1, 'm', 7}, {4, 1, 'X', 7}}, 5, 1, 7},
    {"NewEscapeRestartsSequence", {E + "[1;3" + E + "[32mX"}, {{1, 1, 'X', 2}}, 2, 1, 2},
    {"SaveAndRestore", {E + "[5;10H" + E + "[s" + E + "[1;1Ha" + E + "[uX"}, {{10, 5, 'X', 7}, {1, 1, 'a', 7}}, 11, 5, 7},
    {"RestoreBeforeSaveStays", {"ab" + E + "[uX"}, {{3, 1, 'X', 7}}, 4, 1, 7},
    {"ClearToEndOfLine", {"abcdef" + E + "[1;3H" + E + "[2K"}, {{2, 1, 'b', 7}, {3, 1, ' ', 7}, {6, 1, ' ', 7}}, 3, 1, 7},
    {"SmallKClearsToo", {"abcdef" + E + "[1;5H" + E + "[k"}, {{4, 1, 'd', 7}, {5, 1, ' ', 7}}, 5, 1, 7},
    {"CodeFourteenShowsSequenceAndLineEnd", {"x" + E + "[5\x0e" + "Y"}, {{2, 1, '[', 7}, {3, 1, '5', 7}, {4, 1, '\x0e', 7}, {1, 2, 'Y', 7}}, 2, 2, 7},
    {"ControlsActInText", {"ab\bX\r\nc\a"}, {{2, 1, 'X', 7}, {1, 2, 'c', 7}}, 2, 2, 7},
    // 255 characters kept, the terminator lost: shown as text, no overflow.
    {"OverlongSequenceKeepsFirst255", {E + "[" + Digits300 + "m" + "Q"}, {{1, 1, '[', 7}, {15, 4, '9', 7}, {1, 5, 'Q', 7}}, 2, 5, 7},
};

class AnsiScreenTest : public MachineTest, public ::testing::WithParamInterface<AnsiCase> {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // The state is global, so a half-read sequence, bold or a saved cursor would otherwise
        // reach the next case. RestoreBeforeSaveStays, for one, counts on no position having been
        // saved.
        AnsiState = AnsiStateRecord();   // as at program start
        // Row 24 has to be the window's last: DownOutOfWindowIsIgnored steps down from it and
        // expects the cursor to stay.
        ScrWindow(1, 1, 80, 24);
        ScrSetAttr(7);
    }
};
}  // namespace

TEST_P(AnsiScreenTest, CellsCursorAndAttribute) {
    const AnsiCase& c = GetParam();
    for (const std::string& w : c.Writes) AnsiWriteLocal(w.data(), (int)w.size());
    for (const CellWant& want : c.Cells) {
        EXPECT_EQ((char)VpcCharAt(want.X, want.Y), want.Ch) << "cell " << want.X << "," << want.Y;
        if (want.Attr >= 0) {
            EXPECT_EQ(VpcAttrAt(want.X, want.Y), want.Attr) << "attr " << want.X << "," << want.Y;
        }
    }
    EXPECT_EQ(ScrWhereX(), c.CursorX);
    EXPECT_EQ(ScrWhereY(), c.CursorY);
    EXPECT_EQ(ScrGetAttr(), c.Attr);
    // These flags belong to a single sequence. They must be down again after every case, refused
    // and overlong sequences included, or one sequence's choices would colour the next.
    EXPECT_FALSE(AnsiState.ResetSeen || AnsiState.AttributeSeen || AnsiState.ForegroundGiven ||
                 AnsiState.BackgroundGiven);
}

// The case's name becomes the end of the test's name, so names in the table must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, AnsiScreenTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AnsiCase>& i) { return std::string(i.param.Name); });

using AnsiColorTest = ::testing::Test;

TEST_F(AnsiColorTest, AnsiOrderToPcOrder) {
    // ANSI has red in bit 0 and blue in bit 2, the PC the other way round, so those two bits swap:
    // 1 becomes 4, 6 becomes 3, and 2, 5 and 7 stay.
    const uint8_t normal[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(AnsiToPcColor(n, false), normal[n]) << n;
        EXPECT_EQ(AnsiToPcColor(n, true), normal[n] + 8) << n;
    }
}

using AnsiParserTest = MachineTest;

TEST_F(AnsiParserTest, ResetDropsAHalfSequenceAndBoldButKeepsForeground) {
    AnsiState = AnsiStateRecord();
    ScrWindow(1, 1, 80, 24);
    // The length is 5 + 4 + 5 = 14 bytes, which ends the text inside the third sequence, with its
    // final "3m" still to come.
    AnsiWriteLocal("\x1b[33m\x1b[1m\x1b[1;3", 14);
    AnsiResetParser();
    EXPECT_FALSE(AnsiState.InEscape);
    EXPECT_FALSE(AnsiState.Bold);
    // The field holds the ANSI number, 3 for yellow, not the PC colour 6.
    EXPECT_EQ(AnsiState.Foreground, 3);
    // Without the reset these bytes would complete ESC[1;33m and show only the X; with the
    // sequence dropped they are plain text.
    AnsiWriteLocal("3mX", 3);
    EXPECT_EQ(VpcScreenRow(1).substr(0, 3), "3mX");
}

// The game turns the interpreter on after start-up; door output then goes through it,
// and its colours stay off the kit's own local colour fields.
TEST_F(AnsiParserTest, DoorOutputGoesThroughTheInterpreter) {
    AnsiState = AnsiStateRecord();
    FreshDoorState();
    DoorState.LocalMode = true;
    DoorState.AnsiLocalOutput = true;
    ScrWindow(1, 1, 80, 24);
    ScrSetAttr(7);
    DoorWrite("\x1b[1;33mHi");
    // The sequence puts the X at column 5 of row 10, and the line end then takes the cursor to
    // column 1 of row 11.
    DoorWriteLine("\x1b[10;5fX");
    EXPECT_EQ(VpcCharAt(1, 1), 'H');
    EXPECT_EQ(VpcAttrAt(1, 1), 14);
    EXPECT_EQ(VpcCharAt(5, 10), 'X');
    EXPECT_EQ(ScrWhereX(), 1);
    EXPECT_EQ(ScrWhereY(), 11);
    EXPECT_EQ(DoorState.LocalForeground, 7);
    EXPECT_EQ(DoorState.LocalBackground, 0);
    // The door state is global, so the local mode and interpreter switches set above must not
    // reach later tests.
    FreshDoorState();
}
