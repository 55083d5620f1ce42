#guest ee elf 0x00100000
# A program that never ends: it counts its loops in $2, so a test can see
# that a run went on (and from where) after the user interface had it stopped.
    .set noreorder
    .text
    .globl _start
_start:
    li      $2, 0
    .globl loop
loop:
    addiu   $2, $2, 1
    b       loop
    nop
