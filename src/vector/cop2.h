// VU0 macro mode: the EE's coprocessor 2. Its arithmetic words carry a VU0
// instruction in the VU's own bit layout and run at once on VU0's registers
// through the shared VU routines; besides those, the 128-bit and control
// transfers, the branches on the units' running state and the micro-program
// calls. Every entry reads eeRegisters.code and takes no argument. The primary
// table's entries COP2, LQC2 and SQC2 are declared with the interpreter.
#pragma once

#include <array>

#include "types.h"

using Cop2Handler = void (*)();

// The COP2 group: trace line, then the rs table.
void cop2Decode();
// Every unassigned slot: a trace line under varLog bit 0, nothing else.
void cop2Unknown();

// Waits for a running VU0 micro program before a transfer with the I bit.
void vu0WaitIdle();

void QMFC2();
void QMTC2();
void CFC2();
void CTC2();
void BC2F();
void BC2T();
void BC2FL();
void BC2TL();
void VCALLMS();
void VCALLMSR();

// The macro entries, grouped by what follows their shared routine.
#define COP2_FMAC_FORMS(X, op) X(op) X(op##i) X(op##q) X(op##x) X(op##y) X(op##z) X(op##w)
// Status (VI16) and MACflag (VI17) follow the flag fields.
#define COP2_FMAC_OPS(X)                                                                        \
    COP2_FMAC_FORMS(X, ADD) COP2_FMAC_FORMS(X, SUB) COP2_FMAC_FORMS(X, MUL)                     \
    COP2_FMAC_FORMS(X, MADD) COP2_FMAC_FORMS(X, MSUB) COP2_FMAC_FORMS(X, ADDA)                  \
    COP2_FMAC_FORMS(X, SUBA) COP2_FMAC_FORMS(X, MULA) COP2_FMAC_FORMS(X, MADDA)                 \
    COP2_FMAC_FORMS(X, MSUBA) X(OPMULA) X(OPMSUB)
// ClipFlag (VI18) follows the clip flag field.
#define COP2_CLIP_OPS(X) X(CLIP)
// Q (VI22) follows the q field, then Status the status flag field.
#define COP2_FDIV_OPS(X) X(DIV) X(SQRT) X(RSQRT)
// Nothing follows.
#define COP2_PLAIN_OPS(X)                                                                            \
    X(ABS) X(MAX) X(MAXi) X(MAXx) X(MAXy) X(MAXz) X(MAXw) X(MINI) X(MINIi) X(MINIx) X(MINIy) X(MINIz) \
    X(MINIw) X(FTOI0) X(FTOI4) X(FTOI12) X(FTOI15) X(ITOF0) X(ITOF4) X(ITOF12) X(ITOF15) X(IADD)     \
    X(IADDI) X(IAND) X(IOR) X(ISUB) X(MOVE) X(MFIR) X(MTIR) X(MR32) X(LQD) X(LQI) X(SQD) X(SQI)      \
    X(ILWR) X(ISWR) X(RINIT) X(RGET) X(RNEXT) X(RXOR)

#define COP2_DECLARE_MACRO(m) void V##m();
COP2_FMAC_OPS(COP2_DECLARE_MACRO)
COP2_CLIP_OPS(COP2_DECLARE_MACRO)
COP2_FDIV_OPS(COP2_DECLARE_MACRO)
COP2_PLAIN_OPS(COP2_DECLARE_MACRO)
#undef COP2_DECLARE_MACRO
// NOP and WAITQ: macro mode has no pipelines, so nothing runs.
void VNOP();

// The dispatch tables, built once and constant.
struct Cop2Tables {
    std::array<Cop2Handler, 32> rs;        // by bits 21-25
    std::array<Cop2Handler, 32> bc2;       // by bits 16-20
    std::array<Cop2Handler, 64> funct;     // by bits 0-5
    std::array<Cop2Handler, 128> functExt; // by bits 6-10 * 4 + bits 0-1
};
extern const Cop2Tables cop2Tables;
