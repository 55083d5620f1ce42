// The R5900 multimedia instructions: 128-bit lane arithmetic on the general
// registers and the second multiply/divide pipeline (HI1, LO1 in the upper
// halves of HI and LO). Each handler works on eeRegisters alone, reading its
// operands from eeRegisters.code, so the recompiler can call it directly.
#pragma once

#include "ee/interpreter.h"
#include "types.h"

// The MMI group's dispatch tables: the group by funct (bits 0-5), its four
// subgroups by bits 6-10. Unassigned slots hold mmiUnknownOp.
struct MmiTables {
    EeHandler mmi[64];
    EeHandler mmi0[32];
    EeHandler mmi1[32];
    EeHandler mmi2[32];
    EeHandler mmi3[32];
};
extern const MmiTables mmiTables;

// The group entry MMI() is declared with the other primary-table groups in
// ee/interpreter.h; these are its subgroup entries.
void MMI0();
void MMI1();
void MMI2();
void MMI3();

// Prints "Unknown MMI opcode called\n" on the console and does nothing else.
void mmiUnknownOp();

// MMI group.
void MADD();
void MADDU();
void PLZCW();
void MFHI1();
void MTHI1();
void MFLO1();
void MTLO1();
void MULT1();
void MULTU1();
void DIV1();
void DIVU1();
void MADD1();
void MADDU1();
void PMFHL();
void PMTHL();
void PSLLH();
void PSRLH();
void PSRAH();
void PSLLW();
void PSRLW();
void PSRAW();

// MMI0.
void PADDW();
void PSUBW();
void PCGTW();
void PMAXW();
void PADDH();
void PSUBH();
void PCGTH();
void PMAXH();
void PADDB();
void PSUBB();
void PCGTB();
void PADDSW();
void PSUBSW();
void PEXTLW();
void PPACW();
void PADDSH();
void PSUBSH();
void PEXTLH();
void PPACH();
void PADDSB();
void PSUBSB();
void PEXTLB();
void PPACB();
void PEXT5();
void PPAC5();

// MMI1.
void PABSW();
void PCEQW();
void PMINW();
void PADSBH();
void PABSH();
void PCEQH();
void PMINH();
void PCEQB();
void PADDUW();
void PSUBUW();
void PEXTUW();
void PADDUH();
void PSUBUH();
void PEXTUH();
void PADDUB();
void PSUBUB();
void PEXTUB();
void QFSRV();

// MMI2.
void PMADDW();
void PSLLVW();
void PSRLVW();
void PMSUBW();
void PMFHI();
void PMFLO();
void PINTH();
void PMULTW();
void PDIVW();
void PCPYLD();
void PMADDH();
void PHMADH();
void PAND();
void PXOR();
void PMSUBH();
void PHMSBH();
void PEXEH();
void PREVH();
void PMULTH();
void PDIVBW();
void PEXEW();
void PROT3W();

// MMI3.
void PMADDUW();
void PSRAVW();
void PMTHI();
void PMTLO();
void PINTEH();
void PMULTUW();
void PDIVUW();
void PCPYUD();
void POR();
void PNOR();
void PEXCH();
void PCPYH();
void PEXCW();

// PMFHL and PMTHL formats (the sa field).
enum MmiHiLoFormat : u32 {
    mmiFormatLW = 0,   // low words
    mmiFormatUW = 1,   // upper words
    mmiFormatSLW = 2,  // 64-bit HI:LO words saturated to 32 bits
    mmiFormatLH = 3,   // low halfwords
    mmiFormatSH = 4,   // words saturated to 16 bits
};
