// FOSSIL: a small resident FOSSIL driver for COM1 (UART at 3F8h, IRQ 4), so the
// DOSBox tests can run the program's FOSSIL back end against a driver, as DOS
// sysops under emulators do. Usage:
//   FOSSIL          install: hook INT 14h and IRQ 4, bring COM1 up at 38400 bps,
//                   8 data bits, no parity, 1 stop bit with DTR and RTS raised (as a
//                   BBS leaves the port for a door), and stay resident.
//   FOSSIL C FILE   write the resident driver's call counts to FILE: 16 little-endian
//                   32-bit counts, one per function 00h to 0Fh (exit code 2 when no
//                   driver of ours is resident).
//
// Functions served on port 0 (DX = 0); calls for any other port go on to the INT 14h
// handler found at install (the BIOS):
//   00h set line (AL: rate code in bits 7-5, parity, stop and data bits) -> AX status
//   01h send AL, waiting for the transmitter                          -> AX status
//   02h take a received byte, waiting for one                         -> AH 0, AL byte
//   03h status: AH bit 0 byte waiting, bit 1 overrun, bit 5 transmitter can take a
//       byte, bit 6 transmitter empty; AL the modem lines as MSR holds them (bit 7
//       carrier, 5 DSR, 4 CTS), bit 3 always set
//   04h initialise (DTR and RTS up, receive interrupt on)   -> AX 1954h, BL 0Fh, BH 5
//   05h deinitialise (receive interrupt off; DTR is left as it is)
//   06h DTR: AL 0 lowers, 1 raises
//   07h timer: AL 1Ch (the tick interrupt), AH 18 ticks a second, DX 55 ms a tick
//   08h wait until all output has left the UART
//   09h purge output (the driver keeps none: nothing to do)
//   0Ah purge input
//   0Bh send AL without waiting                            -> AX 1 sent, 0 not
//   0Ch peek at the next received byte                     -> AX byte, or FFFFh
//   0Dh keyboard, no wait (INT 16h)                        -> AX key, or FFFFh
//   0Eh keyboard, waiting                                  -> AX key
//   0Fh flow control: AL bit 1 makes sending wait for CTS; the other bits are ignored
// Received bytes reach a 256-byte ring through the UART's interrupt; output is sent
// byte by byte from the caller's call, with the UART polled. The handlers run on the
// caller's stack and change no register but the ones they answer in.
#include "Resident.inc"
        .code16
        .section .startup, "ax"
        .globl _start
_start:
        jmp     Install

        .equ    UartBase, 0x3F8
        .equ    Rbr, UartBase
        .equ    Thr, UartBase
        .equ    Ier, UartBase + 1
        .equ    Iir, UartBase + 2
        .equ    Lcr, UartBase + 3
        .equ    Mcr, UartBase + 4
        .equ    Lsr, UartBase + 5
        .equ    Msr, UartBase + 6
        .equ    IrqVector, 0x0C         // IRQ 4
        .equ    IrqBit, 0x10            // its bit in the master controller's mask
        .equ    FlagCts, 0x01           // sending waits for CTS
        .equ    FlagOverrun, 0x02       // a byte was lost to a full ring

// ---- Resident data ------------------------------------------------------------
        .balign 2
Old14:      .word 0, 0                  // the INT 14h handler found at install
Counts:     .fill 16, 4, 0              // calls per function 00h-0Fh
RxHead:     .byte 0                     // next slot the interrupt fills
RxTail:     .byte 0                     // next slot a read takes; equal: empty
Flags:      .byte 0
RxRing:     .fill 256, 1, 0
        .balign 2
Functions:
        .word   SetLine, Send, Receive, Status, Init, Deinit, Dtr, Timer
        .word   Flush, Done, PurgeIn, SendNoWait, Peek, KeyNoWait, KeyWait, Flow
Divisors:   // by rate code: 19200, 38400, 300, 600, 1200, 2400, 4800, 9600
        .word   6, 3, 384, 192, 96, 48, 24, 12

// ---- INT 14h ----------------------------------------------------------------------
// A FOSSIL driver's entry carries the signature 1954h at offset 6 and the highest
// function it serves at offset 8, so programs can find it without calling it.
Int14:
        .byte   0xEB, Int14Body - Int14 - 2     // jmp short
        .byte   0x90, 0x90, 0x90, 0x90
        .word   0x1954
        .byte   0x0F
Int14Body:
        testw   %dx, %dx
        jnz     Chain
        cmpb    $0x0F, %ah
        ja      Unknown
        pushw   %bx
        CountCall
        shrw    $1, %bx
        jmpw    *%cs:Functions(%bx)
