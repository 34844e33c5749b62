// Korvel Square: the arrival, the square's menu, and what its buildings share.
#include "game/Game.h"
#include "game/Buildings.h"
#include "doorkit/Door.h"
#include "base/Number.h"
#include "base/Version.h"
#include "pc/Dos.h"

namespace {
const char* const Separator =
    "`7<><><><><><><><><><><><><><><><><><><><><><><><><><><><><><><><><><><><><><><>";

const char* const ArrivalText[7] = {
    "`2You follow the road across town to the new shopping mall, `@Korvel Square`2.",
    "The whole square is paved with dragon scales that were gathered in the",
    "forest.  Workers are busy everywhere building new shops, but several of the",
    "shops are already open for business.  You hear that merchants from all over",
    "the realm are coming here to open shops of their own, and that soon it will",
    "be the finest place to spend your gold in the whole land.  The smell of",
    "fresh bread and the ring of a blacksmith's hammer fill the air.",
};

// Prints the closing lines, waits so they can be read, then ends the program through DosHalt, so
// nothing after a call to it runs. The array carries no length: count must not exceed its number
// of lines, as with the literal 1 and 2 passed here.
[[noreturn]] void LeaveSquare(const char* const* lines, int count) {
    for (int i = 0; i < count; ++i) WriteLineColored(lines[i]);
    MorePause();
    DosHalt(0);
}

void ShowArrival() {
    DoorClearScreen();
    WriteLineColored("`@Korvel Square `1Lord IGM `2Version " KORVEL_VERSION);
    EmptyLines(8);
    for (const char* line : ArrivalText) WriteLineColored(line);
    EmptyLines(1);
}

void ShowSquareMenu() {
    DoorClearScreen();
    WriteLineColored(Separator);
    WriteLineColored("`2You see several shops, a couple of large buildings, a church and the new");
    WriteLineColored("college.  You decide to take a closer look.");
    EmptyLines(1);
    WriteLineColored("`1(`5A`1)`2Saint Able's Basilica             `1(`5B`1)`2Red Dragon Community College");
    EmptyLines(1);
    WriteLineColored("`1(`5C`1)`2Blood & Leeches Medical & Dental Clinic   `1(`5D`1)`2Dragons Tooth Casino");
    EmptyLines(1);
    WriteLineColored("`1(`5E`1)`2The Arsenal of Democracy");
    EmptyLines(1);
    WriteLineColored("`1(`5R`1)`2Return to town");
    EmptyLines(2);
    WriteLineColored(Separator);
}

// The visit counts for the day from here on. A record number without a flag in
// the day record (150 and above, or negative) is let through unmarked rather than
// written past the end of the flags.
void MarkVisitedToday() {
    if (RecordNumber >= 0 && RecordNumber < SquareDayPlayers)
        SquareDay.Bytes[OffVisitedToday + RecordNumber] = 1;
}

// Each building returns here when the visitor is done with it, and the menu is then drawn afresh.
// The loop itself has no exit; R ends the program from inside it.
[[noreturn]] void SquareMenuLoop() {
    for (;;) {
        ShowSquareMenu();
        uint8_t key = ReadMenuKey();
        switch (key) {
        case 'R': {
            EmptyLines(11);
            static const char* const closing[1] = {
                "`2It's almost closing time so you decide to go back to town."};
            // No break is needed: the call does not return, so control cannot fall into case 'A'.
            LeaveSquare(closing, 1);
        }
        case 'A': VisitChurch(); break;
        case 'B': VisitCollege(); break;
        case 'C': VisitClinic(); break;
        // D and the letters after it are sorted out there. A key that means nothing there either
        // just brings the menu up again.
        default: SquareKeyFromD(key); break;
        }
    }
}
}  // namespace

// ---- Shared by the buildings --------------------------------------------------

void EmptyLines(int count) {
    for (int i = 0; i < count; ++i) DoorWriteLine("", 0);
}

// The number is joined straight on, with no space added: "of " and 20 give "of 20", so text must
// bring its own spacing.
void WriteLineNumber(const char* text, int32_t value) {
    Str line(text);
    line.Append(DecimalText(value));
    WriteLineColored(line);
}

void WriteHitPointLines() {
    WriteLineNumber("hit points:", HitPoints(Player));
    WriteLineNumber("of ", MaxHitPoints(Player));
}

