#guest ee elf 0x00100000
# Status changes and the interrupt tests they run: each instruction below
# changes Status, and the test watches which of them test the interrupts
# (only those that leave IE and EIE set with EXL and ERL clear).
    .set noreorder
    .set noat
    .text
    .globl _start
_start:
    li      $t0, 0x00000C01         # IE, IM2, IM3; EIE clear
    .globl mtcWithoutEie
mtcWithoutEie:
    mtc0    $t0, $12
    .globl eiEnables
eiEnables:
    ei                              # EIE set: enabled, tested
    .globl diDisables
diDisables:
    di                              # EIE clear: not tested
    ei                              # tested again
    # EXL set by MTC0: not tested; ERET clears it and tests.
    la      $t1, back
    mtc0    $t1, $14
    li      $t0, 0x00010C03
    .globl mtcWithExl
mtcWithExl:
    mtc0    $t0, $12
    .globl eretClears
eretClears:
    eret
back:
    # User mode without EDI: DI is ignored, Status stays enabled.
    li      $t0, 0x00010C11
    mtc0    $t0, $12
    .globl userDi
userDi:
    di
    mfc0    $s0, $12
    .globl done
done:
    b       done
    nop
