// ERROR.LOG and the texts of exit reasons and run-time errors.
#pragma once
#include <stdint.h>
#include "base/Text.h"

void WriteErrorLog();
Str ExitReasonText(int16_t code);
Str RunErrorText(int16_t code);
Text<4> HexWord(uint16_t value);
bool EntryExists(const char* name);
// One line added at the end of ERROR.LOG (made when absent), opened as the records
// are: the game's reports of files it cannot use go to the same log.
void AppendErrorLogLine(const Str& line);
