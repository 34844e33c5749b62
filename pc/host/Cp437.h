// Code page 437 glyphs as Unicode code points, for drawing the local screen.
#pragma once
#include <stdint.h>

extern const uint16_t Cp437ToUnicode[256];
