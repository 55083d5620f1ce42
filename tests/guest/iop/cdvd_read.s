#guest iop elf 0x00001000
# Reads sectors as a disc driver does: DMA channel 3 set up and started, the
# read command's parameters written to the drive's N-command port, then a wait
# for the drive's interrupt or for the channel's end. The test fills `request`
# and reads what the drive left behind from `outcome`.
        .set noreorder
        .set noat
        .text
        .globl _start
_start:
        la      $s0, request
        lui     $s1, 0x1F80             # hardware page
        lui     $s2, 0x1F40             # CDVD window, registers at 0x1F402004-

        # channel 3 enabled, and its interrupt
        lw      $t0, 0x10F0($s1)
        ori     $t0, $t0, 0x8000
        sw      $t0, 0x10F0($s1)
        lui     $t0, 0x0008
        sw      $t0, 0x10F4($s1)

        # channel 3: MADR, BCR, then CHCR with its start bit
        lw      $t0, 0($s0)
        sw      $t0, 0x10B0($s1)
        lw      $t0, 4($s0)
        sw      $t0, 0x10B4($s1)
        lw      $t0, 8($s0)
        sw      $t0, 0x10B8($s1)

        # eleven parameter bytes: sector, count, retries, speed, mode
        addiu   $t2, $s0, 12
        li      $t3, 11
params: lbu     $t0, 0($t2)
        sb      $t0, 0x2005($s2)
        addiu   $t3, $t3, -1
        bnez    $t3, params
        addiu   $t2, $t2, 1
        lbu     $t0, 23($s0)
        sb      $t0, 0x2004($s2)

        # the drive's interrupt, or the channel's end
        lui     $t1, 0x0100
wait:   lw      $t0, 0x1070($s1)
        andi    $t0, $t0, 4
        bnez    $t0, finished
        nop
        lw      $t0, 0x10B8($s1)
        and     $t0, $t0, $t1
        bnez    $t0, wait
        nop

finished:
        la      $s3, outcome
        lw      $t0, 0x1070($s1)        # IREG
        sw      $t0, 0($s3)
        lw      $t0, 0x10B0($s1)        # MADR
        sw      $t0, 4($s3)
        lw      $t0, 0x10B4($s1)        # BCR
        sw      $t0, 8($s3)
        lw      $t0, 0x10B8($s1)        # CHCR
        sw      $t0, 12($s3)
        lw      $t0, 0x10F4($s1)        # DICR
        sw      $t0, 16($s3)
        lbu     $t0, 0x200A($s2)        # drive status
        sw      $t0, 20($s3)
        .globl  done
done:   b       done
        nop

        .data
        .globl  request, outcome
# MADR, BCR, CHCR; the eleven parameter bytes; the command byte
request:
        .space  24
outcome:
        .space  24
