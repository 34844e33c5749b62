// FOSSIL driver calls through INT 14h, on the port PortLayer.FossilPort.
#pragma once
#include <stdint.h>

void FossilPurgeOutput();              // 09h
void FossilPurgeInput();               // 0Ah
void FossilDeinit();                   // 05h
bool FossilInit();                     // 04h, BX = 0: true when AX answers 1954h
void FossilSetBaud(int32_t baud);      // 00h, 8N1 and the rate code
void FossilSendChar(uint8_t ch);       // 01h
bool FossilCharReady();                // 03h, AH bit 0
// 03h, then 02h only when a byte waits: ch is the byte (or 0); false when none waited.
bool FossilReceiveChar(uint8_t& ch);
bool FossilCarrier();                  // 03h, AL bit 7
// The modem status byte of 03h (AL): bit 7 DCD; drivers that report the UART's modem
// status also give bit 5 DSR and bit 4 CTS.
uint8_t FossilModemStatus();
const uint8_t FossilDcd = 0x80, FossilDsr = 0x20;
void FossilFlushOutput();              // 08h
