// Placeholder bodies until the drop-file readers land.
#include "doorkit/DropFile.h"
#include "doorkit/DoorState.h"

void ReadDropFile(uint8_t) { LocalLogon(); }
void DropFileError(const Str&) { DosHalt(0); }
void SplitName(const Str&, const char*, Text<30>& f, Text<30>& l) { f.Clear(); l.Clear(); }
void ReadPcbSys12() {}
void ReadPcbSys14(uint8_t) {}
void ReadDorinfo(uint8_t) {}
void ReadChainTxt() {}
void ReadInfoBbs() {}
void ReadCallinfoBbs() {}
void ReadDoorSys() {}
void ReadSfdoorsDat() {}
void ReadJumperDat() {}
void ReadTribbsSys() {}
void LocalLogon() { DoorState.LocalMode = true; DoorState.MinutesAllowed = 120; DoorState.SecurityLevel = 255; }
