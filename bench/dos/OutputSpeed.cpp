// OUTSPEED [LINES]: the speed of the program's local output, for the budget
// benchmark. Writes one colour-coded line LINES times (default 2000) through the
// module's colour writer on a local call (the kit draws it on the text screen,
// scrolling the window), then the same line as ANSI sequences LINES times through
// the kit's local ANSI interpreter, then the floor: the same screen LINES times
// by plain stores into video memory (the rows moved up by one string move, the
// visible characters put in the last row). Writes the three times
// in BIOS ticks to OUTSPEED.TXT: "COLOURED ANSI FLOOR".
#include "game/Game.h"
#include "doorkit/DoorState.h"
#include "doorkit/Ansi.h"
#include "pc/dos/Runtime.h"
#include "pc/Dos.h"
#include "pc/Program.h"
#include "base/Number.h"

namespace {
uint16_t Ticks() { return FarPeekWord(0x40, 0x6C); }

const char* const Line = "`2The `0square `%is busy today: `4three `2traders, `!a `@juggler `2and you.";
const char* const AnsiLine = "\x1b[0;32mThe \x1b[1;32msquare \x1b[1;37mis busy today: \x1b[0;31mthree "
                             "\x1b[0;32mtraders, \x1b[1;34ma \x1b[1;31mjuggler \x1b[0;32mand you.\r\n";

Str Visible(const Str& coded) {
    Str r;
    for (int i = 0; i < coded.Len; ++i) {
        if (coded[i] == '`') ++i;
        else r.Append(coded[i]);
    }
    return r;
}
}  // namespace

void ProgramStart() {
    int32_t lines = DosParamCount() >= 1 ? NumberOrZero(DosParamStr(1)) : 0;
    if (lines <= 0) lines = 2000;
    DoorState.LocalMode = true;
    Str text(Line);
    uint16_t t0 = Ticks();
    for (int32_t i = 0; i < lines; ++i) WriteLineColored(text);
    uint16_t t1 = Ticks();
    int ansiLen = (int)CStrLen(AnsiLine);
    for (int32_t i = 0; i < lines; ++i) AnsiWriteLocal(AnsiLine, ansiLen);
    uint16_t t2 = Ticks();
    // The floor: the same screen by plain stores, the rows moved up one by a string
    // move and the line's visible characters put in the last row.
    Str plain = Visible(text);
    for (int32_t i = 0; i < lines; ++i) {
        FarMoveWords(0xB800, 0, 160, 24 * 80);
        for (int j = 0; j < 80; ++j)
            FarPokeWord(0xB800, (uint16_t)(24 * 160 + j * 2),
                        (uint16_t)(0x0700 | (j < plain.Len ? (uint8_t)plain[j] : ' ')));
    }
    uint16_t t3 = Ticks();
    int16_t h = DosCreate("OUTSPEED.TXT");
    if (h >= 0) {
        Str t = DecimalText((int32_t)(uint16_t)(t1 - t0));
        t.Append(" ");
        t.Append(DecimalText((int32_t)(uint16_t)(t2 - t1)));
        t.Append(" ");
        t.Append(DecimalText((int32_t)(uint16_t)(t3 - t2)));
        DosWrite(h, t.Data, t.Len);
        DosClose(h);
    }
    DosHalt(0);
}
