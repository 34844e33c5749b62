// Saint Able's Basilica: what each service does to the record, and how often.
#include "tests/support/VisitHarness.h"

using namespace keys;
namespace {
// This A is pressed inside the church. The cases put another A in front of it, which leads from
// the square into the church.
const std::string Talk = "A" + P + P + P + P;     // four pauses in the priest's talk
// Pass one or more finished lines, of which only the last may be an acceptable amount: the two
// pauses come once, after the donation is taken.
const std::string Donate(const std::string& lines) { return "B" + lines + P + P; }
const std::string Mass = "C" + P + P + P;
const std::string Pray = "D" + P;
const std::string Again = P;                      // a refused service shows one pause

// Every case starts in the square, and its keys must lead into the church and out again.
class ChurchVisit : public VisitTest, public ::testing::WithParamInterface<VisitCase> {};
TEST_P(ChurchVisit, ChangesTheRecordAsPriced) { CheckVisit(GetParam()); }

// The talk adds 100 hit points even beyond the maximum, Mass 1 defense and prayer 100 experience,
// each once per visit, while a donation turns gold into the same amount of experience and may be
// repeated. Cases that give no experience rest on a start of 100, so a gift of 7 ends at 107. In
// AllFourServices 0 + 250 + 100 makes 350. Hit points stop at 32767 and experience at 2147483647
// instead of wrapping.
INSTANTIATE_TEST_SUITE_P(Church, ChurchVisit, ::testing::Values(
    VisitCase{"TalkAt95Of100Gives195", {{Field::HitPoints, 95}},
              "A" + Talk + "R", {{Field::HitPoints, 195}}},
    VisitCase{"TalkOncePerVisit", {{Field::HitPoints, 95}},
              "A" + Talk + "A" + Again + "R", {{Field::HitPoints, 195}}},
    VisitCase{"TalkNearTheTopOfHitPointsStopsThere", {{Field::HitPoints, 32700}},
              "A" + Talk + "R", {{Field::HitPoints, 32767}}},
    VisitCase{"DonationRefusesUntilANumberFrom1ToGold", {{Field::Gold, 1000}},
              "A" + Donate(Line("0") + Line("-5") + Line("6x") + Line("1001") + Line("") + Line(" +7")) + "R",
              {{Field::Gold, 993}, {Field::Experience, 107}}},
    VisitCase{"DonationInHexadecimal", {{Field::Gold, 1000}},
              "A" + Donate(Line("$10")) + "R", {{Field::Gold, 984}, {Field::Experience, 116}}},
    VisitCase{"TwoDonationsBothCount", {{Field::Gold, 1000}},
              "A" + Donate(Line("10")) + Donate(Line("20")) + "R",
              {{Field::Gold, 970}, {Field::Experience, 130}}},
    VisitCase{"DonatingEverythingThenNothingLeftToGive", {{Field::Gold, 1000}},
              "A" + Donate(Line("1000")) + "B" + Again + "R",
              {{Field::Gold, 0}, {Field::Experience, 1100}}},
    VisitCase{"DonationNeverWrapsExperience", {{Field::Gold, 2000000000}, {Field::Experience, 2000000000}},
              "A" + Donate(Line("2000000000")) + "R",
              {{Field::Gold, 0}, {Field::Experience, 2147483647}}},
    VisitCase{"MassOncePerVisit", {{Field::Defense, 10}},
              "A" + Mass + "C" + Again + "R", {{Field::Defense, 11}}},
    VisitCase{"PrayerOncePerVisit", {{Field::Experience, 100}},
              "A" + Pray + "D" + Again + "R", {{Field::Experience, 200}}},
    VisitCase{"LowerCaseKeys", {{Field::Experience, 100}},
              "a" + std::string("d") + P + "r", {{Field::Experience, 200}}},
    VisitCase{"AllFourServices", {{Field::HitPoints, 50}, {Field::Gold, 500}, {Field::Defense, 3}, {Field::Experience, 0}},
              "A" + Talk + Donate(Line("250")) + Mass + Pray + "xR",
              {{Field::HitPoints, 150}, {Field::Gold, 250}, {Field::Defense, 4}, {Field::Experience, 350}}}),
    [](const ::testing::TestParamInfo<VisitCase>& i) { return std::string(i.param.Name); });
}  // namespace
