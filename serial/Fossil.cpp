// Placeholder bodies until the FOSSIL calls land.
#include "serial/Fossil.h"

void FossilPurgeOutput() {}
void FossilPurgeInput() {}
void FossilDeinit() {}
bool FossilInit() { return false; }
void FossilSetBaud(int32_t) {}
void FossilSendChar(uint8_t) {}
bool FossilCharReady() { return false; }
uint8_t FossilReceiveChar() { return 0; }
bool FossilCarrier() { return false; }
void FossilFlushOutput() {}
