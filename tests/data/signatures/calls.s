# Library fixture: a function that calls a short one and uses a data object,
# and a body that needs its callee's name to be told apart.
        .set noreorder
        .section .text.big,"ax",@progbits
        .globl big
        .type big,@function
big:
        addiu   $sp,$sp,-24
        sw      $ra,16($sp)
        lui     $v0,%hi(counter)
        lw      $a0,%lo(counter)($v0)
        jal     leaf
        nop
        lw      $ra,16($sp)
        jr      $ra
        addiu   $sp,$sp,24
        .size big,.-big

        .section .text.leaf,"ax",@progbits
        .globl leaf
        .type leaf,@function
leaf:
        jr      $ra
        addiu   $v0,$a0,1
        .size leaf,.-leaf

        .section .text.stub,"ax",@progbits
        .globl stub
        .type stub,@function
stub:
        li      $t2,0xa0
        jr      $t2
        li      $t1,0x3f
        .size stub,.-stub

        .data
        .globl counter
        .type counter,@object
counter:
        .word 7
        .size counter,4
