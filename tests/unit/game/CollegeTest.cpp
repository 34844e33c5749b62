// The Red Dragon Community College: prices, the mastered rule, and fields that never wrap.
#include "tests/support/VisitHarness.h"

using namespace keys;
namespace {
// The key picks the course and each P answers one pause, so a script that uses this helper states
// that the lesson is expected to be sold.
const std::string Class(char key) { return std::string(1, key) + P + P; }   // taught: two pauses
// One P fewer than Class: swapping the two helpers would leave the script a key short or a key
// over for what follows.
const std::string Refused(char key) { return std::string(1, key) + P; }     // refused: one pause

// Each VisitCase runs as a test of its own on a newly built fixture, so no row depends on an
// earlier one.
class CollegeVisit : public VisitTest, public ::testing::WithParamInterface<VisitCase> {};
TEST_P(CollegeVisit, ChangesTheRecordAsPriced) { CheckVisit(GetParam()); }

// A row holds its name, the starting fields, the keys and the expected fields; refused visits
// expect an empty list. Mastery means exactly 40: 39 rises to 40 and is then refused with 20000000
// gold still in hand, while 41 is taught to 42. Charm costs 500000 and adds 10, so 1000000 gold
// takes 5 to 25 and the third try is refused. At a ceiling the full price is still paid: 32760 +
// 10 stops at 32767, and a skill of 255 stays put. Names become test names, so they must be unique
// and use only letters and digits.
INSTANTIATE_TEST_SUITE_P(College, CollegeVisit, ::testing::Values(
    VisitCase{"ThievingAtExactlyItsPrice", {{Field::Gold, 20000000}},
              "B" + Class('A') + "R", {{Field::Gold, 0}, {Field::ThievingSkill, 1}}},
    VisitCase{"ThievingOneGoldShort", {{Field::Gold, 19999999}},
              "B" + Refused('A') + "R", {}},
    VisitCase{"DeathKnightAtItsPrice", {{Field::Gold, 25000000}, {Field::DeathKnightSkill, 7}},
              "B" + Class('B') + "R", {{Field::Gold, 0}, {Field::DeathKnightSkill, 8}}},
    VisitCase{"DeathKnightOneGoldShort", {{Field::Gold, 24999999}},
              "B" + Refused('B') + "R", {}},
    VisitCase{"MysticalAtItsPrice", {{Field::Gold, 30000001}, {Field::MysticalSkill, 12}},
              "B" + Class('C') + "R", {{Field::Gold, 1}, {Field::MysticalSkill, 13}}},
    VisitCase{"MysticalOneGoldShort", {{Field::Gold, 29999999}},
              "B" + Refused('C') + "R", {}},
    VisitCase{"SkillOf39BecomesMastered", {{Field::Gold, 40000000}, {Field::ThievingSkill, 39}},
              "B" + Class('A') + Refused('A') + "R", {{Field::Gold, 20000000}, {Field::ThievingSkill, 40}}},
    VisitCase{"MasteredAt40EvenWithTheGold", {{Field::Gold, 90000000}, {Field::ThievingSkill, 40},
                                               {Field::DeathKnightSkill, 40}, {Field::MysticalSkill, 40}},
              "B" + Refused('A') + Refused('B') + Refused('C') + "R", {}},
    VisitCase{"SkillAbove40IsStillTaught", {{Field::Gold, 25000000}, {Field::DeathKnightSkill, 41}},
              "B" + Class('B') + "R", {{Field::Gold, 0}, {Field::DeathKnightSkill, 42}}},
    VisitCase{"SkillOf255StaysAt255", {{Field::Gold, 30000000}, {Field::MysticalSkill, 255}},
              "B" + Class('C') + "R", {{Field::Gold, 0}, {Field::MysticalSkill, 255}}},
    VisitCase{"CharmSchool", {{Field::Gold, 1000000}, {Field::Charm, 5}},
              "B" + Class('D') + Class('D') + Refused('D') + "R", {{Field::Gold, 0}, {Field::Charm, 25}}},
    VisitCase{"CharmSchoolOneGoldShort", {{Field::Gold, 499999}},
              "B" + Refused('D') + "R", {}},
    VisitCase{"CharmNeverWraps", {{Field::Gold, 500000}, {Field::Charm, 32760}},
              "B" + Class('D') + "R", {{Field::Gold, 0}, {Field::Charm, 32767}}},
    VisitCase{"LowerCaseKeysAndOthersIgnored", {{Field::Gold, 20000000}},
              "b" + std::string("xz") + Class('a') + "r", {{Field::Gold, 0}, {Field::ThievingSkill, 1}}}),
    [](const ::testing::TestParamInfo<VisitCase>& i) { return std::string(i.param.Name); });
}  // namespace
