// Start-up code and interrupt entry points of the DOS program.
//
// The same code serves both layouts the build can produce:
//  - .COM: one segment, CS = DS = SS = PSP, image at offset 100h;
//  - small-model .EXE: a code segment, then one data segment shared with the
//    stack; the EXE header starts us with SS = that data segment.
// In both cases SS is the data segment when we get control, and ES is the PSP.
// Nothing here assumes CS = DS: words the entry stubs need before they have
// loaded DS live in the code segment and are reached with a CS override.
//
// The compiled C++ is 32-bit code run in 16-bit mode (-m16): calls push 4-byte
// return addresses, pointers are 32-bit offsets whose upper half must be zero,
// and ESP's upper half must be zero too.
        .code16gcc
        .section .startup, "ax"
        .globl _start
_start:
        // A 386 or later is needed, and nothing 32-bit may run before we know.
        // Flags bits 12-15 cannot be cleared on an 8086, nor set on a 286 in
        // real mode.
        pushfw
        popw    %bx
        movw    %bx, %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      .Lno386
        movw    %bx, %ax
        orw     $0xF000, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        testw   $0xF000, %ax
        jz      .Lno386
        pushw   %bx
        popfw
        cli
        movw    %es, %cs:KorvelPspSeg
        movw    %ss, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %cs:KorvelDataSeg
        movw    %cs, %cs:KorvelCodeSeg
        movl    $__stack_top, %esp
        sti
        cld
        // DOS does not clear memory past the file image.
        movl    $__bss_start, %edi
        movl    $__bss_end, %ecx
        subl    %edi, %ecx
        xorl    %eax, %eax
        addr32 rep stosb
        // Paint the stack so its high-water mark can be measured at the end.
        movl    $__heap_end, %edi
        movl    $__stack_top - 16, %ecx
        subl    %edi, %ecx
        movb    $0xA5, %al
        addr32 rep stosb
        xorl    %ebp, %ebp
        // Constructors of globals whose initial values are not constants.
        movl    $__init_start, %esi
1:      cmpl    $__init_end, %esi
        jae     2f
        pushl   %esi
        calll   *(%esi)
        popl    %esi
        addl    $4, %esi
        jmp     1b
2:      calll   KorvelRuntimeStart
        calll   ProgramStart
        // ProgramStart ends through DosHalt; should it return, end cleanly.
        pushl   $0
        calll   _Z7DosHalts

.Lno386:
        pushw   %bx
        popfw
        movw    %cs, %ax
        movw    %ax, %ds
        movw    $.Lno386text, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21
.Lno386text:
        .ascii  "Korvel Square needs a 386 or later.\r\n$"

// ---- Words kept in the code segment ---------------------------------------
        .section .text
        .globl KorvelPspSeg, KorvelDataSeg, KorvelCodeSeg, KorvelBreakFlag
        .globl KorvelCritFlag, KorvelCritCode, KorvelCritAx
        .balign 2
KorvelPspSeg:   .word 0
KorvelDataSeg:  .word 0
KorvelCodeSeg:  .word 0
KorvelBreakFlag: .byte 0     // set by Ctrl-Break / Ctrl-C, acted on at a safe point
KorvelCritFlag: .byte 0      // set by the critical-error handler
KorvelCritCode: .word 0      // DOS critical-error code (DI low byte)
KorvelCritAx:   .word 0      // AH: bit 7 clear for a disk error; AL: its drive (0 = A)
IsrHandler:     .long 0      // the C++ handler the IRQ stub calls
IsrSavedSs:     .word 0
IsrSavedEsp:    .long 0

// ---- Hardware interrupt entry (the UART's IRQ) --------------------------------
// Saves every register, loads our data segment and a private stack (the IRQ may
// land inside DOS or the BIOS, with SS elsewhere), calls the handler, returns.
// The handler sends the end of interrupt itself. Interrupts stay disabled.
        .globl KorvelIrqEntry
KorvelIrqEntry:
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %cs:KorvelDataSeg, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ss, %cs:IsrSavedSs
        movl    %esp, %cs:IsrSavedEsp
        movw    %ax, %ss
        movl    $KorvelIsrStackTop, %esp
        cld
        calll   *%cs:IsrHandler
        movw    %cs:IsrSavedSs, %ss
        movl    %cs:IsrSavedEsp, %esp
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        iretw

        .globl KorvelSetIrqHandler
KorvelSetIrqHandler:                   // void KorvelSetIrqHandler(void (*)())
        movl    4(%esp), %eax
        movl    %eax, %cs:IsrHandler
        retl

// ---- Ctrl-Break (INT 1Bh from the BIOS, INT 23h from DOS) -------------------
// Only a flag: the program ends at its next safe point, where DOS is not busy.
        .globl KorvelBreakEntry
KorvelBreakEntry:
        movb    $1, %cs:KorvelBreakFlag
        iretw

// ---- Critical error (INT 24h) ------------------------------------------------
// Fail the DOS call instead of asking Abort, Retry, Ignore; the failing call's
// wrapper turns the recorded code into a run-time error.
        .globl KorvelCritEntry
