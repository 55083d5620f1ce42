#guest ee elf 0x00100000 --section-start=.vectors=0x80000000
# Each exception kind entering its vector, delay-slot exceptions and ERET.
#
# The vectors share one handler. It appends a record of eight words to `log`
# (vector offset, Cause, EPC, Status, BadVAddr, Context, EntryHi, 0), then
# repairs and resumes:
#   - $s0 = 1, so that a branch-likely retried by ERET is no longer taken;
#   - $s1 = $s6, a valid address for an access retried by ERET;
#   - Cause.BD set: return to the branch (EPC as it is), which runs again;
#   - a fetch miss (EPC = BadVAddr): return to $ra;
#   - otherwise: return to the instruction after EPC.
# $k0, $k1, $t8 and $t9 belong to the handler.
    .set noreorder
    .set noat

    .section .vectors, "ax"
    .globl refillVector
refillVector:
    j       handler
    li      $t9, 0x000
    .org    0x180
    j       handler
    li      $t9, 0x180
    .org    0x200
    j       handler
    li      $t9, 0x200
handler:
    lui     $k0, %hi(logPtr)
    lw      $k1, %lo(logPtr)($k0)
    sw      $t9, 0($k1)
    mfc0    $t8, $13
    sw      $t8, 4($k1)
    mfc0    $t8, $14
    sw      $t8, 8($k1)
    mfc0    $t8, $12
    sw      $t8, 12($k1)
    mfc0    $t8, $8
    sw      $t8, 16($k1)
    mfc0    $t8, $4
    sw      $t8, 20($k1)
    mfc0    $t8, $10
    sw      $t8, 24($k1)
    sw      $zero, 28($k1)
    addiu   $k1, $k1, 32
    sw      $k1, %lo(logPtr)($k0)

    li      $s0, 1
    move    $s1, $s6
    mfc0    $k0, $13
    bltz    $k0, resume
    nop
    mfc0    $k0, $14
    mfc0    $k1, $8
    bne     $k0, $k1, skip
    nop
    mtc0    $ra, $14
    b       resume
    nop
skip:
    addiu   $k0, $k0, 4
    mtc0    $k0, $14
resume:
    eret

    .text
    .globl _start
_start:
    la      $s6, value
    li      $s7, 0

    .globl atSyscall
atSyscall:
    syscall
    .globl atTrap
atTrap:
    teq     $zero, $zero
    lui     $t0, 0x2000
    ori     $t0, $t0, 0x3454
    .globl atLoad
atLoad:
    lw      $t1, 0($t0)
    .globl atStore
atStore:
    sw      $t1, 4($t0)
    lui     $t2, 0x2100
    .globl atFetchCall
atFetchCall:
    jalr    $t2
    nop

    # SYSCALL in the slot of a taken branch-likely: the handler sets $s0, so
    # the branch that ERET runs again is not taken and skips its slot.
    li      $s0, 0
    .globl sysBranch
sysBranch:
    beql    $s0, $zero, sysTarget
    syscall
    b       afterSys
    nop
sysTarget:
    li      $s7, 0xBAD
afterSys:

    # A missing load in the slot of a taken branch: the handler points $s1 at
    # `value`, so the branch run again by ERET loads it and reaches its target.
    lui     $s1, 0x2000
    .globl loadBranch
loadBranch:
    b       loadTarget
    lw      $s2, 0($s1)
    li      $s7, 0xBAD
    .globl loadTarget
loadTarget:

    # ERET with ERL set returns through ErrorEPC and leaves EXL alone.
    la      $t3, afterErl
    mtc0    $t3, $30
    mfc0    $t4, $12
    ori     $t4, $t4, 6
    mtc0    $t4, $12
    .globl atEret
atEret:
    eret
    li      $s7, 0xBAD
afterErl:
    mfc0    $s3, $12

    .globl done
done:
    b       done
    nop

    .data
    .globl value
value:
    .word   0x600DF00D
    .globl logPtr
logPtr:
    .word   log
    .globl log
log:
    .space  32 * 16
