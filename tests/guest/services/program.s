#guest ee elf 0x00100000 -Tdata=0x00120000
# A program with two loadable segments, a .bss and function symbols: the ELF loader's fixture.
    .set noreorder
    .text
    .globl _start
    .ent _start
_start:
    lui     $2, %hi(value)
    lw      $3, %lo(value)($2)
    jal     helper
    nop
done:
    b       done
    nop
    .end _start

    .globl helper
    .ent helper
helper:
    jr      $31
    daddiu  $5, $3, 1
    .end helper

    .data
value:
    .word   0x11223344
boot:
    .asciz  "rom0:OSDSYS"
    .bss
buffer:
    .space  64
