#guest ee elf 0x00100000
# FPU and MMI work in a loop, for the recompiler against the interpreter:
# sums and products that round and feed each other, a divisor that is zero
# every other pass, roots of negative numbers, compares with a NaN, likely and
# ordinary BC1 branches, and MMI operations between FPU values that stay
# cached. Each pass stores its state at `results` (96 bytes a pass).
    .set noreorder
    .set noat
    .text
    .globl _start
_start:
    la      $8, results
    la      $9, constants
    lwc1    $f1, 0($9)          # 1/3
    lwc1    $f2, 4($9)          # 1.1
    lwc1    $f3, 8($9)          # -2.5
    lwc1    $f4, 12($9)         # 0: the divisor, zero every other pass
    lwc1    $f5, 16($9)         # a quiet NaN
    mtc1    $0, $f6
    mtc1    $0, $f15
    lq      $11, 32($9)
    lq      $12, 48($9)
    addiu   $10, $0, 40         # passes

loop:
    add.s   $f6, $f6, $f1
    mul.s   $f7, $f6, $f2
    adda.s  $f6, $f2
    madd.s  $f8, $f7, $f1
    msub.s  $f9, $f7, $f3
    paddw   $13, $11, $12       # XMM0 and XMM1 while FPU values are cached
    pxor    $14, $13, $11
    div.s   $f10, $f6, $f4
    sub.s   $f4, $f2, $f4
    # sqrt.s $f11, $f3: the EE reads ft, where the assembler puts fs.
    .word   0x46000000 | (3 << 16) | (11 << 6) | 4
    rsqrt.s $f12, $f1, $f3
    neg.s   $f3, $f3
    c.lt.s  $f6, $f5            # unordered: false
    bc1t    1f
    nop
    max.s   $f13, $f5, $f6
    min.s   $f14, $f6, $f5
1:  c.le.s  $f7, $f8
    bc1fl   2f
    add.s   $f15, $f15, $f2     # runs only when taken
2:  trunc.w.s $f16, $f7         # CVT.W.S
    pcpyh   $15, $13
    paddsb  $11, $11, $14
    mfc1    $16, $f9
    sq      $13, 0($8)
    sq      $14, 16($8)
    sq      $15, 32($8)
    swc1    $f6, 48($8)
    swc1    $f7, 52($8)
    swc1    $f8, 56($8)
    swc1    $f9, 60($8)
    swc1    $f10, 64($8)
    swc1    $f11, 68($8)
    swc1    $f12, 72($8)
    swc1    $f13, 76($8)
    swc1    $f14, 80($8)
    swc1    $f15, 84($8)
    swc1    $f16, 88($8)
    sw      $16, 92($8)
    addiu   $8, $8, 96
    addiu   $10, $10, -1
    bgtz    $10, loop
    nop

    .globl done
done:
    b       done
    nop

    .data
    .align  4
constants:
    .word   0x3EAAAAAB, 0x3F8CCCCD, 0xC0200000, 0x00000000
    .word   0x7FC00000, 0, 0, 0
    .word   0x7FFFFFF0, 0x80000010, 0x0000FFFF, 0x12345678
    .word   0x00000020, 0xFFFFFFE0, 0x00010001, 0x87654321
    .align  4
    .globl results
results:
    .fill   960, 4, 0
