/*
 * Converts between text and integers: the parser takes the whole text or fails, and the formatters
 * return bounded texts wide enough for their longest result.
 */
#include "base/Number.h"

bool ParseWholeNumber(const char* s, int len, int32_t& value) {
    value = 0;
    int i = 0;
    bool negative = false;
    if (i < len && (s[i] == '+' || s[i] == '-')) { negative = s[i] == '-'; ++i; }
    bool hex = false;
    if (i < len && s[i] == '$') { hex = true; ++i; }
    if (i >= len) return false;
    int64_t acc = 0;
    // Only a minus allows a magnitude of 2147483648, so "-2147483648" parses and "2147483648"
    // fails.
    const int64_t limit = negative ? (int64_t)INT32_MAX + 1 : (int64_t)INT32_MAX;
    for (; i < len; ++i) {
        char c = s[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        acc = acc * (hex ? 16 : 10) + d;
        // Checking after every digit keeps the 64-bit sum from overflowing, however long the text.
        if (acc > limit) return false;
    }
    value = (int32_t)(negative ? -acc : acc);
    return true;
}

Text<11> DecimalText(int32_t v) {
    char buf[12];
    int n = 0;
    // Negating as unsigned also works for INT32_MIN, whose magnitude int32_t cannot hold.
    uint32_t u = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
    // Runs at least once so that 0 gives "0"; digits come out lowest first.
    do { buf[n++] = (char)('0' + u % 10); u /= 10; } while (u);
    Text<11> r;
    if (v < 0) r.Append('-');
    while (n) r.Append(buf[--n]);
    return r;
}

Text<4> Hex4(uint16_t v) {
    static const char digits[] = "0123456789ABCDEF";
    char b[4] = {digits[(v >> 12) & 15], digits[(v >> 8) & 15], digits[(v >> 4) & 15], digits[v & 15]};
    Text<4> r; r.Assign(b, 4); return r;
}
