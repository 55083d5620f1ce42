// The slot lists of the VU micro-mode tables: which instruction, with which
// usage group, sits in which slot. The interpreter's execution and usage
// tables and the recompiler's translator tables are all built from them.
#pragma once

// Slot lists: S(index, instruction, usage group) for an instruction, Z(index,
// group) for a slot that runs nothing, K(index, instruction, group) for an
// instruction that only VU1 executes.
#define VU_UPPER_SLOTS(S, Z, K)                                                                           \
    S(0x00, ADDx, FmacX) S(0x01, ADDy, FmacY) S(0x02, ADDz, FmacZ) S(0x03, ADDw, FmacW)                  \
    S(0x04, SUBx, FmacX) S(0x05, SUBy, FmacY) S(0x06, SUBz, FmacZ) S(0x07, SUBw, FmacW)                  \
    S(0x08, MADDx, FmacX) S(0x09, MADDy, FmacY) S(0x0A, MADDz, FmacZ) S(0x0B, MADDw, FmacW)              \
    S(0x0C, MSUBx, FmacX) S(0x0D, MSUBy, FmacY) S(0x0E, MSUBz, FmacZ) S(0x0F, MSUBw, FmacW)              \
    S(0x10, MAXx, FmacX) S(0x11, MAXy, FmacY) S(0x12, MAXz, FmacZ) S(0x13, MAXw, FmacW)                  \
    S(0x14, MINIx, FmacX) S(0x15, MINIy, FmacY) S(0x16, MINIz, FmacZ) S(0x17, MINIw, FmacW)              \
    S(0x18, MULx, FmacX) S(0x19, MULy, FmacY) S(0x1A, MULz, FmacZ) S(0x1B, MULw, FmacW)                  \
    S(0x1C, MULq, FmacQ) S(0x1D, MAXi, FmacI) S(0x1E, MULi, FmacI) S(0x1F, MINIi, FmacI)                 \
    S(0x20, ADDq, FmacQ) S(0x21, MADDq, FmacQ) S(0x22, ADDi, FmacI) S(0x23, MADDi, FmacI)                \
    S(0x24, SUBq, FmacQ) S(0x25, MSUBq, FmacQ) S(0x26, SUBi, FmacI) S(0x27, MSUBi, FmacI)                \
    S(0x28, ADD, Fmac) S(0x29, MADD, Fmac) S(0x2A, MUL, Fmac) S(0x2B, MAX, Fmac)                         \
    S(0x2C, SUB, Fmac) S(0x2D, MSUB, Fmac) S(0x2E, OPMSUB, OuterProduct) S(0x2F, MINI, Fmac)

// Upper sub-tables: index = column (bits 0-5 minus 0x3C) * 32 + row (bits 6-10).
#define VU_UPPER_SUB_SLOTS(S, Z, K)                                                                       \
    S(0 * 32 + 0, ADDAx, FmacAccX) S(1 * 32 + 0, ADDAy, FmacAccY) S(2 * 32 + 0, ADDAz, FmacAccZ)         \
    S(3 * 32 + 0, ADDAw, FmacAccW) S(0 * 32 + 1, SUBAx, FmacAccX) S(1 * 32 + 1, SUBAy, FmacAccY)         \
    S(2 * 32 + 1, SUBAz, FmacAccZ) S(3 * 32 + 1, SUBAw, FmacAccW) S(0 * 32 + 2, MADDAx, FmacAccX)        \
    S(1 * 32 + 2, MADDAy, FmacAccY) S(2 * 32 + 2, MADDAz, FmacAccZ) S(3 * 32 + 2, MADDAw, FmacAccW)      \
    S(0 * 32 + 3, MSUBAx, FmacAccX) S(1 * 32 + 3, MSUBAy, FmacAccY) S(2 * 32 + 3, MSUBAz, FmacAccZ)      \
    S(3 * 32 + 3, MSUBAw, FmacAccW) S(0 * 32 + 4, ITOF0, Move) S(1 * 32 + 4, ITOF4, Move)                \
    S(2 * 32 + 4, ITOF12, Move) S(3 * 32 + 4, ITOF15, Move) S(0 * 32 + 5, FTOI0, Move)                   \
    S(1 * 32 + 5, FTOI4, Move) S(2 * 32 + 5, FTOI12, Move) S(3 * 32 + 5, FTOI15, Move)                   \
    S(0 * 32 + 6, MULAx, FmacAccX) S(1 * 32 + 6, MULAy, FmacAccY) S(2 * 32 + 6, MULAz, FmacAccZ)         \
    S(3 * 32 + 6, MULAw, FmacAccW) S(0 * 32 + 7, MULAq, FmacAccQ) S(1 * 32 + 7, ABS, Move)               \
    S(2 * 32 + 7, MULAi, FmacAccI) S(3 * 32 + 7, CLIP, CLIP) S(0 * 32 + 8, ADDAq, FmacAccQ)              \
    S(1 * 32 + 8, MADDAq, FmacAccQ) S(2 * 32 + 8, ADDAi, FmacAccI) S(3 * 32 + 8, MADDAi, FmacAccI)       \
    S(0 * 32 + 9, SUBAq, FmacAccQ) S(1 * 32 + 9, MSUBAq, FmacAccQ) S(2 * 32 + 9, SUBAi, FmacAccI)        \
    S(3 * 32 + 9, MSUBAi, FmacAccI) S(0 * 32 + 10, ADDA, FmacAcc) S(1 * 32 + 10, MADDA, FmacAcc)         \
    S(2 * 32 + 10, MULA, FmacAcc) S(0 * 32 + 11, SUBA, FmacAcc) S(1 * 32 + 11, MSUBA, FmacAcc)           \
    S(2 * 32 + 11, OPMULA, OuterProduct) Z(3 * 32 + 11, NOP)

