// The local screen's ANSI interpreter: the subset of ANSI the kit and the game
// send to callers, carried out with the local console's own operations.
#include "doorkit/Ansi.h"
#include "pc/Screen.h"

AnsiStateRecord AnsiState;

namespace {
const uint8_t kEscape = 27;
const uint8_t kCodeFourteen = 14;

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) to PC order.
const uint8_t kPcColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A number is one digit, or two when the next is a digit too; a third digit
// starts the next number. Returns the index of the number's last digit.
int ReadNumber(const Str& s, int at, int16_t& value) {
    value = (int16_t)(s[at] - '0');
    if (at + 1 < s.Len && IsDigit(s[at + 1])) {
        value = (int16_t)(value * 10 + (s[at + 1] - '0'));
        return at + 1;
    }
    return at;
}

// The number right after "[", or fallback when there is none.
int16_t LeadingNumber(const Str& s, int16_t fallback, int& lastDigit) {
    lastDigit = 0;
    if (s.Len < 2 || !IsDigit(s[1])) return fallback;
    int16_t n;
    lastDigit = ReadNumber(s, 1, n);
    return n;
}

// Text colour and background go straight to the console attribute: bits 0-3 the
// colour, 4-6 the background, 7 blink.
void SetTextColor(uint8_t pc, bool blink) {
    ScrSetAttr((uint8_t)((ScrGetAttr() & 0x70) | (pc & 0x0F) | (blink ? 0x80 : 0)));
}
void SetBackground(uint8_t pc) {
    ScrSetAttr((uint8_t)((ScrGetAttr() & 0x8F) | ((pc & 7) << 4)));
}

// What an "m" or "J" sequence leaves, in this order: a reset and what came with
// it; no attribute at all brightens the last colour; bold without a colour of its
// own comes last, so "0;1;5" ends bright and not blinking.
void Settle() {
    AnsiStateRecord& a = AnsiState;
    if (a.ResetSeen) {
        if (!a.ForegroundGiven && !a.BackgroundGiven) { SetTextColor(7, false); SetBackground(0); a.Foreground = 7; }
        if (a.BackgroundGiven && !a.ForegroundGiven) { SetTextColor(7, false); a.Foreground = 7; }
        // The three cases below read F as it stands after the two above.
        if (!a.ForegroundGiven && a.Bold) SetTextColor(AnsiToPcColor(a.Foreground, true), false);
        if (!a.ForegroundGiven && a.Blink) SetTextColor(AnsiToPcColor(a.Foreground, false), true);
        if (!a.ForegroundGiven && a.Bold && a.Blink) SetTextColor(AnsiToPcColor(a.Foreground, true), true);
        if (a.ForegroundGiven && !a.BackgroundGiven) SetBackground(0);
    }
    if (!a.AttributeSeen) SetTextColor(AnsiToPcColor(a.Foreground, true), false);
    if (!a.ForegroundGiven && a.Bold) SetTextColor(AnsiToPcColor(a.Foreground, true), false);
    a.ResetSeen = a.AttributeSeen = a.ForegroundGiven = a.BackgroundGiven = false;
}

void ApplyAttributes(const Str& s) {
    for (int i = 1; i < s.Len - 1; ++i) {
        if (!IsDigit(s[i])) continue;
        int16_t n;
        i = ReadNumber(s, i, n);
        AnsiApplyAttribute(n);
    }
    Settle();
}

// Moves of A to D happen whole or not at all.
void MoveCursor(char dir, int16_t n) {
    int x = ScrWhereX(), y = ScrWhereY();
    switch (dir) {
        case 'A': if (y - n >= 1) y -= n; else return; break;
        case 'B': if (y + n <= 25) y += n; else return; break;
        case 'C': if (x + n <= 80) x += n; else return; break;
        default:  if (x - n >= 1) x -= n; else return; break;
    }
    ScrGotoXY((uint8_t)x, (uint8_t)y);
}

void GotoFromSequence(const Str& s) {
    int lastDigit;
    int16_t row = LeadingNumber(s, 1, lastDigit);
    // One separator after the row (or right after "[" when the row has none).
    int at = lastDigit + 2;
    int16_t column = 1;
    if (at < s.Len - 1 && IsDigit(s[at])) ReadNumber(s, at, column);
    ScrGotoXY((uint8_t)column, (uint8_t)row);
}