Chain:
        ljmpw   *%cs:Old14
Unknown:
        iretw

// Every function is entered with BX pushed and leaves through Done (BX as it was)
// or DoneBx (BX is an answer).
Done:
        popw    %bx
        iretw
DoneBx:
        addw    $2, %sp
        iretw

SetLine:
        call    LineUp
        jmp     Status

Send:
        call    WaitTransmitter
        pushw   %dx
        movw    $Thr, %dx
        outb    %al, %dx
        popw    %dx
        jmp     Status

Receive:
        sti
1:      movb    %cs:RxTail, %bl
        cmpb    %cs:RxHead, %bl
        je      1b
        xorb    %bh, %bh
        movb    %cs:RxRing(%bx), %al
        incb    %bl
        movb    %bl, %cs:RxTail
        xorb    %ah, %ah
        jmp     Done

Status:
        pushw   %dx
        movw    $Lsr, %dx
        inb     %dx, %al
        andb    $0x60, %al
        movb    %al, %ah
        movb    %cs:RxTail, %bl
        cmpb    %cs:RxHead, %bl
        je      1f
        orb     $0x01, %ah
1:      testb   $FlagOverrun, %cs:Flags
        jz      2f
        orb     $0x02, %ah
        andb    $~FlagOverrun, %cs:Flags
2:      movw    $Msr, %dx
        inb     %dx, %al
        andb    $0xF0, %al
        orb     $0x08, %al
        popw    %dx
        jmp     Done

Init:
        call    PortUp
        movw    $0x1954, %ax
        movw    $0x050F, %bx
        jmp     DoneBx

Deinit:
        pushw   %ax
        pushw   %dx
        movw    $Ier, %dx
        xorb    %al, %al
        outb    %al, %dx
        popw    %dx
        popw    %ax
        jmp     Done

Dtr:
        pushw   %ax
        pushw   %dx
        movb    %al, %bl
        movw    $Mcr, %dx
        inb     %dx, %al
        andb    $0xFE, %al
        testb   %bl, %bl
        jz      1f
        orb     $0x01, %al
1:      outb    %al, %dx
        popw    %dx
        popw    %ax
        jmp     Done

Timer:
        movw    $0x121C, %ax
        movw    $55, %dx
        jmp     Done

Flush:
        pushw   %ax
        pushw   %dx
        sti
        movw    $Lsr, %dx
1:      inb     %dx, %al
        testb   $0x40, %al
        jz      1b
        popw    %dx
        popw    %ax
        jmp     Done

PurgeIn:
        movb    %cs:RxHead, %bl
        movb    %bl, %cs:RxTail
        andb    $~FlagOverrun, %cs:Flags
        jmp     Done

SendNoWait:
        call    TransmitterReady
        jz      1f
        pushw   %dx
        movw    $Thr, %dx
        outb    %al, %dx
        popw    %dx
        movw    $1, %ax
        jmp     Done
1:      xorw    %ax, %ax
        jmp     Done

Peek:
        movb    %cs:RxTail, %bl
        cmpb    %cs:RxHead, %bl
        je      1f
        xorb    %bh, %bh
        movb    %cs:RxRing(%bx), %al
        xorb    %ah, %ah
        jmp     Done
1:      movw    $0xFFFF, %ax
        jmp     Done

KeyNoWait:
        movb    $0x01, %ah
        int     $0x16
        jnz     Done
        movw    $0xFFFF, %ax
        jmp     Done

KeyWait:
        xorb    %ah, %ah
        int     $0x16
        jmp     Done

Flow:
        andb    $~FlagCts, %cs:Flags
        testb   $0x02, %al
        jz      Done
        orb     $FlagCts, %cs:Flags
        jmp     Done

// ---- Near routines the functions and the install share ---------------------------
// ZF clear when the transmitter takes a byte now (holding register empty and, with
// CTS flow control on, CTS up). AX is kept.
TransmitterReady:
        pushw   %ax
        pushw   %dx
        movw    $Lsr, %dx
        inb     %dx, %al
        testb   $0x20, %al
        jz      1f
        testb   $FlagCts, %cs:Flags
        jnz     2f
        testb   $0x20, %al              // ZF clear again: ready
        jmp     1f
2:      movw    $Msr, %dx
        inb     %dx, %al
        testb   $0x10, %al
1:      popw    %dx
        popw    %ax
        ret

// Waits with interrupts on (received bytes keep arriving) until the transmitter
// takes a byte.
WaitTransmitter:
        sti
1:      call    TransmitterReady
        jz      1b
        ret

