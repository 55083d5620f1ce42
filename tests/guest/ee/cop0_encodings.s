#guest ee elf 0x00100000
# One of each COP0 instruction, as the assembler encodes it: the test decodes
# each word through the COP0 tables. Never run.
    .set noreorder
    .text
    .globl _start
_start:
    .globl encMFC0
encMFC0:
    mfc0    $5, $12
    .globl encMTC0
encMTC0:
    mtc0    $5, $12
    .globl encBC0F
encBC0F:
    bc0f    _start
    .globl encBC0T
encBC0T:
    bc0t    _start
    .globl encBC0FL
encBC0FL:
    bc0fl   _start
    .globl encBC0TL
encBC0TL:
    bc0tl   _start
    .globl encTLBR
encTLBR:
    tlbr
    .globl encTLBWI
encTLBWI:
    tlbwi
    .globl encTLBWR
encTLBWR:
    tlbwr
    .globl encTLBP
encTLBP:
    tlbp
    .globl encERET
encERET:
    eret
    .globl encEI
encEI:
    ei
    .globl encDI
encDI:
    di
