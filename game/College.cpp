// The Red Dragon Community College: three skill classes and charm school.
#include "game/Game.h"
#include "game/Buildings.h"
#include "doorkit/Door.h"

namespace {
// Sells skill points and charm for gold from a menu that repeats until R is pressed. The three
// skill classes share one routine driven by a table, while charm school has its own because it has
// no mastery limit. Each lesson checks the gold first, plays its text with pauses, and only then
// changes the player record.
enum : uint8_t { MasteredSkill = 40 };   // exactly 40; a skill above it is not refused

// One row of the class table. Professor begins with a comma because it is joined directly to the
// salutation, and Result is the first half of a sentence that TakeClass finishes.
struct SkillClass {
    int Field;                // offset of the skill in the player record
    int32_t Price;
    const char* Mastered;
    const char* Professor;
    const char* Subject;
    const char* Result;
};
// Row order must match menu keys A to C, since the key is turned into the index.
const SkillClass Classes[3] = {
    {OffThievingSkill, 20000000,
     "`%You have already mastered \"Thieving Skills\"",
     ", I am professor Heist, I will be instructing you`%\"",
     "in how to be a successful Thief.",
     "`2After a few weeks of study, you pass the final exam. Thieving skill"},
    {OffDeathKnightSkill, 25000000,
     "`%You have already mastered \"Death Knight Skills\"",
     ", I am professor Vlaud, I will be instructing you`%\"",
     "in how to be a successful Death Knight.",
     "`2After a few weeks of study, you pass the final exam. Death Knight skill"},
    {OffMysticalSkill, 30000000,
     "`%You have already mastered \"The Mystical Skills\"",
     ", I am professor Merlin, I will be instructing you`%\"",
     "in The Mystical Skills.",
     "`2After a few weeks of study, you pass the final exam. Mystical skill"},
};
enum : int32_t { CharmSchoolPrice = 500000 };

// Prices here are plain text, separate from the Price fields and CharmSchoolPrice that are
// charged, so both places must change together.
void ShowCollegeMenu() {
    DoorClearScreen();
    EmptyLines(1);
    WriteLineColored("`2Red Dragon Community College:");
    WriteLineColored("Classes:");
    EmptyLines(1);
    WriteLineColored("`1(`5A`1)`2Thieving Skills - 20,000,000");
    EmptyLines(1);
    WriteLineColored("`1(`5B`1)`2Death Knight Skills - 25,000,000");
    EmptyLines(1);
    WriteLineColored("`1(`5C`1)`2Mystical Skills - 30,000,000");
    EmptyLines(1);
    WriteLineColored("`1(`5D`1)`2Charm School - 500,000");
    EmptyLines(1);
    WriteLineColored("`1(`5R`1)`2Return to the Square");
    EmptyLines(9);
}

void RefuseTuition() {
    WriteLineColored("`%You don't have enough gold to pay the tuition.\"");
    MorePause();
}

void WriteWelcome(SalutationPlace where, const char* professor) {
    Str line("`%\"`0Wellcome ");
    line.Append(Salutation(where));
    line.Append(professor);
    WriteLineColored(line);
}

void TakeClass(const SkillClass& c) {
    DoorClearScreen();
    EmptyLines(1);
    // Mastery is tested before gold, so a master without money sees the mastery message. A skill
    // of 39 still gets the lesson.
    if (Player.Bytes[c.Field] == MasteredSkill) {
        WriteLineColored(c.Mastered);
        MorePause();
        return;
    }
    // Having exactly the price is enough: 20,000,000 gold buys the thieving class and leaves 0.
    if (Gold(Player) < c.Price) { RefuseTuition(); return; }
    WriteWelcome(SalutCollege, c.Professor);
    WriteLineColored(c.Subject);
    MorePause();
    EmptyLines(1);
    WriteLineColored(c.Result);
    WriteLineColored("points increased by 1.");
    MorePause();
    // Point and payment are applied together after the last pause; the refusals above return
    // before either.
    AddSkill(c.Field, 1);
    AddGold(-c.Price);
}

// Can be repeated as long as the gold lasts: 1,200,000 gold pays for two courses and leaves
// 200,000.
void AttendCharmSchool() {
    DoorClearScreen();
    EmptyLines(1);
    if (Gold(Player) < CharmSchoolPrice) { RefuseTuition(); return; }
    WriteWelcome(SalutCharmSchool, ", I am professor Candy Fox, I will be instructing you`%\"");
    WriteLineColored("in proper etiquette, dressing for success, conversing with the opposite");
    WriteLineColored("sex, and how to be charming all of the time.");
    MorePause();
    EmptyLines(1);
    WriteLineColored("`2After a few weeks of study, you pass the final exam. Charm points");
    WriteLineColored("increased by 10.");
    MorePause();
    AddCharm(10);
    AddGold(-CharmSchoolPrice);
}
}  // namespace

void VisitCollege() {
    for (;;) {
        ShowCollegeMenu();
        uint8_t key = ReadMenuKey();
        switch (key) {
        case 'R': EmptyLines(1); return;
        // The case labels keep the index in range: B gives 1, the Death Knight row.
        case 'A': case 'B': case 'C': TakeClass(Classes[key - 'A']); break;
        case 'D': AttendCharmSchool(); break;
        // Unknown keys just redraw this menu; unlike the clinic, the college passes none on to the
        // square.
        default: break;
        }
    }
}
