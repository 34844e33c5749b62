// The clinic: the doctor's healing arithmetic, the dentist, and where each key leads.
#include "tests/support/VisitHarness.h"

using namespace keys;
namespace {
class ClinicVisit : public VisitTest, public ::testing::WithParamInterface<VisitCase> {};
TEST_P(ClinicVisit, ChangesTheRecordAsPriced) { CheckVisit(GetParam()); }

// After "C": the clinic's menu. "A" the doctor, "B" the dentist, "R" back to the square.
INSTANTIATE_TEST_SUITE_P(Clinic, ClinicVisit, ::testing::Values(
    VisitCase{"HealAllPossibleStopsWhenTheGoldDoes", {{Field::HitPoints, 10}, {Field::Gold, 1000}},
              "CAAR", {{Field::HitPoints, 43}, {Field::Gold, 10}}},
    VisitCase{"HealAllPossibleStopsAtTheMaximum", {{Field::HitPoints, 99}, {Field::Gold, 30}},
              "CAAR", {{Field::HitPoints, 100}, {Field::Gold, 0}}},
    VisitCase{"HealingFromNegativeHitPoints", {{Field::HitPoints, -20}, {Field::MaxHitPoints, 10}, {Field::Gold, 100000}},
              "CAAR", {{Field::HitPoints, 10}, {Field::Gold, 99100}}},
    // A refusing doctor sends the player to the square, where R leaves at once.
    VisitCase{"DoctorOffAtFullHitPoints", {{Field::HitPoints, 100}, {Field::Gold, 2000000000}},
              "CA" + P, {}},
    VisitCase{"DoctorOffAboveTheMaximum", {{Field::HitPoints, 195}, {Field::Gold, 5000}},
              "CA" + P, {}},
    VisitCase{"DoctorOffWithUnder30Gold", {{Field::HitPoints, 10}, {Field::Gold, 29}},
              "CA" + P, {}},
    VisitCase{"DoctorReturnToTheWaitingRoom", {{Field::HitPoints, 10}},
              "CA" "R" "R", {}},
    VisitCase{"DentistAtExactly10000", {{Field::Gold, 10000}, {Field::Charm, 5}},
              "CBY" + P + "R", {{Field::Gold, 0}, {Field::Charm, 6}}},
    VisitCase{"DentistDeclinedWithEnter", {{Field::Gold, 10000}},
              "CB\rR", {}},
    VisitCase{"DentistOffUnder10000", {{Field::Gold, 9999}},
              "CB" + P + "R", {}},
    VisitCase{"DentistFromTheDoctorsPrompt", {{Field::HitPoints, 10}, {Field::Gold, 20000}, {Field::Charm, 5}},
              "CA" "b" "y" + P + "R", {{Field::Gold, 10000}, {Field::Charm, 6}}},
    VisitCase{"DentistTwice", {{Field::Gold, 25000}, {Field::Charm, -1}},
              "CBY" + P + "BY" + P + "B" + P + "R", {{Field::Gold, 5000}, {Field::Charm, 1}}},
    // D in the clinic opens the casino (R there leads to the square); X goes to the square.
    VisitCase{"CasinoFromTheClinic", {{Field::HitPoints, 10}, {Field::Gold, 2000000}},
              "CDBA" + P + "RR", {{Field::HitPoints, 110}, {Field::Gold, 1000000}}},
    VisitCase{"CasinoFromTheDoctorsPrompt", {{Field::HitPoints, 10}, {Field::Gold, 2000000}},
              "CADBA" + P + "RR", {{Field::HitPoints, 110}, {Field::Gold, 1000000}}},
    VisitCase{"ClosedShopFromTheClinic", {}, "Cf" + P, {}},
    VisitCase{"ClosedShopFromTheDoctorsPrompt", {{Field::HitPoints, 10}}, "CAI" + P, {}},
    VisitCase{"OtherKeyInTheClinicGoesToTheSquare", {}, "CX", {}},
    VisitCase{"OtherKeyAtTheDoctorsPromptGoesToTheSquare", {{Field::HitPoints, 10}}, "CAX", {}}),
    [](const ::testing::TestParamInfo<VisitCase>& i) { return std::string(i.param.Name); });
}  // namespace
