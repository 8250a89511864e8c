;  80010010,  
; MainLoop
80010000 27BDFFE8   addiu   $sp,$sp,-0x18
80010004 AFBF0010   sw      $ra,0x10($sp)
80010008 0C004010   jal     0x80010040              ;InitPad
8001000C 00000000   nop
80010010 1000FFFB   beq     $0,$0,0x80010000        ;MainLoop
80010014 FC000000   
