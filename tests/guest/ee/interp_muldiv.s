#guest ee elf 0x00100000
# Multiply and divide with HI and LO, the HI/LO moves and the SA moves.
# Each case stores LO, HI and a third value (rd or SA) at `results`.
    .set noreorder
    .set noat

    .macro put reg
    sd      \reg, 0($28)
    daddiu  $28, $28, 8
    .endm

    # Store LO, HI and the given register.
    .macro puthl reg
    mflo    $24
    put     $24
    mfhi    $24
    put     $24
    put     \reg
    .endm

    .text
    .globl _start
_start:
    la      $28, results
    la      $1, operands
    ld      $8, 0($1)       # 0x000000007FFFFFFF
    ld      $9, 8($1)       # 0xFFFFFFFF80000000
    ld      $10, 16($1)     # 0x00000000FFFFFFFF
    ld      $11, 24($1)     # 0x12345678FFFFFFF9: upper word ignored, low word -7
    ld      $12, 32($1)     # 0xABCDEF0000000002: low word 2
    li      $13, 1
    li      $14, -1
    ld      $15, 40($1)     # 0x00000000FFFFFFFE
    li      $16, 16
    ld      $17, 48($1)     # 0x0000000080000007

    li      $3, 0x77
    mult    $3, $8, $8      # 0: 0x3FFFFFFF00000001, rd gets LO
    puthl   $3
    mult    $3, $9, $12     # 1: -2^31 * 2
    puthl   $3
    multu   $3, $10, $10    # 2: 0xFFFFFFFE00000001, halves sign-extended
    puthl   $3
    multu   $3, $9, $13     # 3: 0x80000000 * 1
    puthl   $3
    li      $3, 0x77
    mult    $0, $8, $12     # 4: rd = 0 writes only HI and LO
    puthl   $3

    div     $0, $11, $12    # 5: -7 / 2: quotient toward zero, remainder keeps the sign
    puthl   $0
    div     $0, $15, $13    # 6: 0xFFFFFFFE / 1 signed
    puthl   $0
    divu    $0, $15, $13    # 7: unsigned, results sign-extended
    puthl   $0
    divu    $0, $10, $16    # 8
    puthl   $0
    divu    $0, $17, $12    # 9
    puthl   $0
    div     $0, $9, $14     # 10: 0x80000000 / -1 does not trap
    puthl   $0
    li      $3, 0x1111
    mtlo    $3
    li      $3, 0x2222
    mthi    $3
    div     $0, $8, $0      # 11: divide by zero: HI and LO unchanged
    puthl   $0
    divu    $0, $8, $0      # 12
    puthl   $0
    mtlo    $11             # 13: the moves take all 64 bits
    mthi    $12
    puthl   $0

    li      $3, 5
    mtsab   $3, 0           # 14: SA = 40
    mfsa    $4
    puthl   $4
    mtsah   $3, 2           # 15: ((5 ^ 2) & 7) * 16 = 112
    mfsa    $4
    puthl   $4
    mtsab   $14, 0x13       # 16: ((0xFFFFFFFF ^ 0x13) & 15) * 8 = 96
    mfsa    $4
    puthl   $4
    mtsa    $10             # 17: unmasked, zero-extended by MFSA
    mfsa    $4
    puthl   $4

    .globl done
done:
    b       done
    nop

    .data
    .align  3
operands:
    .dword  0x000000007FFFFFFF, 0xFFFFFFFF80000000, 0x00000000FFFFFFFF
    .dword  0x12345678FFFFFFF9, 0xABCDEF0000000002, 0x00000000FFFFFFFE
    .dword  0x0000000080000007
    .globl results
results:
    .fill   64, 8, 0xCC
