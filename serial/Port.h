// The port layer: the kit's only way to the caller's line, over a FOSSIL driver
// or the internal UART driver.
#pragma once
#include <stdint.h>

struct PortLayerState {
    uint8_t PortDriver = 1;        // 0 = FOSSIL, 1 = internal UART driver
    uint8_t PortNumber = 1;        // from 1 (COM1)
    uint16_t FossilPort = 0;       // PortNumber - 1, FOSSIL back end only
    bool PortOpened = false;       // result of the last PortOpen
    bool XFossil = false;          // FOSSIL used as the BBS left it
    // FOSSIL back end: what the first carrier test after the open saw of DSR
    // (0 not looked yet, 1 up: its fall ends the call, 2 not reported: DCD alone).
    uint8_t FossilDsr = 0;
    uint16_t RxBufferSize = 2048;
    uint16_t TxBufferSize = 2048;
};
extern PortLayerState PortLayer;

void PortLayerInit();
void PortUseFossil();
void PortUseInternal();
void PortGetDefaultTable(uint16_t base[4], uint8_t irq[4]);
void PortSetTable(const uint16_t base[4], const uint8_t irq[4]);
void PortOpen(uint8_t port);
void PortSetBaud(int32_t baud);
void PortSendChar(uint8_t ch);
void PortReceiveChar(uint8_t& ch);
bool PortCharReady();
bool PortCarrier();
void PortFlushOutput();
void PortClose(uint8_t port);
