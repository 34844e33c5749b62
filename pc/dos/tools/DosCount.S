// DOSCOUNT: counts the DOS calls programs make, so the DOSBox tests can see which
// INT 21h functions a run called and how often (the commit call among them). Usage:
//   DOSCOUNT          install: hook INT 21h and stay resident; every call is counted
//                     by its function number (AH) and goes on to DOS unchanged.
//   DOSCOUNT C FILE   write the resident counts to FILE: 256 little-endian 32-bit
//                     counts, one per function 00h to FFh (exit code 2 when no
//                     counter of ours is resident). This run's own calls are counted
//                     too, up to the write.
#include "Resident.inc"
        .code16
        .section .startup, "ax"
        .globl _start
_start:
        jmp     Install

// ---- Resident data ------------------------------------------------------------
        .balign 2
Old21:      .word 0, 0                  // the INT 21h handler found at install
Counts:     .fill 256, 4, 0

// ---- INT 21h ----------------------------------------------------------------------
// The entry carries the signature "DC" at offset 2, so the writer finds its counts.
Int21:
        .byte   0xEB, Int21Body - Int21 - 2     // jmp short
        .ascii  "DC"
Int21Body:
        pushf
        pushw   %bx
        CountCall
        popw    %bx
        popf
        ljmpw   *%cs:Old21

        .equ    ResidentVector, 0x21
        .equ    ResidentEntry, Int21
        .equ    ResidentMark, 0x4344    // "DC"
        .equ    ResidentMarkAt, 2
        .equ    CountBytes, 1024
        TransientPart

// Hooks INT 21h.
Hook:
        movw    $0x3521, %ax
        int     $0x21
        movw    %bx, Old21
        movw    %es, Old21 + 2
        movw    $0x2521, %ax
        movw    $Int21, %dx
        int     $0x21
        ret

ResidentText:   .ascii "DOS call counter resident.\r\n$"
AlreadyText:    .ascii "DOS call counter already resident.\r\n$"
NoneText:       .ascii "No DOS call counter of ours is resident.\r\n$"
FailedText:     .ascii "Cannot write the counts file.\r\n$"
UsageText:      .ascii "Usage: DOSCOUNT (install) or DOSCOUNT C FILE (write call counts).\r\n$"

        .section .note.GNU-stack, "", @progbits
