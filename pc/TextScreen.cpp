// The text screen's window, cursor, wrap and scroll rules, those of a PC console,
// the same on both platforms. The cells, the scrolling, the hardware cursor and the
// bell are the platform's (pc/Platform.h): the host keeps an in-memory buffer, DOS
// writes video memory and asks the BIOS.
#include "pc/Screen.h"
#include "pc/Platform.h"

namespace {
uint8_t gWx1 = 1, gWy1 = 1, gWx2 = 80, gWy2 = 25;   // absolute window corners
uint8_t gCx = 1, gCy = 1;                           // absolute cursor
uint8_t gAttr = 7;

void PlaceCursor() { PlatformPlaceCursor(gCx, gCy); }

void LineFeed() {
    if (gCy < gWy2) ++gCy;
    else PlatformScrollUp(gWx1, gWy1, gWx2, gWy2, gAttr);
}

// One byte at the cursor, leaving the hardware cursor to the caller.
void PutChar(uint8_t ch) {
    switch (ch) {
        case 13: gCx = gWx1; return;
        case 10: LineFeed(); return;
        case 8: if (gCx > gWx1) --gCx; return;
        case 7: ScrBell(); return;
        default: break;
    }
    PlatformPutCell(gCx, gCy, ch, gAttr);
    if (gCx < gWx2) { ++gCx; return; }
    gCx = gWx1;
    LineFeed();
}

// Row y from column x to the window's right edge, in the current attribute.
void BlankRow(uint8_t y, uint8_t x) {
    for (; x <= gWx2; ++x) PlatformPutCell(x, y, ' ', gAttr);
}

bool OnScreen(uint8_t x, uint8_t y) { return x >= 1 && x <= 80 && y >= 1 && y <= 25; }
}  // namespace

void TextScreenReset() {
    gWx1 = 1; gWy1 = 1; gWx2 = 80; gWy2 = 25; gCx = gCy = 1; gAttr = 7;
}
void TextScreenSetCursor(uint8_t x, uint8_t y) { gCx = x; gCy = y; }
void TextScreenHome() { gCx = gWx1; gCy = gWy1; }
uint8_t TextScreenCursorX() { return gCx; }
uint8_t TextScreenCursorY() { return gCy; }

void ScrWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
    if (x1 < 1 || y1 < 1 || x2 > 80 || y2 > 25 || x1 > x2 || y1 > y2) return;
    gWx1 = x1; gWy1 = y1; gWx2 = x2; gWy2 = y2;
    gCx = x1; gCy = y1;
    PlaceCursor();
}
void ScrGotoXY(uint8_t x, uint8_t y) {
    int ax = gWx1 + x - 1, ay = gWy1 + y - 1;
    if (x < 1 || y < 1 || ax > gWx2 || ay > gWy2) return;
    gCx = (uint8_t)ax; gCy = (uint8_t)ay;
    PlaceCursor();
}
uint8_t ScrWhereX() { return (uint8_t)(gCx - gWx1 + 1); }
uint8_t ScrWhereY() { return (uint8_t)(gCy - gWy1 + 1); }
uint8_t ScrWindowWidth() { return (uint8_t)(gWx2 - gWx1 + 1); }
uint8_t ScrWindowHeight() { return (uint8_t)(gWy2 - gWy1 + 1); }
void ScrSetAttr(uint8_t attr) { gAttr = attr; }
uint8_t ScrGetAttr() { return gAttr; }

void ScrClear() {
    for (int y = gWy1; y <= gWy2; ++y) BlankRow((uint8_t)y, gWx1);
    gCx = gWx1; gCy = gWy1;
    PlaceCursor();
}
void ScrClearEol() { BlankRow(gCy, gCx); }
void ScrBell() { PlatformBell(); }
void ScrWriteChar(uint8_t ch) { PutChar(ch); PlaceCursor(); }
void ScrWrite(const char* s, int len) {
    for (int i = 0; i < len; ++i) PutChar((uint8_t)s[i]);
    PlaceCursor();
}
void ScrLineEnd() { PutChar(13); PutChar(10); PlaceCursor(); }

void ScrPutCell(uint8_t x, uint8_t y, uint8_t ch, uint8_t attr) {
    if (OnScreen(x, y)) PlatformPutCell(x, y, ch, attr);
}
void ScrGetCell(uint8_t x, uint8_t y, uint8_t& ch, uint8_t& attr) {
    ch = 0; attr = 0;
    if (OnScreen(x, y)) PlatformGetCell(x, y, ch, attr);
}
