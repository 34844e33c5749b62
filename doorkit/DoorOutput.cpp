// Output to both sides: the caller through the port layer with ANSI colour
// sequences, and the local window through the screen or the ANSI interpreter.
#include "doorkit/Door.h"
#include "doorkit/Ansi.h"
#include "serial/Port.h"
#include "pc/Screen.h"
#include "base/Number.h"

DoorStateRecord DoorState;

namespace {
// ANSI colour numbers by PC base colour (PC order: black, blue, green, cyan, red,
// magenta, brown, grey).
const uint8_t ForegroundCode[8] = {30, 34, 32, 36, 31, 35, 33, 37};
const uint8_t BackgroundCode[8] = {40, 44, 42, 46, 41, 45, 43, 47};

enum ColourClass { Plain = 0, Bright = 1, Blinking = 2, BrightBlinking = 3 };
ColourClass ClassOf(uint8_t c) { return (ColourClass)(c / 8); }

// AttributePrefix[new class][old class]; a prefix starting with "0;" also resets
// the background.
const char* const AttributePrefix[4][4] = {
    /* plain           */ {"", "0;", "0;", "0;"},
    /* bright          */ {"1;", "", "0;1;", "0;1;"},
    /* blinking        */ {"5;", "0;5;", "", "0;5;"},
    /* bright+blinking */ {"1;5;", "5;", "1;", ""},
};
bool IsReset(const char* prefix) { return prefix[0] == '0'; }

void SendSequence(const Str& params) {
    Str s;
    s.Append('\x1b'); s.Append('['); s.Append(params); s.Append('m');
    DoorSendRemote(s.Data, s.Len);
}
void SendReset() { DoorSendRemote("\x1b[0m", 4); }

// The change from the remote foreground to c: its attribute prefix, the colour,
// and the background b when asked for.
void SendForeground(uint8_t c, bool withBackground, uint8_t b) {
    Str p(AttributePrefix[ClassOf(c)][ClassOf(DoorState.CurrentForeground)]);
    p.Append(NumberText(ForegroundCode[c % 8]));
    if (withBackground) {
        p.Append(';');
        p.Append(NumberText(BackgroundCode[b]));
    }
    SendSequence(p);
}

// The local window's attribute from the two local colours.
void ApplyLocalAttr(int16_t fg, int16_t bg) {
    uint8_t a = (uint8_t)((fg & 15) | ((bg & 7) << 4));
    if (fg >= 16) a |= 0x80;
    ScrSetAttr(a);
}

// The cursor moves right by n without drawing, staying put past the window's edge.
void AdvanceLocalCursor(int n) {
    int x = ScrWhereX() + n;
    if (x <= ScrWindowWidth()) ScrGotoXY((uint8_t)x, ScrWhereY());
}
}  // namespace

Text<6> NumberText(int16_t v) { Text<6> r(DecimalText(v)); return r; }

void DoorSendRemote(const char* s, int len) {
    if (!PortCarrier()) HandleCarrierLoss();
    for (int i = 0; i < len; ++i) PortSendChar((uint8_t)s[i]);
}

void LocalWrite(const char* s, int len) { ScrWrite(s, len); }
void LocalWriteLine(const char* s, int len) { ScrWrite(s, len); ScrLineEnd(); }

void DoorWrite(const char* s, int len) {
    if (!DoorState.LocalMode) DoorSendRemote(s, len);
    if (DoorState.LocalScreenOff) AdvanceLocalCursor(len);
    else if (DoorState.AnsiLocalOutput) AnsiWriteLocal(s, len);
    else ScrWrite(s, len);
}

void DoorWriteLine(const char* s, int len) {
    if (!DoorState.LocalMode) {
        // One remote write (one carrier test) for the text and its line end; a
        // text of the full 255 characters still gets its CR LF.
        char buf[257];
        if (len > 255) len = 255;
        for (int i = 0; i < len; ++i) buf[i] = s[i];
        buf[len] = '\r'; buf[len + 1] = '\n';
        DoorSendRemote(buf, len + 2);
    }
    if (DoorState.LocalScreenOff) { AdvanceLocalCursor(len); ScrLineEnd(); }
    else if (DoorState.AnsiLocalOutput) { AnsiWriteLocal(s, len); AnsiWriteLocal("\r\n", 2); }
    else { ScrWrite(s, len); ScrLineEnd(); }
}

