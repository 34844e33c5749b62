// The module's globals and the routines the entry step calls.
#pragma once
#include <stdint.h>
#include "base/Text.h"
#include "game/PlayerRecord.h"
#include "game/DailyState.h"

extern Str ProgramDir;                 // directory of the program's own path, normally ends in "\"
extern Text<30> InfoLines[14];         // lines 1..14 of info.<node> (index 0 = line 1)
extern int16_t RecordNumber;           // the player's record in player.dat, from 0
extern PlayerRecord Player;            // the loaded record, changed in memory during the visit
extern SquareDayRecord SquareDay;      // korvelsq.dat, held in memory

int RunGame();                         // the program's main routine; does not return normally
void SaveOnExit();                     // the module's exit step
Str SquareDataFileName();              // ProgramDir + "\korvelsq.dat"

// Colour-coded texts.
void WriteLineColored(const Str& text);
void WriteColored(const Str& text);
void LocalWriteLineColored(const Str& text);
void LocalWriteColored(const Str& text);
Str StripColorCodes(const Str& text);
void MorePause();

// The square and its buildings are declared in game/Buildings.h.

// Setup (the CONFIG run).
[[noreturn]] void RunSetup();
bool InstallModule();
void UninstallModule();
