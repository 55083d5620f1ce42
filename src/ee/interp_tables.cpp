// The EE interpreter's dispatch tables, laid out as the hardware indexes them:
// eight entries a row. Every slot without an instruction holds eeUnknownOp.
#include "ee/interpreter.h"
#include "ee/registers.h"

namespace {
constexpr EeHandler UNK = eeUnknownOp;
}  // namespace

// Indexed by bits 26-31.
const EeHandler eeOpTable[64] = {
    SPECIAL, REGIMM, J,     JAL,   BEQ,  BNE,  BLEZ,  BGTZ,   // 0
    ADDI,    ADDI,   SLTI,  SLTIU, ANDI, ORI,  XORI,  LUI,    // 8: ADDIU is ADDI
    COP0,    COP1,   COP2,  UNK,   BEQL, BNEL, BLEZL, BGTZL,  // 16
    DADDI,   DADDI,  LDL,   LDR,   MMI,  UNK,  LQ,    SQ,     // 24: DADDIU is DADDI
    LB,      LH,     LWL,   LW,    LBU,  LHU,  LWR,   LWU,    // 32
    SB,      SH,     SWL,   SW,    SDL,  SDR,  SWR,   CACHE,  // 40
    UNK,     LWC1,   UNK,   PREF,  UNK,  UNK,  LQC2,  LD,     // 48
    UNK,     SWC1,   UNK,   UNK,   UNK,  UNK,  SQC2,  SD,     // 56
};

// Indexed by funct (bits 0-5).
const EeHandler eeSpecialTable[64] = {
    SLL,   UNK,   SRL,  SRA,   SLLV,    UNK,     SRLV,   SRAV,    // 0
    JR,    JALR,  MOVZ, MOVN,  SYSCALL, BREAK,   UNK,    SYNC,    // 8
    MFHI,  MTHI,  MFLO, MTLO,  DSLLV,   UNK,     DSRLV,  DSRAV,   // 16
    MULT,  MULTU, DIV,  DIVU,  UNK,     UNK,     UNK,    UNK,     // 24
    ADD,   ADD,   SUB,  SUB,   AND,     OR,      XOR,    NOR,     // 32: ADDU is ADD, SUBU is SUB
    MFSA,  MTSA,  SLT,  SLTU,  DADD,    DADD,    DSUB,   DSUB,    // 40: DADDU is DADD, DSUBU is DSUB
    TGE,   TGEU,  TLT,  TLTU,  TEQ,     UNK,     TNE,    UNK,     // 48
    DSLL,  UNK,   DSRL, DSRA,  DSLL32,  UNK,     DSRL32, DSRA32,  // 56
};

// Indexed by rt (bits 16-20).
const EeHandler eeRegimmTable[32] = {
    BLTZ,   BGEZ,   BLTZL,   BGEZL,   UNK,  UNK, UNK,  UNK,  // 0
    TGEI,   TGEIU,  TLTI,    TLTIU,   TEQI, UNK, TNEI, UNK,  // 8
    BLTZAL, BGEZAL, BLTZALL, BGEZALL, UNK,  UNK, UNK,  UNK,  // 16
    MTSAB,  MTSAH,  UNK,     UNK,     UNK,  UNK, UNK,  UNK,  // 24
};

void SPECIAL() { eeSpecialTable[EE_FUNCT](); }
void REGIMM() { eeRegimmTable[EE_RT](); }
