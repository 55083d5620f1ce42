#guest ee elf 0x00100000
# Runs every MMI instruction once through the interpreter's tables. For case n
# the test puts rs, rt, rd, HI, LO and the SA value at 0x00200000 + 96n; after
# the instruction rd, HI and LO go to 0x00300000 + 48n. Registers: rs $8,
# rt $9, rd $10 wherever the form has them. The test stops at "done".
    .set noreorder
    .set noat
    .text

    .macro CASE insn:vararg
    lq      $8, 0($20)
    lq      $9, 16($20)
    lq      $10, 32($20)
    lq      $11, 48($20)
    pmthi   $11
    lq      $11, 64($20)
    pmtlo   $11
    lw      $11, 80($20)
    mtsa    $11
    \insn
    sq      $10, 0($21)
    pmfhi   $11
    sq      $11, 16($21)
    pmflo   $11
    sq      $11, 32($21)
    addiu   $20, $20, 96
    addiu   $21, $21, 48
    .endm

    .globl _start
_start:
    lui     $20, 0x0020
    lui     $21, 0x0030
    CASE    madd     $10, $8, $9
    CASE    maddu    $10, $8, $9
    CASE    plzcw    $10, $8
    CASE    mfhi1    $10
    CASE    mthi1    $8
    CASE    mflo1    $10
    CASE    mtlo1    $8
    CASE    mult1    $10, $8, $9
    CASE    multu1   $10, $8, $9
    CASE    div1     $0, $8, $9
    CASE    divu1    $0, $8, $9
    CASE    madd1    $10, $8, $9
    CASE    maddu1   $10, $8, $9
    CASE    pmfhl.lw  $10
    CASE    pmfhl.uw  $10
    CASE    pmfhl.slw $10
    CASE    pmfhl.lh  $10
    CASE    pmfhl.sh  $10
    CASE    pmthl.lw  $8
    CASE    psllh    $10, $9, 5
    CASE    psrlh    $10, $9, 5
    CASE    psrah    $10, $9, 5
    CASE    psllw    $10, $9, 5
    CASE    psrlw    $10, $9, 5
    CASE    psraw    $10, $9, 5
    CASE    paddw    $10, $8, $9
    CASE    psubw    $10, $8, $9
    CASE    pcgtw    $10, $8, $9
    CASE    pmaxw    $10, $8, $9
    CASE    paddh    $10, $8, $9
    CASE    psubh    $10, $8, $9
    CASE    pcgth    $10, $8, $9
    CASE    pmaxh    $10, $8, $9
    CASE    paddb    $10, $8, $9
    CASE    psubb    $10, $8, $9
    CASE    pcgtb    $10, $8, $9
    CASE    paddsw   $10, $8, $9
    CASE    psubsw   $10, $8, $9
    CASE    pextlw   $10, $8, $9
    CASE    ppacw    $10, $8, $9
    CASE    paddsh   $10, $8, $9
    CASE    psubsh   $10, $8, $9
    CASE    pextlh   $10, $8, $9
    CASE    ppach    $10, $8, $9
    CASE    paddsb   $10, $8, $9
    CASE    psubsb   $10, $8, $9
    CASE    pextlb   $10, $8, $9
    CASE    ppacb    $10, $8, $9
    CASE    pext5    $10, $9
    CASE    ppac5    $10, $9
    CASE    pabsw    $10, $9
    CASE    pceqw    $10, $8, $9
    CASE    pminw    $10, $8, $9
    CASE    padsbh   $10, $8, $9
    CASE    pabsh    $10, $9
    CASE    pceqh    $10, $8, $9
    CASE    pminh    $10, $8, $9
    CASE    pceqb    $10, $8, $9
    CASE    padduw   $10, $8, $9
    CASE    psubuw   $10, $8, $9
    CASE    pextuw   $10, $8, $9
    CASE    padduh   $10, $8, $9
    CASE    psubuh   $10, $8, $9
    CASE    pextuh   $10, $8, $9
    CASE    paddub   $10, $8, $9
    CASE    psubub   $10, $8, $9
    CASE    pextub   $10, $8, $9
    CASE    qfsrv    $10, $8, $9
    CASE    pmaddw   $10, $8, $9
    CASE    psllvw   $10, $9, $8
    CASE    psrlvw   $10, $9, $8
    CASE    pmsubw   $10, $8, $9
    CASE    pmfhi    $10
    CASE    pmflo    $10
    CASE    pinth    $10, $8, $9
    CASE    pmultw   $10, $8, $9
    CASE    pdivw    $8, $9
    CASE    pcpyld   $10, $8, $9
    CASE    pmaddh   $10, $8, $9
    CASE    phmadh   $10, $8, $9
    CASE    pand     $10, $8, $9
    CASE    pxor     $10, $8, $9
    CASE    pmsubh   $10, $8, $9
    CASE    phmsbh   $10, $8, $9
    CASE    pexeh    $10, $9
    CASE    prevh    $10, $9
    CASE    pmulth   $10, $8, $9
    CASE    pdivbw   $8, $9
    CASE    pexew    $10, $9
    CASE    prot3w   $10, $9
    CASE    pmadduw  $10, $8, $9
    CASE    psravw   $10, $9, $8
    CASE    pmthi    $8
    CASE    pmtlo    $8
    CASE    pinteh   $10, $8, $9
    CASE    pmultuw  $10, $8, $9
    CASE    pdivuw   $8, $9
    CASE    pcpyud   $10, $8, $9
    CASE    por      $10, $8, $9
    CASE    pnor     $10, $8, $9
    CASE    pexch    $10, $9
    CASE    pcpyh    $10, $9
    CASE    pexcw    $10, $9
    .globl done
done:
    b       done
    nop
