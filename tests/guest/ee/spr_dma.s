#guest ee elf 0x00100000
# Scratchpad DMA from the guest's side: eight words into the scratchpad,
# fromSPR sends them (two quadwords) to 0x00180000, toSPR brings them back to
# scratchpad offset 0x100; $2 ends holding D_STAT.
    .set noreorder
    .set noat

    .text
    .globl _start
_start:
    lui     $8, 0x7000              # scratchpad
    li      $9, 0x1000
    li      $10, 8
fill:
    sw      $9, 0($8)
    addiu   $9, $9, 1
    addiu   $10, $10, -1
    bne     $10, $0, fill
    addiu   $8, $8, 4

    lui     $8, 0xB000              # register page through KSEG1
    ori     $11, $8, 0xD000         # fromSPR
    lui     $12, 0x0018
    sw      $12, 0x10($11)          # MADR
    li      $13, 2
    sw      $13, 0x20($11)          # QWC
    sw      $0, 0x80($11)           # SADR
    li      $14, 0x100
    sw      $14, 0($11)             # CHCR: STR, normal

    ori     $15, $8, 0xD400         # toSPR
    sw      $12, 0x10($15)
    sw      $13, 0x20($15)
    sw      $14, 0x80($15)          # SADR 0x100
    sw      $14, 0($15)

    ori     $16, $8, 0xE010
    lw      $2, 0($16)              # D_STAT
    .globl done
done:
    b       done
    nop
