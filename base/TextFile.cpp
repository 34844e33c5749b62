/*
 * Splits a text file into lines through a small buffer. The end check and the line reader share
 * its position and PendingCr, so a line ending in CR is returned at once and a following LF is
 * dropped by the next call.
 */
#include "base/TextFile.h"
#include "pc/Dos.h"

bool TextOpenRead(TextFile& f, const char* name) {
    f = TextFile();
    f.Handle = DosOpen(name, OpenRead);
    return f.Handle >= 0;
}

static int NextByte(TextFile& f) {
    if (f.AtEnd) return -1;
    if (f.Pos >= f.Count) {
        int32_t n = DosRead(f.Handle, f.Buf, sizeof f.Buf);
        // A failed read ends the text just as end of file does.
        if (n <= 0) { f.AtEnd = true; return -1; }
        f.Count = (uint16_t)n; f.Pos = 0;
    }
    uint8_t c = f.Buf[f.Pos++];
    if (c == 0x1A) { f.AtEnd = true; return -1; }
    return c;
}

static int PeekByte(TextFile& f) {
    int c = NextByte(f);
    // Stepping back works even after a refill, as NextByte has just advanced Pos past the byte.
    if (c >= 0) --f.Pos;
    return c;
}

bool TextEof(TextFile& f) {
    if (f.Handle < 0) return true;
    if (f.PendingCr) { f.PendingCr = false; if (PeekByte(f) == '\n') NextByte(f); }
    return PeekByte(f) < 0;
}

bool TextReadLineRaw(TextFile& f, char* out, int capacity, int& len) {
    len = 0;
    if (TextEof(f)) return false;
    for (;;) {
        int c = NextByte(f);
        if (c < 0 || c == '\n') break;
        if (c == '\r') { f.PendingCr = true; break; }
        if (len < capacity) out[len++] = (char)c;
    }
    return true;
}

void TextClose(TextFile& f) {
    if (f.Handle >= 0) DosClose(f.Handle);
    f.Handle = -1;
}

bool TextWriteLine(int16_t h, const char* s, int len) {
    // An empty line skips this write: under DOS, writing zero bytes truncates the file at its
    // position.
    if (len > 0 && DosWrite(h, s, (uint16_t)len) != len) return false;
    return DosWrite(h, "\r\n", 2) == 2;
}
