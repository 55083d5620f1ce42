// The MMI group (primary opcode 28): its dispatch tables, the group and
// subgroup entries and the handler of unassigned opcodes.
#include "ee/mmi.h"

#include "debug/disasm.h"
#include "ee/interpreter.h"
#include "ee/registers.h"
#include "services/log.h"

namespace {

// The MMI group's instruction trace: its varLog bit and log channel.
constexpr int mmiTraceBit = 7;
constexpr u16 mmiTraceChannel = 1;

// Evaluated at compile time. Each slot gets a handler here, so the dispatchers below can call
// through the table without a null check.
constexpr MmiTables buildMmiTables() {
    MmiTables t{};
    // The default fills must come before the assignments, which overwrite single slots; run after
    // them, they would wipe the real handlers.
    for (EeHandler& h : t.mmi) h = mmiUnknownOp;
    for (EeHandler& h : t.mmi0) h = mmiUnknownOp;
    for (EeHandler& h : t.mmi1) h = mmiUnknownOp;
    for (EeHandler& h : t.mmi2) h = mmiUnknownOp;
    for (EeHandler& h : t.mmi3) h = mmiUnknownOp;

    // The group, by funct.
    t.mmi[0] = MADD;
    t.mmi[1] = MADDU;
    t.mmi[4] = PLZCW;
    // The subgroup entries look up a second table by bits 6-10, and their slots don't follow their
    // numbers: funct 9 with 14 in bits 6-10 goes to MMI2, then mmi2[14], PCPYLD.
    t.mmi[8] = MMI0;
    t.mmi[9] = MMI2;
    t.mmi[16] = MFHI1;
    t.mmi[17] = MTHI1;
    t.mmi[18] = MFLO1;
    t.mmi[19] = MTLO1;
    t.mmi[24] = MULT1;
    t.mmi[25] = MULTU1;
    t.mmi[26] = DIV1;
    t.mmi[27] = DIVU1;
    t.mmi[32] = MADD1;
    t.mmi[33] = MADDU1;
    t.mmi[40] = MMI1;
    t.mmi[41] = MMI3;
    // PMFHL, PMTHL and the immediate shifts sit in the group table because they use bits 6-10 as a
    // format or shift count.
    t.mmi[48] = PMFHL;
    t.mmi[49] = PMTHL;
    t.mmi[52] = PSLLH;
    t.mmi[54] = PSRLH;
    t.mmi[55] = PSRAH;
    t.mmi[60] = PSLLW;
    t.mmi[62] = PSRLW;
    t.mmi[63] = PSRAW;

    // The subgroups, by bits 6-10.
    t.mmi0[0] = PADDW;
    t.mmi0[1] = PSUBW;
    t.mmi0[2] = PCGTW;
    t.mmi0[3] = PMAXW;
    t.mmi0[4] = PADDH;
    t.mmi0[5] = PSUBH;
    t.mmi0[6] = PCGTH;
    t.mmi0[7] = PMAXH;
    t.mmi0[8] = PADDB;
    t.mmi0[9] = PSUBB;
    t.mmi0[10] = PCGTB;
    t.mmi0[16] = PADDSW;
    t.mmi0[17] = PSUBSW;
    t.mmi0[18] = PEXTLW;
    t.mmi0[19] = PPACW;
    t.mmi0[20] = PADDSH;
    t.mmi0[21] = PSUBSH;
    t.mmi0[22] = PEXTLH;
    t.mmi0[23] = PPACH;
    t.mmi0[24] = PADDSB;
    t.mmi0[25] = PSUBSB;
    t.mmi0[26] = PEXTLB;
    t.mmi0[27] = PPACB;
    t.mmi0[30] = PEXT5;
    t.mmi0[31] = PPAC5;

    t.mmi1[1] = PABSW;
    t.mmi1[2] = PCEQW;
    t.mmi1[3] = PMINW;
    t.mmi1[4] = PADSBH;
    t.mmi1[5] = PABSH;
    t.mmi1[6] = PCEQH;
    t.mmi1[7] = PMINH;
    t.mmi1[10] = PCEQB;
    t.mmi1[16] = PADDUW;
    t.mmi1[17] = PSUBUW;
    t.mmi1[18] = PEXTUW;
    t.mmi1[20] = PADDUH;
    t.mmi1[21] = PSUBUH;
    t.mmi1[22] = PEXTUH;
    t.mmi1[24] = PADDUB;
    t.mmi1[25] = PSUBUB;
    t.mmi1[26] = PEXTUB;
    // Bits 6-10 select this slot, so the funnel shift takes its count from eeRegisters.sa instead.
    t.mmi1[27] = QFSRV;

    t.mmi2[0] = PMADDW;
    t.mmi2[2] = PSLLVW;
    t.mmi2[3] = PSRLVW;
    t.mmi2[4] = PMSUBW;
    t.mmi2[8] = PMFHI;
    t.mmi2[9] = PMFLO;
    t.mmi2[10] = PINTH;
    t.mmi2[12] = PMULTW;
    t.mmi2[13] = PDIVW;
    t.mmi2[14] = PCPYLD;
    t.mmi2[16] = PMADDH;
    t.mmi2[17] = PHMADH;
    t.mmi2[18] = PAND;
    t.mmi2[19] = PXOR;
    t.mmi2[20] = PMSUBH;
    t.mmi2[21] = PHMSBH;
    t.mmi2[26] = PEXEH;
    t.mmi2[27] = PREVH;
    t.mmi2[28] = PMULTH;
    t.mmi2[29] = PDIVBW;
    t.mmi2[30] = PEXEW;
    t.mmi2[31] = PROT3W;

    // Unsigned word forms share the index of their signed mmi2 partners (0, 12, 13); PMSUBW at 4
    // has none, so mmi3[4] stays unknown.
    t.mmi3[0] = PMADDUW;
    t.mmi3[3] = PSRAVW;
    t.mmi3[8] = PMTHI;
    t.mmi3[9] = PMTLO;
    t.mmi3[10] = PINTEH;
    t.mmi3[12] = PMULTUW;
    t.mmi3[13] = PDIVUW;
    t.mmi3[14] = PCPYUD;
    t.mmi3[18] = POR;
    t.mmi3[19] = PNOR;
    t.mmi3[26] = PEXCH;
    t.mmi3[27] = PCPYH;
    t.mmi3[30] = PEXCW;
    return t;
}

}  // namespace

// constinit rules out run-time initialization, so the tables are already filled when other files'
// static initializers run.
constinit const MmiTables mmiTables = buildMmiTables();

void MMI() {
    // Subgroup instructions are traced here too, once each, since MMI0 to MMI3 don't trace. The pc
    // passed is already the instruction's address + 4.
    KORIM_TRACE(mmiTraceBit, 'E', mmiTraceChannel, "%s\n", disasmR5900Trace(eeRegisters.code, eeRegisters.pc));
    mmiTables.mmi[EE_FUNCT]();
}

// Decodes the same eeRegisters.code again, so code must stay unchanged between the two lookups.
void MMI0() { mmiTables.mmi0[EE_SA](); }
void MMI1() { mmiTables.mmi1[EE_SA](); }
void MMI2() { mmiTables.mmi2[EE_SA](); }
void MMI3() { mmiTables.mmi3[EE_SA](); }

// Returns normally, leaving rd, HI and LO as they were.
void mmiUnknownOp() { consolePrintf("Unknown MMI opcode called\n"); }
