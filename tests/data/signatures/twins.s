# Library fixture: two names with one body (left unnamed), and a weak alias.
        .set noreorder
        .section .text.twin_a,"ax",@progbits
        .globl twin_a
        .type twin_a,@function
twin_a:
        addiu   $v0,$a0,3
        sll     $v0,$v0,2
        addu    $v0,$v0,$a1
        jr      $ra
        nop
        .size twin_a,.-twin_a

        .section .text.twin_b,"ax",@progbits
        .globl twin_b
        .type twin_b,@function
twin_b:
        addiu   $v0,$a0,3
        sll     $v0,$v0,2
        addu    $v0,$v0,$a1
        jr      $ra
        nop
        .size twin_b,.-twin_b

        .section .text.alias,"ax",@progbits
        .globl first_name
        .type first_name,@function
        .weak second_name
        .type second_name,@function
first_name:
second_name:
        addiu   $v0,$zero,5
        mult    $a0,$v0
        mflo    $v0
        jr      $ra
        nop
        .size first_name,.-first_name
        .size second_name,.-second_name
