// Colour-coded texts: what reaches the local screen (characters and colours), the
// caller's line, the pause prompt and the two text helpers.
#include "tests/support/TestSupport.h"
#include "game/Game.h"
#include "doorkit/Door.h"
#include "pc/Dos.h"
#include "pc/Screen.h"
#include "pc/host/Lines.h"
#include "serial/Port.h"
#include <string>
#include <vector>

namespace {
// One character on screen and its foreground colour.
struct Cell { char Ch; int Fg; };

// Cells of row y from column 1 until the first blank past the text.
std::vector<Cell> Cells(int y, int count) {
    std::vector<Cell> r;
    for (int x = 1; x <= count; ++x) r.push_back({(char)VpcCharAt(x, y), VpcAttrAt(x, y) & 15});
    return r;
}
std::string Colours(const std::vector<Cell>& cells) {
    std::string s;
    for (const Cell& c : cells) s += c.Ch == ' ' ? '.' : (char)(c.Fg < 10 ? '0' + c.Fg : 'a' + c.Fg - 10);
    return s;
}

class ColoredTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        FreshDoorState();
        DoorState.LocalMode = true;
        DoorState.AnsiLocalOutput = false;
        DoorState.MinutesAllowed = 30;          // a call that began just now
        VpcSetClock(2026, 12, 22, 10, 0, 0);
        DoorState.StartHour = 10;
        ScrWindow(1, 1, 80, 24);
        ScrGotoXY(1, 1);
        DoorSetForeground(7);
    }
};

// A text written with WriteLineColored: the row it leaves and each character's colour
// written as one hex digit per cell ('.' for a blank cell), starting from grey (7).
struct CodeCase {
    const char* Name;
    const char* Text;
    const char* Shown;     // row 1 as shown
    const char* Colour;    // colour digit per shown character
    int FinalColour;       // colour in effect afterwards
};
const CodeCase kCodeCases[] = {
    {"GoldInGreenNumberInYellow", "`2Gold: `$42", "Gold: 42", "22222.ee", 14},
    {"LeadingCodeShowsOnlyText", "`5Hi", "Hi", "55", 5},
    {"DigitZeroIsLightGreen", "`0ok", "ok", "aa", 10},
    {"EveryCode", "`1a`2b`3c`4d`5e`6f`7g`8h`9i`0j`!k`@l`#m`$n`%o", "abcdefghijklmno", "123456789abcdef", 15},
    {"DoubleBacktickChangesNothing", "`4x``y", "xy", "44", 4},
    {"LetterAfterBacktickChangesNothing", "`3a`xb", "ab", "33", 3},
    {"FullStopAfterBacktickChangesNothing", "`3a`.b", "ab", "33", 3},
    {"TrailingBacktickDropped", "`6end`", "end", "666", 6},
    {"LoneBacktick", "`", "", "", 7},
    {"EmptyText", "", "", "", 7},
    {"PlainText", "no codes here", "no codes here", "77.77777.7777", 7},
    {"CodeAtVeryEnd", "abc`9", "abc", "777", 9},
};

class ColorCodeTable : public ColoredTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(ColorCodeTable, WriteLineColoredShowsPiecesInTheirColours) {
    const CodeCase& c = GetParam();
    WriteLineColored(c.Text);
    std::string shown(c.Shown);
    std::string row = VpcScreenRow(1);
    EXPECT_EQ(row.substr(0, shown.size()), shown);
    EXPECT_EQ(row.find_first_not_of(' ', shown.size()), std::string::npos) << "row 1: " << row;
    EXPECT_EQ(Colours(Cells(1, (int)shown.size())), std::string(c.Colour));
    EXPECT_EQ(DoorState.CurrentForeground, c.FinalColour);
    EXPECT_EQ(ScrWhereY(), 2) << "a line end follows";
    EXPECT_EQ(ScrWhereX(), 1);
}

