#guest ee elf 0x00100000
# A tiny EE program: proves the guest-program build (assembler, linker, ELF).
    .set noreorder
    .text
    .globl _start
_start:
    daddiu  $2, $0, 0x1234
    sd      $2, 0($4)
    jr      $31
    nop
