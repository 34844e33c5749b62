// Saint Able's Basilica: Father Tervin, Sister Agness, Mass and prayer.
#include "game/Game.h"
#include "game/Buildings.h"
#include "doorkit/Door.h"
#include "base/Number.h"

namespace {
// Each of these serves once per visit; the program runs once per visit.
bool Talked = false;
bool AttendedMass = false;
// Donations have no such flag and can be repeated as long as the player has gold.
bool Prayed = false;

// count must not exceed the length of the array, which is not checked here.
void WriteLines(const char* const* lines, int count) {
    for (int i = 0; i < count; ++i) WriteLineColored(lines[i]);
}

// "`%\"`0" + before + salutation + after: the speakers' quoted lines.
void WriteSpeech(const char* before, const char* after) {
    Str line("`%\"`0");
    line.Append(before);
    line.Append(Salutation(SalutChurch));
    line.Append(after);
    WriteLineColored(line);
}

void ShowChurchMenu() {
    DoorClearScreen();
    EmptyLines(1);
    WriteLineColored("`2Saint Able's Basilica:");
    EmptyLines(2);
    WriteLineColored("`1(`5A`1)`2Talk with Father Tervin");
    EmptyLines(1);
    WriteLineColored("`1(`5B`1)`2Make a Donation to the Church");
    EmptyLines(1);
    WriteLineColored("`1(`5C`1)`2Attend Mass");
    EmptyLines(1);
    WriteLineColored("`1(`5D`1)`2Pray that GOD will help you in your quest");
    EmptyLines(1);
    WriteLineColored("`1(`5R`1)`2Return to the Square");
    EmptyLines(9);
}

// The flag is set together with the 100 hit points, once the conversation has been shown, so a
// second talk ends at the refusal above it.
void TalkWithPriest() {
    DoorClearScreen();
    if (Talked) {
        WriteLineColored("You don't have time to speak with Father Tervin again.");
        MorePause();
        return;
    }
    static const char* const blessing[2] = {
        "`2After a few minutes of chatting, Father Tervin places his hand on your",
        "head and blesses you, then he sends you on your way."};
    static const char* const feeling[2] = {
        "`2You feel much better, and you believe that one day you will succeed in",
        "your quest to kill the Dragon."};
    EmptyLines(1);
    WriteSpeech("Wellcome my ", ", you should come and visit us more offten.`%\"");
    MorePause();
    EmptyLines(1);
    WriteLines(blessing, 2);
    MorePause();
    EmptyLines(1);
    WriteSpeech("Bless you and may GOD be with you my ", ".`%\"");
    MorePause();
    EmptyLines(1);
    WriteLines(feeling, 2);
    AddHitPoints(100);
    Talked = true;
    MorePause();
}

// Turns gold into experience one for one: a player with 1000 gold and 100 experience who gives 300
// ends with 700 and 400.
void MakeDonation() {
    DoorClearScreen();
    // ReadAmount asks until it gets a number from 1 to the player's gold. With no gold there is no
    // such number, and the question would never end.
    if (Gold(Player) <= 0) {
        WriteLineColored("You don't any gold to donate!");
        MorePause();
        return;
    }
    EmptyLines(1);
    WriteSpeech("Wellcome my ", ", I am Sister Agness.`%\"");
    Str prompt("`2How much of your `$");
    prompt.Append(DecimalText(Gold(Player)));
    prompt.Append(" `2would you like to donate?");
    int32_t amount = ReadAmount(prompt, Gold(Player));
    // The amount lies between 1 and the gold held, so the negation can't overflow and the gold
    // can't drop below zero.
    AddGold(-amount);
    WriteLineColored("Sister Agness thanks you for your generosity.");
    WriteSpeech("May GOD be with you my ", ".`%\"");
    MorePause();
    EmptyLines(1);
    static const char* const thanks[3] = {
        "Your gift will help many people in need.  As you leave you realize that",
        "your visits to the church are teaching you a great deal, and you have",
        "gained valuable experience."};
    WriteLines(thanks, 3);
    // Uses the amount read earlier, not the player's gold, which has already been reduced by now.
    AddExperience(amount);
    MorePause();
}

// Adds one point of defense the first time; until ResetChurchVisit clears the flag, later calls
// show only the refusal.
void AttendMass() {
    DoorClearScreen();
    if (AttendedMass) {
        WriteLineColored("You have already attended Mass today.");
        MorePause();
        return;
    }
    static const char* const arrive[2] = {
        "`2You arrive just in time and find a seat near the back.  After a very",
        "long time you hear the priest speak."};
    static const char* const strengthened[3] = {
        "Attending Mass has strengthened your faith.  You decide that you will",
        "attend Mass every day, and you know that GOD will protect you in",
        "battle."};
    EmptyLines(1);
    WriteLines(arrive, 2);
    MorePause();
    EmptyLines(1);
    WriteLineColored("\"our mass is concluded let us go in peace\"");
    MorePause();
    EmptyLines(1);
    WriteLines(strengthened, 3);
    MorePause();
    // Reward and flag belong together: without the flag, choosing C again would add another point
    // each time.
    AddDefense(1);
    AttendedMass = true;
}

// Works like Mass, with its own flag and 100 experience as the reward, so using one does not block
// the other.
void Pray() {
    DoorClearScreen();
    if (Prayed) {
        WriteLineColored("You have already prayed enough today.");
        MorePause();
        return;
    }
    static const char* const prayer[2] = {
        "`2You kneel down and pray to GOD for the strength to defeat any enemy",
        "that you may meet in the forest."};
    EmptyLines(1);
    WriteLines(prayer, 2);
    MorePause();
    AddExperience(100);
    Prayed = true;
}
}  // namespace

// The flags are globals and outlive a single run when one process runs the program repeatedly, as
// the fuzz target does. Without this reset, a later visit would find the priest, Mass and prayer
// already used.
void ResetChurchVisit() { Talked = AttendedMass = Prayed = false; }

// Only R leaves. Unlike in the casino, an unknown key just draws the menu again. The
// once-per-visit checks sit in the called functions, so A, C and D can be chosen at any time.
void VisitChurch() {
    for (;;) {
        ShowChurchMenu();
        switch (ReadMenuKey()) {
        case 'R': EmptyLines(1); return;
        case 'A': TalkWithPriest(); break;
        case 'B': MakeDonation(); break;
        case 'C': AttendMass(); break;
        case 'D': Pray(); break;
        default: break;
        }
    }
}
