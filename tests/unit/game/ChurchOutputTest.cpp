// What a remote caller receives in the church: the quoted texts in order and colour,
// the salutation by sex, and the shape of the priest's, Mass's and prayer's texts.
#include "tests/support/VisitHarness.h"

using namespace keys;
using namespace transcript;
namespace {
// A constant, unlike the casino's menu, because it shows none of the player's values.
const std::string ChurchMenu =
    "\f\n`2Saint Able's Basilica:\n" + Empty(2) +
    "`1(`5A`1)`2Talk with Father Tervin\n\n"
    "`1(`5B`1)`2Make a Donation to the Church\n\n"
    "`1(`5C`1)`2Attend Mass\n\n"
    "`1(`5D`1)`2Pray that GOD will help you in your quest\n\n"
    "`1(`5R`1)`2Return to the Square\n" + Empty(9);

// Holds four pauses, so the keys need four after the priest's A. The salutation appears twice, in
// the greeting and in the blessing, and both must follow the player's sex.
std::string Talk(const std::string& word) {
    return "\f\n`%\"`0Wellcome my " + word + ", you should come and visit us more offten.`%\"\n" + More + "\n" +
           "{TEXT 2}\n" + More + "\n" +
           "`%\"`0Bless you and may GOD be with you my " + word + ".`%\"\n" + More + "\n" +
           "{TEXT 2}\n" + More;
}
// The question comes once for each entry typed, with the same gold each time because only the last
// entry is accepted. The thanks follow that entry, then two pauses.
std::string Donation(const std::string& word, int gold, const std::vector<std::string>& typed) {
    std::string s = "\f\n`%\"`0Wellcome my " + word + ", I am Sister Agness.`%\"\n";
    for (const std::string& t : typed)
        s += "`2How much of your `$" + std::to_string(gold) + " `2would you like to donate?" + t + "\n";
    return s + "Sister Agness thanks you for your generosity.\n" +
           "`%\"`0May GOD be with you my " + word + ".`%\"\n" + More + "\n" + "{TEXT 3}\n" + More;
}
// Three pauses, with passages of free wording on both sides of the closing words.
const std::string Mass = "\f\n{TEXT 2}\n" + More + "\n" + "\"our mass is concluded let us go in peace\"\n" + More +
                         "\n{TEXT 3}\n" + More;
const std::string Prayer = "\f\n{TEXT 2}\n" + More;

class ChurchOutput : public RemoteVisitTest {};

TEST_F(ChurchOutput, EveryServiceOnceThenTheRefusals) {
    // The first A after the y walks from the square into the church and the second calls the
    // priest. A service takes its full number of pauses the first time and a single one when it is
    // refused. The donation turns down 0 and 6x and then takes " +7" as 7.
    const std::string keys = "y" "A" "A" + P + P + P + P + "A" + P + "B" + Line("0") + Line("6x") + Line(" +7") + P + P +
                             "C" + P + P + P + "C" + P + "D" + P + "D" + P + "R" + Leave;
    ASSERT_EQ(CallerVisit(PatternPlayer({{Field::Gold, 1000}}), keys), 0);
    std::vector<std::vector<std::string>> texts;
    EXPECT_EQ(MatchTranscript(Entered() + ChurchMenu +
        Talk("son") + ChurchMenu +
        "\fYou don't have time to speak with Father Tervin again.\n" + More + ChurchMenu +
        Donation("son", 1000, {"0", "6x", " +7"}) + ChurchMenu +
        Mass + ChurchMenu +
        "\fYou have already attended Mass today.\n" + More + ChurchMenu +
        Prayer + ChurchMenu +
        "\fYou have already prayed enough today.\n" + More + ChurchMenu +
        "\n" + Left(), Received(), &texts), "");
    // texts: arrival, square menu, then the church's own: blessing, feeling, donation, Mass x2, prayer.
    ASSERT_EQ(texts.size(), 9u);
    EXPECT_EQ(TextShape(texts[2], 2, true), "") << "the blessing";
    EXPECT_EQ(TextShape(texts[3], 2, true), "") << "after the blessing";
    EXPECT_EQ(TextShape(texts[4], 3, false), "") << "after the donation";
    EXPECT_EQ(TextShape(texts[5], 2, true), "") << "arriving at Mass";
    EXPECT_EQ(TextShape(texts[6], 3, false), "") << "after Mass";
    EXPECT_EQ(TextShape(texts[7], 2, true), "") << "the prayer";
}

TEST_F(ChurchOutput, WomanIsDaughterAndAGiftOfEverythingLeavesNothingToGive) {
    // "$10" is read as hexadecimal 16, so 1000 - 16 = 984 is offered the second time and giving
    // 984 leaves nothing. The third b therefore gets the refusal with one pause and no question.
    // Lower-case letters work like capitals throughout.
    const std::string keys = "y" "a" "a" + P + P + P + P + "b" + Line("$10") + P + P + "b" + Line("984") + P + P + "b" + P + "r" + Leave;
    ASSERT_EQ(CallerVisit(PatternPlayer({{Field::Gold, 1000}, {Field::Sex, 5}}), keys), 0);
    EXPECT_EQ(MatchTranscript(Entered() + ChurchMenu +
        Talk("daughter") + ChurchMenu +
        Donation("daughter", 1000, {"$10"}) + ChurchMenu +
        Donation("daughter", 984, {"984"}) + ChurchMenu +
        "\fYou don't any gold to donate!\n" + More + ChurchMenu +
        "\n" + Left(), Received()), "");
}
}  // namespace
