#guest ee elf 0x00100000
# Immediate and register arithmetic and logic, set-on-less-than and the
# conditional moves. Each result is stored, in order, at `results`.
    .set noreorder
    .set noat

    # Store a doubleword result and advance the result pointer ($28).
    .macro put reg
    sd      \reg, 0($28)
    daddiu  $28, $28, 8
    .endm

    .text
    .globl _start
_start:
    la      $28, results
    la      $1, operands
    ld      $8, 0($1)       # a = 0x000000007FFFFFFF
    ld      $9, 8($1)       # b = 1
    ld      $10, 16($1)     # c = 0xFFFFFFFF80000000
    ld      $11, 24($1)     # d = 0x0123456789ABCDEF
    ld      $12, 32($1)     # m = 0xFFFFFFFFFFFFFFFF

    addi    $2, $8, 1       # 0: ADDI wraps into the sign, no overflow trap
    put     $2
    addiu   $2, $11, -1     # 1: ADDIU on the low word, sign-extended
    put     $2
    daddi   $2, $8, 1       # 2: DADDI, 64-bit
    put     $2
    daddiu  $2, $11, -1     # 3
    put     $2
    andi    $2, $11, 0xFFFF # 4
    put     $2
    ori     $2, $10, 0x1234 # 5
    put     $2
    xori    $2, $11, 0xFFFF # 6
    put     $2
    slti    $2, $10, 5      # 7: negative < 5
    put     $2
    slti    $2, $8, 5       # 8
    put     $2
    sltiu   $2, $9, -1      # 9: the immediate is sign-extended, then unsigned
    put     $2
    sltiu   $2, $10, -32768 # 10: 0xFFFFFFFF80000000 < 0xFFFFFFFFFFFF8000
    put     $2
    lui     $2, 0x8000      # 11
    put     $2
    lui     $2, 0x1234      # 12
    put     $2

    add     $2, $8, $9      # 13: ADD wraps, no overflow trap
    put     $2
    addu    $2, $11, $11    # 14
    put     $2
    sub     $2, $10, $9     # 15
    put     $2
    subu    $2, $0, $9      # 16
    put     $2
    dadd    $2, $11, $11    # 17
    put     $2
    daddu   $2, $12, $9     # 18
    put     $2
    dsub    $2, $0, $11     # 19
    put     $2
    dsubu   $2, $8, $10     # 20
    put     $2
    and     $2, $11, $10    # 21
    put     $2
    or      $2, $11, $8     # 22
    put     $2
    xor     $2, $11, $10    # 23
    put     $2
    nor     $2, $11, $0     # 24
    put     $2
    slt     $2, $10, $8     # 25: signed
    put     $2
    sltu    $2, $10, $8     # 26: unsigned
    put     $2
    slt     $2, $8, $10     # 27
    put     $2
    sltu    $2, $8, $10     # 28
    put     $2

    li      $2, 0x55
    movz    $2, $11, $0     # 29: rt zero: moves
    put     $2
    li      $2, 0x55
    movz    $2, $11, $9     # 30: rt nonzero: keeps
    put     $2
    li      $2, 0x55
    movn    $2, $11, $9     # 31: rt nonzero: moves
    put     $2
    li      $2, 0x55
    movn    $2, $11, $0     # 32: rt zero: keeps
    put     $2
    li      $2, 0x55
    dsll32  $3, $9, 0       # rt = 0x100000000: zero low word, nonzero doubleword
    movz    $2, $11, $3     # 33: the test covers all 64 bits: keeps
    put     $2

    .globl done
done:
    b       done
    nop

    .data
    .align  3
operands:
    .dword  0x000000007FFFFFFF, 1, 0xFFFFFFFF80000000, 0x0123456789ABCDEF, 0xFFFFFFFFFFFFFFFF
    .globl results
results:
    .fill   64, 8, 0xCC
