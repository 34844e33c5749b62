// The 8259 programmable interrupt controllers of an AT, ports and command bits named
// as the datasheet names them. The hardware's own facts: the UART driver (serial/)
// and the virtual PC's controller model (pc/host/) both include this.
#pragma once
#include <stdint.h>

enum : uint16_t {
    PicMasterCommand = 0x20,   // ICW1, OCW2, OCW3
    PicMasterMask = 0x21,      // OCW1 (interrupt mask), ICW2-4 during initialisation
    PicSlaveCommand = 0xA0,
    PicSlaveMask = 0xA1,
};
enum : uint8_t {
    PicEoi = 0x20,             // OCW2: non-specific end of interrupt
    PicSpecificEoi = 0x60,     // OCW2: specific EOI, level in bits 0-2
    PicOcw2CommandMask = 0xE0, // OCW2 bits 5-7: R, SL, EOI
    PicOcw2LevelMask = 0x07,   // OCW2 bits 0-2: the level a specific command names
    PicCommandKindMask = 0x18, // bits 3-4 tell OCW2 (00) from OCW3 (01) once ICW1 is ruled out
    PicOcw3 = 0x08,            // OCW3 marker bit (bit 4 clear, bit 3 set)
    PicOcw3ReadRegister = 0x02,   // OCW3 RR: bit 0 (RIS) picks the register the next read gives
    PicOcw3ReadIsrBit = 0x01,     // OCW3 RIS: ISR when set, IRR when clear
    PicReadIrr = 0x0A,         // OCW3: next command-port read gives IRR
    PicReadIsr = 0x0B,         // OCW3: next command-port read gives ISR
    PicIcw1 = 0x10,            // ICW1 marker bit
    PicIcw1NeedIcw4 = 0x01,
    PicIcw1Single = 0x02,
    PicIcw2VectorMask = 0xF8,  // ICW2: the vector base, a multiple of 8
    PicCascadeIrq = 2,         // the slave is wired to the master's IRQ 2
    PicLinesPerController = 8,
};
// Hardware interrupt vectors as the PC BIOS programs the controllers.
enum : uint8_t {
    PicMasterVectorBase = 0x08,   // IRQ 0-7  -> 08h-0Fh
    PicSlaveVectorBase = 0x70,    // IRQ 8-15 -> 70h-77h
};
