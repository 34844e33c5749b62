// Placeholder bodies until the input routines land.
#include "doorkit/Door.h"
#include "pc/Screen.h"
#include "pc/Dos.h"

void DoorReadKey(uint8_t& key) { do { WaitForKey(key); } while (key == 1 || key == 14); }
void DoorReadLine(Str& line) {
    line.Clear();
    uint8_t c;
    for (;;) { DoorReadKey(c); if (c == 13) break; line.Append((char)c); DoorWrite((const char*)&c, 1); }
    DoorWriteLine("", 0);
}
void WaitForKey(uint8_t& key) { key = 0; while (!key) { if (KbdKeyPressed()) key = KbdReadKey(); else DosDelay(1); } }
bool ReadRemoteChar(uint8_t& ch) { ch = 0; return false; }
void ReadLocalKey(uint8_t& key) { key = KbdReadKey(); }
void SysopKey(uint8_t, uint8_t& key) { key = 0; }
void ElapsedTime(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t& h, uint16_t& m, uint16_t& s) { h = m = s = 0; }
int16_t MinutesLeft() { return DoorState.MinutesAllowed; }
void UpdateStatusLine() {}
void ToggleHelpLine() {}
void HandleCarrierLoss() { DosHalt(0); }
void SysopEject() {}
void NextStackedCommand(Str& line) { line.Clear(); }
void SysopChat() {}
void ChatNewLine(bool) {}
void ClearRows(uint8_t, uint8_t, uint8_t) {}
