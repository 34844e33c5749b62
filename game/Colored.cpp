// Placeholder bodies until the colour-code writers land.
#include "game/Game.h"
#include "doorkit/Door.h"

void WriteLineColored(const Str& t) { DoorWriteLine(t); }
void WriteColored(const Str& t) { DoorWrite(t); }
void LocalWriteLineColored(const Str& t) { LocalWriteLine(t.Data, t.Len); }
void LocalWriteColored(const Str& t) { LocalWrite(t.Data, t.Len); }
Str StripColorCodes(const Str& t) { return t; }
void MorePause() {}
Str UpCaseText(const Str& t) { return UpperCopy(t); }
