// The IOP translator tables, their dispatchers, and the pieces every IOP
// translator shares: operands, the interpreter call and the block's ends.
#include "ee/interpreter.h"
#include "iop/gte.h"
#include "iop/iop.h"
#include "recompiler/iop_rec.h"
#include "recompiler/iop_rec_ops.h"
#include "services/log.h"

// Turns the instruction word in iopRegs.code into host code by table lookup, and supplies the code
// that surrounds and links translations. The primary table is indexed by the top six bits; some of
// its entries are dispatchers that look up a second field of the same word. The translator reached
// emits at the current position, or wraps an interpreter handler in a call. All of this runs while
// compiling: only the emitted instructions run later, and iopRecEaxHolds describes EAX at the end
// of what has been emitted so far.
x86Mem iopRecGpr(u32 r) { return &iopRegs.GPR[r]; }
x86Mem iopRecLo() { return &iopRegs.LO; }
x86Mem iopRecHi() { return &iopRegs.HI; }
x86Mem iopRecCp0(u32 r) { return &iopRegs.CP0[r]; }

// The unknown value lies outside the register numbers 0-31, so the comparison in iopRecLoadEax
// fails without a separate test.
u32 iopRecEaxHolds = iopRecEaxUnknown;

void iopRecLoadEax(u32 r) {
    if (iopRecEaxHolds == r) return;
    // XOR changes the host flags and MOV does not, so a translator must load EAX before it emits
    // its compare.
    if (r == 0)
        x86XorRegToReg32(EAX, EAX);
    else
        x86MovMemToReg32(EAX, iopRecGpr(r));
    iopRecEaxHolds = r;
}

// Register 0 is not filtered here: callers test their destination first, or the guest's constant
// zero would be overwritten.
void iopRecStoreEax(u32 r) {
    x86MovRegToMem32(iopRecGpr(r), EAX);
    iopRecEaxHolds = r;
}

void iopRecCallInterpreter(IopHandler handler) {
    // The right-hand iopRegs.code is read now and becomes a constant in the block; at run time it
    // is written back for the handler to decode.
    x86MovImmToMem32(&iopRegs.code, iopRegs.code);
    // For a branch run as a pair this is the delay slot's address, since iopRecCompilePc has not
    // moved past the slot yet.
    x86MovImmToMem32(&iopRegs.pc, iopRecCompilePc);
    x86CallFunc(handler);
    iopRecEaxChanged();
}

void iopRecBlockStart() {
    // Entered at 16k - 4, ESP becomes 16k - 16, a multiple of 16 again.
    x86SubImmToReg32(ESP, iopRecFrameBytes);
    iopRecEaxChanged();
}

// Changes no compile state, so the call tracer can emit an early exit in mid-block and translation
// goes on after it. A block from 0x1000 left with iopRecCompilePc at 0x1018 adds 6 cycles.
void iopRecEmitLeaveBlock() {
    x86AddImmToMem32(&iopRegs.cycle, (iopRecCompilePc - iopRecBlockStartPc) / 4);
    // The frame must go before RET, which takes the return address lying just above it.
    x86AddImmToReg32(ESP, iopRecFrameBytes);
    x86Ret();
}

void iopRecBlockEnd() {
    iopRecBranchFlag = 0;
    iopRecEmitLeaveBlock();
}

void recUNK() { consolePrintf("recUNK: %8.8x\n", iopRegs.code); }

// Example: 0x00851021 has primary field 0 and function field 33, so it passes through here to
// iopRecADDU.
void iopRecSPECIAL() { iopRecOpTable.special[IOP_FUNCT](); }
void iopRecREGIMM() { iopRecOpTable.regimm[IOP_RT](); }
void iopRecCOP0() { iopRecOpTable.cop0[IOP_RS](); }
void iopRecCOP2() { iopRecOpTable.cop2[IOP_FUNCT](); }
void iopRecCOP2MOVE() { iopRecOpTable.cop2move[IOP_RS](); }

