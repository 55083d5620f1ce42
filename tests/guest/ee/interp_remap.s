#guest ee elf 0x00100000 --section-start=.pageA=0x00200000 --section-start=.pageB=0x00300000
# A TLB write that remaps the page the code is running in: the instruction
# after TLBWI comes from the new page. Both physical pages hold the same code
# but for the value the addiu leaves in $s0: 1 in the first, 2 in the second.
    .set noreorder
    .set noat

    .macro remapped value
    mtc0    $t1, $2                 # EntryLo0: the second page
    tlbwi
    addiu   $s0, $zero, \value
    jr      $ra
    nop
    .endm

    .section .pageA, "ax"
    remapped 1
    .section .pageB, "ax"
    remapped 2

    .text
    .globl _start
_start:
    # Entry 5: 0x30000000 -> 0x00200000, even half only, 4 KB pages.
    mtc0    $zero, $5
    li      $t0, 0x30000000
    mtc0    $t0, $10
    li      $t0, (0x00200000 >> 12) << 6 | 7
    mtc0    $t0, $2
    mtc0    $zero, $3
    li      $t0, 5
    mtc0    $t0, $0
    tlbwi
    li      $t1, (0x00300000 >> 12) << 6 | 7
    li      $t2, 0x30000000
    jalr    $t2
    nop
    .globl done
done:
    b       done
    nop
