#guest ee elf 0x00100000
# Traps in delay slots: in the slot of a taken branch (inDelaySlot 1; the
# branch must then go on at the exception's vector, not at its target) and in
# the slot of a branch that is not taken (an ordinary instruction,
# inDelaySlot 0). The test stands in for the exception unit and sends every
# exception to `vector`; the second pass through it ends the program.
    .set noreorder
    .set noat

    .text
    .globl _start
_start:
    li      $4, 1
    .globl takenBranch
takenBranch:
    bne     $4, $0, target
    teq     $0, $0
    .globl target
target:
    b       target
    nop

    .globl vector
vector:
    addiu   $5, $5, 1
    li      $6, 2
    beq     $5, $6, done
    nop
    beq     $4, $0, target
    teq     $0, $0
    b       target
    nop

    .globl done
done:
    b       done
    nop
