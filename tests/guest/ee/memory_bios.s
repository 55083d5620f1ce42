#guest ee rom
# A small BIOS image for the memory map tests: a ROM directory (RESET,
# ROMDIR, ROMVER) with version 01.60, and known values at fixed offsets.
    .set noreorder
    .text
    .globl _start
_start:
    # RESET's data: the boot code, 0x100 bytes.
    b       _start
    nop
    .org    0x80
    # Test values at offset 0x80.
    .dword  0x0123456789ABCDEF
    .dword  0xFEDCBA9876543210
    .byte   0x80, 0x81, 0x82, 0x83
    .org    0x100
    # ROMDIR's data: the directory itself.
romdir:
    .ascii  "RESET\0\0\0\0\0"
    .hword  0
    .word   0x100
    .ascii  "ROMDIR\0\0\0\0"
    .hword  0
    .word   0x40
    .ascii  "ROMVER\0\0\0\0"
    .hword  0
    .word   0xE
    .fill   16, 1, 0
    # ROMVER's data at 0x140.
    .ascii  "0160EC20050101"
    .org    0x150
