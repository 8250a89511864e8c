/* GNU as source of 0x80010000..0x8001021F, big-endian. */
/* mipsel-linux-gnu-as -march=r3000 -EB -o OUT.o OUT.s */
/* mipsel-linux-gnu-ld -EB -nostdlib -Ttext=0x80010000 -e 0x80010000 -o OUT.elf OUT.o */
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
    .type MainLoop, @function
MainLoop:
/* 80010000 27BDFFE8 */  addiu   $sp,$sp,-0x18
/* 80010004 0C004040 */  jal     func_80010100
/* 80010008 00000000 */  nop
/* 8001000C 08004050 */  j       func_80010140
/* 80010010 1000FFFB */  beq     $zero,$zero,MainLoop
    .size MainLoop, 0x14
    .type func_80010014, @function
func_80010014:
/* 80010014 03E00008 */  jr      $ra
/* 80010018 00000000 */  nop
    .size func_80010014, 0x8
/* 8001001C FC000000 */  .word 0xfc000000  /* not an instruction */
/* 80010020 00000000 */  .word 0x0
/* 80010024 00000000 */  .word 0x0
/* 80010028 00000000 */  .word 0x0
/* 8001002C 00000000 */  .word 0x0
/* 80010030 80010000 */  .word MainLoop
/* 80010034 80010100 */  .word func_80010100
/* 80010038 80010200 */  .word first_Record
/* 8001003C 00000000 */  .word 0x0
/* 80010040 */           .half 0x4
/* 80010042 */           .half 0x140
/* 80010044 00000000 */  .word 0x0
/* 80010048 00000000 */  .word 0x0
/* 8001004C 00000000 */  .word 0x0
/* 80010050 0014ABCD */  .word 0x14abcd
/* 80010054 00001122 */  .word 0x1122
/* 80010058 01403344 */  .word 0x1403344
/* 8001005C 00000000 */  .word 0x0
/* 80010060 00000000 */  .word 0x0
/* 80010064 00000000 */  .word 0x0
/* 80010068 00000000 */  .word 0x0
/* 8001006C 00000000 */  .word 0x0
/* 80010070 00000000 */  .word 0x0
/* 80010074 00000000 */  .word 0x0
/* 80010078 00000000 */  .word 0x0
/* 8001007C 00000000 */  .word 0x0
/* 80010080 00000000 */  .word 0x0
/* 80010084 00000000 */  .word 0x0
/* 80010088 00000000 */  .word 0x0
/* 8001008C 00000000 */  .word 0x0
/* 80010090 00000000 */  .word 0x0
/* 80010094 00000000 */  .word 0x0
/* 80010098 00000000 */  .word 0x0
/* 8001009C 00000000 */  .word 0x0
/* 800100A0 00000000 */  .word 0x0
/* 800100A4 00000000 */  .word 0x0
/* 800100A8 00000000 */  .word 0x0
/* 800100AC 00000000 */  .word 0x0
/* 800100B0 00000000 */  .word 0x0
/* 800100B4 00000000 */  .word 0x0
/* 800100B8 00000000 */  .word 0x0
/* 800100BC 00000000 */  .word 0x0
/* 800100C0 00000000 */  .word 0x0
/* 800100C4 00000000 */  .word 0x0
/* 800100C8 00000000 */  .word 0x0
/* 800100CC 00000000 */  .word 0x0
/* 800100D0 00000000 */  .word 0x0
/* 800100D4 00000000 */  .word 0x0
/* 800100D8 00000000 */  .word 0x0
/* 800100DC 00000000 */  .word 0x0
/* 800100E0 00000000 */  .word 0x0
/* 800100E4 00000000 */  .word 0x0
/* 800100E8 00000000 */  .word 0x0
/* 800100EC 00000000 */  .word 0x0
/* 800100F0 00000000 */  .word 0x0
/* 800100F4 00000000 */  .word 0x0
/* 800100F8 00000000 */  .word 0x0
/* 800100FC 00000000 */  .word 0x0
func_80010100:
/* 80010100 */           .ascii "Hello!\000\000"
/* 80010108 00000000 */  .word 0x0
/* 8001010C 00000000 */  .word 0x0
/* 80010110 00000000 */  .word 0x0
/* 80010114 00000000 */  .word 0x0
/* 80010118 00000000 */  .word 0x0
/* 8001011C 00000000 */  .word 0x0
/* 80010120 00000000 */  .word 0x0
/* 80010124 00000000 */  .word 0x0
/* 80010128 00000000 */  .word 0x0
/* 8001012C 00000000 */  .word 0x0
/* 80010130 00000000 */  .word 0x0
/* 80010134 00000000 */  .word 0x0
/* 80010138 00000000 */  .word 0x0
/* 8001013C 00000000 */  .word 0x0
    .type func_80010140, @function
