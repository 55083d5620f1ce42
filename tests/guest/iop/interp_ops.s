#guest iop elf 0x00001000
# R3000A instructions whose results the interpreter test checks: each result
# is stored to the next word of `results`.
        .set noreorder
        .set noat
        .text
        .globl _start
_start:
        la      $s0, results
        la      $s1, data

        # 0: SLTIU compares the sign-extended immediate unsigned
        li      $t0, 5
        sltiu   $t1, $t0, 0xFFFF
        sw      $t1, 0($s0)
        # 1: ADDI overflows without an exception
        li      $t0, 0x7FFFFFFF
        addi    $t1, $t0, 1
        sw      $t1, 4($s0)
        # 2, 3: DIV truncates towards zero
        li      $t0, -7
        li      $t1, 2
        div     $zero, $t0, $t1
        mflo    $t2
        mfhi    $t3
        sw      $t2, 8($s0)
        sw      $t3, 12($s0)
        # 4, 5: DIVU by 0 leaves LO and HI alone
        li      $t0, 0x1234
        mtlo    $t0
        li      $t0, 0x5678
        mthi    $t0
        divu    $zero, $t0, $zero
        mflo    $t2
        mfhi    $t3
        sw      $t2, 16($s0)
        sw      $t3, 20($s0)
        # 6, 7: MULT signed
        li      $t0, -3
        li      $t1, 5
        mult    $t0, $t1
        mflo    $t2
        mfhi    $t3
        sw      $t2, 24($s0)
        sw      $t3, 28($s0)
        # 8, 9: MULTU unsigned
        li      $t0, -1
        multu   $t0, $t0
        mflo    $t2
        mfhi    $t3
        sw      $t2, 32($s0)
        sw      $t3, 36($s0)
        # 10: SRA, 11: SRLV takes the amount modulo 32, 12: NOR
        lui     $t0, 0x8000
        sra     $t1, $t0, 4
        sw      $t1, 40($s0)
        li      $t2, 36
        srlv    $t1, $t0, $t2
        sw      $t1, 44($s0)
        nor     $t1, $zero, $zero
        sw      $t1, 48($s0)
        # 13: SLT signed, 14: SLTU unsigned
        li      $t0, -1
        li      $t1, 1
        slt     $t2, $t0, $t1
        sw      $t2, 52($s0)
        sltu    $t2, $t0, $t1
        sw      $t2, 56($s0)
        # 15, 16: LWL at offset 3 and LWR at offset 0 load whole words
        li      $t1, 0x55555555
        lwl     $t1, 3($s1)
        sw      $t1, 60($s0)
        li      $t1, 0x55555555
        lwr     $t1, 0($s1)
        sw      $t1, 64($s0)
        # 17, 18: the partial cases
        li      $t1, 0x55555555
        lwl     $t1, 1($s1)
        sw      $t1, 68($s0)
        li      $t1, 0x55555555
        lwr     $t1, 2($s1)
        sw      $t1, 72($s0)
        # 19, 20, 21: LB, LBU and LH extend
        lb      $t1, 7($s1)
        sw      $t1, 76($s0)
        lbu     $t1, 7($s1)
        sw      $t1, 80($s0)
        lh      $t1, 6($s1)
        sw      $t1, 84($s0)
        # 22, 23: SWL and SWR at offset 1 of the word 0xAABBCCDD
        li      $t1, 0x11223344
        swl     $t1, 9($s1)
        lw      $t2, 8($s1)
        sw      $t2, 88($s0)
        swr     $t1, 13($s1)
        lw      $t2, 12($s1)
        sw      $t2, 92($s0)
        # 24: BGEZAL not taken still links
        li      $t0, -1
link1:  bgezal  $t0, bad
        nop
        sw      $ra, 96($s0)
        # 25: BGEZAL taken links too
        bgezal  $zero, taken1
        nop
        b       bad
        nop
taken1: la      $t0, link1
        subu    $t1, $ra, $t0
        sw      $t1, 100($s0)
        # 26: JALR with rd = rs jumps to its link value
        la      $v0, jalrTarget
        .word   0x00401009         # jalr $v0, $v0 (the assembler refuses rd = rs)
        li      $t3, 0x77          # delay slot
jalrTarget:
        sw      $t3, 104($s0)
        # 27: BLTZAL not taken, 28: BNE/BEQ
        bltzal  $zero, bad
        nop
        li      $t1, 1
        sw      $t1, 108($s0)
        li      $t0, 3
        li      $t1, 3
        bne     $t0, $t1, bad
        nop
        beq     $t0, $t1, beqTaken
        li      $t4, 0x99          # delay slot runs
        b       bad
        nop
beqTaken:
        sw      $t4, 112($s0)
        # 29: r0 stays 0
        addu    $zero, $t0, $t1
        lui     $zero, 0x1234
        sw      $zero, 116($s0)
        .globl  done
done:   b       done
        nop
bad:    b       bad
        nop

        .data
        .align  2
data:   .word   0x44332211, 0x80017F00, 0xAABBCCDD, 0xAABBCCDD
results:
        .space  128
