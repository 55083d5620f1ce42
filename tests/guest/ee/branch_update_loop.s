#guest ee elf 0x00100000 --section-start=.vectors=0x80000000
# A loop of branches under a running EE counter: counter 0 reaches its target
# every 100 cycles and raises INTC line 9; the handler at the interrupt vector
# counts the interrupts in $s2, keeps Cause in $s0 and EPC in $s1, and clears
# the line. The loop counts its turns in $t0.
    .set noreorder
    .set noat

    .section .vectors, "ax"
    .org    0x200
    mfc0    $s0, $13
    mfc0    $s1, $14
    addiu   $s2, $s2, 1
    lui     $k0, 0xB001
    li      $k1, 0x200
    sw      $k1, -0x1000($k0)       # INTC_STAT (0x1000F000): clear line 9
    eret

    .text
    .globl _start
_start:
    lui     $t9, 0xB000             # counter 0 at 0x10000000
    sw      $zero, 0x00($t9)        # COUNT = 0
    li      $t0, 50
    sw      $t0, 0x20($t9)          # TARGET = 50
    li      $t0, 0x1C0              # ZRET, CUE, CMPE, bus clock / 2
    sw      $t0, 0x10($t9)          # MODE
    lui     $t8, 0xB001
    li      $t0, 0x200
    sw      $t0, -0x0FF0($t8)       # INTC_MASK (0x1000F010): line 9 on
    li      $t0, 0x00010401         # IE, IM2, EIE
    mtc0    $t0, $12
    move    $t0, $zero
    li      $t1, 1000
    .globl loop
loop:
    addiu   $t0, $t0, 1
    bne     $t0, $t1, loop
    nop
    .globl loopEnd
loopEnd:
    mtc0    $zero, $12              # interrupts off
    .globl done
done:
    b       done
    nop
