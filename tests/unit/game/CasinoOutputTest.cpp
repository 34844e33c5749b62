// What a remote caller receives in the casino: the game's texts, its hints, the win
// and the loss, and the bar.
#include "tests/support/VisitHarness.h"

using namespace keys;
using namespace transcript;
namespace {
std::string N(long v) { return std::to_string(v); }
// The three numbers are the values at the moment the menu is drawn, so each call in an expected
// transcript also checks the result of the game or drink before it.
std::string CasinoMenu(int hp, int max, long gold) {
    return "\f\n`2Korvel Casino:\n\nhit points:" + N(hp) + "\nof " + N(max) + "\n\n"
           "`1(`5A`1)`2Number Guess.\n\n`1(`5B`1)`2Get a Drink.\n\n`1(`5R`1)`2Return to the Square\n\n"
           "gold:" + N(gold) + "\n" + Empty(5);
}
// Each {TEXT n} stands for a passage whose wording is not compared; MatchTranscript hands those
// passages back in order through its last argument. The answer is the letter shown after the
// question, which is "Y" even when the caller only pressed Enter.
std::string Rules(const std::string& word, const std::string& answer) {
    return "{TEXT 2}\n\n`%\"`0Welcome " + word + ", the game is a little different here than the\n{TEXT 5}\n\n"
           "`%\"`0Now, do you want to play?`%\"\n\n`2[`5Y`2]:`% " + answer + "\n";
}
// Every entry typed repeats the gold line and the question, and the last entry is the accepted
// bet. The form feed comes once, before the first question, so refused bets stay on the same
// screen. The gold shown does not change, since nothing is taken while bets are being refused.
std::string Bets(long gold, const std::vector<std::string>& typed) {
    std::string s = "\f";
    for (const std::string& t : typed) s += "`2Gold: `$" + N(gold) + "\n`2How much do you bet?`% " + t + "\n";
    return s + "\n`2The old man writes a number on a piece of paper and places it.\n"
               "face down on the table in front of you.\n\n";
}
// Pass a null hint for a guess that ends the game: the right one, or a wrong tenth one. Neither is
// followed by "Too High" or "Too Low".
std::string Guess(const std::string& typed, const char* hint) {
    std::string s = "`2Your Guess?`% " + typed + "\n";
    if (hint) s += "`0" + std::string(hint) + "\n\n";
    return s;
}
// Follows directly on the tenth wrong guess. The amount is the bet, not the gold left; the next
// CasinoMenu shows what remains.
std::string Lost(long bet) {
    return "\n`2Sorry no more Guesses!\n\n`2The old man smiles, and deposits your `$" + N(bet) + "\n"
           "`2into his cash box. \"Thanks for playing, come back again.\"\n\n"
           "`2You walk away from the table very disappointed.\n" + More;
}
// The amount is again the bet alone, so a win of 900 on 900 gold reads "900" here and 1800 in the
// next menu.
std::string Won(long bet) {
    return "\n`2The old man looks very surprised.  You try to hide the smile\non your face.\n\n"
           "`%\"`2Well it looks like you won, THIS TIME.\n here is your `$" + N(bet) + " `0gold.\n\n"
           "`2You decide that you should quit while your ahead.\n"
           "`2You pocket your money and say good by to the old man.\n" + More;
}
// Drinks add to the hit points without regard to the maximum, so hp may be larger than max here.
std::string BarMenu(int hp, int max, long gold) {
    return "\f\n`2At The Bar:\n\nhit points:" + N(hp) + "\nof " + N(max) + "\n\n"
           "`1(`5A`1)`2Ultra Ale 1,000,000 gold\n\n`1(`5B`1)`2Ultra Ale Light 500,000 gold\n\n"
           "`1(`5R`1)`2Return to the Casino.\n\ngold:" + N(gold) + "\n" + Empty(5);
}

class CasinoOutput : public RemoteVisitTest {};

TEST_F(CasinoOutput, TenGuessesWithHintsThenALossAndAFirstGuessWin) {
    FixHiddenNumber(500);
    // Four different guesses and six times "1" make exactly ten. 5000 lies outside the range but
    // is still answered and counted, and "abc" is treated as too low.
    std::string guesses = Line("5000") + Line("abc") + Line("499") + Line("501");
    for (int i = 0; i < 6; ++i) guesses += Line("1");
    // D opens the casino from the square. The bets 0 and x are refused before 100 is taken. In the
    // second game Enter stands for yes, and 1000 is refused because the first loss left only 900.
    const std::string keys = "y" "D" "A" "y" + Line("0") + Line("x") + Line("100") + guesses + P +
                             "A" "\r" + Line("1000") + Line("900") + Line("500") + P + "R" + Leave;
    ASSERT_EQ(CallerVisit(PatternPlayer({{Field::Gold, 1000}}), keys), 0);
    // Only five of the six "1" guesses get a hint; the sixth is the tenth guess and goes straight
    // to the loss.
    std::string lows;
    for (int i = 0; i < 5; ++i) lows += Guess("1", "Too Low");
    std::vector<std::vector<std::string>> texts;
    // An empty result means that the whole transcript matched; otherwise the returned text shows
    // up in the failure. Gold runs 1000 - 100 = 900, then 900 + 900 = 1800.
    EXPECT_EQ(MatchTranscript(Entered() + CasinoMenu(50, 100, 1000) +
        Rules("sir", "Y") + Bets(1000, {"0", "x", "100"}) +
        Guess("5000", "Too High") + Guess("abc", "Too Low") + Guess("499", "Too Low") + Guess("501", "Too High") +
        lows + Guess("1", nullptr) + Lost(100) +
        CasinoMenu(50, 100, 900) + Rules("sir", "Y") + Bets(900, {"1000", "900"}) + Guess("500", nullptr) + Won(900) +
        CasinoMenu(50, 100, 1800) + SquareMenu + Closing, Received(), &texts), "");
    // Checked with ASSERT because the indexes below would run past the end of a shorter list.
    ASSERT_EQ(texts.size(), 7u);   // arrival, square menu, intro and rules twice, square menu
    EXPECT_EQ(TextShape(texts[2], 2, true), "") << "sitting down at the table";
    EXPECT_EQ(TextShape(texts[3], 5, false), "") << "the rules";
    EXPECT_EQ(GetField(Player, Field::Gold), 1800);
}

TEST_F(CasinoOutput, MadamDeclinesThenWinsOnTheTenthGuess) {
    // With 1 hidden, every "2" is too high, so nine hints come before the winning tenth guess.
    FixHiddenNumber(1);
    std::string nine;
    for (int i = 0; i < 9; ++i) nine += Line("2");
    // The first visit to the table is declined with N and comes back to the casino menu. The bet "
    // +10" is accepted as 10 in spite of the blank and the sign, and x leaves the casino just as R
    // does.
    const std::string keys = "y" "D" "a" "N" "a" "Y" + Line(" +10") + nine + Line("1") + P + "x" + Leave;
    ASSERT_EQ(CallerVisit(PatternPlayer({{Field::Gold, 10}, {Field::Sex, 5}}), keys), 0);
    std::string highs;
    for (int i = 0; i < 9; ++i) highs += Guess("2", "Too High");
    EXPECT_EQ(MatchTranscript(Entered() + CasinoMenu(50, 100, 10) +
        Rules("madam", "N") + CasinoMenu(50, 100, 10) +
        Rules("madam", "Y") + Bets(10, {" +10"}) + highs + Guess("1", nullptr) + Won(10) +
        CasinoMenu(50, 100, 20) + SquareMenu + Closing, Received()), "");
}

TEST_F(CasinoOutput, LosingEverythingLeavesNoGoldToBet) {
    FixHiddenNumber(7);
    std::string wrong;
    for (int i = 0; i < 10; ++i) wrong += Line("8");
    // After the loss the second "A" "y" needs only one more pause: the rules and the question
    // still appear, but with 0 gold no bet is asked for and the caller is back at the casino menu.
    const std::string keys = "y" "D" "A" "y" + Line("10") + wrong + P + "A" "y" + P + "R" + Leave;
    ASSERT_EQ(CallerVisit(PatternPlayer({{Field::Gold, 10}}), keys), 0);
    std::string highs;
    for (int i = 0; i < 9; ++i) highs += Guess("8", "Too High");
    EXPECT_EQ(MatchTranscript(Entered() + CasinoMenu(50, 100, 10) +
        Rules("sir", "Y") + Bets(10, {"10"}) + highs + Guess("8", nullptr) + Lost(10) +
        CasinoMenu(50, 100, 0) + Rules("sir", "Y") + "\fYou don't have enough gold\n" + More +
        CasinoMenu(50, 100, 0) + SquareMenu + Closing, Received()), "");
}

TEST_F(CasinoOutput, TheBar) {
    // Ultra Ale costs 1,000,000 and gives 100 hit points, the Light 500,000 and 50. From 90 points
    // and 2,000,000 gold the four orders lead to 190, 240 and 290 points with 0 gold left, and
    // then a refusal. The x goes back to the casino menu and R from there to the square.
    const std::string keys = "y" "D" "B" "A" + P + "b" + P + "B" + P + "A" + P + "x" "R" + Leave;
    ASSERT_EQ(CallerVisit(PatternPlayer({{Field::HitPoints, 90}, {Field::Gold, 2000000}}), keys), 0);
    const std::string ale = "You drink the Ultra Ale and feel much better\n" + More;
    const std::string light = "You drink the Ultra Ale Light and feel much better\n" + More;
    const std::string none = "You don't have enough gold\n" + More;
    EXPECT_EQ(MatchTranscript(Entered() + CasinoMenu(90, 100, 2000000) +
        BarMenu(90, 100, 2000000) + ale + BarMenu(190, 100, 1000000) + light +
        BarMenu(240, 100, 500000) + light + BarMenu(290, 100, 0) + none +
        BarMenu(290, 100, 0) + CasinoMenu(290, 100, 0) + SquareMenu + Closing, Received()), "");
}
}  // namespace
