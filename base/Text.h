// Bounded byte strings: a length and up to N bytes of code page 437.
// A longer value is cut on assignment, so a field's width is part of its type.
#pragma once
#include <stdint.h>
#include <stddef.h>

// Freestanding byte helpers (the DOS runtime provides memcpy and friends).
inline size_t CStrLen(const char* s) { size_t n = 0; while (s[n]) ++n; return n; }

template <int N>
struct Text {
    static_assert(N > 0 && N <= 255, "texts hold at most 255 bytes");
    uint8_t Len = 0;
    char Data[N + 1] = {};   // always NUL-terminated for platform calls

    Text() = default;
    Text(const char* s) { Assign(s); }
    template <int M> Text(const Text<M>& o) { Assign(o.Data, o.Len); }

    static constexpr int Capacity() { return N; }
    int Length() const { return Len; }
    bool Empty() const { return Len == 0; }
    const char* CStr() const { return Data; }
    char operator[](int i) const { return Data[i]; }
    char& operator[](int i) { return Data[i]; }

    void Clear() { Len = 0; Data[0] = 0; }
    void Assign(const char* s, size_t n) {
        if (n > (size_t)N) n = N;
        for (size_t i = 0; i < n; ++i) Data[i] = s[i];
        Len = (uint8_t)n; Data[Len] = 0;
    }
    void Assign(const char* s) { Assign(s, CStrLen(s)); }
    template <int M> Text& operator=(const Text<M>& o) { Assign(o.Data, o.Len); return *this; }
    Text& operator=(const char* s) { Assign(s); return *this; }

    // Appending past the capacity drops what does not fit.
    Text& Append(const char* s, size_t n) {
        for (size_t i = 0; i < n && Len < N; ++i) Data[Len++] = s[i];
        Data[Len] = 0; return *this;
    }
    Text& Append(const char* s) { return Append(s, CStrLen(s)); }
    Text& Append(char c) { return Append(&c, 1); }
    template <int M> Text& Append(const Text<M>& o) { return Append(o.Data, o.Len); }
    template <typename T> Text& operator+=(const T& v) { return Append(v); }

    // Characters [from, from+count) (0-based), clipped to the text.
    Text Sub(int from, int count = 255) const {
        Text r;
        if (from < 0) from = 0;
        if (from >= Len || count <= 0) return r;
        if (count > Len - from) count = Len - from;
        r.Assign(Data + from, (size_t)count);
        return r;
    }
    void Truncate(int n) { if (n >= 0 && n < Len) { Len = (uint8_t)n; Data[Len] = 0; } }
    int Find(char c) const { for (int i = 0; i < Len; ++i) if (Data[i] == c) return i; return -1; }

    bool Equals(const char* s, size_t n) const {
        if (n != Len) return false;
        for (size_t i = 0; i < n; ++i) if (Data[i] != s[i]) return false;
        return true;
    }
    bool operator==(const char* s) const { return Equals(s, CStrLen(s)); }
    template <int M> bool operator==(const Text<M>& o) const { return Equals(o.Data, o.Len); }
    template <typename T> bool operator!=(const T& o) const { return !(*this == o); }
};

using Str = Text<255>;

// Concatenation helpers that stay within 255 bytes.
template <int N> inline Str Cat(const Text<N>& a, const char* b) { Str r(a); r.Append(b); return r; }
inline Str Cat(const char* a, const char* b) { Str r(a); r.Append(b); return r; }

inline char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }
// The text with a..z turned to A..Z; every other byte (code page 437 letters
// included) stays as it is. The one upper-casing routine of the program.
template <int N> inline Text<N> UpperText(const Text<N>& t) {
    Text<N> r(t);
    for (int i = 0; i < r.Len; ++i) r.Data[i] = UpperChar(r.Data[i]);
    return r;
}
