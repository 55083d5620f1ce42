#guest iop elf 0x00001000
# The IOP interpreter benchmark's guest loop: integer arithmetic, a load and
# a store per pass over a 1 KB buffer, and one taken branch per pass (12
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
    sll     $12, $11, 2
    addu    $13, $8, $12
    lw      $14, 0($13)
    xor     $14, $14, $10
    addu    $14, $14, $9
    sw      $14, 0($13)
    sltu    $16, $14, $10
    or      $10, $10, $16
    bne     $9, $0, loop
    subu    $17, $9, $10

    .data
    .align  2
buffer:
    .space  1024