// Drawn as it stands: not a form feed, a tab or the start of a sequence.
bool IsPlain(uint8_t c) { return c != 12 && c != 9 && c != kEscape; }

void WriteTab() {
    // The window is 80 columns; the bound only keeps a narrower one from looping.
    ScrWriteChar(' ');
    for (int i = 0; i < 80 && ScrWhereX() % 8 != 0; ++i) ScrWriteChar(' ');
}

void AbandonSequence() {
    AnsiState.InEscape = false;
    AnsiState.Sequence.Clear();
}

void EscapeCharacter(uint8_t c) {
    AnsiStateRecord& a = AnsiState;
    if (a.ExpectBracket) {
        if (c != '[') {
            // Refused: the escape is shown as its glyph and c is dropped.
            a.Blink = false; a.Bold = false;
            AbandonSequence();
            ScrWriteChar(kEscape);
            return;
        }
        a.ExpectBracket = false;
    }
    a.Sequence.Append((char)c);
    if (c == '\r') { AbandonSequence(); return; }
    if (AnsiIsTerminator(c)) {
        a.InEscape = false;
        Str s(a.Sequence);
        a.Sequence.Clear();
        AnsiExecute(s);
    }
}
}  // namespace

uint8_t AnsiToPcColor(int16_t ansi, bool bright) {
    uint8_t c = kPcColor[ansi & 7];
    return bright ? (uint8_t)(c + 8) : c;
}

bool AnsiIsTerminator(uint8_t c) {
    return (c >= 'A' && c <= 'D') || c == 'H' || c == 'J' || c == 'K' || c == 'f' || c == 'k' ||
           c == 'm' || c == 's' || c == 'u' || c == kCodeFourteen;
}

void AnsiResetParser() {
    AnsiState.InEscape = false;
    AnsiState.Sequence.Clear();
    AnsiState.Bold = false;
    AnsiState.Blink = false;
}

void AnsiWriteLocal(const char* s, int len) {
    AnsiStateRecord& a = AnsiState;
    for (int i = 0; i < len; ++i) {
        uint8_t c = (uint8_t)s[i];
        if (!a.InEscape && IsPlain(c)) {
            // A run of plain characters is drawn in one screen write, which places
            // the cursor once at its end rather than after every character.
            int end = i + 1;
            while (end < len && IsPlain((uint8_t)s[end])) ++end;
            ScrWrite(s + i, end - i);
            i = end - 1;
        } else if (c == 12) ScrClear();
        else if (c == 9) WriteTab();
        else if (c == kEscape) { a.InEscape = true; a.ExpectBracket = true; a.Sequence.Clear(); }
        else EscapeCharacter(c);
    }
}

void AnsiExecute(const Str& s) {
    if (s.Len == 0) return;
    char last = s[s.Len - 1];
    int lastDigit;
    switch (last) {
        case 'K': case 'k': ScrClearEol(); break;
        case 's': AnsiState.SavedColumn = ScrWhereX(); AnsiState.SavedRow = ScrWhereY(); break;
        case 'u': ScrGotoXY((uint8_t)AnsiState.SavedColumn, (uint8_t)AnsiState.SavedRow); break;
        case 'm': case 'J': ApplyAttributes(s); break;
        case 'A': case 'B': case 'C': case 'D': MoveCursor(last, LeadingNumber(s, 1, lastDigit)); break;
        case 'H': case 'f': GotoFromSequence(s); break;
        default: ScrWrite(s.Data, s.Len); ScrLineEnd(); break;
    }
}

void AnsiApplyAttribute(int16_t t) {
    AnsiStateRecord& a = AnsiState;
    if (t == 0) { a.AttributeSeen = a.ResetSeen = true; a.Bold = a.Blink = false; }
    else if (t == 1) a.Bold = true;
    else if (t == 2) { ScrClear(); a.AttributeSeen = true; }
    else if (t == 5) { a.Blink = true; a.AttributeSeen = true; }
    else if (t >= 30 && t <= 37) {
        a.AttributeSeen = a.ForegroundGiven = true;
        a.Foreground = (int16_t)(t - 30);
        SetTextColor(AnsiToPcColor(a.Foreground, a.Bold), a.Blink);
    } else if (t >= 40 && t <= 47) {
        a.AttributeSeen = a.BackgroundGiven = true;
        SetBackground(AnsiToPcColor((int16_t)(t - 40), false));
    }
}
