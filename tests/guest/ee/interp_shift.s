#guest ee elf 0x00100000
# 32-bit and 64-bit shifts, fixed and variable counts. Results in order at `results`.
    .set noreorder
    .set noat

    .macro put reg
    sd      \reg, 0($28)
    daddiu  $28, $28, 8
    .endm

    .text
    .globl _start
_start:
    la      $28, results
    la      $1, operands
    ld      $8, 0($1)       # t = 0xFFFFFFFF80000000
    ld      $9, 8($1)       # v = 0x0123456789ABCDEF
    li      $10, 36         # variable counts: low 5 bits give 4
    li      $11, 33         # 1
    li      $12, 31
    li      $13, 68         # low 6 bits give 4
    li      $14, 120        # 56
    li      $15, 63

    sll     $2, $8, 0       # 0: sign-extends the 32-bit result
    put     $2
    srl     $2, $8, 0       # 1: SRL's 32-bit result is sign-extended too
    put     $2
    sll     $2, $9, 4       # 2
    put     $2
    srl     $2, $9, 4       # 3
    put     $2
    sra     $2, $9, 4       # 4
    put     $2
    srl     $2, $8, 1       # 5
    put     $2
    sllv    $2, $9, $10     # 6
    put     $2
    srlv    $2, $9, $11     # 7
    put     $2
    srav    $2, $9, $12     # 8
    put     $2
    dsll    $2, $9, 4       # 9
    put     $2
    dsrl    $2, $9, 4       # 10
    put     $2
    dsra    $2, $8, 4       # 11
    put     $2
    dsll32  $2, $9, 4       # 12
    put     $2
    dsrl32  $2, $9, 4       # 13
    put     $2
    dsra32  $2, $8, 0       # 14
    put     $2
    dsra32  $2, $9, 0       # 15
    put     $2
    dsllv   $2, $9, $13     # 16
    put     $2
    dsrlv   $2, $9, $14     # 17
    put     $2
    dsrav   $2, $8, $15     # 18
    put     $2
    dsrl    $2, $8, 0       # 19
    put     $2

    .globl done
done:
    b       done
    nop

    .data
    .align  3
operands:
    .dword  0xFFFFFFFF80000000, 0x0123456789ABCDEF
    .globl results
results:
    .fill   32, 8, 0xCC
