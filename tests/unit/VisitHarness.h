// Scripted visits to the square: a player record with a byte pattern where the
// module has no business, a script of keys, and the record afterwards.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>
#include "tests/unit/TestSupport.h"
#include "game/Game.h"

// The record fields the module uses, in the order of tools/PlayerLayout.h.
enum class Field { HitPoints, MaxHitPoints, Gold, Defense, Charm, Experience, Sex,
                   DeathKnightSkill, MysticalSkill, ThievingSkill };
struct FieldValue { Field F; int64_t V; };

int64_t GetField(const PlayerRecord& p, Field f);
void SetField(PlayerRecord& p, Field f, int64_t v);
const char* FieldName(Field f);
// Every byte filled with a pattern, then the named fields set.
PlayerRecord PatternPlayer(const std::vector<FieldValue>& fields = {});
PlayerRecord WithFields(PlayerRecord p, const std::vector<FieldValue>& fields);
// Names the fields and bytes in which two records differ ("" when equal).
std::string RecordDifference(const PlayerRecord& want, const PlayerRecord& got);

// Pieces of key scripts. P is the key that answers a <MORE> pause.
namespace keys {
inline const std::string P = " ";
inline const std::string Enter = "y";          // yes to the shopping question
inline const std::string Leave = "R" + P;      // from the square's menu, out of the program
inline std::string Line(const std::string& typed) { return typed + "\r"; }
}  // namespace keys

// One scripted visit and the record it must leave.
struct VisitCase {
    const char* Name;
    std::vector<FieldValue> Before;
    std::string Keys;                 // between entering the square and leaving it
    std::vector<FieldValue> After;    // fields that change; every other byte stays
    uint16_t Hidden = 0;              // the old man's number; 0: drawn as the game draws it
};
void PrintTo(const VisitCase& c, std::ostream* os);

// A visit on a local call (the sysop at the keyboard).
class VisitTest : public MachineTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Types keys, runs VisitSquare to its end; returns the exit code.
    int VisitWith(const PlayerRecord& player, const std::string& keys);
    // Runs one building's routine (which returns) with the keys typed.
    void RunBuilding(void (*building)(), const PlayerRecord& player, const std::string& keys);
    // A fixed hidden number for the old man's game.
    static void FixHiddenNumber(uint16_t n);
    // Enters the square, runs c.Keys, leaves; checks the exit code, that every key
    // was used, and the whole record against c.Before changed by c.After.
    void CheckVisit(const VisitCase& c);
};


// ---- What the caller receives ----------------------------------------------------------
// The caller's bytes turned back into the module's notation: ANSI colours become the
// colour codes, CR LF ends a line, a clear screen (ESC[2J ESC[H) is "\f". Each line that shows a
// character starts with the code of its first character's colour; later codes appear
// only where the colour changes, so two ways of sending one picture compare equal.
std::vector<std::string> CallerLines(const std::string& bytes);
// The same form from texts written in the notation ("\n" ends a line).
std::vector<std::string> ExpectedLines(const std::string& coded);
// Compares line by line; an expected line "{TEXT n}" stands for n lines of any text
// (the texts in the game's own words), which are handed back in order in skipped.
// Returns "" or a description of the first difference.
std::string MatchTranscript(const std::string& expectedCoded, const std::string& bytes,
                            std::vector<std::vector<std::string>>* skipped = nullptr);

// A text in the game's own words, as skipped by MatchTranscript: so many lines, none
// empty or wider than 79 characters, the first green when asked. "" when it fits.
std::string TextShape(const std::vector<std::string>& text, size_t lines, bool firstGreen);

// A visit on a remote call: the caller on COM1 over an in-memory line.
class RemoteVisitTest : public VisitTest {
protected:
    void SetUp() override;
    // The caller types keys; VisitSquare runs to its end. Returns the exit code.
    int CallerVisit(const PlayerRecord& player, const std::string& keys);
    // Every byte the caller received.
    std::string Received();
};

// Pieces of transcripts in the module's notation, as the caller sees them.
namespace transcript {
inline std::string Empty(int n) { return std::string(n, '\n'); }
inline const std::string Sep = "`7<><><><><><><><><><><><><><><><><><><><><><><><><><><><><><><><><><><><><><><>\n";
inline const std::string More = "`0<`2MORE`0>";
inline const std::string Arrival =
    "\f`@Korvel Square `1Lord IGM `2Version 1.02\n" + Empty(8) + "{TEXT 7}\n" + "\n" +
    "`2Check out the stores and do some shopping? `0Y`2[`5N`2]:`% ";
inline const std::string SquareMenu =
    "\f" + Sep + "{TEXT 2}\n" + "\n" +
    "`1(`5A`1)`2Saint Able's Basilica             `1(`5B`1)`2Red Dragon Community College\n" + "\n" +
    "`1(`5C`1)`2Blood & Leeches Medical & Dental Clinic   `1(`5D`1)`2Dragons Tooth Casino\n" + "\n" +
    "`1(`5E`1)`2The Arsenal of Democracy\n" + "\n" +
    "`1(`5R`1)`2Return to town\n" + Empty(2) + Sep;
inline const std::string Closing = Empty(11) + "`2It's almost closing time so you decide to go back to town.\n" + More;

// Entering the square with Y and reaching its menu; leaving it with R.
inline std::string Entered() { return Arrival + "Y\n" + SquareMenu; }
inline std::string Left() { return SquareMenu + Closing; }
}  // namespace transcript
