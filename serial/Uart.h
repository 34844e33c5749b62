// The internal interrupt-driven driver for 8250/16450/16550 UARTs.
#pragma once
#include <stdint.h>
#include "pc/Cpu.h"

extern uint16_t PortBase[4];   // I/O base of COM1..COM4
extern uint8_t PortIrq[4];     // IRQ of COM1..COM4
extern const uint16_t DefaultPortBase[4];
extern const uint8_t DefaultPortIrq[4];

// Status flag bits of a port (bits 40h and up are never set).
enum : uint16_t {
    RxEmpty = 0x01,      // set when a read takes the last byte; cleared when the handler stores one
    RxFull = 0x02,       // the handler's store made RxIn reach RxOut
    TxEmpty = 0x04,      // the handler sent the last queued byte
    TxFull = 0x08,       // a queued byte made TxIn reach TxOut
    RxOverflow = 0x10,   // a byte arrived while RxFull was set (and was lost)
    TxOverflow = 0x20,   // a byte was offered while TxFull was set (and was lost)
};

// One per COM port. The handler and the main line share the rings, the four indices
// and Status; the main line changes them only with interrupts disabled. The rings
// follow one rule: advance the index (wrapping at the size), then store or take at
// the new index; equal indices are empty or full as the flags say, so an N-byte ring
// holds N bytes.
struct UartPortState {
    bool Open;
    uint8_t* RxBuffer;            // RxSize bytes from the heap while open
    uint8_t* TxBuffer;            // TxSize bytes
    volatile uint16_t RxIn;       // receive slot last written (handler)
    volatile uint16_t RxOut;      // receive slot last read (main line)
    volatile uint16_t TxIn;       // transmit slot last written (main line)
    volatile uint16_t TxOut;      // transmit slot last sent (handler)
    uint16_t RxSize;              // 1..65535
    uint16_t TxSize;
    volatile uint16_t Status;     // RxEmpty .. TxOverflow (a machine word, like the indices)
    bool Stalled;                 // output stopped moving for UartStallMs; waits no longer wait
    bool WatchDsr;                // DSR was up when the port opened: its fall is a lost carrier
    bool Watching;                // UartTxStuck: queued output seen standing since WatchSince
    uint16_t WatchOut;            // TxOut when the watch began
    int32_t WatchSince;           // hundredths of a second into the day; -1 until read
};
extern UartPortState UartPorts[4];   // COM1..COM4

// Driver-wide values.
extern uint8_t SavedIer;                 // IER as found by the last UartOpen
extern IntVector SavedVector[16];        // the vector found when the handler was hooked on an IRQ
extern bool SlavePic;                    // the IRQ of the last opened port is above 7
extern bool SlaveHooked;                 // the handler is on an IRQ above 7: acknowledge both controllers

// A transmit wait that sees no byte move for this long gives up: the port's IRQ or
// address does not match the hardware, or the modem holds CTS low for good.
const uint16_t UartStallMs = 15000;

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
// DCD is up, and DSR too when it was up at open: a null modem (DOSBox's among them)
// may keep DCD up after the other side has gone and drop only DSR and CTS.
bool UartCarrier(uint8_t port);
uint8_t UartReadChar(uint8_t port);
void UartWriteCharWait(uint8_t port, uint8_t ch);
void UartWriteChar(uint8_t port, uint8_t ch);
void UartInterrupt();

// The divisor latch value for a rate: 115200 / rate, nearest integer, a tie to the even
// one, after clamping the rate into 300..115200.
uint16_t UartDivisor(int32_t rate);
// The LCR value for a data-bits, parity-letter, stop-bits request.
uint8_t UartLineControl(uint8_t dataBits, char parity, uint8_t stopBits);
// True once a transmit wait on the port has given up (see UartStallMs); cleared by UartClose.
bool UartStalled(uint8_t port);
// Shows the stall on the local screen (once per open). ctsLow: the bytes waited for
// Clear To Send, not for the UART; the message names that cause instead.
void UartReportStall(uint8_t port, bool ctsLow = false);
// Polled where the kit waits without sending (its carrier tests): true once bytes have
// stood in the transmit ring for UartStallMs without the handler sending one, which is
// what a PortIrq that does not match the board looks like.
bool UartTxStuck(uint8_t port);

// Bounded waiting for the transmit side: spins briefly at full speed, then sleeps in
// short steps. A wait that sees progress starts its count again.
struct UartWait {
    uint16_t Spins;
    uint16_t WaitedMs;
};
void UartWaitStart(UartWait& w);
// One pass of a wait (interrupts enabled meanwhile); false once UartStallMs have passed.
bool UartWaitStep(UartWait& w);
