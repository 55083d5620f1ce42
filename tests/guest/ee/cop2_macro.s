#guest ee elf 0x00100000
# VU0 macro mode run through the interpreter: transfers, macro instructions and
# their flag registers, the BC2 branches and the micro-program calls. Each
# result is stored at `results`, one word per slot (slot n at offset 4n); the
# test holds the expected words and puts the micro programs in place first
# (VU0 at byte 0x80, VU1 at byte 0x2340).
    .set noreorder
    .set noat
    .text
    .globl _start
_start:
    la      $8, results
    la      $9, vectors
    lqc2    $vf1, 0($9)             # (1, 2, 3, 4)
    lqc2    $vf2, 16($9)            # (5, 6, 7, 8)

    vadd.xyzw $vf3, $vf1, $vf2
    sqc2    $vf3, 0($8)             # 0-3: (6, 8, 10, 12)
    vsub.xyzw $vf4, $vf1, $vf1
    cfc2    $2, $vi17
    sw      $2, 16($8)              # 4: MACflag: all four zero
    cfc2    $2, $vi16
    sw      $2, 20($8)              # 5: Status: Z and its sticky bit
    vdiv    $Q, $vf2x, $vf1y
    cfc2    $2, $vi22
    sw      $2, 24($8)              # 6: Q = 5 / 2
    cfc2    $2, $vi16
    sw      $2, 28($8)              # 7: Status after DIV
    vaddq.x $vf5, $vf1, $Q
    qmfc2   $3, $vf5
    sw      $3, 32($8)              # 8: 1 + 2.5
    vclipw.xyz $vf2, $vf1w
    cfc2    $2, $vi18
    sw      $2, 36($8)              # 9: x, y, z all above +4
    ori     $2, $0, 0x123
    ctc2    $2, $vi16
    vmax.xyzw $vf6, $vf1, $vf2
    cfc2    $2, $vi16
    sw      $2, 40($8)              # 10: VMAX leaves Status alone
    sqc2    $vf6, 48($8)            # 12-15: (5, 6, 7, 8)

    # Control registers that take no write.
    lui     $2, 0xFFFF
    ori     $2, $2, 0xFFFF
    ctc2    $2, $vi17
    ctc2    $2, $vi26
    ctc2    $2, $vi29
    cfc2    $3, $vi17
    sw      $3, 64($8)              # 16: MACflag as the last FMAC left it
    cfc2    $3, $vi29
    sw      $3, 68($8)              # 17: VPU-STAT: idle
    ori     $2, $0, 0x7777
    ctc2    $2, $vi5
    cfc2    $3, $vi5
    sw      $3, 72($8)              # 18: vi05 takes the write

    # CFC2 writes only the low word.
    lq      $4, 32($9)              # all ones
    cfc2    $4, $vi5
    sq      $4, 80($8)              # 20-23: 0x7777, then ones

    # QMTC2 / QMFC2 move all 128 bits; rt 0 and VF00 stay.
    qmtc2   $4, $vf7
    qmfc2   $5, $vf7
    sq      $5, 96($8)              # 24-27
    qmtc2   $4, $vf0
    qmfc2   $0, $vf7
    sqc2    $vf0, 112($8)           # 28-31: VF00 = (0, 0, 0, 1)

    # Branches with both units idle.
    ori     $10, $0, 0
    bc2f    1f
    ori     $10, $10, 1             # delay slot runs
    ori     $10, $10, 2             # skipped
1:  bc2t    2f
    ori     $10, $10, 4             # not taken: runs as the next instruction
2:  bc2tl   3f
    ori     $10, $10, 8             # skipped
    ori     $10, $10, 16
3:  sw      $10, 128($8)            # 32: 1 | 4 | 16

    # VU1 started through CMSAR1; BC2T sees it running.
    lui     $2, 1
    ori     $2, $2, 0x2340
    ctc2    $2, $vi31               # VU1 at byte 0x2340
    cfc2    $3, $vi31
    sw      $3, 132($8)             # 33: CMSAR1 itself unwritten
    cfc2    $3, $vi29
    sw      $3, 136($8)             # 34: VPU-STAT: VU1 running
    ori     $10, $0, 0
    bc2t    4f                      # taken; the branch update runs VU1 to its end
    ori     $10, $10, 1
    ori     $10, $10, 2
4:  bc2fl   5f                      # VU1 has ended: taken
    ori     $10, $10, 4
    ori     $10, $10, 8
5:  sw      $10, 140($8)            # 35: 1 | 4

    # VCALLMS: the program runs when CFC2.I waits for it.
    ctc2    $0, $vi1
    vcallms 0x80
    cfc2    $3, $vi29
    sw      $3, 144($8)             # 36: VPU-STAT: VU0 running
    cfc2.i  $3, $vi1
    sw      $3, 148($8)             # 37: what the program left in vi01
    cfc2    $3, $vi29
    sw      $3, 152($8)             # 38: VPU-STAT: idle again
    # VCALLMSR from CMSAR0 = 0x10, the same byte address.
    ctc2    $0, $vi1
    ori     $2, $0, 0x10
    ctc2    $2, $vi27
    vcallmsr $vi27
    qmfc2.i $3, $vf0
    cfc2    $3, $vi1
    sw      $3, 156($8)             # 39

    .globl done
done:
    b       done
    nop

    .data
    .align  4
vectors:
    .word   0x3F800000, 0x40000000, 0x40400000, 0x40800000
    .word   0x40A00000, 0x40C00000, 0x40E00000, 0x41000000
    .word   0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF
    .globl results
    .align  4
results:
    .space  256
