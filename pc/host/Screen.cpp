// The local text screen as an 80 x 25 cell buffer under the shared window and
// cursor rules (pc/TextScreen.cpp), and the BIOS keyboard buffer.
#include "pc/host/VirtualPc.h"
#include "pc/host/Host.h"
#include "pc/Platform.h"
#include "pc/Screen.h"
#include <cstring>
#include <deque>
#include <string>

namespace {
struct Cell { uint8_t Ch, Attr; };
// The 25 rows, reached through gRow so that scrolling the whole width moves rows
// rather than every cell in them.
Cell gRowCells[25][80];
Cell* gRow[25];
Cell& At(int x, int y) { return gRow[y - 1][x - 1]; }
uint8_t gMode = 3;
int gBells = 0;
std::deque<uint8_t> gKeys;
uint32_t gWrites = 0;   // cell writes and scrolls so far (a clear is cell writes)
bool gHeadless = false;
}  // namespace

void HostResetScreen() {
    for (int y = 0; y < 25; ++y) {
        gRow[y] = gRowCells[y];
        for (int x = 0; x < 80; ++x) gRow[y][x] = {' ', 7};
    }
    TextScreenReset();
    gMode = 3; gBells = 0;
}
static std::function<void()> gKeysRanOut;   // VpcOnKeysRanOut
void HostResetKeyboard() { gKeys.clear(); gHeadless = false; gKeysRanOut = nullptr; }
void HostPushKey(uint8_t k) { gKeys.push_back(k); }
void HostCell(int x, int y, uint8_t& ch, uint8_t& attr) { ch = At(x, y).Ch; attr = At(x, y).Attr; }

// ---- The primitives under pc/TextScreen.cpp ----------------------------------------
void PlatformPutCell(uint8_t x, uint8_t y, uint8_t ch, uint8_t attr) { At(x, y) = {ch, attr}; ++gWrites; }
void PlatformGetCell(uint8_t x, uint8_t y, uint8_t& ch, uint8_t& attr) { HostCell(x, y, ch, attr); }
void PlatformScrollUp(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t attr) {
    ++gWrites;
    if (x1 == 1 && x2 == 80 && y1 < y2) {
        // The top row of the window becomes its new bottom row, blank.
        Cell* top = gRow[y1 - 1];
        std::memmove(&gRow[y1 - 1], &gRow[y1], (size_t)(y2 - y1) * sizeof(Cell*));
        gRow[y2 - 1] = top;
    } else {
        size_t width = (size_t)(x2 - x1 + 1) * sizeof(Cell);
        for (int y = y1; y < y2; ++y) std::memcpy(&At(x1, y), &At(x1, y + 1), width);
    }
    for (int x = x1; x <= x2; ++x) At(x, y2) = {' ', attr};
}
void PlatformPlaceCursor(uint8_t, uint8_t) {}   // the terminal draws the cursor where it is
void PlatformBell() { ++gBells; HostTerminalBell(); }   // counted for tests, rung for the sysop

uint8_t ScrGetMode() { return gMode; }
void ScrSetMode(uint8_t mode) { gMode = mode; }

void VpcSetHeadless(bool on) { gHeadless = on; }
bool KbdPresent() { return !gHeadless || HostTerminalInFd() >= 0 || !gKeys.empty(); }

bool KbdKeyPressed() {
    HostTerminalPump();
    VpcCheckSignals();
    return !gKeys.empty();
}
uint8_t KbdReadKey() {
    if (gKeys.empty() && gKeysRanOut) gKeysRanOut();
    while (gKeys.empty()) VpcIdle(5);
    uint8_t k = gKeys.front();
    gKeys.pop_front();
    return k;
}

void VpcOnKeysRanOut(const std::function<void()>& f) { gKeysRanOut = f; }
void VpcTypeKeys(const std::string& keys) { for (unsigned char c : keys) gKeys.push_back(c); }
void VpcTypeExtended(uint8_t scan) { gKeys.push_back(0); gKeys.push_back(scan); }
size_t VpcKeysWaiting() { return gKeys.size(); }
std::string VpcScreenRow(int y) {
    std::string r;
    if (y < 1 || y > 25) return r;
    for (int x = 1; x <= 80; ++x) r += (char)At(x, y).Ch;
    return r;
}
uint8_t VpcAttrAt(int x, int y) { return (x >= 1 && x <= 80 && y >= 1 && y <= 25) ? At(x, y).Attr : 0; }
uint8_t VpcCharAt(int x, int y) { return (x >= 1 && x <= 80 && y >= 1 && y <= 25) ? At(x, y).Ch : 0; }
std::string VpcScreenText() {
    std::string all;
    for (int y = 1; y <= 25; ++y) {
        std::string row = VpcScreenRow(y);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        all += row;
        if (y < 25) all += '\n';
    }
    return all;
}
int VpcBellCount() { return gBells; }
uint32_t VpcScreenWrites() { return gWrites; }
