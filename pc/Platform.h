// The rules both platforms share are written once, in pc/ExitChain.cpp and
// pc/TextScreen.cpp; each platform (pc/host/, pc/dos/) supplies only the few
// primitives below that they stand on. The second half is what the shared files
// offer the platforms' own files in return. The core never includes this.
#pragma once
#include <stdint.h>

// ---- Supplied by each platform ------------------------------------------------------
// Leaves the program with the exit code, once the exit chain has run empty (DosHalt).
// Host: the process ends (test mode: ProgramEnded is thrown). DOS: INT 21h AH=4Ch.
[[noreturn]] void PlatformEnd(int16_t code);
// One screen cell at absolute x 1..80, y 1..25; the callers have checked the range.
void PlatformPutCell(uint8_t x, uint8_t y, uint8_t ch, uint8_t attr);
void PlatformGetCell(uint8_t x, uint8_t y, uint8_t& ch, uint8_t& attr);
// Moves rows y1+1..y2 of columns x1..x2 up one row and blanks row y2 in attr
// (absolute window corners, y1 < y2 or equal for a one-row window).
void PlatformScrollUp(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t attr);
// Puts the hardware cursor at absolute x, y. Host: nothing to do, its terminal
// draws the cursor from TextScreenCursorX/Y.
void PlatformPlaceCursor(uint8_t x, uint8_t y);
// Rings the local bell (ScrBell and a BEL written to the screen).
void PlatformBell();

// ---- Offered by pc/ExitChain.cpp -------------------------------------------------------
// Whether the exit chain is running (DosHalt has been called): a critical error met
// now fails its call instead of ending the program again.
bool ExitChainRunning();
// A critical error met while the exit chain runs: it becomes the end's code and
// address when the end was clean so far (exit code 0, no error address); otherwise
// the end keeps what it has. Either way the chain goes on.
void ExitChainNoteError(int16_t code, uint16_t segment, uint16_t offset);
// Empties the chain and forgets the code and address (the virtual PC's cold boot).
void ExitChainReset();

// ---- Offered by pc/TextScreen.cpp ------------------------------------------------------
// The whole screen as the window, cursor at 1,1, attribute 7 (the virtual PC's cold
// boot; the cells are the platform's to clear).
void TextScreenReset();
// Takes the cursor as the platform finds it (absolute, within the screen), without
// placing the hardware cursor: the DOS start-up reads it from the BIOS.
void TextScreenSetCursor(uint8_t x, uint8_t y);
// The cursor to the window's top left, as a video mode set leaves it.
void TextScreenHome();
// The cursor in absolute screen coordinates (the host terminal draws it there).
uint8_t TextScreenCursorX();
uint8_t TextScreenCursorY();
