#include "pc/TextFile.h"
#include "pc/Dos.h"

namespace {
const uint8_t kEndOfFileMark = 0x1A;   // Ctrl-Z
const uint16_t kTailSearched = 128;    // how far back from the end a mark is looked for
}  // namespace

// ---- Reading --------------------------------------------------------------------
bool TextOpenReadWhole(TextFile& f, const char* name) {
    f = TextFile();
    f.Room = -1;
    f.Handle = DosOpen(name, OpenRead);
    return f.Handle >= 0;
}

bool TextOpenRead(TextFile& f, const char* name) {
    bool ok = TextOpenReadWhole(f, name);
    f.Room = TextMostRead;
    return ok;
}

static int NextByte(TextFile& f) {
    if (f.AtEnd) return -1;
    if (f.Pos >= f.Count) {
        if (f.Room == 0) { f.AtEnd = true; return -1; }
        uint16_t want = sizeof f.Buf;
        if (f.Room > 0 && f.Room < (int32_t)want) want = (uint16_t)f.Room;
        int32_t n = DosRead(f.Handle, f.Buf, want);
        if (n <= 0) { f.AtEnd = true; return -1; }
        if (f.Room > 0) f.Room -= n;
        f.Count = (uint16_t)n; f.Pos = 0;
    }
    uint8_t c = f.Buf[f.Pos++];
    if (c == kEndOfFileMark) { f.AtEnd = true; return -1; }
    return c;
}

static int PeekByte(TextFile& f) {
    int c = NextByte(f);
    // Stepping back is always possible, since a byte just delivered came from the current buffer
    // and left Pos at 1 or more.
    if (c >= 0) --f.Pos;
    return c;
}

bool TextEof(TextFile& f) {
    if (f.Handle < 0) return true;
    // With "A\r\nB", TextLineByte stops at the CR; the LF is taken here, before the next line
    // starts. Left in place, it would read as an extra empty line.
    if (f.PendingCr) { f.PendingCr = false; if (PeekByte(f) == '\n') NextByte(f); }
    return PeekByte(f) < 0;
}

int TextLineByte(TextFile& f) {
    int c = NextByte(f);
    if (c < 0 || c == '\n') return -1;
    if (c == '\r') { f.PendingCr = true; return -1; }
    return c;
}

bool TextReadLineRaw(TextFile& f, char* out, int capacity, int& len) {
    len = 0;
    if (TextEof(f)) return false;
    for (int c; (c = TextLineByte(f)) >= 0;)
        if (len < capacity) out[len++] = (char)c;
    return true;
}

void TextClose(TextFile& f) {
    if (f.Handle >= 0) DosClose(f.Handle);
    f.Handle = -1;
}

// ---- Writing --------------------------------------------------------------------
bool TextCreate(TextWriter& w, const char* name) {
    w = TextWriter();
    w.Handle = DosCreate(name);
    return w.Handle >= 0;
}

namespace {
// A text editor or an old copy program may have left a Ctrl-Z at the end; it
// would hide every line written after it from a reader that stops there. A last
// line without its line end would swallow the first line added.
void PrepareForAppend(int16_t h) {
    int32_t size = DosSeek(h, 0, SeekEnd);
    if (size <= 0) return;
    int32_t start = size > kTailSearched ? size - kTailSearched : 0;
    uint8_t tail[kTailSearched];
    if (DosSeek(h, start, SeekStart) != start) return;
    int32_t n = DosRead(h, tail, (uint16_t)(size - start));
    for (int32_t i = 0; i < n; ++i) {
        if (tail[i] != kEndOfFileMark) continue;
        // For a 300-byte file start is 172, so a mark at i = 100 cuts the file to 272 bytes.
        size = start + i;
        DosSeek(h, size, SeekStart);
        DosWrite(h, tail, 0);   // a write of no bytes ends the file here
        break;
    }
    // Preset so that a file cut to nothing gets no line end.
    uint8_t last = '\n';
    if (size > 0 && DosSeek(h, size - 1, SeekStart) == size - 1) DosRead(h, &last, 1);
    DosSeek(h, 0, SeekEnd);
    if (last != '\n' && last != '\r') DosWrite(h, "\r\n", 2);
}
}  // namespace

bool TextOpenAppend(TextWriter& w, const char* name) {
    w = TextWriter();
    uint16_t attr;
    if (DosGetAttributes(name, attr) != 0 || (attr & (AttrDirectory | AttrVolume))) return false;
    int16_t h = DosOpen(name, OpenReadWrite);
    if (h < 0) return false;
    PrepareForAppend(h);
    w.Handle = h;
    return true;
}

bool TextFlush(TextWriter& w) {
    // A short count, as on a full disk, is a failure just like a negative error code.
    if (w.Handle >= 0 && w.Count > 0 && !w.Failed && DosWrite(w.Handle, w.Buf, w.Count) != w.Count)
        w.Failed = true;
    w.Count = 0;
    return !w.Failed;
}

void TextPut(TextWriter& w, char c) {
    if (w.Handle < 0 || w.Failed) return;
    // The flush zeroes Count even when it fails, so the store below stays inside the buffer.
    if (w.Count == sizeof w.Buf) TextFlush(w);
    w.Buf[w.Count++] = (uint8_t)c;
}

void TextPut(TextWriter& w, const char* s, int len) {
    for (int i = 0; i < len; ++i) TextPut(w, s[i]);
}

void TextPutLine(TextWriter& w, const char* s, int len) {
    TextPut(w, s, len);
    TextPut(w, "\r\n", 2);
}

bool TextFinish(TextWriter& w) {
    if (w.Handle < 0) return false;
    bool ok = TextFlush(w);
    // On the disk before the file is let go: a log line or a list read back after a
    // power cut is the one written, never a run of zero bytes in its place.
    if (ok && DosCommit(w.Handle) != 0) ok = false;
    if (DosClose(w.Handle) != 0) ok = false;
    w.Handle = -1;
    return ok;
}
