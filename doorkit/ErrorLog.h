// ERROR.LOG and the texts of exit reasons and run-time errors.
#pragma once
#include <stdint.h>
#include "base/Text.h"

void WriteErrorLog();
Str ExitReasonText(int16_t code);
Str RunErrorText(int16_t code);
Text<4> HexWord(uint16_t value);
bool EntryExists(const char* name);
// Opens an existing text file for adding lines at its end, as ERROR.LOG is: an
// end-of-file mark in the last 128 bytes is cut off, and a last line without its
// line end gets one. -1 when the file is not there or cannot be opened.
int16_t OpenTextForAppend(const char* name);
