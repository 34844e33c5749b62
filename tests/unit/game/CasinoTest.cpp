// The casino: the old man's number guess, the bar, and the generator behind the game.
#include "tests/support/VisitHarness.h"
#include <set>
#include "game/Buildings.h"

using namespace keys;
namespace {
// Counts its own copy of n down, so zero or a negative n gives an empty string.
std::string Times(int n, const std::string& s) { std::string r; while (n-- > 0) r += s; return r; }
// From the casino's menu: the game, yes to playing, the bet, the guesses, the closing pause.
std::string Game(const std::string& bet, const std::string& guesses) {
    return "Ay" + bet + guesses + P;
}

// Each case gives a name, the starting fields, the keys, the fields expected to change and, where
// a game is played, the hidden number. An empty list of changes stands for a visit that costs and
// gives nothing.
class CasinoVisit : public VisitTest, public ::testing::WithParamInterface<VisitCase> {};
TEST_P(CasinoVisit, ChangesTheRecordAsPriced) { CheckVisit(GetParam()); }

// A win adds the bet and a loss takes it, so TwoGamesInARow ends at 1000 + 100 - 50 = 1050 with 7
// hidden both times. A bet of " $10" is read as hexadecimal 16, giving 1016. Sums stop at the top
// of their field: 2,000,000,000 doubled is held at 2147483647, and 32700 + 100 hit points at
// 32767. NoGoldNoGame first gives all its gold away in the church, which turns 1000 gold into 1000
// experience, and then finds the table closed to it.
INSTANTIATE_TEST_SUITE_P(Casino, CasinoVisit, ::testing::Values(
    VisitCase{"FirstGuessWins", {{Field::Gold, 1000}},
              "D" + Game(Line("100"), Line("777")) + "R", {{Field::Gold, 1100}}, 777},
    VisitCase{"TenWrongGuessesLose", {{Field::Gold, 1000}},
              "D" + Game(Line("100"), Times(10, Line("1"))) + "R", {{Field::Gold, 900}}, 500},
    VisitCase{"RightTenthGuessWins", {{Field::Gold, 1000}},
              "D" + Game(Line("100"), Times(9, Line("999")) + Line("500")) + "R", {{Field::Gold, 1100}}, 500},
    VisitCase{"LettersUseUpAGuess", {{Field::Gold, 1000}},
              "D" + Game(Line("100"), Times(10, Line("abc"))) + "R", {{Field::Gold, 900}}, 1},
    VisitCase{"GuessAbove1000UsesUpAGuess", {{Field::Gold, 1000}},
              "D" + Game(Line("100"), Times(9, Line("5000")) + Line("1000")) + "R", {{Field::Gold, 1100}}, 1000},
    VisitCase{"BetRefusedUntil1ToGold", {{Field::Gold, 1000}},
              "D" + Game(Line("0") + Line("-1") + Line("1001") + Line("x") + Line("") + Line(" $10"), Line("3")) + "R",
              {{Field::Gold, 1016}}, 3},
    VisitCase{"BettingEverythingAndLosing", {{Field::Gold, 1000}},
              "D" + Game(Line("1000"), Times(10, Line("2"))) + "R", {{Field::Gold, 0}}, 1},
    VisitCase{"BettingEverythingAndWinning", {{Field::Gold, 1000}},
              "D" + Game(Line("1000"), Line("42")) + "R", {{Field::Gold, 2000}}, 42},
    VisitCase{"WinningNeverWrapsGold", {{Field::Gold, 2000000000}},
              "D" + Game(Line("2000000000"), Line("42")) + "R", {{Field::Gold, 2147483647}}, 42},
    VisitCase{"TwoGamesInARow", {{Field::Gold, 1000}},
              "D" + Game(Line("100"), Line("7")) + Game(Line("50"), Times(10, Line("8"))) + "R",
              {{Field::Gold, 1050}}, 7},
    VisitCase{"NoAtThePlayQuestion", {{Field::Gold, 1000}}, "DAnR", {}},
    VisitCase{"EnterAtThePlayQuestionPlays", {{Field::Gold, 1000}},
              "DA\r" + Line("10") + Line("5") + P + "R", {{Field::Gold, 1010}}, 5},
    VisitCase{"NoGoldNoGame", {{Field::Gold, 1000}, {Field::Experience, 0}},
              "AB" + Line("1000") + P + P + "R" + "DAy" + P + "R", {{Field::Gold, 0}, {Field::Experience, 1000}}},
    VisitCase{"UltraAleAtExactlyItsPrice", {{Field::HitPoints, 50}, {Field::Gold, 1000000}},
              "DBA" + P + "A" + P + "RR", {{Field::HitPoints, 150}, {Field::Gold, 0}}},
    VisitCase{"UltraAleLightTwicePastTheMaximum", {{Field::HitPoints, 90}, {Field::Gold, 1000000}},
              "DBB" + P + "b" + P + "B" + P + "xR", {{Field::HitPoints, 190}, {Field::Gold, 0}}},
    VisitCase{"DrinksNeverWrapHitPoints", {{Field::HitPoints, 32700}, {Field::Gold, 1500000}},
              "DBA" + P + "B" + P + "RR", {{Field::HitPoints, 32767}, {Field::Gold, 0}}},
    VisitCase{"AnyOtherKeyLeavesTheCasino", {}, "D7", {}}),
    [](const ::testing::TestParamInfo<VisitCase>& i) { return std::string(i.param.Name); });

TEST(CasinoRandom, DrawsEveryNumberFrom1To1000AndNothingElse) {
    // The fixed seed makes the run repeatable. 20000 draws are about 20 for each number, enough
    // that a missing one points to a gap in the generator and not to chance.
    RandomSeed(12345);
    std::set<int> seen;
    for (int i = 0; i < 20000; ++i) {
        int n = RandomUpTo(1000);
        ASSERT_GE(n, 1);
        ASSERT_LE(n, 1000);
        seen.insert(n);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

// The tolerance is 1000 around 50000. For fair draws the standard deviation is about 158, so an
// even generator stays well inside it, while a lean of more than one percentage point towards
// either half fails.
TEST(CasinoRandom, SharesAreEvenAcrossTheRange) {
    RandomSeed(777);
    int low = 0;   // 1..500 against 501..1000
    const int draws = 100000;
    for (int i = 0; i < draws; ++i) low += RandomUpTo(1000) <= 500;
    EXPECT_NEAR(low, draws / 2, draws / 100);
}

TEST_F(VisitTest, HiddenNumberComesFromTheTimeOfDay) {
    std::set<int> numbers;
    for (int minute = 0; minute < 5; ++minute) {
        VpcSetClock(2026, 12, 22, 14, minute, 7, 30);
        int first = DrawFromClock();
        // Set again before the second draw so that both start from the same moment.
        VpcSetClock(2026, 12, 22, 14, minute, 7, 30);
        EXPECT_EQ(DrawFromClock(), first) << "same time, same seed";
        numbers.insert(first);
    }
    // Asks only for two different numbers among the five minutes, since different seeds may well
    // draw the same number.
    EXPECT_GT(numbers.size(), 1u) << "the seed must follow the clock";

    // The game itself draws this way: the number for the time the game starts wins at once.
    VpcSetClock(2026, 12, 22, 9, 30, 0, 0);
    int hidden = DrawFromClock();
    // The clock goes back to the moment used for hidden, so the game draws that same number.
    // RunBuilding starts inside the casino, which is why the keys have no leading D.
    VpcSetClock(2026, 12, 22, 9, 30, 0, 0);
    RunBuilding(VisitCasino, PatternPlayer({{Field::Gold, 100}}),
                Game(Line("10"), Line(std::to_string(hidden))) + "R");
    EXPECT_EQ(VpcKeysWaiting(), 0u);
    // The bet of 10 is won on the only guess typed, so 100 becomes 110. A different hidden number
    // would leave the game asking for more guesses.
    EXPECT_EQ(GetField(Player, Field::Gold), 110);
}
}  // namespace
