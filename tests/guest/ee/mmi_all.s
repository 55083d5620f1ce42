#guest ee elf 0x00100000
# One instance of every MMI mnemonic, in table order. Not run: the MMI tests
# disassemble it to learn each instruction's encoding from the assembler.
# Registers: rd $3, rs $1, rt $2 wherever the form has them.
    .set noreorder
    .set noat
    .text
    .globl _start
_start:
    # MMI group, by funct
    madd     $3, $1, $2
    maddu    $3, $1, $2
    plzcw    $3, $1
    mfhi1    $3
    mthi1    $1
    mflo1    $3
    mtlo1    $1
    mult1    $3, $1, $2
    multu1   $3, $1, $2
    div1     $0, $1, $2
    divu1    $0, $1, $2
    madd1    $3, $1, $2
    maddu1   $3, $1, $2
    pmfhl.lw  $3
    pmfhl.uw  $3
    pmfhl.slw $3
    pmfhl.lh  $3
    pmfhl.sh  $3
    pmthl.lw  $1
    psllh    $3, $2, 5
    psrlh    $3, $2, 5
    psrah    $3, $2, 5
    psllw    $3, $2, 5
    psrlw    $3, $2, 5
    psraw    $3, $2, 5
    # MMI0
    paddw    $3, $1, $2
    psubw    $3, $1, $2
    pcgtw    $3, $1, $2
    pmaxw    $3, $1, $2
    paddh    $3, $1, $2
    psubh    $3, $1, $2
    pcgth    $3, $1, $2
    pmaxh    $3, $1, $2
    paddb    $3, $1, $2
    psubb    $3, $1, $2
    pcgtb    $3, $1, $2
    paddsw   $3, $1, $2
    psubsw   $3, $1, $2
    pextlw   $3, $1, $2
    ppacw    $3, $1, $2
    paddsh   $3, $1, $2
    psubsh   $3, $1, $2
    pextlh   $3, $1, $2
    ppach    $3, $1, $2
    paddsb   $3, $1, $2
    psubsb   $3, $1, $2
    pextlb   $3, $1, $2
    ppacb    $3, $1, $2
    pext5    $3, $2
    ppac5    $3, $2
    # MMI1
    pabsw    $3, $2
    pceqw    $3, $1, $2
    pminw    $3, $1, $2
    padsbh   $3, $1, $2
    pabsh    $3, $2
    pceqh    $3, $1, $2
    pminh    $3, $1, $2
    pceqb    $3, $1, $2
    padduw   $3, $1, $2
    psubuw   $3, $1, $2
    pextuw   $3, $1, $2
    padduh   $3, $1, $2
    psubuh   $3, $1, $2
    pextuh   $3, $1, $2
    paddub   $3, $1, $2
    psubub   $3, $1, $2
    pextub   $3, $1, $2
    qfsrv    $3, $1, $2
    # MMI2
    pmaddw   $3, $1, $2
    psllvw   $3, $2, $1
    psrlvw   $3, $2, $1
    pmsubw   $3, $1, $2
    pmfhi    $3
    pmflo    $3
    pinth    $3, $1, $2
    pmultw   $3, $1, $2
    pdivw    $1, $2
    pcpyld   $3, $1, $2
    pmaddh   $3, $1, $2
    phmadh   $3, $1, $2
    pand     $3, $1, $2
    pxor     $3, $1, $2
    pmsubh   $3, $1, $2
    phmsbh   $3, $1, $2
    pexeh    $3, $2
    prevh    $3, $2
    pmulth   $3, $1, $2
    pdivbw   $1, $2
    pexew    $3, $2
    prot3w   $3, $2
    # MMI3
    pmadduw  $3, $1, $2
    psravw   $3, $2, $1
    pmthi    $1
    pmtlo    $1
    pinteh   $3, $1, $2
    pmultuw  $3, $1, $2
    pdivuw   $1, $2
    pcpyud   $3, $1, $2
    por      $3, $1, $2
    pnor     $3, $1, $2
    pexch    $3, $2
    pcpyh    $3, $2
    pexcw    $3, $2
    jr       $31
    nop
