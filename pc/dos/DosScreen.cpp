// The local screen in video memory and the keyboard through INT 16h. The window,
// cursor, wrap and scroll rules are those of the virtual PC's screen.
#include "pc/dos/Runtime.h"
#include "pc/Screen.h"

namespace {
uint16_t gVideoSeg = 0xB800;
uint8_t gWx1 = 1, gWy1 = 1, gWx2 = 80, gWy2 = 25;   // absolute window corners
uint8_t gCx = 1, gCy = 1;                           // absolute cursor
uint8_t gAttr = 7;
uint8_t gPendingScan = 0;                           // second half of an extended key
bool gHasPending = false;

// INT 10h with AX, BX, CX, DX; one copy of the call for the small wrappers.
struct VideoAnswer { uint16_t AX, CX, DX; };
__attribute__((noinline)) VideoAnswer Video(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    Registers r{};
    r.AX = ax; r.BX = bx; r.CX = cx; r.DX = dx;
    KorvelIntr(0x10, &r);
    return VideoAnswer{r.AX, r.CX, r.DX};
}

uint16_t CellOffset(int x, int y) { return (uint16_t)(((y - 1) * 80 + (x - 1)) * 2); }
void PutCell(int x, int y, uint8_t ch, uint8_t attr) {
    FarPokeWord(gVideoSeg, CellOffset(x, y), (uint16_t)(ch | (attr << 8)));
}

void SyncCursor() { Video(0x0200, 0, 0, (uint16_t)(((gCy - 1) << 8) | (gCx - 1))); }

void PickVideoSegment(uint8_t mode) { gVideoSeg = (mode & 0x7F) == 7 ? 0xB000 : 0xB800; }

void ScrollUp() {
    for (int y = gWy1; y < gWy2; ++y)
        for (int x = gWx1; x <= gWx2; ++x)
            FarPokeWord(gVideoSeg, CellOffset(x, y), FarPeekWord(gVideoSeg, CellOffset(x, y + 1)));
    for (int x = gWx1; x <= gWx2; ++x) PutCell(x, gWy2, ' ', gAttr);
}
void LineFeed() { if (gCy < gWy2) ++gCy; else ScrollUp(); }

void PutChar(uint8_t ch) {
    switch (ch) {
        case 13: gCx = gWx1; return;
        case 10: LineFeed(); return;
        case 8: if (gCx > gWx1) --gCx; return;
        case 7: ScrBell(); return;
        default: break;
    }
    PutCell(gCx, gCy, ch, gAttr);
    if (gCx < gWx2) { ++gCx; return; }
    gCx = gWx1;
    LineFeed();
}
}  // namespace

// Takes over the screen as the program finds it: mode, adapter and cursor.
void ScreenRuntimeStart() {
    PickVideoSegment(ScrGetMode());
    uint16_t at = Video(0x0300, 0, 0, 0).DX;   // row in the high byte, column in the low
    gCx = (uint8_t)((at & 0xFF) + 1); gCy = (uint8_t)((at >> 8) + 1);
    if (gCx > 80) gCx = 80;
    if (gCy > 25) gCy = 25;
}

void ScrWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
    if (x1 < 1 || y1 < 1 || x2 > 80 || y2 > 25 || x1 > x2 || y1 > y2) return;
    gWx1 = x1; gWy1 = y1; gWx2 = x2; gWy2 = y2;
    gCx = x1; gCy = y1;
    SyncCursor();
}
void ScrGotoXY(uint8_t x, uint8_t y) {
    int ax = gWx1 + x - 1, ay = gWy1 + y - 1;
    if (x < 1 || y < 1 || ax > gWx2 || ay > gWy2) return;
    gCx = (uint8_t)ax; gCy = (uint8_t)ay;
    SyncCursor();
}
uint8_t ScrWhereX() { return (uint8_t)(gCx - gWx1 + 1); }
uint8_t ScrWhereY() { return (uint8_t)(gCy - gWy1 + 1); }
uint8_t ScrWindowWidth() { return (uint8_t)(gWx2 - gWx1 + 1); }
uint8_t ScrWindowHeight() { return (uint8_t)(gWy2 - gWy1 + 1); }
void ScrSetAttr(uint8_t attr) { gAttr = attr; }
uint8_t ScrGetAttr() { return gAttr; }
void ScrClear() {
    for (int y = gWy1; y <= gWy2; ++y)
        for (int x = gWx1; x <= gWx2; ++x) PutCell(x, y, ' ', gAttr);
    gCx = gWx1; gCy = gWy1;
    SyncCursor();
}
void ScrClearEol() {
    for (int x = gCx; x <= gWx2; ++x) PutCell(x, gCy, ' ', gAttr);
}
void ScrBell() { Video(0x0E07, 0, 0, 0); }   // teletype output of BEL beeps
void ScrWriteChar(uint8_t ch) { PutChar(ch); SyncCursor(); }
void ScrWrite(const char* s, int len) {
    for (int i = 0; i < len; ++i) PutChar((uint8_t)s[i]);
    SyncCursor();
}
void ScrLineEnd() { PutChar(13); PutChar(10); SyncCursor(); }
void ScrPutCell(uint8_t x, uint8_t y, uint8_t ch, uint8_t attr) {
    if (x >= 1 && x <= 80 && y >= 1 && y <= 25) PutCell(x, y, ch, attr);
}
void ScrGetCell(uint8_t x, uint8_t y, uint8_t& ch, uint8_t& attr) {
    ch = 0; attr = 0;
    if (x < 1 || x > 80 || y < 1 || y > 25) return;
    uint16_t w = FarPeekWord(gVideoSeg, CellOffset(x, y));
    ch = (uint8_t)w; attr = (uint8_t)(w >> 8);
}
uint8_t ScrGetMode() { return (uint8_t)(Video(0x0F00, 0, 0, 0).AX & 0x7F); }
void ScrSetMode(uint8_t mode) {
    Video(mode, 0, 0, 0);
    PickVideoSegment(mode);
    gCx = gWx1; gCy = gWy1;
}

// ---- Keyboard ------------------------------------------------------------------
namespace {
// The 0000h word the BIOS stores for Ctrl-Break is not a key.
bool DropBreakWords() {
    for (;;) {
        Registers r{};
        r.AH = 0x01;
        KorvelIntr(0x16, &r);
        if (r.Flags & FlagZero) return false;
        if (r.AX != 0) return true;
        r.AH = 0x00;
        KorvelIntr(0x16, &r);
    }
}
}  // namespace

bool KbdKeyPressed() {
    RuntimeSafePoint();
    return gHasPending || DropBreakWords();
}

uint8_t KbdReadKey() {
    if (gHasPending) { gHasPending = false; return gPendingScan; }
    for (;;) {
        RuntimeSafePoint();
        if (!DropBreakWords()) {
            Registers idle{};
            KorvelIntr(0x28, &idle);
            continue;
        }
        Registers r{};
        r.AH = 0x00;
        KorvelIntr(0x16, &r);
        if (r.AL == 0) { gPendingScan = r.AH; gHasPending = true; return 0; }
        return r.AL;
    }
}
