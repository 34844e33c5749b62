// Placeholder bodies until the port layer lands.
#include "serial/Port.h"
#include "serial/Uart.h"

PortLayerState PortLayer;
void PortLayerInit() { PortLayer = PortLayerState(); }
void PortUseFossil() { PortLayer.PortDriver = 0; }
void PortUseInternal() { PortLayer.PortDriver = 1; }
void PortGetDefaultTable(uint16_t base[4], uint8_t irq[4]) { for (int i = 0; i < 4; ++i) { base[i] = DefaultPortBase[i]; irq[i] = DefaultPortIrq[i]; } }
void PortSetTable(const uint16_t base[4], const uint8_t irq[4]) { for (int i = 0; i < 4; ++i) { PortBase[i] = base[i]; PortIrq[i] = irq[i]; } }
void PortOpen(uint8_t port) { PortLayer.PortNumber = port; PortLayer.PortOpened = false; }
void PortSetBaud(int32_t) {}
void PortSendChar(uint8_t) {}
void PortReceiveChar(uint8_t& ch) { ch = 0; }
bool PortCharReady() { return false; }
bool PortCarrier() { return false; }
void PortFlushOutput() {}
void PortClose(uint8_t) {}
