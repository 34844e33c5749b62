// KEYWATCH: a resident watch on the BIOS keyboard for the DOSBox tests, whose keys are
// all typed ahead (KEYSTUFF). A program that asks INT 16h for a key (functions 00h,
// 01h, 10h, 11h) while the keyboard buffer has stayed empty for 3 seconds waits for a
// key the test never typed: the text screen is then written, once, to KEYSOUT.TXT in
// the current directory (80 characters and CR LF a row, 25 rows), at a call where DOS
// is free to be called, so the test runner can stop at once and show where it stood.
        .code16
        .section .startup, "ax"
        .globl _start
_start:
        jmp     Install

        .equ    BiosData, 0x40
        .equ    KbdHead, 0x1A
        .equ    KbdTail, 0x1C
        .equ    VideoMode, 0x49
        .equ    TicksLow, 0x6C
        .equ    QuietTicks, 55          // 3 s of 18.2 ticks

// ---- Resident data ------------------------------------------------------------
        .balign 2
Old16:      .word 0, 0                  // the INT 16h handler found at install
InDos:      .word 0, 0                  // DOS's InDOS flag
LastKey:    .word 0                     // tick count when the buffer last held a key
Written:    .byte 0
OutName:    .asciz "KEYSOUT.TXT"
RowText:    .fill 82, 1, 0

// ---- INT 16h ----------------------------------------------------------------------
Int16:
        testb   $0xEE, %ah              // 00h, 01h, 10h and 11h only
        jnz     Chain
        pushw   %ax
        pushw   %bx
        pushw   %ds
        movw    $BiosData, %ax
        movw    %ax, %ds
        movw    TicksLow, %ax
        movw    KbdHead, %bx
        cmpw    KbdTail, %bx
        je      1f
        movw    %ax, %cs:LastKey        // a key is waiting
        jmp     2f
1:      subw    %cs:LastKey, %ax
        cmpw    $QuietTicks, %ax
        jb      2f
        cmpb    $0, %cs:Written
        jne     2f
        call    WriteScreen
2:      popw    %ds
        popw    %bx
        popw    %ax
Chain:
        ljmpw   *%cs:Old16

// The screen to KEYSOUT.TXT, unless DOS is busy (then a later call tries again).
WriteScreen:
        pushaw
        pushw   %es
        lesw    %cs:InDos, %bx
        cmpb    $0, %es:(%bx)
        jne     9f
        movb    $1, %cs:Written
        movw    $0xB800, %si
        cmpb    $7, VideoMode           // DS is the BIOS data area here
        jne     1f
        movw    $0xB000, %si
1:      pushw   %cs
        popw    %ds
        movw    %si, %es                // ES: the text screen
        movb    $0x3C, %ah              // create
        xorw    %cx, %cx
        movw    $OutName, %dx
        int     $0x21
        jc      9f
        movw    %ax, %bx                // the handle
        xorw    %si, %si                // offset of the row in video memory
        movw    $25, %bp
2:      xorw    %di, %di
3:      movb    %es:(%si), %al
        movb    %al, RowText(%di)
        addw    $2, %si
        incw    %di
        cmpw    $80, %di
        jb      3b
        movw    $0x0A0D, RowText + 80
        movb    $0x40, %ah              // write the row
        movw    $82, %cx
        movw    $RowText, %dx
        int     $0x21
        decw    %bp
        jnz     2b
        movb    $0x3E, %ah              // close
        int     $0x21
9:      popw    %es
        popaw
        ret

// ---- Install: everything from here on is let go -------------------------------------
Install:
        movb    $0x34, %ah              // where DOS keeps its InDOS flag
        int     $0x21
        movw    %bx, InDos
        movw    %es, InDos + 2
        pushw   %ds
        movw    $BiosData, %ax
        movw    %ax, %ds
        movw    TicksLow, %ax
        popw    %ds
        movw    %ax, LastKey
        movw    $0x3516, %ax
        int     $0x21
        movw    %bx, Old16
        movw    %es, Old16 + 2
        movw    $0x2516, %ax
        movw    $Int16, %dx
        int     $0x21
        movw    0x2C, %es               // the environment is not needed resident
        movb    $0x49, %ah
        int     $0x21
        movw    $Install + 15, %dx      // paragraphs from the PSP to the end of the handler
        shrw    $4, %dx
        movw    $0x3100, %ax
        int     $0x21