void ShowLocalScreenOff() {
    const Text<60>& t = DoorState.ProgramTitle;
    ScrGotoXY((uint8_t)((80 - t.Len) / 2), 10);
    ScrWrite(t.Data, t.Len);
    ScrGotoXY(26, 12);
    LocalWrite("Local screen mode turned off.");
    ScrGotoXY(1, 1);
}

void DoorClearScreen() {
    if (!DoorState.LocalMode) DoorSendRemote("\x1b[2J\x1b[H", 7);   // VT-type terminals leave the cursor where it was on ESC[2J
    if (DoorState.LocalScreenOff) {
        LocalSetForeground(DoorState.StatusForeground);
        LocalSetBackground(DoorState.StatusBackground);
    }
    ScrClear();
    if (DoorState.LocalScreenOff) ShowLocalScreenOff();
}

void DoorClearToEol() {
    if (!DoorState.LocalMode) DoorSendRemote("\x1b[K", 3);
    ScrClearEol();
}

void DoorGotoXY(uint8_t column, uint8_t row) {
    ScrGotoXY(column, row);
    if (!DoorState.LocalMode) {
        Str s("\x1b[");
        s.Append(NumberText(row)); s.Append(';'); s.Append(NumberText(column)); s.Append('f');
        DoorSendRemote(s.Data, s.Len);
    }
}

void LocalSetForeground(int16_t c) {
    if (DoorState.LocalColor) ApplyLocalAttr(c, DoorState.LocalBackground);
    DoorState.LocalForeground = c;
}

void LocalSetBackground(int16_t b) {
    if (DoorState.LocalColor) ApplyLocalAttr(DoorState.LocalForeground, b);
    DoorState.LocalBackground = b;
}

void DoorSetForeground(uint8_t c) {
    DoorStateRecord& d = DoorState;
    if (c > 31 || c == d.CurrentForeground) return;
    if (!d.LocalScreenOff) LocalSetForeground(c);
    if (!d.LocalMode) {
        if (d.CurrentBackground == 0 && c == 7) {
            SendReset();
        } else {
            // A reset prefix also clears the background: send it again unless black.
            bool reset = IsReset(AttributePrefix[ClassOf(c)][ClassOf(d.CurrentForeground)]);
            SendForeground(c, reset && d.CurrentBackground != 0, d.CurrentBackground);
        }
    }
    d.CurrentForeground = c;
}

void DoorSetBackground(uint8_t b) {
    DoorStateRecord& d = DoorState;
    if (b > 7 || b == d.CurrentBackground) return;
    if (!d.LocalScreenOff) LocalSetBackground(b);
    d.CurrentBackground = b;
    if (!d.LocalMode) {
        if (b == 0 && d.CurrentForeground == 7) SendReset();
        else SendSequence(Str(NumberText(BackgroundCode[b])));
    }
}

void DoorSetColors(uint8_t f, uint8_t b) {
    DoorStateRecord& d = DoorState;
    if (b > 7 || f > 31) return;
    bool fgDiffers = f != d.CurrentForeground, bgDiffers = b != d.CurrentBackground;
    if (!fgDiffers && !bgDiffers) return;
    if (fgDiffers != bgDiffers) {
        if (fgDiffers) DoorSetForeground(f); else DoorSetBackground(b);
        return;
    }
    if (!d.LocalScreenOff) { LocalSetForeground(f); LocalSetBackground(b); }
    if (!d.LocalMode) {
        if (b == 0 && f == 7) {
            SendReset();
        } else {
            bool reset = IsReset(AttributePrefix[ClassOf(f)][ClassOf(d.CurrentForeground)]);
            SendForeground(f, !(b == 0 && reset), b);
        }
    }
    d.CurrentForeground = f;
    d.CurrentBackground = b;
}
