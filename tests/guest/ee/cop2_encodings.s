#guest ee elf 0x00100000
# Every COP2 instruction once, as the assembler encodes it. Nothing here runs:
# the test reads the words at `encodings` and resolves each through the COP2
# tables; the list of expected entries in the test follows this order.
    .set noreorder
    .set noat
    .text
    .globl _start
_start:
    .globl done
done:
    b       done
    nop

    .globl encodings
encodings:
    vadd.xyzw $vf1, $vf2, $vf3              # 0
    vaddi.xyzw $vf1, $vf2, $I               # 1
    vaddq.xyzw $vf1, $vf2, $Q               # 2
    vaddx.xyzw $vf1, $vf2, $vf3x            # 3
    vaddy.xyzw $vf1, $vf2, $vf3y            # 4
    vaddz.xyzw $vf1, $vf2, $vf3z            # 5
    vaddw.xyzw $vf1, $vf2, $vf3w            # 6
    vsub.xyzw $vf1, $vf2, $vf3              # 7
    vsubi.xyzw $vf1, $vf2, $I               # 8
    vsubq.xyzw $vf1, $vf2, $Q               # 9
    vsubx.xyzw $vf1, $vf2, $vf3x            # 10
    vsuby.xyzw $vf1, $vf2, $vf3y            # 11
    vsubz.xyzw $vf1, $vf2, $vf3z            # 12
    vsubw.xyzw $vf1, $vf2, $vf3w            # 13
    vmul.xyzw $vf1, $vf2, $vf3              # 14
    vmuli.xyzw $vf1, $vf2, $I               # 15
    vmulq.xyzw $vf1, $vf2, $Q               # 16
    vmulx.xyzw $vf1, $vf2, $vf3x            # 17
    vmuly.xyzw $vf1, $vf2, $vf3y            # 18
    vmulz.xyzw $vf1, $vf2, $vf3z            # 19
    vmulw.xyzw $vf1, $vf2, $vf3w            # 20
    vmadd.xyzw $vf1, $vf2, $vf3             # 21
    vmaddi.xyzw $vf1, $vf2, $I              # 22
    vmaddq.xyzw $vf1, $vf2, $Q              # 23
    vmaddx.xyzw $vf1, $vf2, $vf3x           # 24
    vmaddy.xyzw $vf1, $vf2, $vf3y           # 25
    vmaddz.xyzw $vf1, $vf2, $vf3z           # 26
    vmaddw.xyzw $vf1, $vf2, $vf3w           # 27
    vmsub.xyzw $vf1, $vf2, $vf3             # 28
    vmsubi.xyzw $vf1, $vf2, $I              # 29
    vmsubq.xyzw $vf1, $vf2, $Q              # 30
    vmsubx.xyzw $vf1, $vf2, $vf3x           # 31
    vmsuby.xyzw $vf1, $vf2, $vf3y           # 32
    vmsubz.xyzw $vf1, $vf2, $vf3z           # 33
    vmsubw.xyzw $vf1, $vf2, $vf3w           # 34
    vadda.xyzw $ACC, $vf2, $vf3             # 35
    vaddai.xyzw $ACC, $vf2, $I              # 36
    vaddaq.xyzw $ACC, $vf2, $Q              # 37
    vaddax.xyzw $ACC, $vf2, $vf3x           # 38
    vadday.xyzw $ACC, $vf2, $vf3y           # 39
    vaddaz.xyzw $ACC, $vf2, $vf3z           # 40
    vaddaw.xyzw $ACC, $vf2, $vf3w           # 41
    vsuba.xyzw $ACC, $vf2, $vf3             # 42
    vsubai.xyzw $ACC, $vf2, $I              # 43
    vsubaq.xyzw $ACC, $vf2, $Q              # 44
    vsubax.xyzw $ACC, $vf2, $vf3x           # 45
    vsubay.xyzw $ACC, $vf2, $vf3y           # 46
    vsubaz.xyzw $ACC, $vf2, $vf3z           # 47
    vsubaw.xyzw $ACC, $vf2, $vf3w           # 48
    vmula.xyzw $ACC, $vf2, $vf3             # 49
    vmulai.xyzw $ACC, $vf2, $I              # 50
    vmulaq.xyzw $ACC, $vf2, $Q              # 51
    vmulax.xyzw $ACC, $vf2, $vf3x           # 52
    vmulay.xyzw $ACC, $vf2, $vf3y           # 53
    vmulaz.xyzw $ACC, $vf2, $vf3z           # 54
    vmulaw.xyzw $ACC, $vf2, $vf3w           # 55
    vmadda.xyzw $ACC, $vf2, $vf3            # 56
    vmaddai.xyzw $ACC, $vf2, $I             # 57
    vmaddaq.xyzw $ACC, $vf2, $Q             # 58
    vmaddax.xyzw $ACC, $vf2, $vf3x          # 59
    vmadday.xyzw $ACC, $vf2, $vf3y          # 60
    vmaddaz.xyzw $ACC, $vf2, $vf3z          # 61
    vmaddaw.xyzw $ACC, $vf2, $vf3w          # 62
    vmsuba.xyzw $ACC, $vf2, $vf3            # 63
    vmsubai.xyzw $ACC, $vf2, $I             # 64
    vmsubaq.xyzw $ACC, $vf2, $Q             # 65
    vmsubax.xyzw $ACC, $vf2, $vf3x          # 66
    vmsubay.xyzw $ACC, $vf2, $vf3y          # 67
    vmsubaz.xyzw $ACC, $vf2, $vf3z          # 68
    vmsubaw.xyzw $ACC, $vf2, $vf3w          # 69
    vopmula.xyz $ACC, $vf1, $vf2            # 70
    vopmsub.xyz $vf3, $vf1, $vf2            # 71
    vclipw.xyz $vf1, $vf2w                  # 72
    vdiv $Q, $vf1x, $vf2y                   # 73
    vsqrt $Q, $vf2z                         # 74
    vrsqrt $Q, $vf1w, $vf2y                 # 75
    vabs.xyzw $vf1, $vf2                    # 76
    vmax.xyzw $vf1, $vf2, $vf3              # 77
    vmaxi.xyzw $vf1, $vf2, $I               # 78
    vmaxx.xyzw $vf1, $vf2, $vf3x            # 79
    vmaxy.xyzw $vf1, $vf2, $vf3y            # 80
    vmaxz.xyzw $vf1, $vf2, $vf3z            # 81
    vmaxw.xyzw $vf1, $vf2, $vf3w            # 82
    vmini.xyzw $vf1, $vf2, $vf3             # 83
    vminii.xyzw $vf1, $vf2, $I              # 84
    vminix.xyzw $vf1, $vf2, $vf3x           # 85
    vminiy.xyzw $vf1, $vf2, $vf3y           # 86
    vminiz.xyzw $vf1, $vf2, $vf3z           # 87
    vminiw.xyzw $vf1, $vf2, $vf3w           # 88
    vftoi0.xyzw $vf1, $vf2                  # 89
    vftoi4.xyzw $vf1, $vf2                  # 90
    vftoi12.xyzw $vf1, $vf2                 # 91
    vftoi15.xyzw $vf1, $vf2                 # 92
    vitof0.xyzw $vf1, $vf2                  # 93
    vitof4.xyzw $vf1, $vf2                  # 94
    vitof12.xyzw $vf1, $vf2                 # 95
    vitof15.xyzw $vf1, $vf2                 # 96
    viadd $vi1, $vi2, $vi3                  # 97
    viaddi $vi1, $vi2, -3                   # 98
    viand $vi1, $vi2, $vi3                  # 99
    vior $vi1, $vi2, $vi3                   # 100
    visub $vi1, $vi2, $vi3                  # 101
    vmove.xyzw $vf1, $vf2                   # 102
    vmfir.xyzw $vf1, $vi2                   # 103
    vmtir $vi1, $vf2x                       # 104
    vmr32.xyzw $vf1, $vf2                   # 105
    vlqd.xyzw $vf1, (--$vi2)                # 106
    vlqi.xyzw $vf1, ($vi2++)                # 107
    vsqd.xyzw $vf1, (--$vi2)                # 108
    vsqi.xyzw $vf1, ($vi2++)                # 109
    vilwr.x $vi1, ($vi2)                    # 110
    viswr.y $vi1, ($vi2)                    # 111
    vrinit $R, $vf1x                        # 112
    vrget.xyzw $vf1, $R                     # 113
    vrnext.xyzw $vf1, $R                    # 114
    vrxor $R, $vf1x                         # 115
    vnop                                    # 116
    vwaitq                                  # 117
    qmfc2 $2, $vf1                          # 118
    qmfc2.i $2, $vf1                        # 119
    qmtc2 $2, $vf1                          # 120
    qmtc2.i $2, $vf1                        # 121
    cfc2 $2, $vi1                           # 122
    cfc2.i $2, $vi31                        # 123
    ctc2 $2, $vi28                          # 124
    ctc2.i $2, $vi31                        # 125
    bc2f encodingsEnd                       # 126
    bc2t encodingsEnd                       # 127
    bc2fl encodingsEnd                      # 128
    bc2tl encodingsEnd                      # 129
    vcallms 0x80                            # 130
    vcallmsr $vi27                          # 131
    .globl encodingsEnd
encodingsEnd:
    nop
