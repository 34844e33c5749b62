// FOSSIL driver calls through INT 14h.
#pragma once
#include <stdint.h>

void FossilPurgeOutput();
void FossilPurgeInput();
void FossilDeinit();
bool FossilInit();
void FossilSetBaud(int32_t baud);
void FossilSendChar(uint8_t ch);
bool FossilCharReady();
uint8_t FossilReceiveChar();
bool FossilCarrier();
void FossilFlushOutput();
