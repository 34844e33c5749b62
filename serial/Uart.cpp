// Placeholder bodies until the UART driver lands.
#include "serial/Uart.h"

const uint16_t DefaultPortBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
const uint8_t DefaultPortIrq[4] = {4, 3, 4, 3};
uint16_t PortBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
uint8_t PortIrq[4] = {4, 3, 4, 3};
void UartInit() {}
bool UartOpen(uint8_t, uint16_t, uint16_t) { return false; }
void UartClose(uint8_t) {}
void UartCloseAll() {}
void UartSetLine(uint8_t, int32_t, uint8_t, char, uint8_t) {}
void UartClearBuffers(uint8_t, char) {}
uint16_t UartBufferFree(uint8_t, char) { return 0; }
void UartWaitTxEmpty(uint8_t) {}
bool UartCtsLow(uint8_t) { return false; }
bool UartTxBusy(uint8_t) { return false; }
bool UartCarrier(uint8_t) { return false; }
uint8_t UartReadChar(uint8_t) { return 0; }
uint8_t UartReadCharWait(uint8_t) { return 0; }
void UartWriteCharWait(uint8_t, uint8_t) {}
void UartWriteChar(uint8_t, uint8_t) {}
void UartInterrupt() {}
