#guest ee elf 0x00100000 --section-start=.handler=0x80000180
# Three system calls; the exception handler counts them, keeps the last EPC
# and Cause, and returns past the SYSCALL.
    .set noreorder
    .set noat
    .text
    .globl _start
_start:
    daddiu  $22, $0, 0
    daddiu  $3, $0, 0x3C
    syscall
    daddiu  $3, $0, -0x77
    syscall
    daddiu  $3, $0, 0x7C
    daddiu  $4, $0, 0x10
    lui     $5, %hi(message_pointer)
    ori     $5, $5, %lo(message_pointer)
    syscall
    .globl done
done:
    b       done
    nop

    .data
message_pointer:
    .word   message
message:
    .asciz  "hello from the guest\n"

    .section .handler, "ax"
handler:
    mfc0    $20, $14
    mfc0    $21, $13
    daddiu  $22, $22, 1
    addiu   $26, $20, 4
    mtc0    $26, $14
    sync.p
    eret
    nop
