// The square: the shopping question, the day flag, the way out, typed numbers and
// the speakers' form of address.
#include "tests/support/VisitHarness.h"
#include "game/Buildings.h"

using namespace keys;
namespace {
// Keys is the caller's whole typed script, Gold the purse on arrival, and Marked says whether the
// visit should set the day flag.
struct ShoppingCase { const char* Name; std::string Keys; int32_t Gold; bool Marked; };
// GoogleTest finds this by argument type and prints the case name in failure messages instead of
// the struct's bytes.
void PrintTo(const ShoppingCase& c, std::ostream* os) { *os << c.Name; }

class SquareArrival : public VisitTest, public ::testing::WithParamInterface<ShoppingCase> {};

// Only Y or y enters, and only a player with gold; the day counts once the menu is reached.
TEST_P(SquareArrival, DayFlagOnlyWhenTheMenuIsReached) {
    const ShoppingCase& c = GetParam();
    PlayerRecord before = PatternPlayer({{Field::Gold, c.Gold}});
    EXPECT_EQ(VisitWith(before, c.Keys), 0);
    // The script must be used up exactly: a leftover key would mean the visit ended sooner than
    // the case expects.
    EXPECT_EQ(VpcKeysWaiting(), 0u);
    // Looks at every player's flag, not just the caller's own, so a mark written to the wrong
    // index fails too.
    for (int i = 0; i < SquareDayPlayers; ++i)
        EXPECT_EQ(SquareDay.Bytes[OffVisitedToday + i], (c.Marked && i == RecordNumber) ? 1 : 0) << "flag " << i;
    EXPECT_EQ(RecordDifference(before, Player), "");
}
// Gold of 1 is the least that gets in; 0 and -5 are both turned away. The std::string wrappers are
// needed because two bare literals cannot be joined with +. The lambda's names become part of the
// test names, so they must stay unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Square, SquareArrival, ::testing::Values(
    ShoppingCase{"EnterIsNo", "\r" + P, 1000, false},
    ShoppingCase{"BlankIsNo", " " + P, 1000, false},
    ShoppingCase{"LowerNIsNo", "n" + P, 1000, false},
    ShoppingCase{"OtherLetterIsNo", "x" + P, 1000, false},
    ShoppingCase{"NoGold", "y" + P, 0, false},
    ShoppingCase{"NegativeGold", "Y" + P, -5, false},
    ShoppingCase{"UpperYEntersAndLeaves", "Y" + Leave, 1, true},
    ShoppingCase{"LowerYEntersAndLeaves", "y" + std::string("r") + P, 1000, true},
    ShoppingCase{"UnknownKeysKeepTheMenu", "y" + std::string("XZ9J ") + Leave, 1000, true}),
    [](const ::testing::TestParamInfo<ShoppingCase>& i) { return std::string(i.param.Name); });

// These numbers have no flag of their own, so the visit must run normally and mark nothing. Used
// unchecked as an index, -1 would hit the byte just before the flags.
TEST_F(VisitTest, RecordNumberWithoutAFlagLeavesTheDayRecordAlone) {
    for (int16_t number : {int16_t(150), int16_t(-1), int16_t(32767)}) {
        RecordNumber = number;
        // Cleared each round, so a stray mark is reported against the number that caused it.
        SquareDay = SquareDayRecord();
        EXPECT_EQ(VisitWith(PatternPlayer(), Enter + Leave), 0);
        SquareDayRecord untouched{};
        // Compares the whole record, so a write outside the flag area but inside the record shows
        // up as well.
        EXPECT_EQ(0, memcmp(untouched.Bytes, SquareDay.Bytes, SquareDayRecordSize)) << number;
    }
}

TEST_F(VisitTest, ClosedShopsAnswerFromTheSquare) {
    PlayerRecord before = PatternPlayer();
    // Upper and lower case alternate to show that the shop letters are accepted in both.
    EXPECT_EQ(VisitWith(before, Enter + "E" + P + "f" + P + "G" + P + "h" + P + "I" + P + Leave), 0);
    EXPECT_EQ(VpcKeysWaiting(), 0u);
    EXPECT_EQ(RecordDifference(before, Player), "");
}

struct NumberCase { const char* Typed; bool Ok; int32_t Value; };
// Only spaces may lead, then at most one sign, then decimal digits or $ with hex digits. The value
// must fit a signed 32-bit number: -2147483648 passes, 2147483648 does not, and $80000000 is
// refused rather than wrapped to a negative.
TEST(TypedNumber, BlanksSignDecimalOrHexAndNothingAfter) {
    const NumberCase cases[] = {
        {"7", true, 7}, {"   7", true, 7}, {" +7", true, 7}, {"-5", true, -5}, {"0", true, 0},
        {"$10", true, 16}, {"$ff", true, 255}, {"$FF", true, 255}, {" -$10", true, -16},
        {"2147483647", true, 2147483647}, {"-2147483648", true, INT32_MIN}, {"$7FFFFFFF", true, 2147483647},
        {"", false, 0}, {"   ", false, 0}, {"+", false, 0}, {"$", false, 0}, {"-", false, 0},
        {"6x", false, 0}, {"7 ", false, 0}, {"1 2", false, 0}, {"+-5", false, 0}, {"0x10", false, 0},
        {"$g", false, 0}, {"2147483648", false, 0}, {"$80000000", false, 0}, {"99999999999", false, 0},
        {"\t7", false, 0}, {"1.5", false, 0},
    };
    for (const NumberCase& c : cases) {
        // Starts at a value no case expects, which proves that refused input sets the result to 0
        // instead of leaving it alone.
        int32_t v = 12345;
        EXPECT_EQ(ParseTypedNumber(Str(c.Typed), v), c.Ok) << '"' << c.Typed << '"';
        EXPECT_EQ(v, c.Ok ? c.Value : 0) << '"' << c.Typed << '"';
    }
}

// The match is on exactly 5: 1 and 4 each share a bit with it and 255 lies above it, so neither a
// bit test nor a >= test would pass.
TEST(Salutation, OnlySexFiveIsAWoman) {
    struct { uint8_t Sex; const char* Church; const char* College; const char* Charm; const char* Casino; } cases[] = {
        {5, "daughter", "mam", "young lady", "madam"},
        {0, "son", "sir", "sir", "sir"},
        {1, "son", "sir", "sir", "sir"},
        {4, "son", "sir", "sir", "sir"},
        {255, "son", "sir", "sir", "sir"},
    };
    for (const auto& c : cases) {
        // Salutation takes only the place and reads the sex from the global Player, so that must
        // be set first.
        Player = PatternPlayer({{Field::Sex, c.Sex}});
        // The int cast makes a failure print the number; a uint8_t would be printed as a
        // character.
        EXPECT_STREQ(Salutation(SalutChurch), c.Church) << int(c.Sex);
        EXPECT_STREQ(Salutation(SalutCollege), c.College) << int(c.Sex);
        EXPECT_STREQ(Salutation(SalutCharmSchool), c.Charm) << int(c.Sex);
        EXPECT_STREQ(Salutation(SalutCasino), c.Casino) << int(c.Sex);
    }
}
}  // namespace
