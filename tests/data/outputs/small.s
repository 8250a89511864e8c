/* GNU as source of 0x80010000..0x8001019F, little-endian. */
/* mipsel-linux-gnu-as -march=r3000 -EL -o OUT.o OUT.s */
/* mipsel-linux-gnu-ld -nostdlib -Ttext=0x80010000 -e 0x80010000 -o OUT.elf OUT.o */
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
    .type func_80010000, @function
func_80010000:
/* 80010000 2C820006 */  sltiu   $v0,$a0,0x6
/* 80010004 10400014 */  beq     $v0,$zero,.L80010058
/* 80010008 00042080 */  sll     $a0,$a0,2
/* 8001000C 3C028001 */  lui     $v0,%hi(jtbl_80010150)
/* 80010010 24420150 */  addiu   $v0,$v0,%lo(jtbl_80010150)
/* 80010014 00441021 */  addu    $v0,$v0,$a0
/* 80010018 8C420000 */  lw      $v0,0x0($v0)
/* 8001001C 00000000 */  nop
/* 80010020 00400008 */  jr      $v0
/* 80010024 00000000 */  nop
.L80010028:
/* 80010028 03E00008 */  jr      $ra
/* 8001002C 24020017 */  addiu   $v0,$zero,0x17
.L80010030:
/* 80010030 03E00008 */  jr      $ra
/* 80010034 2402000B */  addiu   $v0,$zero,0xb
.L80010038:
/* 80010038 03E00008 */  jr      $ra
/* 8001003C 24020043 */  addiu   $v0,$zero,0x43
.L80010040:
/* 80010040 03E00008 */  jr      $ra
/* 80010044 24020025 */  addiu   $v0,$zero,0x25
.L80010048:
/* 80010048 03E00008 */  jr      $ra
/* 8001004C 24020029 */  addiu   $v0,$zero,0x29
.L80010050:
/* 80010050 03E00008 */  jr      $ra
/* 80010054 24020035 */  addiu   $v0,$zero,0x35
.L80010058:
/* 80010058 03E00008 */  jr      $ra
/* 8001005C 2402FFFF */  addiu   $v0,$zero,-0x1
    .size func_80010000, 0x60
    .type func_80010060, @function
func_80010060:
/* 80010060 2C820004 */  sltiu   $v0,$a0,0x4
/* 80010064 10400007 */  beq     $v0,$zero,.L80010084
/* 80010068 00042080 */  sll     $a0,$a0,2
/* 8001006C 3C028001 */  lui     $v0,%hi(D_80010168)
/* 80010070 24420168 */  addiu   $v0,$v0,%lo(D_80010168)
/* 80010074 00822021 */  addu    $a0,$a0,$v0
/* 80010078 8C820000 */  lw      $v0,0x0($a0)
/* 8001007C 03E00008 */  jr      $ra
/* 80010080 00000000 */  nop
.L80010084:
/* 80010084 3C028001 */  lui     $v0,%hi(D_80010180)
/* 80010088 03E00008 */  jr      $ra
/* 8001008C 24420180 */  addiu   $v0,$v0,%lo(D_80010180)
    .size func_80010060, 0x30
    .type func_80010090, @function
func_80010090:
/* 80010090 80820000 */  lb      $v0,0x0($a0)
/* 80010094 00000000 */  nop
/* 80010098 1040000D */  beq     $v0,$zero,.L800100D0
/* 8001009C 00001025 */  or      $v0,$zero,$zero
.L800100A0:
/* 800100A0 24420001 */  addiu   $v0,$v0,0x1
/* 800100A4 00821821 */  addu    $v1,$a0,$v0
/* 800100A8 80630000 */  lb      $v1,0x0($v1)
/* 800100AC 00000000 */  nop
/* 800100B0 1460FFFB */  bne     $v1,$zero,.L800100A0
/* 800100B4 00000000 */  nop
/* 800100B8 3C048001 */  lui     $a0,%hi(D_800101A0)
/* 800100BC 8C8301A0 */  lw      $v1,%lo(D_800101A0)($a0)
/* 800100C0 00000000 */  nop
/* 800100C4 00621821 */  addu    $v1,$v1,$v0
/* 800100C8 03E00008 */  jr      $ra
/* 800100CC AC8301A0 */  sw      $v1,%lo(D_800101A0)($a0)
.L800100D0:
/* 800100D0 3C048001 */  lui     $a0,%hi(D_800101A0)
/* 800100D4 8C8301A0 */  lw      $v1,%lo(D_800101A0)($a0)
/* 800100D8 00000000 */  nop
/* 800100DC 00621821 */  addu    $v1,$v1,$v0
/* 800100E0 03E00008 */  jr      $ra
/* 800100E4 AC8301A0 */  sw      $v1,%lo(D_800101A0)($a0)
    .size func_80010090, 0x58
    .type func_800100E8, @function
