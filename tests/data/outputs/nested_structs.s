/* GNU as source of 0x00000000..0x0000001F, big-endian. */
/* mipsel-linux-gnu-as -march=r3000 -EB -o OUT.o OUT.s */
/* mipsel-linux-gnu-ld -EB -nostdlib -Ttext=0x00000000 -e 0x00000000 -o OUT.elf OUT.o */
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

.section .text
.Lspan:
D_00000000:
/* 00000000 11223300 */  .word 0x11223300
/* 00000004 00000D44 */  .word 0xd44
/* 00000008 0A0B0C6F */  .word 0xa0b0c6f
/* 0000000C 6B556677 */  .word 0x6b556677
/* 00000010 00000003 */  .word 0x3
/* 00000014 880D0E0F */  .word 0x880d0e0f
/* 00000018 */           .byte 0x0,0x7a
/* 0000001A */           .byte 0x0,0x0
/* 0000001C 00000000 */  .word D_00000000
