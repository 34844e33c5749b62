// The local screen's ANSI interpreter.
#pragma once
#include <stdint.h>
#include "base/Text.h"

void AnsiWriteLocal(const char* s, int len);
void AnsiResetParser();
void AnsiExecute(const Str& sequence);
void AnsiApplyAttribute(int16_t number);
