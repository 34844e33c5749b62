// LORD's inline colour codes: a backtick and one character pick the colour of the
// text after it. The writers send the pieces between codes in order, each as its
// own write, and never put a colour back at the end of a text: LORD's texts rely
// on a colour carrying over into the next line.
#include "game/Game.h"
#include "doorkit/Door.h"

namespace {
const char CodeMark = '`';

// Colour number of a code character, or -1 when it names no colour.
int CodeColour(char c) {
    switch (c) {
        case '1': return 1;   // blue
        case '2': return 2;   // green
        case '3': return 3;   // cyan
        case '4': return 4;   // red
        case '5': return 5;   // magenta
        case '6': return 6;   // brown
        case '7': return 7;   // light grey
        case '8': return 8;   // dark grey
        case '9': return 9;   // light blue
        case '0': return 10;  // light green (not black: no code selects black)
        case '!': return 11;  // light cyan
        case '@': return 12;  // light red
        case '#': return 13;  // light magenta
        case '$': return 14;  // yellow
        case '%': return 15;  // white
        default: return -1;
    }
}

using PieceWriter = void (*)(const char* s, int len);
using ColourSetter = void (*)(int colour);

void DoorPiece(const char* s, int len) { DoorWrite(s, len); }
void DoorLastLine(const char* s, int len) { DoorWriteLine(s, len); }
void DoorColour(int c) { DoorSetForeground((uint8_t)c); }
void LocalPiece(const char* s, int len) { LocalWrite(s, len); }
void LocalLastLine(const char* s, int len) { LocalWriteLine(s, len); }
void LocalColour(int c) { LocalSetForeground((int16_t)c); }

// The one walk over a text shared by all four writers. A backtick followed by a
// character that names no colour is dropped with that character by the local
// writers too, so both sides of the module treat such a text alike.
void WriteCoded(const Str& text, PieceWriter piece, ColourSetter colour, PieceWriter last) {
    int from = 0;
    for (;;) {
        int p = from;
        while (p < text.Len && text[p] != CodeMark) ++p;
        if (p >= text.Len) break;
        piece(text.Data + from, p - from);
        if (p + 1 < text.Len) {
            int c = CodeColour(text[p + 1]);
            if (c >= 0) colour(c);
            from = p + 2;
        } else {
            from = text.Len;   // a backtick at the very end is simply dropped
        }
    }
    last(text.Data + from, text.Len - from);
}
}  // namespace

void WriteLineColored(const Str& text) { WriteCoded(text, DoorPiece, DoorColour, DoorLastLine); }
void WriteColored(const Str& text) { WriteCoded(text, DoorPiece, DoorColour, DoorPiece); }
void LocalWriteLineColored(const Str& text) { WriteCoded(text, LocalPiece, LocalColour, LocalLastLine); }
void LocalWriteColored(const Str& text) { WriteCoded(text, LocalPiece, LocalColour, LocalPiece); }

Str StripColorCodes(const Str& text) {
    Str r;
    for (int i = 0; i < text.Len; ++i) {
        if (text[i] == CodeMark) { ++i; continue; }   // the code character goes with it
        r.Append(text[i]);
    }
    return r;
}

void MorePause() {
    WriteColored("`0<`2MORE`0>");
    uint8_t key;
    DoorReadKey(key);
}
