// The local text screen as an 80 x 25 cell buffer with the window and cursor rules
// of a PC console, and the BIOS keyboard buffer.
#include "pc/host/VirtualPc.h"
#include "pc/Screen.h"
#include <cstring>
#include <deque>
#include <string>

namespace {
struct Cell { uint8_t Ch, Attr; };
Cell gCells[25][80];
uint8_t gWx1 = 1, gWy1 = 1, gWx2 = 80, gWy2 = 25;   // absolute window corners
uint8_t gCx = 1, gCy = 1;                           // absolute cursor
uint8_t gAttr = 7;
uint8_t gMode = 3;
int gBells = 0;
std::deque<uint8_t> gKeys;

void ScrollUp() {
    size_t width = (size_t)(gWx2 - gWx1 + 1) * sizeof(Cell);
    for (int y = gWy1; y < gWy2; ++y) std::memcpy(&gCells[y - 1][gWx1 - 1], &gCells[y][gWx1 - 1], width);
    for (int x = gWx1; x <= gWx2; ++x) gCells[gWy2 - 1][x - 1] = {' ', gAttr};
}
void LineFeed() { if (gCy < gWy2) ++gCy; else ScrollUp(); }
}  // namespace

void HostResetScreen() {
    for (auto& row : gCells) for (auto& c : row) c = {' ', 7};
    gWx1 = 1; gWy1 = 1; gWx2 = 80; gWy2 = 25; gCx = gCy = 1; gAttr = 7; gMode = 3; gBells = 0;
}
void HostResetKeyboard() { gKeys.clear(); }
void HostPushKey(uint8_t k) { gKeys.push_back(k); }
uint8_t HostCursorX() { return gCx; }
uint8_t HostCursorY() { return gCy; }
void HostCell(int x, int y, uint8_t& ch, uint8_t& attr) { ch = gCells[y - 1][x - 1].Ch; attr = gCells[y - 1][x - 1].Attr; }

void ScrWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
    if (x1 < 1 || y1 < 1 || x2 > 80 || y2 > 25 || x1 > x2 || y1 > y2) return;
    gWx1 = x1; gWy1 = y1; gWx2 = x2; gWy2 = y2;
    gCx = x1; gCy = y1;
}
void ScrGotoXY(uint8_t x, uint8_t y) {
    int ax = gWx1 + x - 1, ay = gWy1 + y - 1;
    if (x < 1 || y < 1 || ax > gWx2 || ay > gWy2) return;
    gCx = (uint8_t)ax; gCy = (uint8_t)ay;
}
uint8_t ScrWhereX() { return (uint8_t)(gCx - gWx1 + 1); }
uint8_t ScrWhereY() { return (uint8_t)(gCy - gWy1 + 1); }
uint8_t ScrWindowWidth() { return (uint8_t)(gWx2 - gWx1 + 1); }
uint8_t ScrWindowHeight() { return (uint8_t)(gWy2 - gWy1 + 1); }
void ScrSetAttr(uint8_t attr) { gAttr = attr; }
uint8_t ScrGetAttr() { return gAttr; }
void ScrClear() {
    for (int y = gWy1; y <= gWy2; ++y)
        for (int x = gWx1; x <= gWx2; ++x) gCells[y - 1][x - 1] = {' ', gAttr};
    gCx = gWx1; gCy = gWy1;
}
void ScrClearEol() {
    for (int x = gCx; x <= gWx2; ++x) gCells[gCy - 1][x - 1] = {' ', gAttr};
}
void ScrBell() { ++gBells; HostTerminalBell(); }   // counted for tests, rung for the sysop
void ScrWriteChar(uint8_t ch) {
    switch (ch) {
        case 13: gCx = gWx1; return;
        case 10: LineFeed(); return;
        case 8: if (gCx > gWx1) --gCx; return;
        case 7: ScrBell(); return;
        default: break;
    }
    gCells[gCy - 1][gCx - 1] = {ch, gAttr};
    if (gCx < gWx2) { ++gCx; return; }
    gCx = gWx1;
    LineFeed();
}
void ScrWrite(const char* s, int len) { for (int i = 0; i < len; ++i) ScrWriteChar((uint8_t)s[i]); }
void ScrLineEnd() { ScrWriteChar(13); ScrWriteChar(10); }
void ScrPutCell(uint8_t x, uint8_t y, uint8_t ch, uint8_t attr) {
    if (x >= 1 && x <= 80 && y >= 1 && y <= 25) gCells[y - 1][x - 1] = {ch, attr};
}
void ScrGetCell(uint8_t x, uint8_t y, uint8_t& ch, uint8_t& attr) {
    ch = 0; attr = 0;
    if (x >= 1 && x <= 80 && y >= 1 && y <= 25) HostCell(x, y, ch, attr);
}
uint8_t ScrGetMode() { return gMode; }
void ScrSetMode(uint8_t mode) { gMode = mode; }

void HostTerminalPump();
bool KbdKeyPressed() {
    HostTerminalPump();
    VpcCheckSignals();
    return !gKeys.empty();
}
uint8_t KbdReadKey() {
    while (gKeys.empty()) VpcIdle(5);
    uint8_t k = gKeys.front();
    gKeys.pop_front();
    return k;
}

void VpcTypeKeys(const std::string& keys) { for (unsigned char c : keys) gKeys.push_back(c); }
void VpcTypeExtended(uint8_t scan) { gKeys.push_back(0); gKeys.push_back(scan); }
size_t VpcKeysWaiting() { return gKeys.size(); }
std::string VpcScreenRow(int y) {
    std::string r;
    if (y < 1 || y > 25) return r;
    for (int x = 1; x <= 80; ++x) r += (char)gCells[y - 1][x - 1].Ch;
    return r;
}
uint8_t VpcAttrAt(int x, int y) { return (x >= 1 && x <= 80 && y >= 1 && y <= 25) ? gCells[y - 1][x - 1].Attr : 0; }
uint8_t VpcCharAt(int x, int y) { return (x >= 1 && x <= 80 && y >= 1 && y <= 25) ? gCells[y - 1][x - 1].Ch : 0; }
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