KorvelCritEntry:
        movw    %di, %cs:KorvelCritCode
        movw    %ax, %cs:KorvelCritAx
        movb    $1, %cs:KorvelCritFlag
        movb    $3, %al
        iretw

// ---- Divide error (INT 0) ---------------------------------------------------
// The faulting CS:IP is on the stack. The interrupted code is abandoned: the
// exit chain runs on a fresh stack and the program ends.
        .globl KorvelDivideEntry
KorvelDivideEntry:
        popw    %bx                    // IP of the faulting instruction
        popw    %cx                    // CS
        popw    %dx                    // flags
        movw    %cs:KorvelDataSeg, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movl    $__stack_top, %esp
        sti
        cld
        movzwl  %bx, %ebx
        movzwl  %cx, %ecx
        pushl   %ebx
        pushl   %ecx
        calll   KorvelDivideError
1:      jmp     1b

// ---- Software interrupt with a register set -------------------------------
// void KorvelIntr(uint32_t n, Registers* r). Layout of Registers: AX 0, BX 2,
// CX 4, DX 6, SI 8, DI 10, BP 12, DS 14, ES 16, Flags 18. A DS or ES of 0 means
// our own data segment (the core cannot know it). The vector number is patched
// into the INT instruction, as the runtimes of the time did.
        .globl KorvelIntr
KorvelIntr:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    20(%esp), %eax
        movb    %al, %cs:IntrNumber
        jmp     1f                     // a jump after the patch flushes the prefetch queue
1:      movl    24(%esp), %ebp
        pushl   %ebp                   // keep r
        movw    %ds, %ax
        movw    16(%ebp), %cx
        testw   %cx, %cx
        jnz     2f
        movw    %ax, %cx
2:      pushw   %cx                    // ES to load
        movw    14(%ebp), %cx
        testw   %cx, %cx
        jnz     3f
        movw    %ax, %cx
3:      pushw   %cx                    // DS to load
        pushw   12(%ebp)               // BP to load
        movw    0(%ebp), %ax
        movw    2(%ebp), %bx
        movw    4(%ebp), %cx
        movw    6(%ebp), %dx
        movw    8(%ebp), %si
        movw    10(%ebp), %di
        popw    %bp
        popw    %ds
        popw    %es
        .byte   0xCD
IntrNumber:
        .byte   0
        pushfw
        pushw   %es
        pushw   %ds
        pushw   %bp
        movw    %cs:KorvelDataSeg, %bp
        movw    %bp, %ds
        movw    %bp, %es
        andl    $0xFFFF, %esp
        cld
        movl    8(%esp), %ebp          // r: above BP, DS, ES, flags
        movw    %ax, 0(%ebp)
        movw    %bx, 2(%ebp)
        movw    %cx, 4(%ebp)
        movw    %dx, 6(%ebp)
        movw    %si, 8(%ebp)
        movw    %di, 10(%ebp)
        popw    %ax
        movw    %ax, 12(%ebp)
        popw    %ax
        movw    %ax, 14(%ebp)
        popw    %ax
        movw    %ax, 16(%ebp)
        popw    %ax
        movw    %ax, 18(%ebp)
        popl    %ebp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

// ---- memcpy and friends (GCC may call them for struct copies) ------------------
// ES = DS throughout the program.
        .globl memcpy, memmove, memset, memcmp
memcpy:
        pushl   %esi
        pushl   %edi
        movl    12(%esp), %edi
        movl    16(%esp), %esi
        movl    20(%esp), %ecx
        movl    %edi, %eax
        cld
        addr32 rep movsb
        popl    %edi
        popl    %esi
        retl

memmove:
        pushl   %esi
        pushl   %edi
        movl    12(%esp), %edi
        movl    16(%esp), %esi
        movl    20(%esp), %ecx
        movl    %edi, %eax
        cmpl    %esi, %edi
        jbe     1f
        leal    -1(%esi,%ecx), %esi
        leal    -1(%edi,%ecx), %edi
        std
        addr32 rep movsb
        cld
        jmp     2f
1:      cld
        addr32 rep movsb
2:      popl    %edi
        popl    %esi
        retl

memset:
        pushl   %edi
        movl    8(%esp), %edi
        movl    12(%esp), %eax
        movl    16(%esp), %ecx
        pushl   %edi
        cld
        addr32 rep stosb
        popl    %eax
        popl    %edi
        retl

memcmp:
        pushl   %esi
        pushl   %edi
        movl    12(%esp), %esi
        movl    16(%esp), %edi
        movl    20(%esp), %ecx
        xorl    %eax, %eax
        testl   %ecx, %ecx
        jz      2f
        cld
        addr32 repe cmpsb
        je      2f
        movzbl  -1(%esi), %eax
        movzbl  -1(%edi), %edx
        subl    %edx, %eax
2:      popl    %edi
        popl    %esi
        retl

// ---- Private stack of the interrupt entry ------------------------------------
        .section .bss
        .balign 16
        .skip   1024
        .globl KorvelIsrStackTop
KorvelIsrStackTop:

        .section .note.GNU-stack, "", @progbits
