// The EE translator tables, indexed as the interpreter's. A slot is an inline
// translator, an interpreter call that resumes the block (R) or one that
// ends it (E); slots without an instruction are empty. Instructions whose
// translators have not landed yet are interpreter calls: R, or E for the
// branches, whose handlers run their own delay slots.
#include "ee/exceptions.h"
#include "ee/fpu.h"
#include "ee/interpreter.h"
#include "ee/mmi.h"
#include "recompiler/ee_rec_cop0.h"
#include "recompiler/ee_rec_dispatch.h"
#include "recompiler/ee_rec_fpu.h"
#include "recompiler/ee_rec_mmi.h"
#include "recompiler/ee_rec_translators.h"
#include "services/log.h"

namespace {

// Binds the interpreter handler at compile time, so each instruction gets its own plain function
// that fits a table slot. Suits only handlers that leave pc alone, since the block goes on with
// its next instruction afterwards.
template <EeHandler handler>
constexpr EeRecTranslator R = eeRecInterpretResume<handler>;
// Same binding for handlers after which the block must stop. A handler that moves pc, such as a
// branch, a trap or ERET, belongs here: under R the block would run on past it.
template <EeHandler handler>
constexpr EeRecTranslator E = eeRecInterpretEnd<handler>;

// Takes the array by reference, so its length is deduced and the loop covers every slot whatever
// the table's size.
template <std::size_t n>
constexpr void fill(EeRecTranslator (&table)[n]) {
    // An unassigned slot can therefore still be called; it never holds a null pointer.
    for (EeRecTranslator& slot : table) slot = emptyFunction;
}

// Evaluated at compile time. The fills come first and the assignments then overwrite single slots,
// so an index not named below keeps emptyFunction. Filling after assigning would wipe the
// translators.
constexpr EeRecOpTables build() {
    EeRecOpTables t{};
    // Each table has to be named in these fills. One left out would keep the null pointers that
    // t{} gives it.
    fill(t.primary), fill(t.special), fill(t.regimm), fill(t.cop0), fill(t.bc0), fill(t.c0);
    fill(t.cop1), fill(t.bc1), fill(t.s), fill(t.w);
    fill(t.mmi), fill(t.mmi0), fill(t.mmi1), fill(t.mmi2), fill(t.mmi3);

    // Indexed by the six-bit primary opcode. The reference is only a short name for the member, so
    // writes land in t itself.
    EeRecTranslator (&p)[64] = t.primary;
    p[0] = eeRecSPECIAL;   p[1] = eeRecREGIMM;    p[2] = eeRecJ;        p[3] = eeRecJAL;
    p[4] = eeRecBEQ;         p[5] = eeRecBNE;         p[6] = eeRecBLEZ;     p[7] = eeRecBGTZ;
    p[8] = eeRecADDI;        p[9] = eeRecADDI;        p[10] = eeRecSLTI;    p[11] = eeRecSLTIU;
    p[12] = eeRecANDI;       p[13] = eeRecORI;        p[14] = eeRecXORI;    p[15] = eeRecLUI;
    p[16] = eeRecCOP0;     p[17] = eeRecCOP1;     p[18] = eeRecCOP2Entry;
    // The likely branches are split: BEQL and BNEL have inline translators, while BLEZL and BGTZL
    // go through handlers and so end the block.
    p[20] = eeRecBEQL;       p[21] = eeRecBNEL;       p[22] = E<BLEZL>;   p[23] = E<BGTZL>;
    p[24] = eeRecDADDI;      p[25] = eeRecDADDI;      p[26] = R<LDL>;     p[27] = R<LDR>;
    p[28] = eeRecMMI;      p[30] = eeRecLQ;         p[31] = eeRecSQ;
    p[32] = eeRecLB;         p[33] = eeRecLH;         p[34] = R<LWL>;     p[35] = eeRecLW;
    p[36] = eeRecLBU;        p[37] = eeRecLHU;        p[38] = R<LWR>;     p[39] = eeRecLWU;
    p[40] = eeRecSB;         p[41] = eeRecSH;         p[42] = R<SWL>;     p[43] = eeRecSW;
    p[44] = R<SDL>;        p[45] = R<SDR>;        p[46] = R<SWR>;
    // CACHE and PREF only store pc and end the block.
    p[47] = E<emptyFunction>;
    // Slot 51 is PREF. E<emptyFunction> differs from a slot left filled: here emptyFunction is the
    // handler that E wraps, there it is the translator itself.
    p[49] = eeRecLWC1;       p[51] = E<emptyFunction>;
    p[54] = eeRecLQC2;       p[55] = eeRecLD;         p[57] = eeRecSWC1;    p[62] = eeRecSQC2;
    p[63] = eeRecSD;

    // Indexed by the low six bits of the instruction, the function field used when the primary
    // opcode is 0.
    EeRecTranslator (&sp)[64] = t.special;
    sp[0] = eeRecSLL;        sp[2] = eeRecSRL;        sp[3] = eeRecSRA;     sp[4] = eeRecSLLV;
    sp[6] = eeRecSRLV;       sp[7] = eeRecSRAV;       sp[8] = eeRecJR;      sp[9] = eeRecJALR;
    sp[10] = eeRecMOVZ;      sp[11] = eeRecMOVN;      sp[12] = E<SYSCALL>;
    sp[16] = eeRecMFHI;      sp[17] = eeRecMTHI;      sp[18] = eeRecMFLO;   sp[19] = eeRecMTLO;
    // Of the variable 64-bit shifts only DSRAV goes to the interpreter; slots 20 and 22 are
    // inline.
    sp[20] = eeRecDSLLV;     sp[22] = eeRecDSRLV;     sp[23] = R<DSRAV>;
    sp[24] = eeRecMULT;      sp[25] = eeRecMULTU;     sp[26] = eeRecDIV;    sp[27] = eeRecDIVU;
    sp[32] = eeRecADD;       sp[33] = eeRecADD;       sp[34] = eeRecSUB;    sp[35] = eeRecSUB;
    sp[36] = eeRecAND;       sp[37] = eeRecOR;        sp[38] = eeRecXOR;    sp[39] = eeRecNOR;
    // E is not just for branches: MFSA and MTSA end the block as well.
    sp[40] = E<MFSA>;      sp[41] = E<MTSA>;      sp[42] = eeRecSLT;    sp[43] = eeRecSLTU;
    sp[44] = eeRecDADD;      sp[45] = eeRecDADD;      sp[46] = eeRecDSUB;   sp[47] = eeRecDSUB;
    // A trap whose condition holds raises an exception, which sends execution elsewhere, so the
    // block cannot simply carry on after it.
    sp[48] = E<TGE>;       sp[49] = E<TGEU>;      sp[50] = E<TLT>;    sp[51] = E<TLTU>;
    sp[52] = E<TEQ>;       sp[54] = E<TNE>;
    sp[56] = eeRecDSLL;      sp[58] = eeRecDSRL;      sp[59] = eeRecDSRA;   sp[60] = eeRecDSLL32;
    sp[62] = eeRecDSRL32;    sp[63] = eeRecDSRA32;

    // Indexed by the five-bit rt field, which REGIMM instructions use to choose the operation,
    // hence 32 slots.
    EeRecTranslator (&ri)[32] = t.regimm;
    ri[0] = eeRecBLTZ;       ri[1] = eeRecBGEZ;       ri[2] = E<BLTZL>;   ri[3] = E<BGEZL>;
    ri[8] = E<TGEI>;       ri[9] = E<TGEIU>;      ri[10] = E<TLTI>;   ri[11] = E<TLTIU>;
    ri[12] = E<TEQI>;      ri[14] = E<TNEI>;
    ri[16] = E<BLTZAL>;    ri[17] = E<BGEZAL>;    ri[18] = E<BLTZALL>; ri[19] = E<BGEZALL>;
    ri[24] = E<MTSAB>;     ri[25] = E<MTSAH>;

    t.cop0[0] = eeRecMFC0; t.cop0[4] = E<MTC0>;   t.cop0[8] = eeRecBC0; t.cop0[16] = eeRecC0;
    // BC0F never branches; BC0TL does what BC0T does, as in the interpreter.
    t.bc0[0] = E<emptyFunction>; t.bc0[1] = E<BC0T>; t.bc0[2] = E<BC0FL>; t.bc0[3] = E<BC0T>;
    // Indexed by the function field, as special is.
    t.c0[1] = E<TLBR>;     t.c0[2] = E<TLBWI>;    t.c0[6] = E<TLBWR>; t.c0[8] = E<TLBP>;
    t.c0[24] = E<ERET>;    t.c0[56] = E<EI>;      t.c0[57] = E<DI>;

    // Slots 16 and 20 are the single and word formats, which lead on to the tables s and w below.
    t.cop1[0] = eeRecMFC1; t.cop1[2] = eeRecCFC1; t.cop1[4] = eeRecMTC1; t.cop1[6] = eeRecCTC1;
    t.cop1[8] = eeRecBC1;  t.cop1[16] = eeRecCOP1_S; t.cop1[20] = eeRecCOP1_W;
    t.bc1[0] = eeRecBC1F;  t.bc1[1] = eeRecBC1T;  t.bc1[2] = eeRecBC1FL; t.bc1[3] = eeRecBC1TL;
    EeRecTranslator (&s)[64] = t.s;
    s[0] = eeRecADD_S;     s[1] = eeRecSUB_S;     s[2] = eeRecMUL_S;    s[3] = eeRecDIV_S;
    s[4] = eeRecSQRT_S;    s[5] = eeRecABS_S;     s[6] = eeRecMOV_S;    s[7] = eeRecNEG_S;
    s[22] = eeRecRSQRT_S;  s[24] = eeRecADDA_S;   s[25] = eeRecSUBA_S;  s[26] = eeRecMULA_S;
    s[28] = eeRecMADD_S;   s[29] = eeRecMSUB_S;   s[30] = eeRecMADDA_S; s[31] = eeRecMSUBA_S;
    s[36] = eeRecCVT_W_S;  s[40] = eeRecMAX_S;    s[41] = eeRecMIN_S;
    s[48] = eeRecC_F_S;    s[50] = eeRecC_EQ_S;   s[52] = eeRecC_LT_S;  s[54] = eeRecC_LE_S;
    t.w[32] = eeRecCVT_S_W;

    // The MMI function field. The four subgroups are not in numeric order: 8 is MMI0, 9 is MMI2,
    // 40 is MMI1 and 41 is MMI3.
    EeRecTranslator (&m)[64] = t.mmi;
    m[0] = R<MADD>;        m[1] = R<MADDU>;       m[4] = R<PLZCW>;    m[8] = eeRecMMI0;
    m[9] = eeRecMMI2;      m[16] = eeRecMFHI1;    m[17] = eeRecMTHI1; m[18] = eeRecMFLO1;
    m[19] = eeRecMTLO1;    m[24] = eeRecMULT1;    m[25] = eeRecMULTU1; m[26] = eeRecDIV1;
    m[27] = eeRecDIVU1;    m[32] = R<MADD1>;      m[33] = R<MADDU1>;  m[40] = eeRecMMI1;
    m[41] = eeRecMMI3;     m[48] = R<PMFHL>;      m[49] = R<PMTHL>;   m[52] = eeRecPSLLH;
    m[54] = eeRecPSRLH;    m[55] = eeRecPSRAH;    m[60] = eeRecPSLLW; m[62] = eeRecPSRLW;
    m[63] = eeRecPSRAW;

    // The subgroup tables are indexed by the five-bit sa field. In slots 0 to 10 the low two bits
    // choose the operation and the next two the lane width: 5 is 1 * 4 + 1, halfword and subtract,
    // so PSUBH.
    EeRecTranslator (&m0)[32] = t.mmi0;
    m0[0] = eeRecPADDW;    m0[1] = eeRecPSUBW;    m0[2] = eeRecPCGTW;  m0[3] = R<PMAXW>;
    m0[4] = eeRecPADDH;    m0[5] = eeRecPSUBH;    m0[6] = eeRecPCGTH;  m0[7] = eeRecPMAXH;
    // PADDSW stays with the interpreter while PADDSH is inline: MMX and SSE2 saturate bytes and
    // halfwords but not words.
    m0[8] = eeRecPADDB;    m0[9] = eeRecPSUBB;    m0[10] = eeRecPCGTB; m0[16] = R<PADDSW>;
    m0[17] = R<PSUBSW>;    m0[18] = eeRecPEXTLW;  m0[19] = R<PPACW>;   m0[20] = eeRecPADDSH;
    m0[21] = eeRecPSUBSH;  m0[22] = R<PEXTLH>;    m0[23] = R<PPACH>;   m0[24] = eeRecPADDSB;
    m0[25] = eeRecPSUBSB;  m0[26] = R<PEXTLB>;    m0[27] = R<PPACB>;   m0[30] = R<PEXT5>;
    m0[31] = R<PPAC5>;

    EeRecTranslator (&m1)[32] = t.mmi1;
    // PMINW and PMINH differ for a like reason: SSE2 has a signed halfword minimum but no signed
    // word one.
    m1[1] = R<PABSW>;      m1[2] = eeRecPCEQW;    m1[3] = R<PMINW>;    m1[4] = R<PADSBH>;
    m1[5] = R<PABSH>;      m1[6] = eeRecPCEQH;    m1[7] = eeRecPMINH;  m1[10] = eeRecPCEQB;
    m1[16] = R<PADDUW>;    m1[17] = R<PSUBUW>;    m1[18] = eeRecPEXTUW; m1[20] = eeRecPADDUH;
    m1[21] = R<PSUBUH>;    m1[22] = R<PEXTUH>;    m1[24] = eeRecPADDUB; m1[25] = R<PSUBUB>;
    m1[26] = R<PEXTUB>;    m1[27] = R<QFSRV>;

    EeRecTranslator (&m2)[32] = t.mmi2;
    m2[0] = R<PMADDW>;     m2[2] = R<PSLLVW>;     m2[3] = R<PSRLVW>;   m2[4] = R<PMSUBW>;
    m2[8] = eeRecPMFHI;    m2[9] = eeRecPMFLO;    m2[10] = R<PINTH>;   m2[12] = R<PMULTW>;
    m2[13] = R<PDIVW>;     m2[14] = eeRecPCPYLD;  m2[16] = R<PMADDH>;  m2[17] = R<PHMADH>;
    m2[18] = eeRecPAND;    m2[19] = eeRecPXOR;    m2[20] = R<PMSUBH>;  m2[21] = R<PHMSBH>;
    m2[26] = R<PEXEH>;     m2[27] = R<PREVH>;     m2[28] = R<PMULTH>;  m2[29] = R<PDIVBW>;
    m2[30] = R<PEXEW>;     m2[31] = R<PROT3W>;

    // Several slots mirror mmi2: 8 and 9 write HI and LO here and read them there, and 14 joins
    // upper halves here and lower halves there.
    EeRecTranslator (&m3)[32] = t.mmi3;
    m3[0] = R<PMADDUW>;    m3[3] = R<PSRAVW>;     m3[8] = eeRecPMTHI;  m3[9] = eeRecPMTLO;
    m3[10] = R<PINTEH>;    m3[12] = R<PMULTUW>;   m3[13] = R<PDIVUW>;  m3[14] = eeRecPCPYUD;
    m3[18] = eeRecPOR;     m3[19] = eeRecPNOR;    m3[26] = R<PEXCH>;   m3[27] = eeRecPCPYH;
    m3[30] = R<PEXCW>;
    return t;
}

}  // namespace

// constinit makes the build fail unless the table is a compile-time constant, so it is complete
// before any dynamic initialiser runs. It does not make the table const.
constinit EeRecOpTables eeRecOpTable = build();
