#guest ee elf 0x00100000
# Branches taken and not taken, branch-likely, the and-link forms and jumps.
# Each branch case stores an outcome at `results`: bit 1 set when the delay
# slot ran, bit 2 set when the instruction after the delay slot ran (the
# branch fell through). So 2 = taken, 6 = not taken, 4 = not-taken likely.
    .set noreorder
    .set noat

    .macro put reg
    sd      \reg, 0($28)
    daddiu  $28, $28, 8
    .endm

    .macro br2 op, rs, rt
    li      $2, 0
    \op     \rs, \rt, 1f
    ori     $2, $2, 2
    ori     $2, $2, 4
1:  put     $2
    .endm

    .macro br1 op, rs
    li      $2, 0
    \op     \rs, 1f
    ori     $2, $2, 2
    ori     $2, $2, 4
1:  put     $2
    .endm

    # And-link: the outcome, then $31 minus the branch's address + 8 (0 when
    # the link is right, upper word included: $31 starts as -1).
    .macro brlink op, rs
    li      $2, 0
    li      $31, -1
    \op     \rs, 1f
    ori     $2, $2, 2
2:  ori     $2, $2, 4
1:  put     $2
    la      $3, 2b
    dsubu   $3, $31, $3
    put     $3
    .endm

    .text
    .globl _start
_start:
    la      $28, results
    la      $1, operands
    li      $8, -1
    li      $9, 0
    li      $10, 1
    ld      $11, 0($1)          # 0x0000000100000000: low word 0, positive
    ld      $12, 8($1)          # 0xFFFFFFFF00000000: low word 0, negative

    br2     beq, $10, $10       # 0
    br2     beq, $10, $9        # 1
    br2     beq, $11, $9        # 2: all 64 bits compared
    br2     bne, $10, $9        # 3
    br2     bne, $8, $8         # 4
    br2     bne, $11, $9        # 5
    br1     blez, $9            # 6
    br1     blez, $8            # 7
    br1     blez, $11           # 8
    br1     bgtz, $10           # 9
    br1     bgtz, $9            # 10
    br1     bgtz, $12           # 11
    br1     bltz, $12           # 12
    br1     bltz, $9            # 13
    br1     bgez, $9            # 14
    br1     bgez, $8            # 15
    br2     beql, $10, $10      # 16
    br2     beql, $10, $9       # 17
    br2     bnel, $10, $9       # 18
    br2     bnel, $10, $10      # 19
    br1     blezl, $8           # 20
    br1     blezl, $10          # 21
    br1     bgtzl, $11          # 22
    br1     bgtzl, $12          # 23
    br1     bltzl, $8           # 24
    br1     bltzl, $10          # 25
    br1     bgezl, $11          # 26
    br1     bgezl, $12          # 27
    brlink  bltzal, $8          # 28, 29
    brlink  bltzal, $10         # 30, 31: not taken, still links
    brlink  bgezal, $9          # 32, 33
    brlink  bgezal, $8          # 34, 35
    brlink  bltzall, $12        # 36, 37
    brlink  bltzall, $9         # 38, 39: not taken likely: links, skips the slot
    brlink  bgezall, $10        # 40, 41
    brlink  bgezall, $8         # 42, 43

    li      $2, 0               # 44: J
    j       1f
    ori     $2, $2, 2
    ori     $2, $2, 4
1:  put     $2
    li      $2, 0               # 45, 46: JAL links the jump's address + 8
    li      $31, -1
    jal     1f
    ori     $2, $2, 2
2:  ori     $2, $2, 4
1:  put     $2
    la      $3, 2b
    dsubu   $3, $31, $3
    put     $3
    li      $2, 0               # 47: JR
    la      $4, 1f
    jr      $4
    ori     $2, $2, 2
    ori     $2, $2, 4
1:  put     $2
    li      $2, 0               # 48, 49: JALR with rd = rs jumps to the old value
    la      $4, 1f
    .word   0x00802009      # jalr $4, $4 (the assembler refuses rd = rs)
    ori     $2, $2, 2
2:  ori     $2, $2, 4
1:  put     $2
    la      $3, 2b
    dsubu   $3, $4, $3
    put     $3
    li      $2, 0               # 50, 51: JALR to $31
    la      $4, 1f
    li      $31, -1
    jalr    $4
    ori     $2, $2, 2
2:  ori     $2, $2, 4
1:  put     $2
    la      $3, 2b
    dsubu   $3, $31, $3
    put     $3

    # 52: the link leaves the upper 64 bits of $31 alone.
    lq      $31, 16($1)
    bgezal  $0, 1f
    nop
1:  la      $5, scratch
    sq      $31, 0($5)
    ld      $3, 8($5)
    put     $3

    # 53: a backward loop: five taken branches, then one that falls through.
    li      $2, 0
    li      $3, 5
1:  addiu   $3, $3, -1
    bgez    $3, 1b
    addiu   $2, $2, 1
    put     $2

    .globl done
done:
    b       done
    nop

    .data
    .align  4
operands:
    .dword  0x0000000100000000, 0xFFFFFFFF00000000
    .dword  0x1111111111111111, 0x5555AAAA5555AAAA
scratch:
    .fill   16, 1, 0
    .globl results
results:
    .fill   64, 8, 0xCC
