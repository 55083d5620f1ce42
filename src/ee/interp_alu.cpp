// Base integer instructions: arithmetic, logic, shifts, multiply and divide,
// HI/LO and SA moves, traps. Results go to the lower doubleword of the
// destination; no handler writes register 0; overflow never traps.
#include "ee/exceptions.h"
#include "ee/interp_util.h"

using namespace eeInterp;

namespace {

// Cause of a trap: exception code 13.
constexpr u32 causeTrap = 13u << 2;

// A 32-bit quotient that cannot be represented: 0x80000000 / -1. The host
// divide would fault; the result is the wrapped quotient and a zero remainder.
constexpr s32 divOverflowDividend = static_cast<s32>(0x80000000u);

inline void setRt(u64 value) {
    if (const u32 rt = EE_RT) gpr64(rt) = value;
}

inline void setRd(u64 value) {
    if (const u32 rd = EE_RD) gpr64(rd) = value;
}

// The logic immediates change the low word only. Done on words they stay in
// the host's integer registers; as one doubleword the compiler takes them
// through SSE, and its 64-bit load of rs must wait while the instruction
// before has just stored that register a word at a time (LUI, ADDIU).
inline void setRtWords(u32 low, u32 high) {
    if (const u32 rt = EE_RT) {
        eeRegisters.GPR[rt].UL[0] = low;
        eeRegisters.GPR[rt].UL[1] = high;
    }
}

inline void trapIf(bool condition) {
    if (condition) cpuException(causeTrap, eeRegisters.inDelaySlot);
}

}  // namespace

// Immediate arithmetic and logic.
void ADDI() { setRt(sext32(rsLow() + static_cast<u32>(EE_SIMM))); }
void DADDI() { setRt(rs64() + static_cast<u64>(static_cast<s64>(EE_SIMM))); }
void SLTI() { setRt(rsSigned() < static_cast<s64>(EE_SIMM) ? 1 : 0); }
void SLTIU() { setRt(rs64() < static_cast<u64>(static_cast<s64>(EE_SIMM)) ? 1 : 0); }
void ANDI() { setRtWords(rsLow() & EE_IMM, 0); }
void ORI() { setRtWords(rsLow() | EE_IMM, eeRegisters.GPR[EE_RS].UL[1]); }
void XORI() { setRtWords(rsLow() ^ EE_IMM, eeRegisters.GPR[EE_RS].UL[1]); }
void LUI() { setRt(sext32(EE_IMM << 16)); }

// Register arithmetic and logic.
void ADD() { setRd(sext32(rsLow() + rtLow())); }
void SUB() { setRd(sext32(rsLow() - rtLow())); }
void DADD() { setRd(rs64() + rt64()); }
void DSUB() { setRd(rs64() - rt64()); }
void AND() { setRd(rs64() & rt64()); }
void OR() { setRd(rs64() | rt64()); }
void XOR() { setRd(rs64() ^ rt64()); }
void NOR() { setRd(~(rs64() | rt64())); }
void SLT() { setRd(rsSigned() < rtSigned() ? 1 : 0); }
void SLTU() { setRd(rs64() < rt64() ? 1 : 0); }

void MOVZ() {
    if (rt64() == 0) setRd(rs64());
}

void MOVN() {
    if (rt64() != 0) setRd(rs64());
}

// Shifts. The 32-bit forms sign-extend their 32-bit result, SRL's too.
void SLL() { setRd(sext32(rtLow() << EE_SA)); }
void SRL() { setRd(sext32(rtLow() >> EE_SA)); }
void SRA() { setRd(sext32(static_cast<u32>(static_cast<s32>(rtLow()) >> EE_SA))); }
void SLLV() { setRd(sext32(rtLow() << (rsLow() & 31))); }
void SRLV() { setRd(sext32(rtLow() >> (rsLow() & 31))); }
void SRAV() { setRd(sext32(static_cast<u32>(static_cast<s32>(rtLow()) >> (rsLow() & 31)))); }
void DSLL() { setRd(rt64() << EE_SA); }
void DSRL() { setRd(rt64() >> EE_SA); }
void DSRA() { setRd(static_cast<u64>(rtSigned() >> EE_SA)); }
void DSLL32() { setRd(rt64() << (EE_SA + 32)); }
void DSRL32() { setRd(rt64() >> (EE_SA + 32)); }
void DSRA32() { setRd(static_cast<u64>(rtSigned() >> (EE_SA + 32))); }
void DSLLV() { setRd(rt64() << (rsLow() & 63)); }
void DSRLV() { setRd(rt64() >> (rsLow() & 63)); }
void DSRAV() { setRd(static_cast<u64>(rtSigned() >> (rsLow() & 63))); }

