// Placeholder bodies until the configuration reader lands.
#include "doorkit/Config.h"
#include "doorkit/DoorState.h"

bool DropFileWanted = true;
Text<2> ConfigSuffix;
Text<80> ConfigHookKey, ConfigHookValue, ConfigHookRest;
void (*ConfigKeyHook)() = nullptr;

void ReadDoorConfig(const Str&) { DoorState.BbsType = 1; }
void ParseDoorSwitches() {}
Str AddConfigSuffix(const Str& f) { return f; }
int ConfigWordCount(const Str&) { return 0; }
Str ConfigWord(const Str&, int) { return Str(); }
Str ConfigRest(const Str&) { return Str(); }
void ParsePortSetting(const Str&, const Str&, uint16_t& b, uint8_t& i) { b = 0; i = 0; }
void ShowStartupError(const Str&) {}
void ConfigInvalidParameter(const Str&) { DosHalt(0); }
