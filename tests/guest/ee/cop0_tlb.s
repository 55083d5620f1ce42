#guest ee elf 0x00100000 --section-start=.vectors=0x80000000
# TLB writes: an entry maps two 4 KB pages onto RAM, loads and stores go
# through it; TLBP and TLBR; rewriting the entry for 16 KB pages with only
# the even half valid moves the mapping. The refill handler keeps the last
# BadVAddr in $s7 and resumes after the missing access.
    .set noreorder
    .set noat

    .section .vectors, "ax"
refill:
    mfc0    $s7, $8
    mfc0    $k0, $14
    addiu   $k0, $k0, 4
    mtc0    $k0, $14
    eret

    .text
    .globl _start
_start:
    # Values in physical RAM, written through the unmapped kernel segment.
    li      $t0, 0x80200000
    li      $t1, 0x11111111
    sw      $t1, 0x10($t0)
    li      $t1, 0x44444444
    sw      $t1, 0x3010($t0)
    li      $t0, 0x80300000
    li      $t1, 0x22222222
    sw      $t1, 0x20($t0)

    # Entry 5: 0x30000000 -> 0x00200000 (even), 0x30001000 -> 0x00300000 (odd).
    mtc0    $zero, $5
    li      $t0, 0x30000000
    mtc0    $t0, $10
    li      $t0, (0x00200000 >> 12) << 6 | 7
    mtc0    $t0, $2
    li      $t0, (0x00300000 >> 12) << 6 | 7
    mtc0    $t0, $3
    li      $t0, 5
    mtc0    $t0, $0
    tlbwi

    li      $t0, 0x30000000
    lw      $s0, 0x10($t0)
    lw      $s1, 0x1020($t0)
    li      $t1, 0x33333333
    sw      $t1, 0x14($t0)
    li      $t2, 0x80200014
    lw      $s2, 0($t2)

    tlbp
    mfc0    $s3, $0
    tlbp
    mfc0    $s4, $0
    tlbr

    # Entry 5 again: 0x40000000, 16 KB pages, the odd half invalid.
    li      $t0, 0x6000
    mtc0    $t0, $5
    li      $t0, 0x40000000
    mtc0    $t0, $10
    li      $t0, (0x00200000 >> 12) << 6 | 7
    mtc0    $t0, $2
    mtc0    $zero, $3
    li      $t0, 5
    mtc0    $t0, $0
    tlbwi

    li      $t0, 0x40000000
    lw      $s5, 0x3010($t0)
    .globl oddMiss
oddMiss:
    lw      $s6, 0x4000($t0)

    .globl done
done:
    b       done
    nop
