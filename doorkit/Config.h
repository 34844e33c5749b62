// The kit's configuration file and command-line switches.
#pragma once
#include <stdint.h>
#include "base/Text.h"

void ReadDoorConfig(const Str& fileName);
void ParseDoorSwitches();
Str AddConfigSuffix(const Str& fileName);
int ConfigWordCount(const Str& line);
Str ConfigWord(const Str& line, int n);
Str ConfigRest(const Str& line);
void ParsePortSetting(const Str& baseText, const Str& irqText, uint16_t& base, uint8_t& irq);
void ShowStartupError(const Str& text);
// The same, with the file it concerns: the host also tells it on stderr, with the
// directory the file was looked for in, or with detail, what in it was refused.
void ShowStartupError(const Str& text, const char* fileName, const char* detail);
[[noreturn]] void ConfigInvalidParameter(const Str& line);

extern bool DropFileWanted;
extern Text<2> ConfigSuffix;
extern Text<80> ConfigHookKey, ConfigHookValue, ConfigHookRest;
// Called for each unknown keyword, after the ConfigHook texts are set; may be null.
extern void (*ConfigKeyHook)();
