// ERROR.LOG and the texts of exit reasons and run-time errors.
#pragma once
#include <stdint.h>
#include "base/Text.h"

// The exit reasons, by the exit code they explain (ExitReasonText).
enum ExitReason : int16_t {
    ExitNormal = 0, ExitCarrierLost = 1, ExitTimeLimit = 2, ExitInactivity = 3, ExitNoDorinfo = 4,
    ExitNoExitInfo = 5, ExitDirectoryError = 6, ExitCtsTimeout = 7, ExitRaxitSemaphore = 8,
    ExitNoDoorSys = 9,
};

void WriteErrorLog();
Str ExitReasonText(int16_t code);
Str RunErrorText(int16_t code);
Text<4> HexWord(uint16_t value);
bool EntryExists(const char* name);
// One line added at the end of ERROR.LOG (made when absent), opened as the records
// are: the game's reports of files it cannot use go to the same log.
void AppendErrorLogLine(const Str& line);
