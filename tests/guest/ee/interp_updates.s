#guest ee elf 0x00100000
# Where the per-branch update runs: a branch not taken, a branch-likely not
# taken, a taken branch, JAL, JR $31 and a final taken branch. The test
# knows each instruction's place (every line below is one instruction).
    .set noreorder
    .set noat

    .text
    .globl _start
_start:
    li      $4, 1
    .globl notTaken
notTaken:
    beq     $4, $0, never
    nop
    .globl notTakenLikely
notTakenLikely:
    beql    $4, $0, never
    nop
    .globl takenBranch
takenBranch:
    bne     $4, $0, takenTarget
    nop
never:
    b       never
    nop
    .globl takenTarget
takenTarget:
    jal     subroutine
    nop
    .globl back
back:
    b       done
    nop
    .globl subroutine
subroutine:
    jr      $31
    nop

    .globl done
done:
    b       done
    nop
