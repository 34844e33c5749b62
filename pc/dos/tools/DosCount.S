// DOSCOUNT: counts the DOS calls programs make, so the DOSBox tests can see which
// INT 21h functions a run called and how often (the commit call among them). Usage:
//   DOSCOUNT          install: hook INT 21h and stay resident; every call is counted
//                     by its function number (AH) and goes on to DOS unchanged.
//   DOSCOUNT C FILE   write the resident counts to FILE: 256 little-endian 32-bit
//                     counts, one per function 00h to FFh (exit code 2 when no
//                     counter of ours is resident). This run's own calls are counted
//                     too, up to the write.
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
        movb    %ah, %bl
        xorb    %bh, %bh
        shlw    $2, %bx
        addw    $1, %cs:Counts(%bx)
        adcw    $0, %cs:Counts+2(%bx)
        popw    %bx
        popf
        ljmpw   *%cs:Old21

// ---- Transient part: everything from here on is given back when we stay ----------
Install:
        cld
        movw    $0x81, %si              // the command tail
1:      lodsb
        cmpb    $' ', %al
        je      1b
        cmpb    $0x09, %al
        je      1b
        cmpb    $0x0D, %al
        je      Resident
        orb     $0x20, %al
        cmpb    $'c', %al
        jne     Usage
        jmp     WriteCounts

Resident:
        call    FindOurs
        jne     2f
        movw    $AlreadyText, %dx
        movb    $1, %bl
        jmp     Quit
2:      movw    $0x3521, %ax
        int     $0x21
        movw    %bx, Old21
        movw    %es, Old21 + 2
        movw    $0x2521, %ax
        movw    $Int21, %dx
        int     $0x21
        movw    0x2C, %es               // the environment is not needed resident
        movb    $0x49, %ah
        int     $0x21
        movw    $ResidentText, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $Install + 15, %dx      // paragraphs from the PSP to the end of Int21
        shrw    $4, %dx
        movw    $0x3100, %ax
        int     $0x21

// ZF set when INT 21h already leads to this counter; ES = its segment then.
FindOurs:
        movw    $0x3521, %ax
        int     $0x21
        cmpw    $Int21, %bx
        jne     1f
        cmpw    $0x4344, %es:2(%bx)     // "DC"
1:      ret

// "C FILE": the counts of the resident counter into FILE.
WriteCounts:
2:      lodsb
        cmpb    $' ', %al
        je      2b
        cmpb    $0x0D, %al
        je      Usage
        leaw    -1(%si), %dx            // the name starts here; end it with a zero
3:      lodsb
        cmpb    $' ', %al
        je      4f
        cmpb    $0x0D, %al
        jne     3b
4:      movb    $0, -1(%si)
        call    FindOurs
        je      5f
        movw    $NoneText, %dx
        movb    $2, %bl
        jmp     Quit
5:      xorw    %cx, %cx
        movb    $0x3C, %ah
        int     $0x21
        jc      WriteFailed
        movw    %ax, %bx
        pushw   %ds
        pushw   %es
        popw    %ds
        movw    $Counts, %dx
        movw    $1024, %cx
        movb    $0x40, %ah
        int     $0x21
        popw    %ds
        jc      WriteFailed
        cmpw    $1024, %ax
        jne     WriteFailed
        movb    $0x3E, %ah
        int     $0x21
        movw    $0x4C00, %ax
        int     $0x21
WriteFailed:
        movw    $FailedText, %dx
        movb    $3, %bl
        jmp     Quit

Usage:
        movw    $UsageText, %dx
        movb    $1, %bl
// Says the text at DX and ends with exit code BL.
Quit:
        movb    $0x09, %ah
        int     $0x21
        movb    %bl, %al
        movb    $0x4C, %ah
        int     $0x21

ResidentText:   .ascii "DOS call counter resident.\r\n$"
AlreadyText:    .ascii "DOS call counter already resident.\r\n$"
NoneText:       .ascii "No DOS call counter of ours is resident.\r\n$"
FailedText:     .ascii "Cannot write the counts file.\r\n$"
UsageText:      .ascii "Usage: DOSCOUNT (install) or DOSCOUNT C FILE (write call counts).\r\n$"

        .section .note.GNU-stack, "", @progbits
