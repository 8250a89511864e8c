# The program linked from the fixture libraries: what the matcher names.
        .set noreorder
        .text
        .globl main
        .type main,@function
main:
        addiu   $sp,$sp,-24
        sw      $ra,16($sp)
        jal     big
        nop
        jal     twin_a
        nop
        jal     twin_b
        nop
        jal     stub
        nop
        jal     first_name
        nop
        lw      $ra,16($sp)
        jr      $ra
        addiu   $sp,$sp,24
        .size main,.-main