// The line setting in AL: the rate code picks the divisor, the low five bits are
// the line control register's parity, stop and data bits. AX is kept.
LineUp:
        pushw   %ax
        pushw   %bx
        pushw   %dx
        movb    %al, %bl
        shrb    $5, %bl
        xorb    %bh, %bh
        shlw    $1, %bx
        movw    %cs:Divisors(%bx), %bx
        andb    $0x1F, %al
        movb    %al, %ah
        pushf
        cli
        movw    $Lcr, %dx
        orb     $0x80, %al
        outb    %al, %dx
        movw    $UartBase, %dx
        movb    %bl, %al
        outb    %al, %dx
        incw    %dx
        movb    %bh, %al
        outb    %al, %dx
        movw    $Lcr, %dx
        movb    %ah, %al
        outb    %al, %dx
        popf
        popw    %dx
        popw    %bx
        popw    %ax
        ret

// DTR, RTS and OUT2 up, the receive interrupt on and unmasked, the ring empty.
PortUp:
        pushw   %ax
        pushw   %dx
        pushf
        cli
        movb    %cs:RxHead, %al
        movb    %al, %cs:RxTail
        andb    $~FlagOverrun, %cs:Flags
        movw    $Mcr, %dx
        movb    $0x0B, %al
        outb    %al, %dx
        movw    $Lsr, %dx
        inb     %dx, %al
        movw    $Msr, %dx
        inb     %dx, %al
        movw    $Rbr, %dx
        inb     %dx, %al
        movw    $Ier, %dx
        movb    $0x01, %al
        outb    %al, %dx
        inb     $0x21, %al
        andb    $~IrqBit, %al
        outb    %al, $0x21
        popf
        popw    %dx
        popw    %ax
        ret

// ---- IRQ 4 ------------------------------------------------------------------------
// Serves every pending cause (a received byte goes into the ring, a full ring loses
// it and notes the overrun), then acknowledges the controller. The bound keeps a
// UART that never stops asking from holding the PC.
Irq:
        pushw   %ax
        pushw   %bx
        pushw   %cx
        pushw   %dx
        movw    $256, %cx
1:      movw    $Iir, %dx
        inb     %dx, %al
        testb   $0x01, %al
        jnz     9f
        andb    $0x06, %al
        cmpb    $0x04, %al              // received data, or a FIFO's time-out
        je      3f
        cmpb    $0x06, %al
        je      4f
        cmpb    $0x02, %al              // transmitter empty: reading IIR cleared it
        je      5f
        movw    $Msr, %dx               // modem status
        inb     %dx, %al
        jmp     5f
3:      movw    $Rbr, %dx
        inb     %dx, %al
        movb    %cs:RxHead, %bl
        xorb    %bh, %bh
        movb    %bl, %ah
        incb    %ah
        cmpb    %cs:RxTail, %ah
        je      2f
        movb    %al, %cs:RxRing(%bx)
        movb    %ah, %cs:RxHead
        jmp     5f
2:      orb     $FlagOverrun, %cs:Flags
        jmp     5f
4:      movw    $Lsr, %dx               // line status: reading LSR clears it
        inb     %dx, %al
5:      loop    1b
9:      movb    $0x20, %al
        outb    %al, $0x20
        popw    %dx
        popw    %cx
        popw    %bx
        popw    %ax
        iretw

        .equ    ResidentVector, 0x14
        .equ    ResidentEntry, Int14
        .equ    ResidentMark, 0x1954
        .equ    ResidentMarkAt, 6
        .equ    CountBytes, 64
        TransientPart

// Hooks INT 14h and the UART's IRQ and brings COM1 up.
Hook:
        movw    $0x3514, %ax
        int     $0x21
        movw    %bx, Old14
        movw    %es, Old14 + 2
        movw    $0x2500 + IrqVector, %ax
        movw    $Irq, %dx
        int     $0x21
        movw    $0x2514, %ax
        movw    $Int14, %dx
        int     $0x21
        movb    $0x23, %al              // 38400 bps, 8 data bits, no parity, 1 stop bit
        call    LineUp
        call    PortUp
        ret

ResidentText:   .ascii "FOSSIL driver resident on COM1 (3F8h, IRQ 4).\r\n$"
AlreadyText:    .ascii "FOSSIL driver already resident.\r\n$"
NoneText:       .ascii "No FOSSIL driver of ours is resident.\r\n$"
FailedText:     .ascii "Cannot write the counts file.\r\n$"
UsageText:      .ascii "Usage: FOSSIL (install) or FOSSIL C FILE (write call counts).\r\n$"

        .section .note.GNU-stack, "", @progbits
