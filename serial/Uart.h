// The internal interrupt-driven driver for 8250/16450/16550 UARTs.
#pragma once
#include <stdint.h>

extern uint16_t PortBase[4];   // I/O base of COM1..COM4
extern uint8_t PortIrq[4];     // IRQ of COM1..COM4
extern const uint16_t DefaultPortBase[4];
extern const uint8_t DefaultPortIrq[4];

void UartInit();
bool UartOpen(uint8_t port, uint16_t rxSize, uint16_t txSize);
void UartClose(uint8_t port);
void UartCloseAll();
void UartSetLine(uint8_t port, int32_t rate, uint8_t dataBits, char parity, uint8_t stopBits);
void UartClearBuffers(uint8_t port, char which);
uint16_t UartBufferFree(uint8_t port, char direction);
void UartWaitTxEmpty(uint8_t port);
bool UartCtsLow(uint8_t port);
bool UartTxBusy(uint8_t port);
bool UartCarrier(uint8_t port);
uint8_t UartReadChar(uint8_t port);
uint8_t UartReadCharWait(uint8_t port);
void UartWriteCharWait(uint8_t port, uint8_t ch);
void UartWriteChar(uint8_t port, uint8_t ch);
void UartInterrupt();
