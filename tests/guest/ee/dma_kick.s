#guest ee elf 0x00100000
# Starts DMA from the guest's side: stores the (address, value) word pairs at
# `writes` in order, up to an address of 0, then polls D_STAT until it holds
# a bit of the word at `waitMask`. Every branch of the poll runs the
# per-branch update, which fires the channels' events and runs VU1. The test
# fills both tables before it runs.
    .set noreorder
    .set noat

    .text
    .globl _start
_start:
    la      $8, writes
store:
    lw      $9, 0($8)
    beq     $9, $0, poll_setup
    lw      $10, 4($8)
    sw      $10, 0($9)
    b       store
    addiu   $8, $8, 8

poll_setup:
    la      $11, waitMask
    lw      $11, 0($11)
    lui     $12, 0xB000
    ori     $12, $12, 0xE010        # D_STAT through KSEG1
poll:
    lw      $13, 0($12)
    and     $13, $13, $11
    beq     $13, $0, poll
    nop
    .globl done
done:
    b       done
    nop

    .data
    .globl writes
writes:
    .space  8 * 16
    .globl waitMask
waitMask:
    .word   0
