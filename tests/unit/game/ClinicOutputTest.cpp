// What a remote caller receives in the clinic: menus with the current values, the
// doctor, the dentist and their days off.
#include "tests/support/VisitHarness.h"

using namespace keys;
using namespace transcript;
namespace {
std::string N(long v) { return std::to_string(v); }
// Shows the hit points and gold as they stand, so the menu after a treatment proves both what it
// did and what it cost.
std::string ClinicMenu(int hp, int max, long gold) {
    return "\f\n`2Blood & Leeches Medical & Dental Clinic:\n\nhit points:" + N(hp) + "\nof " + N(max) + "\n\n"
           "`1(`5A`1)`2See the Doctor.\n\n`1(`5B`1)`2See the Dentist.\n\n`1(`5R`1)`2Return to the Square\n\n"
           "gold:" + N(gold) + "\n" + Empty(5);
}
// The offer repeats the values of the menu before it; healing shows its result only in the next
// ClinicMenu.
std::string DoctorOffer(int hp, int max, long gold) {
    return "\f\n`%\"`0Wellcome warrior, my fee is 30 gold for each hit point healed.`%\"\n\n"
           "`1(`5A`1)`2Heal all possible.\n\n`1(`5R`1)`2Return to the clinic waiting room.\n\n"
           "hit points:" + N(hp) + "\nof " + N(max) + "\n\ngold:" + N(gold) + "\n" + Empty(2);
}
std::string DayOff(const std::string& who) {
    return "\f\n`2Sorry, the " + who + " is taking the day off\nto play golf.\n" + More;
}
// The answer appears as a capital letter whichever case was typed, so the keys "n" and "y" are
// expected as N and Y.
std::string DentistOffer(const std::string& answer) {
    return "\f\n`%\"`0Wellcome warrior, my fee is 10000 gold, but I can make your`%\"\n"
           "`%\"`0teeth white and perfect. Think of how charming you will look.`%\"\n\n"
           "`2Pay the 10,000 gold? `0Y`2[`5N`2]:`% " + answer + "\n";
}
const std::string TeethFixed =
    "The dentist fixes your teeth and they look much better now.\n\nCharm goes up by 1.\n" + More;

class ClinicOutput : public RemoteVisitTest {};

TEST_F(ClinicOutput, DoctorAndDentistUntilBothAreOff) {
    // The first offer is left with R. The second heals 90 points at 30 gold each: 31000 - 2700 =
    // 28300. Two paid visits to the dentist bring that to 18300 and 8300, which is under his fee,
    // so he is off. The doctor is off as well because the hit points are full, and his refusal
    // leads to the square, not back to the clinic's menu.
    const std::string keys = "y" "C" "A" "R" "A" "A" "B" "Y" + P + "B" "n" "B" "y" + P + "B" + P + "A" + P + Leave;
    ASSERT_EQ(CallerVisit(PatternPlayer({{Field::HitPoints, 10}, {Field::Gold, 31000}}), keys), 0);
    EXPECT_EQ(MatchTranscript(Entered() +
        ClinicMenu(10, 100, 31000) + DoctorOffer(10, 100, 31000) + "\n" +
        ClinicMenu(10, 100, 31000) + DoctorOffer(10, 100, 31000) +
        ClinicMenu(100, 100, 28300) + DentistOffer("Y") + TeethFixed +
        ClinicMenu(100, 100, 18300) + DentistOffer("N") +
        ClinicMenu(100, 100, 18300) + DentistOffer("Y") + TeethFixed +
        ClinicMenu(100, 100, 8300) + DayOff("dentist") +
        ClinicMenu(100, 100, 8300) + DayOff("doctor") +
        Left(), Received()), "");
}

TEST_F(ClinicOutput, KeysThatFallThroughToTheSquare) {
    // Clinic: D opens the casino (R there lands in the square), G a closed shop, R the square.
    const std::string keys = "y" "C" "D" "R" "C" "A" "g" + P + "C" "R" + Leave;
    ASSERT_EQ(CallerVisit(PatternPlayer({{Field::HitPoints, 10}, {Field::Gold, 100}}), keys), 0);
    // The numbers can be written out because nothing is bought or healed during this visit.
    const std::string casinoMenu =
        "\f\n`2Korvel Casino:\n\nhit points:10\nof 100\n\n`1(`5A`1)`2Number Guess.\n\n`1(`5B`1)`2Get a Drink.\n\n"
        "`1(`5R`1)`2Return to the Square\n\ngold:100\n" + Empty(5);
    EXPECT_EQ(MatchTranscript(Entered() +
        ClinicMenu(10, 100, 100) + casinoMenu + SquareMenu +
        ClinicMenu(10, 100, 100) + DoctorOffer(10, 100, 100) +
        "\n`2The old woman is out gathering herbs in the forest right now.\n" + More + SquareMenu +
        ClinicMenu(10, 100, 100) + "\n" + Left(), Received()), "");
}
}  // namespace