// Multiply and divide on the low words. LO and HI get sign-extended halves of
// the product (MULTU's too); the R5900's three-operand form also copies LO to rd.
namespace {
inline void setProduct(u64 product) {
    eeRegisters.LO.UD[0] = sext32(static_cast<u32>(product));
    eeRegisters.HI.UD[0] = sext32(static_cast<u32>(product >> 32));
    setRd(eeRegisters.LO.UD[0]);
}
}  // namespace

void MULT() {
    const s64 product = static_cast<s64>(static_cast<s32>(rsLow())) * static_cast<s32>(rtLow());
    setProduct(static_cast<u64>(product));
}

void MULTU() { setProduct(static_cast<u64>(rsLow()) * rtLow()); }

// Division by zero leaves HI and LO as they were.
void DIV() {
    const s32 dividend = static_cast<s32>(rsLow());
    const s32 divisor = static_cast<s32>(rtLow());
    if (divisor == 0) return;
    if (dividend == divOverflowDividend && divisor == -1) {
        eeRegisters.LO.UD[0] = sext32(static_cast<u32>(divOverflowDividend));
        eeRegisters.HI.UD[0] = 0;
        return;
    }
    eeRegisters.LO.UD[0] = sext32(static_cast<u32>(dividend / divisor));
    eeRegisters.HI.UD[0] = sext32(static_cast<u32>(dividend % divisor));
}

// Like every 32-bit result, quotient and remainder are sign-extended: a
// quotient of 0xFFFFFFFF must compare equal to -1 in a 64-bit compare.
void DIVU() {
    const u32 dividend = rsLow();
    const u32 divisor = rtLow();
    if (divisor == 0) return;
    eeRegisters.LO.UD[0] = sext32(dividend / divisor);
    eeRegisters.HI.UD[0] = sext32(dividend % divisor);
}

void MFHI() { setRd(eeRegisters.HI.UD[0]); }
void MFLO() { setRd(eeRegisters.LO.UD[0]); }
void MTHI() { eeRegisters.HI.UD[0] = rs64(); }
void MTLO() { eeRegisters.LO.UD[0] = rs64(); }

// The shift-amount register, kept as a bit count.
void MFSA() { setRd(eeRegisters.sa); }
void MTSA() { eeRegisters.sa = rsLow(); }
void MTSAB() { eeRegisters.sa = ((rsLow() ^ EE_IMM) & 15) * 8; }
void MTSAH() { eeRegisters.sa = ((rsLow() ^ EE_IMM) & 7) * 16; }

// Traps compare the lower doublewords. TGEIU and TLTIU zero-extend their
// immediate, unlike SLTIU.
void TGE() { trapIf(rsSigned() >= rtSigned()); }
void TGEU() { trapIf(rs64() >= rt64()); }
void TLT() { trapIf(rsSigned() < rtSigned()); }
void TLTU() { trapIf(rs64() < rt64()); }
void TEQ() { trapIf(rs64() == rt64()); }
void TNE() { trapIf(rs64() != rt64()); }
void TGEI() { trapIf(rsSigned() >= EE_SIMM); }
void TLTI() { trapIf(rsSigned() < EE_SIMM); }
void TGEIU() { trapIf(rs64() >= EE_IMM); }
void TLTIU() { trapIf(rs64() < EE_IMM); }
void TEQI() { trapIf(rsSigned() == EE_SIMM); }
void TNEI() { trapIf(rsSigned() != EE_SIMM); }

// No cache, no breakpoint, no ordering to model.
void BREAK() {}
void SYNC() {}
void PREF() {}
void CACHE() {}
