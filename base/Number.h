// Number conversion shared by every reader of outside text.
#pragma once
#include <stdint.h>
#include "base/Text.h"

// The whole-text rule: optional sign, then decimal digits or "$" and hex digits,
// nothing else. Returns false (value 0) when the text is not such a number or
// the value does not fit a signed 32-bit number.
bool ParseWholeNumber(const char* s, int len, int32_t& value);
template <int N> inline bool ParseWholeNumber(const Text<N>& t, int32_t& value) {
    return ParseWholeNumber(t.Data, t.Len, value);
}
// Same rule, 0 when the text is not a number.
template <int N> inline int32_t NumberOrZero(const Text<N>& t) {
    int32_t v; return ParseWholeNumber(t, v) ? v : 0;
}

// Decimal text of a signed value: "-" before negatives, no blanks, no leading zeros.
Text<11> DecimalText(int32_t v);
// Exactly four upper-case hexadecimal digits.
Text<4> Hex4(uint16_t v);

// Saturating arithmetic for record fields that must never wrap.
inline int32_t SatAdd32(int32_t a, int32_t b) {
    int64_t r = (int64_t)a + b;
    if (r > INT32_MAX) return INT32_MAX;
    if (r < INT32_MIN) return INT32_MIN;
    return (int32_t)r;
}
inline int16_t SatAdd16(int16_t a, int32_t b) {
    int32_t r = (int32_t)a + b;
    if (r > INT16_MAX) return INT16_MAX;
    if (r < INT16_MIN) return INT16_MIN;
    return (int16_t)r;
}
inline uint8_t SatAddU8(uint8_t a, int32_t b) {
    int32_t r = (int32_t)a + b;
    if (r > 255) return 255;
    if (r < 0) return 0;
    return (uint8_t)r;
}
