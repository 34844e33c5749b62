// Placeholder bodies until the ANSI interpreter lands.
#include "doorkit/Ansi.h"
#include "pc/Screen.h"

void AnsiWriteLocal(const char* s, int len) { ScrWrite(s, len); }
void AnsiResetParser() {}
void AnsiExecute(const Str&) {}
void AnsiApplyAttribute(int16_t) {}
