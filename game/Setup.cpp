// Placeholder bodies until the setup lands.
#include "game/Game.h"
#include "pc/Dos.h"

void RunSetup() { DosHalt(0); }
bool InstallModule() { return false; }
void UninstallModule() {}
