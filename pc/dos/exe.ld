/* The small-model .EXE layout: a 32-byte MZ header without relocations, the
   code segment (offsets from 0), then the data segment (offsets from 0) holding
   constants, data, zeroed data, the heap and the stack. The start-up code finds
   the data segment in SS, which the header sets to the paragraph after the code. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)
HEAP_SIZE = DEFINED(HEAP_SIZE) ? HEAP_SIZE : 0x1400;
STACK_SIZE = DEFINED(STACK_SIZE) ? STACK_SIZE : 0x4000;
SECTIONS
{
    .text 0 : AT(0x20) { *(.startup) *(.text .text.*) . = ALIGN(16); }
    __code_paras = SIZEOF(.text) / 16;
    .rodata 0 : AT(0x20 + SIZEOF(.text)) { *(.rodata .rodata.*) }
    .init_array : {
        __init_start = .;
        KEEP(*(SORT(.init_array.*))) KEEP(*(.init_array .ctors))
        __init_end = .;
    }
    .data : { *(.data .data.*) . = ALIGN(16); }
    __data_image = .;
    .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.* COMMON) . = ALIGN(16); __bss_end = .; }
    __heap_start = .;
    __heap_end = __heap_start + HEAP_SIZE;
    __stack_top = __heap_end + STACK_SIZE;
    ASSERT(SIZEOF(.text) <= 0x10000, "code segment over 64 KiB")
    ASSERT(__stack_top <= 0xFFF0, "data segment over 64 KiB")
    __file_size = 0x20 + SIZEOF(.text) + __data_image;
    .header 0 : AT(0) {
        SHORT(0x5A4D)                                   /* "MZ" */
        SHORT(__file_size % 512)                        /* bytes in the last page */
        SHORT((__file_size + 511) / 512)                /* pages */
        SHORT(0)                                        /* relocations */
        SHORT(2)                                        /* header paragraphs */
        SHORT((__stack_top - __data_image + 15) / 16)   /* minimum extra paragraphs */
        SHORT((__stack_top - __data_image + 15) / 16)   /* maximum: no more than needed */
        SHORT(__code_paras)                             /* SS = the data segment */
        SHORT(__stack_top)                              /* SP */
        SHORT(0)                                        /* checksum */
        SHORT(_start)                                   /* IP */
        SHORT(0)                                        /* CS */
        SHORT(0x1C)                                     /* relocation table */
        SHORT(0)                                        /* overlay */
        LONG(0)
    }
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors) }
}
