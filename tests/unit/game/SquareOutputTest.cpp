// What a remote caller receives on the square: the quoted texts byte for byte, in
// order and colour, and the shape of the texts told in the game's own words.
#include "tests/support/VisitHarness.h"
#include <regex>

using namespace keys;
using namespace transcript;
namespace {
std::string Visible(const std::string& canonical) { return std::regex_replace(canonical, std::regex("`."), ""); }

class SquareOutput : public RemoteVisitTest {};

TEST_F(SquareOutput, EnterAndLeave) {
    ASSERT_EQ(CallerVisit(PatternPlayer(), "y" + Leave), 0);
    std::vector<std::vector<std::string>> texts;
    EXPECT_EQ(MatchTranscript(Arrival + "Y\n" + SquareMenu + Closing, Received(), &texts), "");
    ASSERT_EQ(texts.size(), 2u);

    // The arrival: seven lines, the first green with the square's name in light red.
    const std::vector<std::string>& arrival = texts[0];
    EXPECT_EQ(arrival[0].substr(0, 2), "`2");
    EXPECT_NE(arrival[0].find("`@Korvel Square`2"), std::string::npos) << arrival[0];
    // The menu's two lines: the first green.
    EXPECT_EQ(texts[1][0].substr(0, 2), "`2");
    for (const auto& text : texts)
        for (const std::string& line : text) {
            EXPECT_LT(Visible(line).size(), 80u) << line;
            EXPECT_FALSE(Visible(line).empty());
        }
}

TEST_F(SquareOutput, AnswerNo) {
    ASSERT_EQ(CallerVisit(PatternPlayer(), "\r" + P), 0);
    EXPECT_EQ(MatchTranscript(Arrival + "N\n" + "\n" +
                                  "`2You decide to come back when you have more money to spend.\n"
                                  "You turn and walk back to town.\n" + More,
                              Received()), "");
}

TEST_F(SquareOutput, NoMoney) {
    ASSERT_EQ(CallerVisit(PatternPlayer({{Field::Gold, 0}}), "Y" + P), 0);
    EXPECT_EQ(MatchTranscript(Arrival + "Y\n" +
                                  "`0You suddenly realize you didn't bring any money, and you don't really\n"
                                  "`0feel like doing any window shopping, you decide to come back later!\n" + More,
                              Received()), "");
}

TEST_F(SquareOutput, ClosedShops) {
    ASSERT_EQ(CallerVisit(PatternPlayer(), "y" "E" + P + "F" + P + "g" + P + "H" + P + "i" + P + Leave), 0);
    const std::string afterMenu = "\n";   // the shop's text follows the menu after an empty line
    EXPECT_EQ(MatchTranscript(Arrival + "Y\n" +
        SquareMenu + afterMenu + "`2Closed by BATF for weapons violations.\n" + More +
        SquareMenu + afterMenu + "`2A sign on the door says \"CLOSED UNTIL FURTHER NOTICE\"\n\"by health department\".\n" + More +
        SquareMenu + afterMenu + "`2The old woman is out gathering herbs in the forest right now.\n" + More +
        SquareMenu + afterMenu + "`2The Alchemist is on a business trip to a nearby village to purchase\nsome new glassware.\n" + More +
        SquareMenu + afterMenu + "`2Sorry but were closed for the next few days, all of our children went\n"
                                 "for a walk in the forest and never came back.\n" + More +
        SquareMenu + Closing, Received()), "");
}

// The exact bytes of the shopping question: colour sequences, then the answer and CR LF
// (green carries over from the arrival text, so the question sends no colour first).
TEST_F(SquareOutput, ShoppingQuestionBytes) {
    ASSERT_EQ(CallerVisit(PatternPlayer(), "n" + P), 0);
    std::string got = Received();
    const std::string question =
        "\r\nCheck out the stores and do some shopping? \x1b[1;32mY\x1b[0;32m[\x1b[35mN\x1b[32m]:\x1b[1;37m N\r\n";
    EXPECT_NE(got.find(question), std::string::npos) << got;
}
}  // namespace
