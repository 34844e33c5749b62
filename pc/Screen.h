// The local text screen and keyboard: 80 x 25 cells of code page 437 with an
// attribute byte each, an output window, and the BIOS keyboard.
#pragma once
#include <stdint.h>

// ---- Text screen (coordinates are 1-based; window-relative where noted) -----
void ScrWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);   // absolute screen corners
void ScrGotoXY(uint8_t x, uint8_t y);    // window-relative; outside the window is ignored
uint8_t ScrWhereX();                      // window-relative cursor
uint8_t ScrWhereY();
uint8_t ScrWindowWidth();
uint8_t ScrWindowHeight();
void ScrSetAttr(uint8_t attr);            // bits 0-3 foreground, 4-6 background, 7 blink
uint8_t ScrGetAttr();
void ScrClear();                          // clear the window in the current attribute, cursor to 1,1
void ScrClearEol();                       // from the cursor to the window's right edge
// Writes one byte at the cursor: CR, LF, BS and BEL act, every other byte is a glyph;
// writing past the right edge wraps, LF on the last window row scrolls the window.
void ScrWriteChar(uint8_t ch);
void ScrWrite(const char* s, int len);
void ScrLineEnd();                        // CR LF
void ScrBell();
// Absolute cell access (used by the status line drawing and by tests).
void ScrPutCell(uint8_t x, uint8_t y, uint8_t ch, uint8_t attr);
void ScrGetCell(uint8_t x, uint8_t y, uint8_t& ch, uint8_t& attr);
// Video mode (BIOS mode number, 3 = colour text, 7 = monochrome).
uint8_t ScrGetMode();
void ScrSetMode(uint8_t mode);

// ---- Keyboard ----------------------------------------------------------------
bool KbdKeyPressed();
// Next key; an extended key arrives as 0 followed by its scan code on the next call.
uint8_t KbdReadKey();
// Whether a keyboard is there to type on: a PC always has one; a headless node (no
// local screen) does not, and a wait for a local key there would never end.
bool KbdPresent();
