/* Layout of the analysis images: code first, then read-only data and data, as consoles'
   executables lie in memory. One image from .text to the end of .data; .bss stays out. */
ENTRY(_start_of_text)
SECTIONS
{
  . = 0x80010000;
  _start_of_text = .;
  .text : { *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) *(.sdata .sdata.*) }
  .bss : { *(.sbss .sbss.* .bss .bss.* COMMON) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note.*) *(.mdebug.*) }
}
