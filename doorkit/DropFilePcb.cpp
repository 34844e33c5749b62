// PCBOARD.SYS in its two layouts: a binary record of which the first 128 bytes count.
#include "doorkit/DropFile.h"
#include "doorkit/BbsTypes.h"
#include "doorkit/DropFileRead.h"
#include "doorkit/DoorState.h"
#include "base/LittleEndian.h"
#include "base/Number.h"
#include "pc/Dos.h"

namespace {

const int PcbRecordSize = 128;

// Fills rec with the first record. The drop file is only read, so it is opened
// for reading alone. A file too short for the record is refused: the layouts
// have no field that could be taken from part of it.
void ReadPcbRecord(const char* name, const char* failText, const char* shortText,
                   uint8_t (&rec)[PcbRecordSize]) {
    Str path;
    if (!DropFileName(name, path)) DropFileError(failText);
    int16_t h = DosOpen(path.CStr(), OpenRead);
    if (h < 0) DropFileError(failText, path, nullptr);
    int got = 0;
    while (got < PcbRecordSize) {
        int32_t n = DosRead(h, rec + got, (uint16_t)(PcbRecordSize - got));
        if (n <= 0) break;
        got += (int)n;
    }
    DosClose(h);
    if (got < PcbRecordSize) DropFileError(shortText, path, "shorter than its 128-byte record");
}

Str Field(const uint8_t* rec, int offset, int size) {
    Str t;
    t.Assign((const char*)rec + offset, (size_t)size);
    return t;
}

bool IsPadding(char c) { return c == ' ' || c == 0; }

// Strips padding from both ends but never below one character.
template <int N> void TrimName(Text<N>& name) {
    int from = 0;
    while (name.Len - from > 1 && IsPadding(name[from])) ++from;
    name = name.Sub(from);
    while (name.Len > 1 && IsPadding(name[name.Len - 1])) name.Truncate(name.Len - 1);
}

// Whole part (toward zero) of a Microsoft Binary Format single: three mantissa
// bytes, low first, the sign in the top bit of the third, then the exponent with
// bias 129. Magnitudes are held below 2^61 so the minute formula cannot overflow;
// such values are far past any time limit anyway.
int64_t MbfWholePart(const uint8_t* p) {
    uint8_t exponent = p[3];
    if (exponent == 0) return 0;
    bool negative = (p[2] & 0x80) != 0;
    int64_t mantissa = (int64_t)(0x800000u | ((uint32_t)(p[2] & 0x7F) << 16) | ((uint32_t)p[1] << 8) | p[0]);
    // value = mantissa * 2^(exponent - 129 - 23)
    int shift = (int)exponent - 152;
    int64_t whole;
    if (shift >= 37) whole = (int64_t)1 << 61;
    else if (shift >= 0) whole = mantissa << shift;
    else if (shift > -24) whole = mantissa >> -shift;
    else whole = 0;
    return negative ? -whole : whole;
}

// Seconds to minutes, nearest whole minute with halves to the even one, held
// to 0..255. A negative difference means no time is left, so it gives 0.
int16_t PcbMinutes(int64_t seconds) {
    if (seconds <= 0) return 0;
    if (seconds >= 256 * 60) return 255;
    int32_t s = (int32_t)seconds;
    int32_t m = s / 60, r = s % 60;
    if (r > 30 || (r == 30 && (m & 1))) ++m;
    return (int16_t)(m > 255 ? 255 : m);
}

}  // namespace

void ReadPcbSys14(uint8_t bbsType) {
    DoorStateRecord& d = DoorState;
    uint8_t rec[PcbRecordSize];
    ReadPcbRecord("PCBoard.Sys", "... Unable to open pcboard.sys file...",
                  "... Unable to read pcboard.sys file...", rec);

    Str speed = Field(rec, 13, 5);
    while (speed.Len > 0 && speed[speed.Len - 1] == ' ') speed.Truncate(speed.Len - 1);
    d.BaudRate = DropLineNumber(speed, INT32_MIN, INT32_MAX);
    if (Field(rec, 18, 5) == "Local") d.BaudRate = 0;

    d.ComPort = DropDigitAt(Field(rec, 125, 1), 0);
    if (d.BaudRate == 0) d.ComPort = 0;

    // Only "Y" means ANSI; "N", "7" and any letter we do not know get plain text,
    // which every terminal can show.
    d.GraphicsMode = rec[11] == 'Y' ? GraphicsAnsi : GraphicsPlain;
    if (bbsType == BbsPcb15 && (rec[127] & 0x02)) d.GraphicsMode = GraphicsRip;

    Text<30> first(Field(rec, 25, 15));
    // The padding after the name is no part of it: a one-word name such as
    // 'WOLF' has no space, and its last name is the whole field.
    Str full = Field(rec, 84, 25);
    int used = full.Len;
    while (used > 0 && IsPadding(full[used - 1])) --used;
    int space = full.Sub(0, used).Find(' ');
    Text<30> last(space < 0 ? full : full.Sub(space + 1));
    TrimName(first);
    TrimName(last);
    d.UserFirstName = UpperText(first);
    d.UserLastName = UpperText(last);

    d.MinutesAllowed = GetI16(rec, 109);
    d.SecurityLevel = 50;
    d.LocalMode = d.ComPort == 0 || d.BaudRate == 0;
}

void ReadPcbSys12() {
    DoorStateRecord& d = DoorState;
    d.SecurityLevel = 0;
    d.LocalMode = false;
    uint8_t rec[PcbRecordSize];
    ReadPcbRecord("PCBOARD.SYS", "Can't read system file PCBOARD.SYS",
                  "Can't read system file PCBOARD.SYS", rec);

    static const char nameSeparators[2] = {' ', 0};
    SplitName(Field(rec, 14, 25), nameSeparators, 2, d.UserFirstName, d.UserLastName);

    char c1 = (char)rec[10], c2 = (char)rec[11];
    d.BaudRate = 300;
    if (c1 == '1' && c2 == '2') d.BaudRate = 1200;
    if (c1 == '2') d.BaudRate = 2400;
    if (c1 == '4') d.BaudRate = 4800;
    if (c1 == '9') d.BaudRate = 9600;
    if (c1 == '1' && c2 == '9') d.BaudRate = 19200;
    if (c1 == 'L') d.LocalMode = true;

    d.GraphicsMode = rec[57] == '0' ? GraphicsPlain : GraphicsAnsi;

    int64_t a = MbfWholePart(rec + 72), b = MbfWholePart(rec + 76), c = MbfWholePart(rec + 80);
    d.MinutesAllowed = PcbMinutes(b - (c - a));
}
