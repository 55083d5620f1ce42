#guest ee elf 0x00100000
# Fetches from places other than an aligned word of RAM: a routine copied
# into the scratchpad, and a jump to an address two bytes into a word, whose
# instructions are made of the halves of the words around them.
    .set noreorder
    .set noat

    .text
    .globl _start
_start:
    # addiu $s0, $s0, 1; jr $ra; nop into the scratchpad, called twice.
    li      $t0, 0x70000040
    li      $t1, 0x26100001
    sw      $t1, 0($t0)
    li      $t1, 0x03E00008
    sw      $t1, 4($t0)
    sw      $zero, 8($t0)
    jalr    $t0
    nop
    jalr    $t0
    nop

    # At split + 2: addiu $s1, $zero, 7; jr $ra; nop, each across two words.
    la      $t0, split
    addiu   $t0, $t0, 2
    jalr    $t0
    nop
    .globl done
done:
    b       done
    nop

    .align  2
split:
    .word   0x00070000, 0x00082411, 0x000003E0, 0
