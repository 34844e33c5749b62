// The Blood & Leeches Medical & Dental Clinic.
#include "game/Game.h"
#include "game/Buildings.h"
#include "doorkit/Door.h"

namespace {
// Runs the clinic as a loop that redraws its menu after each treatment and ends when the player
// leaves. Healing and dental work both take gold straight from the player record, so the menu
// shows the new amounts on its next pass. The doctor and the key handler report with a bool
// whether to stay: false travels up to the loop, which then returns to its caller.
enum : int32_t { FeePerHitPoint = 30, DentistFee = 10000 };

void ShowClinicMenu() {
    DoorClearScreen();
    EmptyLines(1);
    WriteLineColored("`2Blood & Leeches Medical & Dental Clinic:");
    EmptyLines(1);
    WriteHitPointLines();
    EmptyLines(1);
    WriteLineColored("`1(`5A`1)`2See the Doctor.");
    EmptyLines(1);
    WriteLineColored("`1(`5B`1)`2See the Dentist.");
    EmptyLines(1);
    WriteLineColored("`1(`5R`1)`2Return to the Square");
    EmptyLines(1);
    WriteLineNumber("gold:", Gold(Player));
    EmptyLines(5);
}

void TakingTheDayOff(const char* who) {
    Str line("`2Sorry, the ");
    line.Append(who);
    line.Append(" is taking the day off");
    WriteLineColored(line);
    WriteLineColored("to play golf.");
    MorePause();
}

// The fee in this text is typed by hand; change it together with FeePerHitPoint.
void ShowDoctorOffer() {
    WriteLineColored("`%\"`0Wellcome warrior, my fee is 30 gold for each hit point healed.`%\"");
    EmptyLines(1);
    WriteLineColored("`1(`5A`1)`2Heal all possible.");
    EmptyLines(1);
    WriteLineColored("`1(`5R`1)`2Return to the clinic waiting room.");
    EmptyLines(1);
    WriteHitPointLines();
    EmptyLines(1);
    WriteLineNumber("gold:", Gold(Player));
    EmptyLines(2);
}

// As many points as the gold pays for, up to the maximum, 30 gold each.
void HealAllPossible() {
    int32_t missing = (int32_t)MaxHitPoints(Player) - HitPoints(Player);
    // Whole points only: with 50 missing and 1000 gold, 33 are affordable, costing 990 and leaving
    // 10 gold.
    int32_t affordable = Gold(Player) / FeePerHitPoint;
    int32_t points = missing < affordable ? missing : affordable;
    // A negative count would turn the charge into a gift of gold and take hit points away. Since
    // points never exceeds gold / 30, the charge below can't exceed the gold held.
    if (points <= 0) return;
    AddGold(-points * FeePerHitPoint);
    AddHitPoints(points);
}

void VisitDentist() {
    DoorClearScreen();
    EmptyLines(1);
    // This refusal returns to the clinic's menu, while the doctor's refusal leaves the clinic.
    if (Gold(Player) < DentistFee) { TakingTheDayOff("dentist"); return; }
    WriteLineColored("`%\"`0Wellcome warrior, my fee is 10000 gold, but I can make your`%\"");
    WriteLineColored("`%\"`0teeth white and perfect. Think of how charming you will look.`%\"");
    EmptyLines(1);
    WriteColored("`2Pay the 10,000 gold? `0Y`2[`5N`2]:`% ");
    if (!ReadYesDefaultNo()) return;
    AddGold(-DentistFee);
    WriteLineColored("The dentist fixes your teeth and they look much better now.");
    EmptyLines(1);
    WriteLineColored("Charm goes up by 1.");
    AddCharm(1);
    MorePause();
}

// Keys the clinic's menu does not know go on to the square's menu from D on.
// Returns true to stay in the clinic.
bool ClinicKeyFromB(uint8_t key) {
    if (key == 'B') { VisitDentist(); return true; }
    // The square's action runs to its end inside this call; the false after it then closes the
    // clinic.
    SquareKeyFromD(key);
    return false;
}

// Returns true to go back to the clinic's menu, false for the square's.
bool VisitDoctor() {
    DoorClearScreen();
    EmptyLines(1);
    // Full health or less than one point's fee means no offer, so HealAllPossible is reached with
    // at least one point to heal and pay for.
    if (HitPoints(Player) >= MaxHitPoints(Player) || Gold(Player) < FeePerHitPoint) {
        TakingTheDayOff("doctor");
        return false;
    }
    ShowDoctorOffer();
    uint8_t key = ReadMenuKey();
    switch (key) {
    case 'R': EmptyLines(1); return true;
    case 'A': HealAllPossible(); return true;
    // B works from the doctor's offer too, without passing through the clinic's menu.
    default: return ClinicKeyFromB(key);
    }
}
}  // namespace

void VisitClinic() {
    for (;;) {
        ShowClinicMenu();
        uint8_t key = ReadMenuKey();
        switch (key) {
        case 'R': EmptyLines(1); return;
        case 'A': if (!VisitDoctor()) return; break;
        default: if (!ClinicKeyFromB(key)) return; break;
        }
    }
}
