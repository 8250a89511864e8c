/* GNU as source of 0x00000008..0x0000003F, big-endian. */
/* mipsel-linux-gnu-as -march=r3000 -EB -o OUT.o OUT.s */
/* mipsel-linux-gnu-ld -EB -nostdlib -Ttext=0x00000008 -e 0x00000008 -o OUT.elf OUT.o */
/* mipsel-linux-gnu-objcopy -O binary -R .reginfo -R .MIPS.abiflags -R .gnu.attributes -R .pdr OUT.elf OUT.bin */
.set noreorder
.set noat

/* The geometry coprocessor's commands, each its cop2 encoding. */
.macro rtps
    cop2 0x180001
.endm
.macro rtpt
    cop2 0x280030
.endm
.macro mvmva sf=0, mx=0, v=0, cv=0, lm=0
    cop2 0x400012 | (\sf << 19) | (\mx << 17) | (\v << 15) | (\cv << 13) | (\lm << 10)
.endm
.macro dcpl
    cop2 0x680029
.endm
.macro dpcs
    cop2 0x780010
.endm
.macro intpl
    cop2 0x980011
.endm
.macro sqr sf=0
    cop2 0xa00428 | (\sf << 19)
.endm
.macro ncs
    cop2 0xc8041e
.endm
.macro nct
    cop2 0xd80420
.endm
.macro ncds
    cop2 0xe80413
.endm
.macro ncdt
    cop2 0xf80416
.endm
.macro dpct
    cop2 0xf8002a
.endm
.macro nccs
    cop2 0x108041b
.endm
.macro ncct
    cop2 0x118043f
.endm
.macro cdp
    cop2 0x1280414
.endm
.macro cc
    cop2 0x138041c
.endm
.macro nclip
    cop2 0x1400006
.endm
.macro avsz3
    cop2 0x158002d
.endm
.macro avsz4
    cop2 0x168002e
.endm
.macro op sf=0
    cop2 0x170000c | (\sf << 19)
.endm
.macro gpf sf=0
    cop2 0x190003d | (\sf << 19)
.endm
.macro gpl sf=0
    cop2 0x1a0003e | (\sf << 19)
.endm

.section .text.unlikely, "ax", @progbits /* up to the first 16-byte boundary */
/* 00000008 08090A0B */  .word 0x8090a0b
/* 0000000C 0C0D0E0F */  .word 0xc0d0e0f
.section .text
.Lspan:
/* 00000010 10111213 */  .word 0x10111213
/* 00000014 14151617 */  .word 0x14151617
/* 00000018 18191A1B */  .word 0x18191a1b
/* 0000001C 1C1D1E1F */  .word 0x1c1d1e1f
/* 00000020 20212223 */  .word 0x20212223
/* 00000024 24252627 */  .word 0x24252627
    .type func_00000028, @function
func_00000028:
/* 00000028 03E00008 */  jr      $ra
/* 0000002C 00000000 */  nop
.section .rodata /* behind the last instruction: ld places it right behind .text */
    .size func_00000028, 0x8
/* 00000030 30313233 */  .word 0x30313233
/* 00000034 34353637 */  .word 0x34353637
/* 00000038 */           .half 0x0
/* 0000003A */           .half 0x2
/* 0000003C */           .half 0x4
/* 0000003E */           .half 0x6
