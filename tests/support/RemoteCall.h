// A call as the kit sets it up, for the unit tests, the fuzz targets and the
// benchmarks alike (so no test framework in here): a fresh door state, the serial
// layer at its start, and a caller's port opened over a line of the virtual PC.
#pragma once
#include <cstdint>
#include "doorkit/Door.h"
#include "doorkit/DoorState.h"
#include "pc/host/Lines.h"
#include "serial/Port.h"
#include "serial/Uart.h"

// The door state as the program has it before DoorStart.
inline void FreshDoorState() { DoorState = DoorStateRecord(); }

// The UART driver and the port layer as at program start, the port table at the
// defaults (COM1..COM4 at their usual bases and IRQs).
inline void FreshSerial() {
    UartInit();
    PortLayerInit();
    uint16_t base[4]; uint8_t irq[4];
    PortGetDefaultTable(base, irq);
    PortSetTable(base, irq);
}

enum class CallDriver { Internal, Fossil };

// Opens the caller's port as DoorStart does on a remote call, through the given
// driver, on a line already wired to COM<port>.
inline void OpenCallerPort(CallDriver driver, uint8_t port, int32_t baud) {
    if (driver == CallDriver::Fossil) PortUseFossil(); else PortUseInternal();
    DoorState.LocalMode = false;
    DoorState.ComPort = port;
    DoorState.BaudRate = baud;
    DoorOpenPort();
}

// A remote call: an in-memory caller on COM<port> with the carrier up (and a
// resident FOSSIL driver when asked for), the serial layer fresh, the port open.
// What the caller received so far is left for the test to take.
inline void OpenRemoteCall(CallDriver driver = CallDriver::Internal, uint8_t port = 1, int32_t baud = 38400) {
    VpcWireMemoryLine(port);
    if (driver == CallDriver::Fossil) VpcInstallFossil(true);
    FreshSerial();
    OpenCallerPort(driver, port, baud);
}
