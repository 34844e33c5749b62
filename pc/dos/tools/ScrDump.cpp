// SCRDUMP: writes the text of the local screen to a file (SCREEN.TXT, or the
// name given), 25 lines with trailing blanks dropped, so a test can read what a
// program left on the screen. A second file of the same name with .ATR gets the
// 4000 raw bytes (character, attribute) for colour checks.
#include "pc/Dos.h"
#include "pc/Program.h"
#include "pc/Screen.h"

namespace {
void WriteAll(int16_t h, const char* p, uint16_t n) {
    if (DosWrite(h, p, n) != n) DosHalt(2);
}
}  // namespace

void ProgramStart() {
    Str name = DosParamCount() >= 1 ? DosParamStr(1) : Str("SCREEN.TXT");
    int16_t h = DosCreate(name.Data);
    if (h < 0) DosHalt(1);
    char raw[160];
    Str raws(name);
    int dot = raws.Find('.');
    if (dot >= 0) raws.Truncate(dot);
    raws.Append(".ATR");
    int16_t a = DosCreate(raws.Data);
    if (a < 0) DosHalt(1);
    for (uint8_t y = 1; y <= 25; ++y) {
        char line[82];
        int len = 0;
        for (uint8_t x = 1; x <= 80; ++x) {
            uint8_t ch, attr;
            ScrGetCell(x, y, ch, attr);
            line[x - 1] = (char)ch;
            raw[(x - 1) * 2] = (char)ch;
            raw[(x - 1) * 2 + 1] = (char)attr;
            if (ch != ' ' && ch != 0) len = x;
        }
        line[len] = '\r'; line[len + 1] = '\n';
        WriteAll(h, line, (uint16_t)(len + 2));
        WriteAll(a, raw, 160);
    }
    DosClose(h);
    DosClose(a);
    DosHalt(0);
}
