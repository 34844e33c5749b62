// The facts of the call: LORD's info file for the node when there is one,
// otherwise the drop file of the configured BBS type, then the common fix-ups.
#include "doorkit/DropFile.h"
#include "doorkit/BbsTypes.h"
#include "doorkit/DropFileRead.h"
#include "doorkit/Config.h"
#include "doorkit/DoorState.h"
#include "base/Number.h"
#include "pc/Dos.h"

// ---- Shared reading helpers -------------------------------------------------------

bool DropFileName(const char* name, Str& path) {
    const Str& dir = DoorState.DropFilePath;
    size_t n = CStrLen(name);
    if (dir.Len + n > (size_t)Str::Capacity()) return false;
    path = dir;
    path.Append(name);
    return true;
}

void OpenDropText(TextFile& f, const char* name, const char* failText) {
    Str path;
    if (!DropFileName(name, path)) DropFileError(failText);
    if (!TextOpenRead(f, path.CStr())) DropFileError(failText, path, nullptr);
}

Str DropNextLine(TextFile& f) {
    Str line;
    if (!TextReadLine(f, line)) line.Clear();
    return line;
}

void DropSkipLines(TextFile& f, int count) {
    Str line;
    for (int i = 0; i < count; ++i) TextReadLine(f, line);
}

int32_t DropClamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int32_t NumberBetween(const Str& line, int from, int to, int32_t lo, int32_t hi) {
    return DropClamp(NumberOrZero(line.Sub(from, to - from)), lo, hi);
}
}  // namespace

int32_t DropLineNumber(const Str& line, int32_t lo, int32_t hi) {
    int i = 0;
    while (i < line.Len && IsBlank(line[i])) ++i;
    return NumberBetween(line, i, line.Len, lo, hi);
}

int32_t DropTrimmedNumber(const Str& line, int32_t lo, int32_t hi) {
    int i = 0, end = line.Len;
    while (i < end && IsBlank(line[i])) ++i;
    while (end > i && IsBlank(line[end - 1])) --end;
    return NumberBetween(line, i, end, lo, hi);
}

uint8_t DropDigitAt(const Str& text, int index) {
    if (index < 0 || index >= text.Len) return 0;
    char c = text[index];
    return (c >= '0' && c <= '9') ? (uint8_t)(c - '0') : 0;
}

// ---- Common rules ---------------------------------------------------------------------

void DropFileError(const Str& text) {
    ShowStartupError(text);
    DosHalt(0);
}

void DropFileError(const Str& text, const Str& path, const char* detail) {
    ShowStartupError(text, path.CStr(), detail);
    DosHalt(0);
}

void SplitName(const Str& text, const char* separators, Text<30>& first, Text<30>& last) {
    SplitName(text, separators, (int)CStrLen(separators), first, last);
}

void SplitName(const Str& text, const char* separators, int count, Text<30>& first, Text<30>& last) {
    first.Clear();
    last.Clear();
    bool inLast = false;
    for (int i = 0; i < text.Len; ++i) {
        char c = text[i];
        bool separator = false;
        for (int s = 0; s < count; ++s)
            if (c == separators[s]) separator = true;
        if (separator) inLast = true;
        else if (inLast) last.Append(c);
        else first.Append(c);
    }
}

// ---- LORD's info file -----------------------------------------------------------------

namespace {

// LORD writes this file with Pascal's number writing: blanks and empty lines may
// come before a number, and the rest of its line is not looked at.
int32_t InfoNumber(TextFile& f, int32_t lo, int32_t hi) {
    Str line;
    while (TextReadLine(f, line)) {
        int i = 0;
        while (i < line.Len && IsBlank(line[i])) ++i;
        if (i == line.Len) continue;
        int end = i;
        while (end < line.Len && !IsBlank(line[end])) ++end;
        return NumberBetween(line, i, end, lo, hi);
    }
    return 0;
}

// The info file's name is the node argument put after "info."; an argument that
// names a directory or drive would take it out of LORD's directory.
bool HostInfoName(Str& name) {
    Str arg = DosParamStr(1);
    if (arg.Empty() || arg.Len > Str::Capacity() - 5) return false;
    for (int i = 0; i < arg.Len; ++i)
        if (arg[i] == '\\' || arg[i] == '/' || arg[i] == ':') return false;
    name = "info.";
    name.Append(arg);
    return true;
}

bool ReadHostInfo() {
    Str name;
    TextFile f;
    if (!HostInfoName(name) || !TextOpenRead(f, name.CStr())) return false;
    DoorStateRecord& d = DoorState;
    DropSkipLines(f, 1);
    d.GraphicsMode = (uint8_t)InfoNumber(f, 0, 255);
    DropSkipLines(f, 2);
    d.MinutesAllowed = (int16_t)InfoNumber(f, INT16_MIN, INT16_MAX);
    d.UserFirstName = DropNextLine(f);
    d.UserLastName.Clear();
    DropSkipLines(f, 2);
    d.ComPort = (uint8_t)InfoNumber(f, 0, 255);
    d.BaudRate = InfoNumber(f, INT32_MIN, INT32_MAX);
    d.LocalMode = d.BaudRate == 0 || d.ComPort == 0;
    d.LockedBaud = InfoNumber(f, INT32_MIN, INT32_MAX);
    TextClose(f);
    return true;
}

// A reader of the table is given the code when it takes one (two codes share it).
void CallReader(void (*reader)(), uint8_t) { reader(); }
void CallReader(void (*reader)(uint8_t), uint8_t bbsType) { reader(bbsType); }

void ReadOfType(uint8_t bbsType) {
    switch (bbsType) {
#define KORVEL_BBS_TYPE_CASE(name, code, kind, word, other, file, reader) \
    case name: CallReader(reader, bbsType); break;
    KORVEL_BBS_TYPES(KORVEL_BBS_TYPE_CASE)
#undef KORVEL_BBS_TYPE_CASE
    default: break;
    }
}

}  // namespace

void ReadDropFile(uint8_t bbsType) {
    DoorStateRecord& d = DoorState;
    if (ReadHostInfo()) bbsType = BbsNone;
    ReadOfType(bbsType);
    d.UserFirstName = UpperText(d.UserFirstName);
    d.UserLastName = UpperText(d.UserLastName);
    if (d.NodeNumber == 0) d.NodeNumber = 1;
    // Compared as whole numbers: a MaxTime above 32767 can never be exceeded,
    // so the cap always fits the signed field.
    if ((int32_t)d.MinutesAllowed > (int32_t)d.MaxTime) d.MinutesAllowed = (int16_t)d.MaxTime;
}
