// The facts of the call: the host's info file and the BBS drop files.
#pragma once
#include <stdint.h>
#include "base/Text.h"

void ReadDropFile(uint8_t bbsType);
[[noreturn]] void DropFileError(const Str& text);
// The same for the drop file path (the host's note names it and its directory;
// detail, when not null, says what was wrong with a file that was there).
[[noreturn]] void DropFileError(const Str& text, const Str& path, const char* detail);
void SplitName(const Str& text, const char* separators, Text<30>& first, Text<30>& last);
// The same with a count, for separator sets that hold the zero byte.
void SplitName(const Str& text, const char* separators, int count, Text<30>& first, Text<30>& last);
void ReadPcbSys12();
void ReadPcbSys14(uint8_t bbsType);
void ReadDorinfo(uint8_t bbsType);
void ReadChainTxt();
void ReadInfoBbs();
void ReadCallinfoBbs();
void ReadDoorSys();
void ReadSfdoorsDat();
void ReadJumperDat();
void ReadTribbsSys();
void LocalLogon();
