// The 8250/16450/16550 UART, register by register and bit by bit, named as its
// datasheets name them. The hardware's own facts: the driver (serial/) and the
// virtual PC's device models (pc/host/) both include this, so both sides speak of
// the same bits.
#pragma once
#include <stdint.h>

// ---- UART register offsets from the port's base address ---------------------------
enum : uint8_t {
    UartRbr = 0,   // receiver buffer (read, DLAB = 0)
    UartThr = 0,   // transmitter holding (write, DLAB = 0)
    UartDll = 0,   // divisor latch low byte (DLAB = 1)
    UartIer = 1,   // interrupt enable (DLAB = 0)
    UartDlm = 1,   // divisor latch high byte (DLAB = 1)
    UartIir = 2,   // interrupt identification (read)
    UartFcr = 2,   // FIFO control (write, 16550 only)
    UartLcr = 3,   // line control
    UartMcr = 4,   // modem control
    UartLsr = 5,   // line status
    UartMsr = 6,   // modem status
    UartScr = 7,   // scratch
    UartRegisterCount = 8,
};

// ---- IER: interrupt enable ----------------------------------------------------------
enum : uint8_t {
    IerErbfi = 0x01,   // received data available
    IerEtbei = 0x02,   // transmitter holding register empty
    IerElsi = 0x04,    // receiver line status
    IerEdssi = 0x08,   // modem status
};

// ---- IIR: interrupt identification --------------------------------------------------
enum : uint8_t {
    IirNoInterrupt = 0x01,     // bit 0 set: nothing pending
    IirIdMask = 0x06,          // bits 1-2: the cause, by priority below
    IirTimeout = 0x08,         // 16550 FIFO mode: character time-out (with IirRxData)
    IirCauseMask = 0x0E,       // bits 1-3 together
    IirFifoEnabled = 0xC0,     // bits 6-7: FIFOs on (16550)
    IirModemStatus = 0x00,     // priority 4 (lowest): cleared by reading MSR
    IirTxEmpty = 0x02,         // priority 3: cleared by reading IIR or writing THR
    IirRxData = 0x04,          // priority 2: cleared by reading RBR
    IirLineStatus = 0x06,      // priority 1 (highest): cleared by reading LSR
    IirRxTimeout = 0x0C,       // priority 2 in FIFO mode: cleared by reading RBR
};

// ---- FCR: FIFO control (16550) -----------------------------------------------------
enum : uint8_t {
    FcrEnable = 0x01,
    FcrClearRx = 0x02,
    FcrClearTx = 0x04,
    FcrDmaMode = 0x08,
    FcrTriggerMask = 0xC0,     // receive trigger level 1, 4, 8, 14 bytes
};

// ---- LCR: line control --------------------------------------------------------------
enum : uint8_t {
    LcrWordLengthMask = 0x03,  // 00 = 5 .. 11 = 8 data bits
    LcrWord5 = 0x00,
    LcrWord8 = 0x03,
    LcrStop2 = 0x04,           // 2 stop bits (1.5 with 5 data bits)
    LcrParityEnable = 0x08,
    LcrEvenParity = 0x10,
    LcrStickParity = 0x20,
    LcrBreak = 0x40,
    LcrDlab = 0x80,            // divisor latch access
    // The five parity settings as LCR bits 3-5.
    LcrParityNone = 0x00,
    LcrParityOdd = LcrParityEnable,
    LcrParityEven = LcrParityEnable | LcrEvenParity,
    LcrParityMark = LcrParityEnable | LcrStickParity,
    LcrParitySpace = LcrParityEnable | LcrEvenParity | LcrStickParity,
};

// ---- MCR: modem control ---------------------------------------------------------------
enum : uint8_t {
    McrDtr = 0x01,
    McrRts = 0x02,
    McrOut1 = 0x04,
    McrOut2 = 0x08,            // on a PC: gates the UART's interrupt onto the IRQ line
    McrLoop = 0x10,            // local loopback
};

// ---- LSR: line status -----------------------------------------------------------------
enum : uint8_t {
    LsrDataReady = 0x01,
    LsrOverrun = 0x02,
    LsrParityError = 0x04,
    LsrFramingError = 0x08,
    LsrBreak = 0x10,
    LsrThre = 0x20,            // transmitter holding register empty
    LsrTemt = 0x40,            // transmitter empty (holding and shift register)
    LsrFifoError = 0x80,       // 16550: an error is somewhere in the receive FIFO
    LsrErrorMask = LsrOverrun | LsrParityError | LsrFramingError | LsrBreak,
};

// ---- MSR: modem status ------------------------------------------------------------------
enum : uint8_t {
    MsrDeltaCts = 0x01,
    MsrDeltaDsr = 0x02,
    MsrTrailingRi = 0x04,      // RI went from on to off
    MsrDeltaDcd = 0x08,
    MsrCts = 0x10,
    MsrDsr = 0x20,
    MsrRi = 0x40,
    MsrDcd = 0x80,
    MsrDeltaMask = 0x0F,
    MsrLineMask = 0xF0,
};

// The divisor latch counts in sixteenths of the 1.8432 MHz crystal: rate = 115200 / divisor.
const int32_t UartClockRate = 115200;