TEST_P(ColorCodeTable, LocalWriterShowsTheSame) {
    const CodeCase& c = GetParam();
    LocalWriteLineColored(c.Text);
    std::string shown(c.Shown);
    EXPECT_EQ(VpcScreenRow(1).substr(0, shown.size()), shown);
    EXPECT_EQ(Colours(Cells(1, (int)shown.size())), std::string(c.Colour));
    EXPECT_EQ(DoorState.LocalForeground, c.FinalColour);
    EXPECT_EQ(ScrWhereY(), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, ColorCodeTable, ::testing::ValuesIn(kCodeCases),
                         [](const ::testing::TestParamInfo<CodeCase>& i) { return std::string(i.param.Name); });

TEST_F(ColoredTest, ColourCarriesIntoTheNextText) {
    WriteLineColored("`5A");
    WriteLineColored("B");
    EXPECT_EQ(VpcCharAt(1, 2), 'B');
    EXPECT_EQ(VpcAttrAt(1, 2) & 15, 5);
}

TEST_F(ColoredTest, WriteColoredEndsNoLine) {
    WriteColored("`2one ");
    WriteColored("");
    WriteColored("`@two");
    EXPECT_EQ(VpcScreenRow(1).substr(0, 8), "one two ");
    EXPECT_EQ(Colours(Cells(1, 7)), "222.ccc");
    EXPECT_EQ(ScrWhereY(), 1);
    EXPECT_EQ(ScrWhereX(), 8);
}

TEST_F(ColoredTest, LocalWritersKeepTheBackground) {
    LocalSetBackground(1);
    LocalWriteColored("`$x");
    EXPECT_EQ(VpcAttrAt(1, 1), 0x1E);
    EXPECT_EQ(ScrWhereX(), 2);
}

TEST_F(ColoredTest, FullLengthTextIsWrittenWhole) {
    Str t("`%");
    while (t.Len < 255) t.Append('z');
    WriteLineColored(t);
    // 253 letters wrap over four rows of 80 and then the line ends.
    EXPECT_EQ(VpcScreenRow(4).substr(0, 13), std::string(13, 'z'));
    EXPECT_EQ(VpcCharAt(14, 4), ' ');
    EXPECT_EQ(ScrWhereY(), 5);
}

TEST_F(ColoredTest, MorePauseShowsPromptAndTakesOneKey) {
    VpcTypeKeys("qr");
    ASSERT_EQ(VpcRun([] { MorePause(); DosHalt(3); }), 3) << "the pause returns after its key";
    EXPECT_EQ(VpcScreenRow(1).substr(0, 7), "<MORE> ");
    EXPECT_EQ(Colours(Cells(1, 6)), "a2222a");
    EXPECT_EQ(VpcKeysWaiting(), 1u) << "exactly one key is taken";
    EXPECT_EQ(ScrWhereY(), 1) << "no line end follows the prompt";
    EXPECT_EQ(ScrWhereX(), 7);
}

// The caller receives the pieces in order, with a colour sequence where each code stood.
TEST_F(ColoredTest, CallerGetsPiecesAndColourSequences) {
    OpenRemoteCall(CallDriver::Fossil);
    ASSERT_TRUE(PortLayer.PortOpened);
    LineCallerTake();
    WriteLineColored("`2Gold: `$42");
    std::string got = LineCallerTake();
    size_t gold = got.find("Gold: "), num = got.find("42\r\n");
    ASSERT_NE(gold, std::string::npos) << got;
    ASSERT_NE(num, std::string::npos) << got;
    EXPECT_NE(got.substr(0, gold).find("32m"), std::string::npos) << "green before the first piece: " << got;
    std::string between = got.substr(gold + 6, num - gold - 6);
    EXPECT_NE(between.find("\x1b["), std::string::npos) << "yellow between the pieces: " << got;
    EXPECT_NE(between.find("33m"), std::string::npos) << got;
    EXPECT_EQ(got.find('`'), std::string::npos) << "no code reaches the caller";
    PortClose(1);
    PortLayer = PortLayerState();   // later tests start from a closed port layer
    VpcInstallFossil(false);
}

TEST(ColorTextHelpers, StripColorCodes) {
    struct { const char* In; const char* Out; } cases[] = {
        {"a`", "a"},
        {"``b", "b"},
        {"`%Bob`2 `0Brave", "Bob Brave"},
        {"plain", "plain"},
        {"", ""},
        {"`", ""},
        {"`x`.y", "y"},
    };
    for (auto& c : cases) EXPECT_EQ(std::string(StripColorCodes(c.In).Data), c.Out) << c.In;
}

// The CONFIG argument is compared through the one upper-casing routine.
TEST(ColorTextHelpers, UpperTextTouchesOnlyAsciiLetters) {
    EXPECT_EQ(std::string(UpperText(Str("config")).Data), "CONFIG");
    EXPECT_EQ(std::string(UpperText(Str("Config-9 z{")).Data), "CONFIG-9 Z{");
    // CP437 e acute (0x82) and a umlaut (0x84) stay as they are.
    EXPECT_EQ(std::string(UpperText(Str("\x82\x84")).Data), "\x82\x84");
}
}  // namespace