// Indexed by bits 25-31, so a word starting 0x42000000 has index 0x21 and is BAL. Indices not
// listed, such as 0x02, keep the unknown entry. Slot 0x40 is also absent because the table builder
// puts the second-level leader there. The group names a pattern of register use, not the
// instruction: IBEQ shares ISW because both read two integer registers and write none, and JR
// shares BranchOne with the branches that test a single register. A new slot must pick its group
// by that measure.
#define VU_LOWER_SLOTS(S, Z, K)                                                                           \
    S(0x00, LQ, LQ) S(0x01, SQ, SQ) S(0x04, ILW, IaluImm) S(0x05, ISW, ISW) S(0x08, IADDIU, IaluImm)     \
    S(0x09, ISUBIU, IaluImm) S(0x10, FCEQ, FlagClip) S(0x11, FCSET, FCSET) S(0x12, FCAND, FlagClip)      \
    S(0x13, FCOR, FlagClip) S(0x14, FSEQ, FlagStatus) S(0x15, FSSET, FSSET) S(0x16, FSAND, FlagStatus)   \
    S(0x17, FSOR, FlagStatus) S(0x18, FMEQ, FlagMac) S(0x1A, FMAND, FlagMac) S(0x1B, FMOR, FlagMac)      \
    S(0x1C, FCGET, FCGET) S(0x20, B, B) S(0x21, BAL, BAL) S(0x24, JR, BranchOne) S(0x25, JALR, JALR)     \
    S(0x28, IBEQ, ISW) S(0x29, IBNE, IBNE) S(0x2C, IBLTZ, BranchOne) S(0x2D, IBGTZ, BranchOne)           \
    S(0x2E, IBLEZ, BranchOne) S(0x2F, IBEZ, BranchOne)

// Reached through slot 0x40 of the table above and indexed by bits 0-5: 0x80000030 is IADD. Bits
// 6-10 are not decoded for these slots, which leaves them free for the destination register of
// IADD or the immediate of IADDI. Slots 0x3C-0x3F must stay out of this list, because the builder
// assigns them to the sub-table leaders after expanding it and would overwrite an entry. There
// bits 0-5 minus 0x3C give the column and bits 6-10 the row, so 0x8000033C is column 0, row 12,
// MOVE.
#define VU_LOWER2_SLOTS(S, Z, K) \
    S(0x30, IADD, Ialu) S(0x31, ISUB, Ialu) S(0x32, IADDI, IaluImm) S(0x34, IAND, Ialu) S(0x35, IOR, Ialu)

// Lower sub-tables: index = column * 32 + row.
#define VU_LOWER_SUB_SLOTS(S, Z, K)                                                                       \
    S(0 * 32 + 12, MOVE, Move) S(1 * 32 + 12, MR32, Move) S(0 * 32 + 13, LQI, LQI) S(1 * 32 + 13, SQI, SQI) \
    S(2 * 32 + 13, LQD, LQI) S(3 * 32 + 13, SQD, SQI) S(0 * 32 + 14, DIV, DIV) S(1 * 32 + 14, SQRT, SQRT)  \
    S(2 * 32 + 14, RSQRT, RSQRT) Z(3 * 32 + 14, WAITQ) S(0 * 32 + 15, MTIR, MTIR) S(1 * 32 + 15, MFIR, LQ)  \
    S(2 * 32 + 15, ILWR, IaluImm) S(3 * 32 + 15, ISWR, ISW) S(0 * 32 + 16, RNEXT, RNEXT)                   \
    S(1 * 32 + 16, RGET, RGET) S(2 * 32 + 16, RINIT, RINIT) S(3 * 32 + 16, RXOR, RXOR)                     \
    S(0 * 32 + 25, MFP, MFP) K(0 * 32 + 26, XTOP, XTOP) S(1 * 32 + 26, XITOP, XTOP)                        \
    K(0 * 32 + 27, XGKICK, XGKICK) S(0 * 32 + 28, ESADD, ESADD) S(1 * 32 + 28, ERSADD, ELENG)              \
    S(2 * 32 + 28, ELENG, ELENG) S(3 * 32 + 28, ERLENG, ERLENG) S(0 * 32 + 29, EATANxy, EATAN)             \
    S(1 * 32 + 29, EATANxz, EATAN) S(2 * 32 + 29, ESUM, ESQRT) S(0 * 32 + 30, ESQRT, ESQRT)                \
    S(1 * 32 + 30, ERSQRT, ELENG) S(2 * 32 + 30, ERCPR, ESQRT) Z(3 * 32 + 30, WAITP)                       \
    S(0 * 32 + 31, ESIN, ESIN) S(1 * 32 + 31, EATAN, EATAN) S(2 * 32 + 31, EEXP, EEXP)
