#guest ee elf 0x00100000
# Loads and stores of every width with sign and zero extension, LQ/SQ
# alignment and the unaligned forms. Results in order at `results`.
    .set noreorder
    .set noat

    .macro put reg
    sd      \reg, 0($28)
    daddiu  $28, $28, 8
    .endm

    # An unaligned load at data + k into a register preset to 0x123456789ABCDEF0.
    .macro uload op, k
    ld      $2, 0($7)
    \op     $2, \k($6)
    put     $2
    .endm

    # A word store at buf + k over the word 0xAABBCCDD; stores the word back.
    .macro wstore op, k
    sw      $4, 0($5)
    \op     $3, \k($5)
    lwu     $2, 0($5)
    put     $2
    .endm

    # A doubleword store at buf + k over 0x8877665544332211.
    .macro dstore op, k
    sd      $9, 0($5)
    \op     $10, \k($5)
    ld      $2, 0($5)
    put     $2
    .endm

    .text
    .globl _start
_start:
    la      $28, results
    la      $6, data            # 0x8877665544332211, 0xFFEEDDCCBBAA9988
    la      $7, preset          # 0x123456789ABCDEF0
    la      $5, buffer

    lb      $2, 0($6)           # 0
    put     $2
    lb      $2, 7($6)           # 1: sign-extends
    put     $2
    lbu     $2, 7($6)           # 2
    put     $2
    lh      $2, 6($6)           # 3
    put     $2
    lhu     $2, 6($6)           # 4
    put     $2
    lw      $2, 4($6)           # 5
    put     $2
    lwu     $2, 4($6)           # 6
    put     $2
    ld      $2, 8($6)           # 7
    put     $2
    lh      $2, 1($6)           # 8: no alignment enforced
    put     $2
    lq      $2, 8($6)           # 9, 10: LQ at data + 8 reads data + 0 .. 15
    sq      $2, 0($5)
    ld      $3, 0($5)
    put     $3
    ld      $3, 8($5)
    put     $3

    uload   lwl, 0              # 11
    uload   lwl, 1              # 12
    uload   lwl, 2              # 13
    uload   lwl, 3              # 14
    uload   lwr, 0              # 15
    uload   lwr, 1              # 16
    uload   lwr, 2              # 17
    uload   lwr, 3              # 18
    uload   ldl, 0              # 19
    uload   ldl, 3              # 20
    uload   ldl, 7              # 21
    uload   ldr, 0              # 22
    uload   ldr, 1              # 23
    uload   ldr, 7              # 24

    la      $1, words
    lwu     $4, 0($1)           # 0xAABBCCDD
    lwu     $3, 4($1)           # 0x11223344
    ld      $9, 8($1)           # 0x8877665544332211
    ld      $10, 16($1)         # 0x0123456789ABCDEF
    wstore  swl, 0              # 25
    wstore  swl, 1              # 26
    wstore  swl, 2              # 27
    wstore  swl, 3              # 28
    wstore  swr, 0              # 29
    wstore  swr, 1              # 30
    wstore  swr, 2              # 31
    wstore  swr, 3              # 32
    dstore  sdl, 0              # 33
    dstore  sdl, 3              # 34
    dstore  sdl, 7              # 35
    dstore  sdr, 0              # 36
    dstore  sdr, 1              # 37
    dstore  sdr, 5              # 38

    sd      $0, 0($5)           # 39: SB, SH, SW, SD of parts of one doubleword
    sd      $0, 8($5)
    sb      $10, 0($5)
    sh      $10, 2($5)
    sw      $10, 4($5)
    ld      $2, 0($5)
    put     $2
    sd      $10, 8($5)          # 40
    ld      $2, 8($5)
    put     $2
    sh      $10, 9($5)          # 41: an odd halfword address
    ld      $2, 8($5)
    put     $2

    lq      $2, 0($6)           # 42, 43: SQ at buffer + 8 writes buffer + 0 .. 15
    sq      $0, 0($5)
    sq      $2, 8($5)
    ld      $3, 0($5)
    put     $3
    ld      $3, 8($5)
    put     $3

    .globl done
done:
    b       done
    nop

    .data
    .align  4
data:
    .dword  0x8877665544332211, 0xFFEEDDCCBBAA9988
preset:
    .dword  0x123456789ABCDEF0
words:
    .word   0xAABBCCDD, 0x11223344
    .dword  0x8877665544332211, 0x0123456789ABCDEF
    .align  4
buffer:
    .fill   16, 1, 0
    .globl results
results:
    .fill   64, 8, 0xCC
