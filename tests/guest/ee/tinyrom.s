#guest ee rom
# A flat ROM image that starts at 0xBFC00000.
    .set noreorder
    .text
    .globl _start
_start:
    lui     $2, 0x1234
    ori     $2, $2, 0x5678
loop:
    b       loop
    nop
