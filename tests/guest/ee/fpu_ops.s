#guest ee elf 0x00100000
# FPU instructions run through the interpreter's tables. Each result is stored at
# `results`, one word per slot (slot n at offset 4n), with SWC1 or, after MFC1 and
# CFC1, with SW. The test holds the expected words.
    .set noreorder
    .set noat
    .text
    .globl _start
_start:
    la      $8, results
    lui     $9, 0x0100
    ori     $9, $9, 1
    ctc1    $9, $31             # FCR31 at its power-on value
    mtc1    $0, $f0             # +0.0
    lui     $9, 0x3F80
    mtc1    $9, $f1             # 1.0
    lui     $9, 0x4000
    mtc1    $9, $f2             # 2.0
    lui     $9, 0x4080
    mtc1    $9, $f4             # 4.0
    lui     $9, 0x7F7F
    ori     $9, $9, 0xFFFF
    mtc1    $9, $f5             # largest finite
    lui     $9, 0xBFC0
    mtc1    $9, $f6             # -1.5
    lui     $9, 0xC080
    mtc1    $9, $f7             # -4.0

    add.s   $f10, $f1, $f2
    swc1    $f10, 0($8)         # 0: 3.0
    sub.s   $f10, $f1, $f2
    swc1    $f10, 4($8)         # 1: -1.0
    mul.s   $f10, $f5, $f2
    swc1    $f10, 8($8)         # 2: +inf, no exception
    div.s   $f10, $f1, $f4
    swc1    $f10, 12($8)        # 3: 0.25
    div.s   $f10, $f1, $f0
    swc1    $f10, 16($8)        # 4: still 0.25 (division by zero changes nothing)
    # sqrt.s $f10, $f7: the EE takes the operand from ft, where the assembler
    # would put it in fs, so the word is written out.
    .word   0x46070284
    swc1    $f10, 20($8)        # 5: 2.0, the root of the magnitude
    rsqrt.s $f10, $f1, $f4
    swc1    $f10, 24($8)        # 6: 0.5
    neg.s   $f10, $f0
    swc1    $f10, 28($8)        # 7: -0.0
    abs.s   $f11, $f6
    swc1    $f11, 32($8)        # 8: 1.5
    mov.s   $f11, $f5
    swc1    $f11, 36($8)        # 9: largest finite

    adda.s  $f1, $f2            # ACC = 3
    madd.s  $f10, $f2, $f2      # 2 * 2 + 3
    swc1    $f10, 40($8)        # 10: 7.0
    msuba.s $f1, $f1            # ACC = 3 - 1
    msub.s  $f10, $f2, $f4      # 2 - 2 * 4
    swc1    $f10, 44($8)        # 11: -6.0
    mula.s  $f2, $f4            # ACC = 8
    madda.s $f1, $f1            # ACC = 8 + 1
    madd.s  $f10, $f0, $f0      # 0 * 0 + ACC
    swc1    $f10, 48($8)        # 12: 9.0
    suba.s  $f1, $f4            # ACC = -3
    madd.s  $f10, $f0, $f0
    swc1    $f10, 52($8)        # 13: -3.0

    max.s   $f10, $f6, $f1
    swc1    $f10, 56($8)        # 14: 1.0
    min.s   $f10, $f6, $f1
    swc1    $f10, 60($8)        # 15: -1.5
    trunc.w.s $f10, $f6         # CVT.W.S
    swc1    $f10, 64($8)        # 16: -1
    trunc.w.s $f10, $f5
    swc1    $f10, 68($8)        # 17: 0x7FFFFFFF, saturated
    addiu   $9, $0, -7
    mtc1    $9, $f12
    cvt.s.w $f10, $f12
    swc1    $f10, 72($8)        # 18: -7.0
    mfc1    $10, $f6
    sw      $10, 76($8)         # 19: 0xBFC00000 (the upper word is its sign)
    dsra32  $10, $10, 0
    sw      $10, 80($8)         # 20: 0xFFFFFFFF

    c.lt.s  $f1, $f2            # 1 < 2: cond set
    cfc1    $10, $31
    sw      $10, 84($8)         # 21: 0x01800001
    bc1t    1f                  # taken
    addiu   $11, $0, 1          # delay slot: runs
    addiu   $11, $11, 100       # jumped over
1:  sw      $11, 88($8)         # 22: 1
    bc1fl   2f                  # not taken: the delay slot is skipped
    addiu   $12, $0, 5
    addiu   $12, $12, 7
2:  sw      $12, 92($8)         # 23: 7
    c.eq.s  $f1, $f2            # cond clear
    bc1f    3f                  # taken
    nop
    addiu   $13, $0, 99         # jumped over
3:  sw      $13, 96($8)         # 24: 0
    bc1t    4f                  # not taken: the delay slot runs as the next instruction
    addiu   $14, $0, 3
    addiu   $14, $14, 4
4:  sw      $14, 100($8)        # 25: 7
    c.lt.s  $f1, $f2            # cond set
    c.f.s   $f1, $f2            # "compare false": cond clear, whatever the operands
    bc1fl   5f                  # taken
    addiu   $15, $0, 11         # delay slot of a taken likely branch: runs
    addiu   $15, $15, 100       # jumped over
5:  sw      $15, 104($8)        # 26: 11
    c.le.s  $f2, $f1            # 2 <= 1 is false: cond clear
    cfc1    $10, $31
    sw      $10, 108($8)        # 27: 0x01000001
    ctc1    $0, $0              # ignored: FCR0 is read-only
    cfc1    $10, $0
    sw      $10, 112($8)        # 28: 0x2E00
    addiu   $9, $0, 0x0F0F
    ctc1    $9, $31
    cfc1    $10, $31
    sw      $10, 116($8)        # 29: 0x0F0F

    lwc1    $f20, 0($8)         # 3.0 back from the buffer
    mul.s   $f21, $f20, $f20
    swc1    $f21, 120($8)       # 30: 9.0
    .word   0x46000000 | (20 << 16) | (1 << 11) | (22 << 6) | 63   # S slot 63: unknown, no effect
    swc1    $f22, 124($8)       # 31: 0 (f22 never written)

    .globl done
done:
    b       done
    nop

    .data
    .align  4
    .globl results
results:
    .fill   32, 4, 0xCCCCCCCC
