/* The .COM layout: one 64 KiB segment, CS = DS = SS = PSP, image at 100h,
   then the zeroed data, the heap and the stack. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)
HEAP_SIZE = DEFINED(HEAP_SIZE) ? HEAP_SIZE : 0x1400;
STACK_SIZE = DEFINED(STACK_SIZE) ? STACK_SIZE : 0x4000;
SECTIONS
{
    . = 0x100;
    .text : { *(.startup) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .init_array : {
        __init_start = .;
        KEEP(*(SORT(.init_array.*))) KEEP(*(.init_array .ctors))
        __init_end = .;
    }
    .data : { *(.data .data.*) }
    __image_end = .;
    .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.* COMMON) . = ALIGN(16); __bss_end = .; }
    __heap_start = .;
    __heap_end = __heap_start + HEAP_SIZE;
    __stack_top = __heap_end + STACK_SIZE;
    ASSERT(__stack_top <= 0xFFF0, "the program no longer fits one segment: build the .EXE")
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors) }
}
