#guest ee rom
# A synthetic BIOS for ExecuteBios: a loop with branches taken and not taken,
# a mark left in RAM, then the hand-over jump to 0x00200008, where a program
# would start. Nothing is there: ExecuteBios must stop before fetching it.
    .set noreorder
    .set noat
    .text
    .globl _start
_start:
    li      $2, 3
    li      $3, 0
1:  beq     $2, $0, 2f          # not taken until the count runs out
    nop
    addiu   $2, $2, -1
    b       1b
    addiu   $3, $3, 1
2:  lui     $4, 0x8000          # the mark at RAM 0x1000, through KSEG0
    sw      $3, 0x1000($4)
    lui     $5, 0x0020
    ori     $5, $5, 0x0008
    jr      $5
    nop
