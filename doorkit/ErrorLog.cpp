// Placeholder bodies until the error log lands.
#include "doorkit/ErrorLog.h"
#include "base/Number.h"

void WriteErrorLog() {}
Str ExitReasonText(int16_t code) { return Str(DecimalText(code)); }
Str RunErrorText(int16_t code) { return Str(DecimalText(code)); }
Text<4> HexWord(uint16_t v) { return Hex4(v); }
bool EntryExists(const char*) { return false; }
