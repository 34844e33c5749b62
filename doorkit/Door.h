// What the game calls on the door kit: start-up, output and input.
#pragma once
#include <stdint.h>
#include "base/Text.h"
#include "doorkit/DoorState.h"

// ---- Start-up and end of the call ---------------------------------------------
// The program's start-up step for the kit and the layers under it, run once before
// the game's own code: the UART driver, the port layer, then the environment
// (multitasker detection). The game calls nothing of the serial layer itself.
void DoorKitInit();
void DoorStart(const Str& configFileName);
void DoorOpenPort();
void DoorClosePort();
void DoorExitHandler();

// ---- Output to both sides ------------------------------------------------------
void DoorSendRemote(const char* s, int len);
void DoorWrite(const char* s, int len);
void DoorWriteLine(const char* s, int len);
template <int N> inline void DoorWrite(const Text<N>& t) { DoorWrite(t.Data, t.Len); }
template <int N> inline void DoorWriteLine(const Text<N>& t) { DoorWriteLine(t.Data, t.Len); }
inline void DoorWrite(const char* s) { DoorWrite(s, (int)CStrLen(s)); }
inline void DoorWriteLine(const char* s) { DoorWriteLine(s, (int)CStrLen(s)); }
void DoorClearScreen();
void DoorClearToEol();
void DoorGotoXY(uint8_t column, uint8_t row);
void DoorSetForeground(uint8_t c);
void DoorSetBackground(uint8_t b);
void DoorSetColors(uint8_t f, uint8_t b);
void LocalSetForeground(int16_t c);
void LocalSetBackground(int16_t b);
Text<6> NumberText(int16_t v);
void ShowLocalScreenOff();
// Local window only, no remote side (used by the kit's start-up lines and the game's local writers).
void LocalWrite(const char* s, int len);
void LocalWriteLine(const char* s, int len);
inline void LocalWrite(const char* s) { LocalWrite(s, (int)CStrLen(s)); }
inline void LocalWriteLine(const char* s) { LocalWriteLine(s, (int)CStrLen(s)); }

// ---- Input, time and sysop keys ---------------------------------------------------
void DoorReadKey(uint8_t& key);
void DoorReadLine(Str& line);
void WaitForKey(uint8_t& key);
bool ReadRemoteChar(uint8_t& ch);
void ReadLocalKey(uint8_t& key);
void SysopKey(uint8_t scan, uint8_t& key);
void ElapsedTime(uint16_t nh, uint16_t nm, uint16_t ns, uint16_t sh, uint16_t sm, uint16_t ss,
                 uint16_t& hours, uint16_t& minutes, uint16_t& seconds);
int16_t MinutesLeft();
void UpdateStatusLine();
void ToggleHelpLine();
[[noreturn]] void HandleCarrierLoss();
void SysopEject();
void NextStackedCommand(Str& line);

// ---- Sysop chat -----------------------------------------------------------------
void SysopChat();
void ChatNewLine(bool wrapping);
void ClearRows(uint8_t column, uint8_t firstRow, uint8_t lastRow);
