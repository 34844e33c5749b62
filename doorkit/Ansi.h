// The local screen's ANSI interpreter.
#pragma once
#include <stdint.h>
#include "base/Text.h"

// The parser's state lives from one text to the next, so a sequence split across
// two writes is completed by the second.
struct AnsiStateRecord {
    bool InEscape = false;          // an escape was seen and its sequence is not finished
    bool ExpectBracket = false;     // the next character must be "["
    Str Sequence;                   // the sequence after the escape, "[" included; first 255 kept
    bool Bold = false;              // parameter 1 in effect
    bool Blink = false;             // parameter 5 in effect
    int16_t Foreground = 0;         // last ANSI foreground 0..7
    int16_t SavedColumn = 0;        // cursor saved by "s" (0, 0: nothing saved yet)
    int16_t SavedRow = 0;
    // Per "m"/"J" sequence; cleared after each one.
    bool ResetSeen = false;         // parameter 0
    bool AttributeSeen = false;     // any of 0, 2, 5, 30..37, 40..47
    bool ForegroundGiven = false;   // 30..37
    bool BackgroundGiven = false;   // 40..47
};
extern AnsiStateRecord AnsiState;

void AnsiWriteLocal(const char* s, int len);
void AnsiResetParser();
void AnsiExecute(const Str& sequence);
void AnsiApplyAttribute(int16_t number);
// ANSI colour number 0..7 to the PC colour 0..15 (the bright row when bright).
uint8_t AnsiToPcColor(int16_t ansi, bool bright);
// True for the characters that end a sequence: A..D, H, J, K, f, k, m, s, u and code 14.
bool AnsiIsTerminator(uint8_t c);
