#guest ee elf 0x00100000
# 128-bit accesses to the FIFO ports through KSEG1: a store to VIF0's port,
# a load from the GIF port (not served: the register keeps its value) and a
# load back from VIF0's port. The pattern's words are VIFcode NOPs.
    .set noreorder
    .set noat

    .text
    .globl _start
_start:
    lui     $8, 0xB000
    la      $10, pattern
    lq      $9, 0($10)
    sq      $9, 0x4FF0($8)
    lq      $11, 0($10)
    lq      $11, 0x6000($8)
    lq      $12, 0x4FF0($8)
    .globl done
done:
    b       done
    nop

    .data
    .align 4
pattern:
    .dword  0x0066554400221100, 0x00EEDDCC00AA9988
