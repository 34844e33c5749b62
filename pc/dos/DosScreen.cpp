// The local screen in video memory, the cursor and the bell through the BIOS
// (the window, cursor, wrap and scroll rules above them are pc/TextScreen.cpp),
// and the keyboard through INT 16h.
#include "pc/dos/Runtime.h"
#include "pc/Platform.h"
#include "pc/Screen.h"

namespace {
uint16_t gVideoSeg = 0xB800;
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

void PickVideoSegment(uint8_t mode) { gVideoSeg = (mode & 0x7F) == 7 ? 0xB000 : 0xB800; }
}  // namespace

// Takes over the screen as the program finds it: mode, adapter and cursor.
void ScreenRuntimeStart() {
    PickVideoSegment(ScrGetMode());
    uint16_t at = Video(0x0300, 0, 0, 0).DX;   // row in the high byte, column in the low
    uint8_t x = (uint8_t)((at & 0xFF) + 1), y = (uint8_t)((at >> 8) + 1);
    TextScreenSetCursor(x > 80 ? 80 : x, y > 25 ? 25 : y);
}

// ---- The primitives under pc/TextScreen.cpp --------------------------------------
void PlatformPutCell(uint8_t x, uint8_t y, uint8_t ch, uint8_t attr) {
    FarPokeWord(gVideoSeg, CellOffset(x, y), (uint16_t)(ch | (attr << 8)));
}
void PlatformGetCell(uint8_t x, uint8_t y, uint8_t& ch, uint8_t& attr) {
    uint16_t w = FarPeekWord(gVideoSeg, CellOffset(x, y));
    ch = (uint8_t)w; attr = (uint8_t)(w >> 8);
}
// Rows move up by string moves, the whole block at once when the window spans the
// screen's width: moved cell by cell, one scroll of the window kept the kit from the
// serial line for many character times at 115200 bit/s.
void PlatformScrollUp(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t attr) {
    uint16_t width = (uint16_t)(x2 - x1 + 1);
    if (width == 80) {
        FarMoveWords(gVideoSeg, CellOffset(1, y1), CellOffset(1, y1 + 1), (uint16_t)((y2 - y1) * 80));
    } else {
        for (int y = y1; y < y2; ++y) FarMoveWords(gVideoSeg, CellOffset(x1, y), CellOffset(x1, y + 1), width);
    }
    FarFillWords(gVideoSeg, CellOffset(x1, y2), (uint16_t)(' ' | (attr << 8)), width);
}
void PlatformPlaceCursor(uint8_t x, uint8_t y) { Video(0x0200, 0, 0, (uint16_t)(((y - 1) << 8) | (x - 1))); }
void PlatformBell() { Video(0x0E07, 0, 0, 0); }   // teletype output of BEL beeps

uint8_t ScrGetMode() { return (uint8_t)(Video(0x0F00, 0, 0, 0).AX & 0x7F); }
void ScrSetMode(uint8_t mode) {
    Video(mode, 0, 0, 0);
    PickVideoSegment(mode);
    TextScreenHome();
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

bool KbdPresent() { return true; }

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
