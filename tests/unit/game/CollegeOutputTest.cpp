// What a remote caller receives in the college: every class's texts, the refusals and
// the salutations.
#include "tests/support/VisitHarness.h"

using namespace keys;
using namespace transcript;
namespace {
// The prices matter to the tests below: the four classes together cost 75,500,000.
const std::string CollegeMenu =
    "\f\n`2Red Dragon Community College:\nClasses:\n\n"
    "`1(`5A`1)`2Thieving Skills - 20,000,000\n\n"
    "`1(`5B`1)`2Death Knight Skills - 25,000,000\n\n"
    "`1(`5C`1)`2Mystical Skills - 30,000,000\n\n"
    "`1(`5D`1)`2Charm School - 500,000\n\n"
    "`1(`5R`1)`2Return to the Square\n" + Empty(9);
// The same text serves every class that cannot be paid for and ends in a single pause.
const std::string NoTuition = "\f\n`%You don't have enough gold to pay the tuition.\"\n" + More;

// The frame shared by the three skill classes, with two pauses. The professor's text begins with
// its own comma because it is joined directly to the salutation, and the result stops before
// "points increased by 1", which is added here.
std::string Taught(const std::string& word, const std::string& professor, const std::string& subject,
                   const std::string& result) {
    return "\f\n`%\"`0Wellcome " + word + professor + "\n" + subject + "\n" + More + "\n" +
           result + "\npoints increased by 1.\n" + More;
}
std::string Thieving(const std::string& w) {
    return Taught(w, ", I am professor Heist, I will be instructing you`%\"", "in how to be a successful Thief.",
                  "`2After a few weeks of study, you pass the final exam. Thieving skill");
}
std::string DeathKnight(const std::string& w) {
    return Taught(w, ", I am professor Vlaud, I will be instructing you`%\"", "in how to be a successful Death Knight.",
                  "`2After a few weeks of study, you pass the final exam. Death Knight skill");
}
std::string Mystical(const std::string& w) {
    return Taught(w, ", I am professor Merlin, I will be instructing you`%\"", "in The Mystical Skills.",
                  "`2After a few weeks of study, you pass the final exam. Mystical skill");
}
// Kept apart from Taught because the lessons are a passage of free wording, the gain is 10 points
// instead of 1, and a woman is greeted differently here than in the other classes.
std::string Charm(const std::string& w) {
    return "\f\n`%\"`0Wellcome " + w + ", I am professor Candy Fox, I will be instructing you`%\"\n" +
           "{TEXT 2}\n" + More + "\n" +
           "`2After a few weeks of study, you pass the final exam. Charm points\nincreased by 10.\n" + More;
}
// The skill is passed as the college words it, which for the third class is "The Mystical Skills"
// and not the menu's "Mystical Skills".
std::string Mastered(const std::string& skill) {
    return "\f\n`%You have already mastered \"" + skill + "\"\n" + More;
}

class CollegeOutput : public RemoteVisitTest {};

TEST_F(CollegeOutput, EveryClassForAMan) {
    // Each class letter is followed by two pauses. 80,500,000 gold covers all four classes, so no
    // refusal can come between them.
    const std::string keys = "y" "B" "A" + P + P + "B" + P + P + "C" + P + P + "D" + P + P + "R" + Leave;
    ASSERT_EQ(CallerVisit(PatternPlayer({{Field::Gold, 80500000}}), keys), 0);
    std::vector<std::vector<std::string>> texts;
    EXPECT_EQ(MatchTranscript(Entered() + CollegeMenu +
        Thieving("sir") + CollegeMenu + DeathKnight("sir") + CollegeMenu + Mystical("sir") + CollegeMenu +
        Charm("sir") + CollegeMenu + "\n" + Left(), Received(), &texts), "");
    // Only the charm class adds a passage of its own; the three professors' texts are compared
    // word for word.
    ASSERT_EQ(texts.size(), 4u);   // arrival, square menu, the charm lessons, square menu
    EXPECT_EQ(TextShape(texts[2], 2, false), "") << "the charm lessons";
}

// A woman is "mam" to the three professors but "young lady" in the charm class. The lower-case
// keys must lead to the same classes as the capitals.
TEST_F(CollegeOutput, EveryClassForAWoman) {
    const std::string keys = "y" "b" "a" + P + P + "b" + P + P + "c" + P + P + "d" + P + P + "r" + Leave;
    ASSERT_EQ(CallerVisit(PatternPlayer({{Field::Gold, 80500000}, {Field::Sex, 5}}), keys), 0);
    EXPECT_EQ(MatchTranscript(Entered() + CollegeMenu +
        Thieving("mam") + CollegeMenu + DeathKnight("mam") + CollegeMenu + Mystical("mam") + CollegeMenu +
        Charm("young lady") + CollegeMenu + "\n" + Left(), Received()), "");
}

TEST_F(CollegeOutput, MasteredAndRefused) {
    const std::string keys = "y" "B" "A" + P + "B" + P + "C" + P + "D" + P + "R" + Leave;
    // The gold is one short of the cheapest class. The two skills at 40 are reported as mastered
    // although their tuition could not be paid either, so mastery is decided before the gold. At
    // 39 the mystical class is still open and is refused for the price.
    ASSERT_EQ(CallerVisit(PatternPlayer({{Field::Gold, 499999}, {Field::ThievingSkill, 40},
                                         {Field::DeathKnightSkill, 40}, {Field::MysticalSkill, 39}}), keys), 0);
    EXPECT_EQ(MatchTranscript(Entered() + CollegeMenu +
        Mastered("Thieving Skills") + CollegeMenu + Mastered("Death Knight Skills") + CollegeMenu +
        NoTuition + CollegeMenu + NoTuition + CollegeMenu + "\n" + Left(), Received()), "");
}

TEST_F(CollegeOutput, MysticalMasteredText) {
    // Starts at the limit of 40, the value that the test above stays one below, and needs a single
    // pause.
    ASSERT_EQ(CallerVisit(PatternPlayer({{Field::MysticalSkill, 40}}), "y" "B" "C" + P + "R" + Leave), 0);
    EXPECT_EQ(MatchTranscript(Entered() + CollegeMenu + Mastered("The Mystical Skills") + CollegeMenu + "\n" + Left(),
                              Received()), "");
}
}  // namespace
