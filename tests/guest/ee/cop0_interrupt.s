#guest ee elf 0x00100000 --section-start=.vectors=0x80000000
# An interrupt allowed by an EI in the delay slot of a taken branch: the EI
# has completed, so the handler returns to the branch's target. The handler
# counts in $s2, keeps Cause and EPC in $s0 and $s1, and masks the timer
# before it returns.
    .set noreorder
    .set noat

    .section .vectors, "ax"
    .org    0x200
    mfc0    $s0, $13
    mfc0    $s1, $14
    addiu   $s2, $s2, 1
    mfc0    $k0, $12
    li      $k1, 0xFFFF7FFF
    and     $k0, $k0, $k1
    mtc0    $k0, $12
    eret

    .text
    .globl _start
_start:
    li      $t0, 0x00008001         # IE and IM7, EIE clear: not yet enabled
    mtc0    $t0, $12
    .globl branch
branch:
    b       target
    ei
    li      $s7, 0xBAD
    .globl target
target:
    addiu   $s3, $s3, 1
    .globl done
done:
    b       done
    nop