// Letters come back as capitals, so callers compare with capitals only.
uint8_t ReadMenuKey() {
    uint8_t key;
    DoorReadKey(key);
    return (uint8_t)UpperChar((char)key);
}

// Only Y counts as yes; Enter or a stray key is a no. What is echoed is the answer taken, not the
// key pressed.
bool ReadYesDefaultNo() {
    bool yes = ReadMenuKey() == 'Y';
    DoorWriteLine(yes ? "Y" : "N");
    return yes;
}

// True still means yes here, despite the name: only N gives false, and every other key is taken as
// the default.
bool ReadNoDefaultYes() {
    bool no = ReadMenuKey() == 'N';
    DoorWriteLine(no ? "N" : "Y");
    return !no;
}

// Skips leading spaces before parsing: for "  25" start becomes 2 and the two characters "25" are
// passed on. A line of spaces alone passes a length of 0.
bool ParseTypedNumber(const Str& line, int32_t& value) {
    int start = 0;
    while (start < line.Len && line[start] == ' ') ++start;
    return ParseWholeNumber(line.Data + start, line.Len - start, value);
}

// Asks again until the number lies from 1 to most, both included. The caller must make sure most
// is at least 1, since otherwise no answer can end the loop.
int32_t ReadAmount(const Str& prompt, int32_t most) {
    for (;;) {
        WriteColored(prompt);
        Str line;
        DoorReadLine(line);
        int32_t amount;
        // The parse is tested first, so amount is not looked at when no number was read.
        if (ParseTypedNumber(line, amount) && amount >= 1 && amount <= most) return amount;
    }
}

const char* Salutation(SalutationPlace where) {
    bool woman = Sex(Player) == 5;
    switch (where) {
    case SalutChurch: return woman ? "daughter" : "son";
    case SalutCollege: return woman ? "mam" : "sir";
    case SalutCharmSchool: return woman ? "young lady" : "sir";
    case SalutCasino: return woman ? "madam" : "sir";
    }
    // Reached only when where is none of the four places above.
    return "sir";
}

// These helpers change only Player in memory; SavePlayer puts it in the file. Each sum is made at
// the width of its field (32, 16 or 8 bits), as amount is 32-bit and may not fit.
void AddGold(int32_t amount) { SetGold(Player, SatAdd32(Gold(Player), amount)); }
void AddHitPoints(int32_t amount) { SetHitPoints(Player, SatAdd16(HitPoints(Player), amount)); }
void AddExperience(int32_t amount) { SetExperience(Player, SatAdd32(Experience(Player), amount)); }
void AddCharm(int32_t amount) { SetCharm(Player, SatAdd16(Charm(Player), amount)); }
void AddDefense(int32_t amount) { SetDefense(Player, SatAdd16(Defense(Player), amount)); }
// The offset is a byte position in the record, one of the Off...Skill values, and is used
// unchecked.
void AddSkill(int offset, int32_t amount) { SetSkill(Player, offset, SatAddU8(Player.Bytes[offset], amount)); }

void SquareKeyFromD(uint8_t key) {
    if (key == 'D') VisitCasino();
    else if (key >= 'E' && key <= 'I') ShowClosedShop(key);
}

// ---- The visit ------------------------------------------------------------------

void VisitSquare() {
    // Comes before the menu can reach the church, so a second run in the same process does not
    // start with the last one's state.
    ResetChurchVisit();
    ShowArrival();
    WriteColored("`2Check out the stores and do some shopping? `0Y`2[`5N`2]:`% ");
    if (!ReadYesDefaultNo()) {
        EmptyLines(1);
        static const char* const later[2] = {
            "`2You decide to come back when you have more money to spend.",
            "You turn and walk back to town."};
        LeaveSquare(later, 2);
    }
    // Gold is tested at the entrance only; the menu loop does not look again, so a visitor who
    // spends everything inside may stay.
    if (Gold(Player) <= 0) {
        static const char* const noMoney[2] = {
            "`0You suddenly realize you didn't bring any money, and you don't really",
            "`0feel like doing any window shopping, you decide to come back later!"};
        LeaveSquare(noMoney, 2);
    }
    // Stands after both early exits, so someone who turns back or brings no gold is not marked. It
    // must also precede the loop, which never returns.
    MarkVisitedToday();
    SquareMenuLoop();
}