namespace {

// The instructions left to the interpreter's handlers and the GTE routines.
constexpr IopRecTranslator iopRecLWL = iopRecInterpret<iopLWL>;
// These handlers are called with pc stored, so delaySlotLeavesPc must list their primary opcodes.
// An interpreted instruction missing there would overwrite a continuation already placed in pc.
constexpr IopRecTranslator iopRecLWR = iopRecInterpret<iopLWR>;
constexpr IopRecTranslator iopRecSWL = iopRecInterpret<iopSWL>;
constexpr IopRecTranslator iopRecSWR = iopRecInterpret<iopSWR>;
constexpr IopRecTranslator iopRecLWC2 = iopRecInterpret<iopLWC2>;
constexpr IopRecTranslator iopRecSWC2 = iopRecInterpret<iopSWC2>;
constexpr IopRecTranslator iopRecMFC2 = iopRecInterpret<iopMFC2>;
constexpr IopRecTranslator iopRecCFC2 = iopRecInterpret<iopCFC2>;
constexpr IopRecTranslator iopRecMTC2 = iopRecInterpret<iopMTC2>;
constexpr IopRecTranslator iopRecCTC2 = iopRecInterpret<iopCTC2>;
constexpr IopRecTranslator iopRecRTPS = iopRecInterpret<GTE_RTPS>;
constexpr IopRecTranslator iopRecNCLIP = iopRecInterpret<GTE_NCLIP>;
constexpr IopRecTranslator iopRecOP = iopRecInterpret<GTE_OP>;
constexpr IopRecTranslator iopRecDPCS = iopRecInterpret<GTE_DPCS>;
constexpr IopRecTranslator iopRecINTPL = iopRecInterpret<GTE_INTP>;
constexpr IopRecTranslator iopRecMVMVA = iopRecInterpret<GTE_MVMVA>;
constexpr IopRecTranslator iopRecNCDS = iopRecInterpret<GTE_NCDS>;
constexpr IopRecTranslator iopRecCDP = iopRecInterpret<GTE_CDP>;
constexpr IopRecTranslator iopRecNCDT = iopRecInterpret<GTE_NCDT>;
constexpr IopRecTranslator iopRecNCCS = iopRecInterpret<GTE_NCCS>;
constexpr IopRecTranslator iopRecCC = iopRecInterpret<GTE_CC>;
constexpr IopRecTranslator iopRecNCS = iopRecInterpret<GTE_NCS>;
constexpr IopRecTranslator iopRecNCT = iopRecInterpret<GTE_NCT>;
constexpr IopRecTranslator iopRecSQR = iopRecInterpret<GTE_SQR>;
constexpr IopRecTranslator iopRecDCPL = iopRecInterpret<GTE_DCPL>;
constexpr IopRecTranslator iopRecDPCT = iopRecInterpret<GTE_DPCT>;
constexpr IopRecTranslator iopRecAVSZ3 = iopRecInterpret<GTE_AVSZ3>;
constexpr IopRecTranslator iopRecAVSZ4 = iopRecInterpret<GTE_AVSZ4>;
constexpr IopRecTranslator iopRecRTPT = iopRecInterpret<GTE_RTPT>;
constexpr IopRecTranslator iopRecGPF = iopRecInterpret<GTE_GPF>;
constexpr IopRecTranslator iopRecGPL = iopRecInterpret<GTE_GPL>;
constexpr IopRecTranslator iopRecNCCT = iopRecInterpret<GTE_NCCT>;

constexpr IopRecOpTables buildIopRecOpTable() {
    IopRecOpTables t{};
    // Filling every slot first means dispatchers need no null check.
    for (auto& e : t.primary) e = recUNK;
    for (auto& e : t.special) e = recUNK;
    for (auto& e : t.regimm) e = recUNK;
    for (auto& e : t.cop0) e = recUNK;
    for (auto& e : t.cop2) e = recUNK;
    for (auto& e : t.cop2move) e = recUNK;

    IopRecTranslator* p = t.primary;
    p[0] = iopRecSPECIAL, p[1] = iopRecREGIMM, p[2] = iopRecJ, p[3] = iopRecJAL, p[4] = iopRecBEQ;
    p[5] = iopRecBNE, p[6] = iopRecBLEZ, p[7] = iopRecBGTZ, p[8] = iopRecADDI, p[9] = iopRecADDIU;
    p[10] = iopRecSLTI, p[11] = iopRecSLTIU, p[12] = iopRecANDI, p[13] = iopRecORI, p[14] = iopRecXORI;
    p[15] = iopRecLUI, p[16] = iopRecCOP0, p[18] = iopRecCOP2;
    p[32] = iopRecLB, p[33] = iopRecLH, p[34] = iopRecLWL, p[35] = iopRecLW, p[36] = iopRecLBU;
    p[37] = iopRecLHU, p[38] = iopRecLWR, p[40] = iopRecSB, p[41] = iopRecSH, p[42] = iopRecSWL;
    p[43] = iopRecSW, p[46] = iopRecSWR, p[50] = iopRecLWC2, p[58] = iopRecSWC2;

    IopRecTranslator* s = t.special;
    s[0] = iopRecSLL, s[2] = iopRecSRL, s[3] = iopRecSRA, s[4] = iopRecSLLV, s[6] = iopRecSRLV;
    s[7] = iopRecSRAV, s[8] = iopRecJR, s[9] = iopRecJALR, s[12] = iopRecSYSCALL, s[13] = iopRecBREAK;
    s[16] = iopRecMFHI, s[17] = iopRecMTHI, s[18] = iopRecMFLO, s[19] = iopRecMTLO;
    s[24] = iopRecMULT, s[25] = iopRecMULTU, s[26] = iopRecDIV, s[27] = iopRecDIVU;
    s[32] = iopRecADD, s[33] = iopRecADDU, s[34] = iopRecSUB, s[35] = iopRecSUBU;
    s[36] = iopRecAND, s[37] = iopRecOR, s[38] = iopRecXOR, s[39] = iopRecNOR;
    s[42] = iopRecSLT, s[43] = iopRecSLTU;

    // isBranchWord tests for these same four values; a branch added here must be added there, or
    // it would go unnoticed in a delay slot.
    t.regimm[0] = iopRecBLTZ, t.regimm[1] = iopRecBGEZ, t.regimm[16] = iopRecBLTZAL, t.regimm[17] = iopRecBGEZAL;

    t.cop0[0] = iopRecMFC0, t.cop0[2] = iopRecMFC0, t.cop0[4] = iopRecMTC0, t.cop0[6] = iopRecMTC0;
    t.cop0[16] = iopRecRFE;  // whatever the function field

    IopRecTranslator* c = t.cop2;
    // Function field 0 leads to a third lookup, by the rs field, for the register moves.
    c[0] = iopRecCOP2MOVE;
    c[0x01] = iopRecRTPS, c[0x06] = iopRecNCLIP, c[0x0C] = iopRecOP, c[0x10] = iopRecDPCS;
    c[0x11] = iopRecINTPL, c[0x12] = iopRecMVMVA, c[0x13] = iopRecNCDS, c[0x14] = iopRecCDP;
    c[0x16] = iopRecNCDT, c[0x1B] = iopRecNCCS, c[0x1C] = iopRecCC, c[0x1E] = iopRecNCS;
    c[0x20] = iopRecNCT, c[0x28] = iopRecSQR, c[0x29] = iopRecDCPL, c[0x2A] = iopRecDPCT;
    c[0x2D] = iopRecAVSZ3, c[0x2E] = iopRecAVSZ4, c[0x30] = iopRecRTPT, c[0x3D] = iopRecGPF;
    c[0x3E] = iopRecGPL, c[0x3F] = iopRecNCCT;

    t.cop2move[0] = iopRecMFC2, t.cop2move[2] = iopRecCFC2, t.cop2move[4] = iopRecMTC2, t.cop2move[6] = iopRecCTC2;
    return t;
}

}  // namespace

// The header's extern declaration gives this constant external linkage. It is built at compile
// time, so it is ready before any dynamic initialisation.
constexpr IopRecOpTables iopRecOpTable = buildIopRecOpTable();