func_80010140:
/* 80010140 03E00008 */  jr      $ra
/* 80010144 00000000 */  nop
    .size func_80010140, 0x8
/* 80010148 00000000 */  .word 0x0
/* 8001014C 00000000 */  .word 0x0
.section .rodata /* behind the last instruction: ld places it right behind .text */
/* 80010150 00000000 */  .word 0x0
/* 80010154 00000000 */  .word 0x0
/* 80010158 00000000 */  .word 0x0
/* 8001015C 00000000 */  .word 0x0
/* 80010160 00000000 */  .word 0x0
/* 80010164 00000000 */  .word 0x0
/* 80010168 00000000 */  .word 0x0
/* 8001016C 00000000 */  .word 0x0
/* 80010170 00000000 */  .word 0x0
/* 80010174 00000000 */  .word 0x0
/* 80010178 00000000 */  .word 0x0
/* 8001017C 00000000 */  .word 0x0
/* 80010180 80010200 */  .word first_Record
/* 80010184 80010000 */  .word MainLoop
/* 80010188 00000000 */  .word 0x0
/* 8001018C 00000000 */  .word 0x0
/* 80010190 00000000 */  .word 0x0
/* 80010194 00000000 */  .word 0x0
/* 80010198 00000000 */  .word 0x0
/* 8001019C 00000000 */  .word 0x0
/* 800101A0 00000000 */  .word 0x0
/* 800101A4 00000000 */  .word 0x0
/* 800101A8 00000000 */  .word 0x0
/* 800101AC 00000000 */  .word 0x0
/* 800101B0 00000000 */  .word 0x0
/* 800101B4 00000000 */  .word 0x0
/* 800101B8 00000000 */  .word 0x0
/* 800101BC 00000000 */  .word 0x0
/* 800101C0 00000000 */  .word 0x0
/* 800101C4 00000000 */  .word 0x0
/* 800101C8 00000000 */  .word 0x0
/* 800101CC 00000000 */  .word 0x0
/* 800101D0 00000000 */  .word 0x0
/* 800101D4 00000000 */  .word 0x0
/* 800101D8 00000000 */  .word 0x0
/* 800101DC 00000000 */  .word 0x0
/* 800101E0 00000000 */  .word 0x0
/* 800101E4 00000000 */  .word 0x0
/* 800101E8 00000000 */  .word 0x0
/* 800101EC 00000000 */  .word 0x0
/* 800101F0 00000000 */  .word 0x0
/* 800101F4 00000000 */  .word 0x0
/* 800101F8 00000000 */  .word 0x0
/* 800101FC 00000000 */  .word 0x0
first_Record:
/* 80010200 00000001 */  .word 0x1
/* 80010204 41420000 */  .word 0x41420000
/* 80010208 8001020C */  .word 0x8001020c
/* 8001020C 00000002 */  .word 0x2
/* 80010210 43444546 */  .word 0x43444546
/* 80010214 80010100 */  .word 0x80010100
/* 80010218 00000000 */  .word 0x0
/* 8001021C 00000000 */  .word 0x0
