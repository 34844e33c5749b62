// KEYSTUFF: puts keys into the BIOS keyboard buffer (INT 16h AH=05h) so that a
// program started next reads them as if typed. Arguments are joined by one
// blank; escapes: \r Enter, \e Esc, \s blank, \\ backslash, \xHH a byte,
// \kHH an extended key (0 then scan code HH), \c empties the buffer first (keys a
// program left unread). Exit code 1 when the buffer is full.
#include "pc/Dos.h"
#include "pc/Program.h"
#include "pc/Cpu.h"

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = UpperChar(c);
    return (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
}

bool Stuff(uint8_t ch, uint8_t scan) {
    Registers r{};
    r.AH = 0x05; r.CL = ch; r.CH = scan;
    CpuIntr(0x16, r);
    return r.AL == 0;
}

void FlushKeys() {
    Registers r{};
    r.AH = 0x0C; r.AL = 0;   // flush the keyboard buffer, read nothing
    CpuIntr(0x21, r);
}

bool StuffText(const Str& s) {
    for (int i = 0; i < s.Len; ++i) {
        char c = s[i];
        if (c != '\\' || i + 1 >= s.Len) { if (!Stuff((uint8_t)c, 0)) return false; continue; }
        char e = s[++i];
        bool ok = true;
        if (e == 'r') ok = Stuff(13, 0x1C);
        else if (e == 'e') ok = Stuff(27, 0x01);
        else if (e == 's') ok = Stuff(' ', 0x39);
        else if (e == 'c') FlushKeys();
        else if ((e == 'x' || e == 'k') && i + 2 < s.Len &&
                 HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
            uint8_t v = (uint8_t)(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
            i += 2;
            ok = e == 'x' ? Stuff(v, 0) : Stuff(0, v);
        } else ok = Stuff((uint8_t)e, 0);
        if (!ok) return false;
    }
    return true;
}
}  // namespace

void ProgramStart() {
    int n = DosParamCount();
    for (int i = 1; i <= n; ++i) {
        if (i > 1 && !Stuff(' ', 0x39)) DosHalt(1);
        if (!StuffText(DosParamStr(i))) DosHalt(1);
    }
    DosHalt(0);
}
