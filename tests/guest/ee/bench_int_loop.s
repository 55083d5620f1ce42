#guest ee elf 0x00100000
# The interpreter benchmark's guest loop: integer arithmetic, a load and a
# store per pass over a 2 KB buffer, and one taken branch per pass (13
# instructions with the delay slot). It never ends.
    .set noreorder
    .set noat

    .text
    .globl _start
_start:
    la      $8, buffer
    li      $9, 0
    li      $10, 0x1234
    .globl loop
loop:
    addiu   $9, $9, 1
    andi    $11, $9, 0xFF
    sll     $12, $11, 3
    daddu   $13, $8, $12
    ld      $14, 0($13)
    xor     $14, $14, $10
    daddu   $14, $14, $9
    sd      $14, 0($13)
    lw      $15, 4($13)
    sltu    $16, $15, $10
    or      $10, $10, $16
    bne     $9, $0, loop
    subu    $17, $9, $10

    .data
    .align  3
buffer:
    .fill   256, 8, 0
