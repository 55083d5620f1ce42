// Which VU instructions the recompiler translates inline and which it leaves
// to the interpreter's routines, per unit; the per-unit entries and the
// shared translators they apply.
#pragma once

#include "vector/vu_ops.h"

#define VU_REC_FMAC_FORMS(X, op) X(op) X(op##i) X(op##q) X(op##x) X(op##y) X(op##z) X(op##w)
#define VU_REC_MINMAX_FORMS(X, op) X(op) X(op##i) X(op##x) X(op##y) X(op##z) X(op##w)

// The upper instructions translated inline (on both units).
#define VU_REC_UPPER_TRANSLATED(X)                                                                       \
    VU_REC_FMAC_FORMS(X, ADD) VU_REC_FMAC_FORMS(X, SUB) VU_REC_FMAC_FORMS(X, MUL)                        \
    VU_REC_FMAC_FORMS(X, MADD) VU_REC_FMAC_FORMS(X, MSUB) VU_REC_FMAC_FORMS(X, ADDA)                     \
    VU_REC_FMAC_FORMS(X, SUBA) VU_REC_FMAC_FORMS(X, MULA) VU_REC_FMAC_FORMS(X, MADDA)                    \
    VU_REC_FMAC_FORMS(X, MSUBA) VU_REC_MINMAX_FORMS(X, MAX) VU_REC_MINMAX_FORMS(X, MINI) X(FTOI0)      \
    X(FTOI4) X(FTOI12) X(FTOI15) X(ABS)
#define VU_REC_UPPER_INTERPRETED(X) X(ITOF0) X(ITOF4) X(ITOF12) X(ITOF15) X(OPMULA) X(OPMSUB) X(CLIP)

// The lower instructions translated inline on both units, and those only VU0's entries translate.
#define VU_REC_LOWER_TRANSLATED(X)                                                                       \
    X(DIV) X(SQRT) X(RSQRT) X(IADD) X(IAND) X(ISUBIU) X(MOVE) X(MFIR) X(MTIR) X(MR32) X(RINIT) X(RGET)  \
    X(RNEXT) X(RXOR) X(FSAND) X(FSSET) X(IBEQ) X(IBNE) X(IBEZ) X(IBGTZ) X(IBLEZ) X(IBLTZ) X(B) X(BAL)   \
    X(JR) X(JALR)
#define VU_REC_LOWER_VU0_TRANSLATED(X) X(IADDI) X(IADDIU) X(IOR)
#define VU_REC_LOWER_INTERPRETED(X)                                                                      \
    X(LQ) X(SQ) X(ILW) X(ISW) X(LQI) X(LQD) X(SQI) X(SQD) X(ILWR) X(ISWR) X(ISUB) X(ESADD) X(ERSADD)    \
    X(ELENG) X(ERLENG) X(EATANxy) X(EATANxz) X(ESUM) X(ERCPR) X(ESQRT) X(ERSQRT) X(ESIN) X(EATAN)      \
    X(EEXP) X(FSEQ) X(FSOR) X(FMEQ) X(FMAND) X(FMOR) X(FCAND) X(FCEQ) X(FCOR) X(FCSET) X(FCGET) X(MFP)  \
    X(XITOP)

// Inline on VU1.
#define VU1_REC_TRANSLATED(X) VU_REC_UPPER_TRANSLATED(X) VU_REC_LOWER_TRANSLATED(X) X(XTOP) X(XGKICK)
// Interpreter calls on VU1.
#define VU1_REC_INTERPRETED(X) VU_REC_UPPER_INTERPRETED(X) VU_REC_LOWER_INTERPRETED(X) VU_REC_LOWER_VU0_TRANSLATED(X)
// VU0 (no XTOP or XGKICK).
#define VU0_REC_TRANSLATED(X) VU_REC_UPPER_TRANSLATED(X) VU_REC_LOWER_TRANSLATED(X) VU_REC_LOWER_VU0_TRANSLATED(X)
#define VU0_REC_INTERPRETED(X) VU_REC_UPPER_INTERPRETED(X) VU_REC_LOWER_INTERPRETED(X)

// The interpreter's per-unit routines.
#define VU_REC_DECLARE_UNIT_OPS(m) void vu0Op##m(); void vu1Op##m();
VU_UPPER_OPS(VU_REC_DECLARE_UNIT_OPS)
VU_LOWER_OPS(VU_REC_DECLARE_UNIT_OPS)
#undef VU_REC_DECLARE_UNIT_OPS
#define VU_REC_DECLARE_VU1_OPS(m) void vu1Op##m();
VU_LOWER_VU1_OPS(VU_REC_DECLARE_VU1_OPS)
#undef VU_REC_DECLARE_VU1_OPS

// The shared translators: emit the instruction in the unit's code field.
#define VU_REC_DECLARE_TRANSLATOR(m) void vuRec##m(VectorUnitState& unit);
VU0_REC_TRANSLATED(VU_REC_DECLARE_TRANSLATOR)
VU_LOWER_VU1_OPS(VU_REC_DECLARE_TRANSLATOR)
#undef VU_REC_DECLARE_TRANSLATOR
// The body IADDI and IADDIU share: VI[it] = VI[is] + imm.
void vuRecEmitViAddImm(VectorUnitState& unit, u32 imm);

// The per-unit entries: no arguments, the unit's code field holds the word.
#define VU_REC_DECLARE_VU1_ENTRY(m) void vu1Rec##m();
#define VU_REC_DECLARE_VU0_ENTRY(m) void vu0Rec##m();
VU1_REC_TRANSLATED(VU_REC_DECLARE_VU1_ENTRY)
VU1_REC_INTERPRETED(VU_REC_DECLARE_VU1_ENTRY)
VU0_REC_TRANSLATED(VU_REC_DECLARE_VU0_ENTRY)
VU0_REC_INTERPRETED(VU_REC_DECLARE_VU0_ENTRY)
#undef VU_REC_DECLARE_VU1_ENTRY
#undef VU_REC_DECLARE_VU0_ENTRY
void vu1RecUnknown();
void vu0RecUnknown();
