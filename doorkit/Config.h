// The kit's configuration file and command-line switches.
#pragma once
#include <stdint.h>
#include "base/Text.h"

// A keyword in the file overrides the same setting from a switch, but /L still forces BbsLocal
// afterwards.
void ReadDoorConfig(const Str& fileName);
void ParseDoorSwitches();
Str AddConfigSuffix(const Str& fileName);
int ConfigWordCount(const Str& line);
Str ConfigWord(const Str& line, int n);
Str ConfigRest(const Str& line);
// baseText is read as hexadecimal: "3F8" gives 1016.
void ParsePortSetting(const Str& baseText, const Str& irqText, uint16_t& base, uint8_t& irq);
void ShowStartupError(const Str& text);
[[noreturn]] void ConfigInvalidParameter(const Str& line);

extern bool DropFileWanted;
extern Text<2> ConfigSuffix;
extern Text<80> ConfigHookKey, ConfigHookValue, ConfigHookRest;
// Called for each unknown keyword, after the ConfigHook texts are set; may be null.
extern void (*ConfigKeyHook)();
