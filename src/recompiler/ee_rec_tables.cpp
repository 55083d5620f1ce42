// The EE translator tables, indexed as the interpreter's. A slot is an inline
// translator, an interpreter call that resumes the block (R) or one that
// ends it (E); slots without an instruction are empty. Instructions whose
// translators have not landed yet are interpreter calls: R, or E for the
// branches, whose handlers run their own delay slots.
#include "ee/exceptions.h"
#include "ee/fpu.h"
#include "ee/interpreter.h"
#include "ee/mmi.h"
#include "recompiler/ee_rec_dispatch.h"
#include "recompiler/ee_rec_translators.h"
#include "services/log.h"

namespace {

template <EeHandler handler>
constexpr EeRecTranslator R = eeRecInterpretResume<handler>;
template <EeHandler handler>
constexpr EeRecTranslator E = eeRecInterpretEnd<handler>;

template <std::size_t n>
constexpr void fill(EeRecTranslator (&table)[n]) {
    for (EeRecTranslator& slot : table) slot = emptyFunction;
}

constexpr EeRecOpTables build() {
    EeRecOpTables t{};
    fill(t.primary), fill(t.special), fill(t.regimm), fill(t.cop0), fill(t.bc0), fill(t.c0);
    fill(t.cop1), fill(t.bc1), fill(t.s), fill(t.w);
    fill(t.mmi), fill(t.mmi0), fill(t.mmi1), fill(t.mmi2), fill(t.mmi3);

    EeRecTranslator (&p)[64] = t.primary;
    p[0] = eeRecSPECIAL;   p[1] = eeRecREGIMM;    p[2] = eeRecJ;        p[3] = eeRecJAL;
    p[4] = eeRecBEQ;         p[5] = eeRecBNE;         p[6] = eeRecBLEZ;     p[7] = eeRecBGTZ;
    p[8] = eeRecADDI;        p[9] = eeRecADDI;        p[10] = eeRecSLTI;    p[11] = eeRecSLTIU;
    p[12] = eeRecANDI;       p[13] = eeRecORI;        p[14] = eeRecXORI;    p[15] = eeRecLUI;
    p[16] = eeRecCOP0;     p[17] = eeRecCOP1;     p[18] = eeRecCOP2Entry;
    p[20] = eeRecBEQL;       p[21] = eeRecBNEL;       p[22] = E<BLEZL>;   p[23] = E<BGTZL>;
    p[24] = eeRecDADDI;      p[25] = eeRecDADDI;      p[26] = R<LDL>;     p[27] = R<LDR>;
    p[28] = eeRecMMI;      p[30] = eeRecLQ;         p[31] = eeRecSQ;
    p[32] = eeRecLB;         p[33] = eeRecLH;         p[34] = R<LWL>;     p[35] = eeRecLW;
    p[36] = eeRecLBU;        p[37] = eeRecLHU;        p[38] = R<LWR>;     p[39] = eeRecLWU;
    p[40] = eeRecSB;         p[41] = eeRecSH;         p[42] = R<SWL>;     p[43] = eeRecSW;
    p[44] = R<SDL>;        p[45] = R<SDR>;        p[46] = R<SWR>;
    // CACHE and PREF only store pc and end the block.
    p[47] = E<emptyFunction>;
    p[49] = eeRecLWC1;       p[51] = E<emptyFunction>;
    p[54] = eeRecLQC2;       p[55] = eeRecLD;         p[57] = eeRecSWC1;    p[62] = eeRecSQC2;
    p[63] = eeRecSD;

    EeRecTranslator (&sp)[64] = t.special;
    sp[0] = eeRecSLL;        sp[2] = eeRecSRL;        sp[3] = eeRecSRA;     sp[4] = eeRecSLLV;
    sp[6] = eeRecSRLV;       sp[7] = eeRecSRAV;       sp[8] = eeRecJR;      sp[9] = eeRecJALR;
    sp[10] = eeRecMOVZ;      sp[11] = eeRecMOVN;      sp[12] = E<SYSCALL>;
    sp[16] = eeRecMFHI;      sp[17] = eeRecMTHI;      sp[18] = eeRecMFLO;   sp[19] = eeRecMTLO;
    sp[20] = eeRecDSLLV;     sp[22] = eeRecDSRLV;     sp[23] = R<DSRAV>;
    sp[24] = eeRecMULT;      sp[25] = eeRecMULTU;     sp[26] = eeRecDIV;    sp[27] = eeRecDIVU;
    sp[32] = eeRecADD;       sp[33] = eeRecADD;       sp[34] = eeRecSUB;    sp[35] = eeRecSUB;
    sp[36] = eeRecAND;       sp[37] = eeRecOR;        sp[38] = eeRecXOR;    sp[39] = eeRecNOR;
    sp[40] = E<MFSA>;      sp[41] = E<MTSA>;      sp[42] = eeRecSLT;    sp[43] = eeRecSLTU;
    sp[44] = eeRecDADD;      sp[45] = eeRecDADD;      sp[46] = eeRecDSUB;   sp[47] = eeRecDSUB;
    sp[48] = E<TGE>;       sp[49] = E<TGEU>;      sp[50] = E<TLT>;    sp[51] = E<TLTU>;
    sp[52] = E<TEQ>;       sp[54] = E<TNE>;
    sp[56] = eeRecDSLL;      sp[58] = eeRecDSRL;      sp[59] = eeRecDSRA;   sp[60] = eeRecDSLL32;
    sp[62] = eeRecDSRL32;    sp[63] = eeRecDSRA32;

    EeRecTranslator (&ri)[32] = t.regimm;
    ri[0] = eeRecBLTZ;       ri[1] = eeRecBGEZ;       ri[2] = E<BLTZL>;   ri[3] = E<BGEZL>;
    ri[8] = E<TGEI>;       ri[9] = E<TGEIU>;      ri[10] = E<TLTI>;   ri[11] = E<TLTIU>;
    ri[12] = E<TEQI>;      ri[14] = E<TNEI>;
    ri[16] = E<BLTZAL>;    ri[17] = E<BGEZAL>;    ri[18] = E<BLTZALL>; ri[19] = E<BGEZALL>;
    ri[24] = E<MTSAB>;     ri[25] = E<MTSAH>;

    t.cop0[0] = R<MFC0>;   t.cop0[4] = E<MTC0>;   t.cop0[8] = eeRecBC0; t.cop0[16] = eeRecC0;
    // BC0F never branches; BC0TL does what BC0T does, as in the interpreter.
    t.bc0[0] = E<emptyFunction>; t.bc0[1] = E<BC0T>; t.bc0[2] = E<BC0FL>; t.bc0[3] = E<BC0T>;
    t.c0[1] = E<TLBR>;     t.c0[2] = E<TLBWI>;    t.c0[6] = E<TLBWR>; t.c0[8] = E<TLBP>;
    t.c0[24] = E<ERET>;    t.c0[56] = E<EI>;      t.c0[57] = E<DI>;

    t.cop1[0] = R<MFC1>;   t.cop1[2] = R<CFC1>;   t.cop1[4] = R<MTC1>; t.cop1[6] = R<CTC1>;
    t.cop1[8] = eeRecBC1;  t.cop1[16] = eeRecCOP1_S; t.cop1[20] = eeRecCOP1_W;
    t.bc1[0] = E<BC1F>;    t.bc1[1] = E<BC1T>;    t.bc1[2] = E<BC1FL>; t.bc1[3] = E<BC1TL>;
    EeRecTranslator (&s)[64] = t.s;
    s[0] = R<ADDs>;        s[1] = R<SUBs>;        s[2] = R<MULs>;     s[3] = R<DIVs>;
    s[4] = R<SQRTs>;       s[5] = R<ABSs>;        s[6] = R<MOVs>;     s[7] = R<NEGs>;
    s[22] = R<RSQRTs>;     s[24] = R<ADDAs>;      s[25] = R<SUBAs>;   s[26] = R<MULAs>;
    s[28] = R<MADDs>;      s[29] = R<MSUBs>;      s[30] = R<MADDAs>;  s[31] = R<MSUBAs>;
    s[36] = R<CVTWs>;      s[40] = R<MAXs>;       s[41] = R<MINs>;
    s[48] = R<CFs>;        s[50] = R<CEQs>;       s[52] = R<CLTs>;    s[54] = R<CLEs>;
    t.w[32] = R<CVTSw>;

    EeRecTranslator (&m)[64] = t.mmi;
    m[0] = R<MADD>;        m[1] = R<MADDU>;       m[4] = R<PLZCW>;    m[8] = eeRecMMI0;
    m[9] = eeRecMMI2;      m[16] = R<MFHI1>;      m[17] = R<MTHI1>;   m[18] = R<MFLO1>;
    m[19] = R<MTLO1>;      m[24] = R<MULT1>;      m[25] = R<MULTU1>;  m[26] = R<DIV1>;
    m[27] = R<DIVU1>;      m[32] = R<MADD1>;      m[33] = R<MADDU1>;  m[40] = eeRecMMI1;
    m[41] = eeRecMMI3;     m[48] = R<PMFHL>;      m[49] = R<PMTHL>;   m[52] = R<PSLLH>;
    m[54] = R<PSRLH>;      m[55] = R<PSRAH>;      m[60] = R<PSLLW>;   m[62] = R<PSRLW>;
    m[63] = R<PSRAW>;

    EeRecTranslator (&m0)[32] = t.mmi0;
    m0[0] = R<PADDW>;      m0[1] = R<PSUBW>;      m0[2] = R<PCGTW>;   m0[3] = R<PMAXW>;
    m0[4] = R<PADDH>;      m0[5] = R<PSUBH>;      m0[6] = R<PCGTH>;   m0[7] = R<PMAXH>;
    m0[8] = R<PADDB>;      m0[9] = R<PSUBB>;      m0[10] = R<PCGTB>;  m0[16] = R<PADDSW>;
    m0[17] = R<PSUBSW>;    m0[18] = R<PEXTLW>;    m0[19] = R<PPACW>;  m0[20] = R<PADDSH>;
    m0[21] = R<PSUBSH>;    m0[22] = R<PEXTLH>;    m0[23] = R<PPACH>;  m0[24] = R<PADDSB>;
    m0[25] = R<PSUBSB>;    m0[26] = R<PEXTLB>;    m0[27] = R<PPACB>;  m0[30] = R<PEXT5>;
    m0[31] = R<PPAC5>;

    EeRecTranslator (&m1)[32] = t.mmi1;
    m1[1] = R<PABSW>;      m1[2] = R<PCEQW>;      m1[3] = R<PMINW>;   m1[4] = R<PADSBH>;
    m1[5] = R<PABSH>;      m1[6] = R<PCEQH>;      m1[7] = R<PMINH>;   m1[10] = R<PCEQB>;
    m1[16] = R<PADDUW>;    m1[17] = R<PSUBUW>;    m1[18] = R<PEXTUW>; m1[20] = R<PADDUH>;
    m1[21] = R<PSUBUH>;    m1[22] = R<PEXTUH>;    m1[24] = R<PADDUB>; m1[25] = R<PSUBUB>;
    m1[26] = R<PEXTUB>;    m1[27] = R<QFSRV>;

    EeRecTranslator (&m2)[32] = t.mmi2;
    m2[0] = R<PMADDW>;     m2[2] = R<PSLLVW>;     m2[3] = R<PSRLVW>;  m2[4] = R<PMSUBW>;
    m2[8] = R<PMFHI>;      m2[9] = R<PMFLO>;      m2[10] = R<PINTH>;  m2[12] = R<PMULTW>;
    m2[13] = R<PDIVW>;     m2[14] = R<PCPYLD>;    m2[16] = R<PMADDH>; m2[17] = R<PHMADH>;
    m2[18] = R<PAND>;      m2[19] = R<PXOR>;      m2[20] = R<PMSUBH>; m2[21] = R<PHMSBH>;
    m2[26] = R<PEXEH>;     m2[27] = R<PREVH>;     m2[28] = R<PMULTH>; m2[29] = R<PDIVBW>;
    m2[30] = R<PEXEW>;     m2[31] = R<PROT3W>;

    EeRecTranslator (&m3)[32] = t.mmi3;
    m3[0] = R<PMADDUW>;    m3[3] = R<PSRAVW>;     m3[8] = R<PMTHI>;   m3[9] = R<PMTLO>;
    m3[10] = R<PINTEH>;    m3[12] = R<PMULTUW>;   m3[13] = R<PDIVUW>; m3[14] = R<PCPYUD>;
    m3[18] = R<POR>;       m3[19] = R<PNOR>;      m3[26] = R<PEXCH>;  m3[27] = R<PCPYH>;
    m3[30] = R<PEXCW>;
    return t;
}

}  // namespace

constinit EeRecOpTables eeRecOpTable = build();
