// libFuzzer target for the typed-number rule (ParseTypedNumber): blanks, then an
// optional sign, then decimal digits or "$" and hexadecimal digits in either case,
// nothing after, and a value that fits a signed 32-bit number. The input is the typed
// line (cut to 255 characters, as the line editor keeps it); the rule is worked out
// here a second way, with 64-bit arithmetic, and both must agree on the verdict and
// the value. A refused line must give the value 0.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "base/Text.h"
#include "game/Buildings.h"

namespace {
int Digit(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Model(const std::string& t, int64_t& value) {
    value = 0;
    size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    bool hex = i < t.size() && t[i] == '$';
    if (hex) ++i;
    if (i == t.size()) return false;
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        int d = Digit(t[i], hex);
        if (d < 0) return false;
        v = v * (hex ? 16 : 10) + d;
        if (v > (int64_t)1 << 32) v = (int64_t)1 << 32;   // already out of range; keep it there
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    value = v;
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string typed((const char*)data, size > 255 ? 255 : size);
    Str line;
    for (char c : typed) line.Append(c);
    int32_t got = 12345;
    bool ok = ParseTypedNumber(line, got);
    int64_t want;
    bool wantOk = Model(typed, want);
    if (ok != wantOk || (ok && got != want) || (!ok && got != 0)) {
        std::fprintf(stderr, "typed number \"%s\": got %s %d, want %s %lld\n", typed.c_str(), ok ? "yes" : "no",
                     got, wantOk ? "yes" : "no", (long long)want);
        std::abort();
    }
    return 0;
}
