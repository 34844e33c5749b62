// Reading helpers the drop-file readers share (doorkit/DropFile*.cpp, LocalLogon.cpp).
#pragma once
#include <stdint.h>
#include "base/Text.h"
#include "pc/TextFile.h"

// DropFilePath + name; false when the whole name does not fit a DOS path text,
// so a cut name can never point at some other file.
bool DropFileName(const char* name, Str& path);
// Opens DropFilePath + name for reading only (a drop file on a read-only share
// must still work); ends the program with failText when it cannot.
void OpenDropText(TextFile& f, const char* name, const char* failText);
// The next line, cut to 255; past the last line an empty one.
Str DropNextLine(TextFile& f);
void DropSkipLines(TextFile& f, int count);

// v held within [lo, hi]: a drop file's number outside its field's range is
// taken as the nearest value the field accepts.
int32_t DropClamp(int32_t v, int32_t lo, int32_t hi);
// The number of a whole line, blanks allowed before it only.
int32_t DropLineNumber(const Str& line, int32_t lo, int32_t hi);
// The same with blanks allowed after the number as well.
int32_t DropTrimmedNumber(const Str& line, int32_t lo, int32_t hi);
// A digit's value, 0 for any other character (and for a position past the text).
uint8_t DropDigitAt(const Str& text, int index);
