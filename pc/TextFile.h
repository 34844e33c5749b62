// Text files over the DOS file calls of pc/Dos.h, the same for both platforms.
//
// Reading: CR LF, LF or CR end a line, and a Ctrl-Z ends the text.
// Writing: lines end with CR LF. A file is either made new (TextCreate) or added to
// at its end (TextOpenAppend): every log and list the program writes goes through
// these two, so a Ctrl-Z at the end and a last line without its line end are dealt
// with in one place.
#pragma once
#include <stdint.h>
#include "base/Text.h"

// ---- Reading --------------------------------------------------------------------
// The most a reader takes from one file: the drop files, node files and info files
// the kit reads are a few hundred bytes, and a file that never ends (or is huge)
// must not keep the program reading. What lies beyond is as if the text ended there.
const int32_t TextMostRead = 1L << 20;

struct TextFile {
    int16_t Handle = -1;
    uint8_t Buf[128];
    uint16_t Pos = 0, Count = 0;
    bool AtEnd = false;       // end of file or Ctrl-Z met
    bool PendingCr = false;   // last line ended in CR: swallow a following LF
    int32_t Room = TextMostRead;   // bytes the reader may still take; negative: no bound
};

bool TextOpenRead(TextFile& f, const char* name);
// The same without the bound, for a file that is copied whole whatever its length.
bool TextOpenReadWhole(TextFile& f, const char* name);
// False at the end of the text. A line longer than the capacity is cut; the rest
// of that line is skipped.
template <int N> bool TextReadLine(TextFile& f, Text<N>& line);
bool TextReadLineRaw(TextFile& f, char* out, int capacity, int& len);
bool TextEof(TextFile& f);
void TextClose(TextFile& f);

// A line of any length, byte by byte: after TextEof has said there is one more
// line, TextLineByte gives its bytes and then -1 at its end (the line end is
// taken with it). TextReadLine is built on these two.
int TextLineByte(TextFile& f);

template <int N> inline bool TextReadLine(TextFile& f, Text<N>& line) {
    int len = 0;
    bool ok = TextReadLineRaw(f, line.Data, N, len);
    line.Len = (uint8_t)len; line.Data[len] = 0;
    return ok;
}

// ---- Writing --------------------------------------------------------------------
// Bytes are gathered and written 128 at a time. Once a write fails the writer
// drops everything after it and TextFinish says so; a writer that was never opened
// takes bytes and drops them, so a copy can pass over lines it does not keep.
struct TextWriter {
    int16_t Handle = -1;
    uint8_t Buf[128];
    uint16_t Count = 0;
    bool Failed = false;
};

// A new file, or an old one cut to nothing. False when it cannot be made.
bool TextCreate(TextWriter& w, const char* name);
// An existing text file, to add lines at its end: an end-of-file mark (Ctrl-Z) in
// its last 128 bytes is cut off with everything after it, and a last line without
// its line end gets one, so the first line added is a line of its own. False when
// the file is not there (a directory or a volume label is not a file) or cannot be
// opened.
bool TextOpenAppend(TextWriter& w, const char* name);
void TextPut(TextWriter& w, char c);
void TextPut(TextWriter& w, const char* s, int len);
// The text and CR LF.
void TextPutLine(TextWriter& w, const char* s, int len);
template <int N> inline void TextPutLine(TextWriter& w, const Text<N>& t) { TextPutLine(w, t.Data, t.Len); }
// Writes what is gathered; false once any write has failed. The writer stays open.
bool TextFlush(TextWriter& w);
// Writes what is gathered, commits it to the disk and closes the file: true when
// every byte reached the disk.
bool TextFinish(TextWriter& w);
