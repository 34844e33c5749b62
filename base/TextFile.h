// Text files read line by line: CR LF, LF or CR end a line, Ctrl-Z ends the text.
// Written lines end with CR LF. Built on the DOS file calls of pc/Dos.h.
#pragma once
#include <stdint.h>
#include "base/Text.h"

struct TextFile {
    int16_t Handle = -1;
    uint8_t Buf[128];
    uint16_t Pos = 0, Count = 0;
    bool AtEnd = false;       // end of file or Ctrl-Z met
    bool PendingCr = false;   // last line ended in CR: swallow a following LF
};

bool TextOpenRead(TextFile& f, const char* name);
// False at the end of the text. A line longer than the capacity is cut; the rest
// of that line is skipped.
template <int N> bool TextReadLine(TextFile& f, Text<N>& line);
bool TextReadLineRaw(TextFile& f, char* out, int capacity, int& len);
bool TextEof(TextFile& f);
void TextClose(TextFile& f);

template <int N> inline bool TextReadLine(TextFile& f, Text<N>& line) {
    int len = 0;
    bool ok = TextReadLineRaw(f, line.Data, N, len);
    line.Len = (uint8_t)len; line.Data[len] = 0;
    return ok;
}

// Writing: lines end with CR LF.
bool TextWriteLine(int16_t h, const char* s, int len);
template <int N> inline bool TextWriteLine(int16_t h, const Text<N>& t) { return TextWriteLine(h, t.Data, t.Len); }