func_800100E8:
/* 800100E8 3C078001 */  lui     $a3,%hi(D_800101A0)
/* 800100EC 3C098001 */  lui     $t1,%hi(D_8001018C)
/* 800100F0 3C0A8001 */  lui     $t2,%hi(D_80010188)
/* 800100F4 8CE601A0 */  lw      $a2,%lo(D_800101A0)($a3)
/* 800100F8 00002825 */  or      $a1,$zero,$zero
/* 800100FC 2529018C */  addiu   $t1,$t1,%lo(D_8001018C)
/* 80010100 254A0188 */  addiu   $t2,$t2,%lo(D_80010188)
/* 80010104 24080008 */  addiu   $t0,$zero,0x8
.L80010108:
/* 80010108 24A2FFFE */  addiu   $v0,$a1,-0x2
/* 8001010C 2C420003 */  sltiu   $v0,$v0,0x3
/* 80010110 14400002 */  bne     $v0,$zero,.L8001011C
/* 80010114 01402025 */  or      $a0,$t2,$zero
/* 80010118 01202025 */  or      $a0,$t1,$zero
.L8001011C:
/* 8001011C 00001025 */  or      $v0,$zero,$zero
.L80010120:
/* 80010120 24420001 */  addiu   $v0,$v0,0x1
/* 80010124 00821821 */  addu    $v1,$a0,$v0
/* 80010128 80630000 */  lb      $v1,0x0($v1)
/* 8001012C 00000000 */  nop
/* 80010130 1460FFFB */  bne     $v1,$zero,.L80010120
/* 80010134 00000000 */  nop
/* 80010138 00C23021 */  addu    $a2,$a2,$v0
/* 8001013C 24A50001 */  addiu   $a1,$a1,0x1
/* 80010140 14A8FFF1 */  bne     $a1,$t0,.L80010108
/* 80010144 ACE601A0 */  sw      $a2,%lo(D_800101A0)($a3)
/* 80010148 03E00008 */  jr      $ra
/* 8001014C 00000000 */  nop
.section .rodata /* behind the last instruction: ld places it right behind .text */
    .size func_800100E8, 0x68
jtbl_80010150:
/* 80010150 80010030 */  .word .L80010030
/* 80010154 80010028 */  .word .L80010028
/* 80010158 80010040 */  .word .L80010040
/* 8001015C 80010048 */  .word .L80010048
/* 80010160 80010050 */  .word .L80010050
/* 80010164 80010038 */  .word .L80010038
D_80010168:
/* 80010168 80010194 */  .word D_80010194
/* 8001016C 80010188 */  .word D_80010188
/* 80010170 8001019C */  .word D_8001019C
/* 80010174 8001018C */  .word D_8001018C
/* 80010178 00000000 */  .word 0x0
/* 8001017C 00000000 */  .word 0x0
D_80010180:
/* 80010180 */           .ascii "many\000\000\000\000"
D_80010188:
/* 80010188 */           .ascii "one\000"
D_8001018C:
/* 8001018C */           .ascii "three\000\000\000"
D_80010194:
/* 80010194 */           .ascii "zero\000\000\000\000"
D_8001019C:
/* 8001019C 006F7774 */  .word 0x6f7774

/* Outside the span, placed relative to its start so that they move with it. */
.set D_800101A0, .Lspan + 0x1a0
