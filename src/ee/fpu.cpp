// FPU instructions on fpuRegisterFile. Arithmetic widens the single operands to
// double, computes there and rounds once more to single on the way back, so results
// follow IEEE rules (infinities, NaNs and denormals stay as produced, a signalling NaN
// comes out quiet). No instruction raises an exception, and no FCR31 bit other than
// the condition ever changes.
#include "ee/fpu.h"

#include <cfloat>
#include <cmath>

#include "ee/interpreter.h"
#include "ee/memory.h"
#include "ee/registers.h"

// x87 extended precision would round the double steps differently: the whole program
// is built for SSE arithmetic, and the host runs in its default mode outside
// translated code (round to nearest, denormals kept).
static_assert(FLT_EVAL_METHOD == 0, "the FPU needs SSE arithmetic (-msse2 -mfpmath=sse)");

namespace {

// Single-precision bit fields.
constexpr u32 floatSign = 0x80000000;
constexpr u32 floatExponent = 0x7F800000;
constexpr u32 floatQuiet = 0x00400000;  // the top fraction bit marks a quiet NaN
constexpr int floatExponentShift = 23;
// Largest exponent field of a value below 2^31 in magnitude (127 + 30).
constexpr u32 cvtLargestExponent = 157;
constexpr u32 cvtPositiveLimit = 0x7FFFFFFF;
constexpr u32 cvtNegativeLimit = 0x80000000;

// Operand fields of the S and W formats: ft in bits 16-20, fs in 11-15, fd in 6-10.
FpuRegister& ft() { return fpuRegisterFile.fpr[EE_RT]; }
FpuRegister& fs() { return fpuRegisterFile.fpr[EE_RD]; }
FpuRegister& fd() { return fpuRegisterFile.fpr[EE_SA]; }
FpuRegister& acc() { return fpuRegisterFile.ACC; }
u32& fcr31() { return fpuRegisterFile.fcr[fpuControlStatus]; }

// D(x): exact widening; S(y): round to nearest single.
double D(const FpuRegister& r) { return static_cast<double>(r.f); }
float S(double y) { return static_cast<float>(y); }

bool isNan(u32 bits) { return (bits & ~floatSign) > floatExponent; }
bool isZero(u32 bits) { return (bits & ~floatSign) == 0; }
// A NaN keeps its sign and payload through widening and narrowing but comes out quiet.
u32 quieted(u32 bits) { return isNan(bits) ? bits | floatQuiet : bits; }

void setCondition(bool set) {
    fcr31() = set ? fcr31() | fpuCondition : fcr31() & ~fpuCondition;
}
bool conditionSet() { return (fcr31() & fpuCondition) != 0; }

// The BC1 branches: the target is the delay slot's address (pc) + simm * 4. Only a
// taken branch runs the per-branch update (inside eeBranchTo).
void branchIf(bool taken, bool likely) {
    if (taken)
        eeBranchTo(eeRegisters.pc + static_cast<u32>(EE_SIMM) * 4);
    else if (likely)
        eeRegisters.pc += 4;
}

u32 effectiveAddress() { return eeRegisters.GPR[EE_RS].UL[0] + static_cast<u32>(EE_SIMM); }

}  // namespace

// Moves: in MFC1, MTC1, CFC1 and CTC1 the general register is rt, the FPU register fs.

void MFC1() {
    if (EE_RT == 0) return;
    eeRegisters.GPR[EE_RT].SD[0] = fs().SL;
}

void MTC1() { fs().UL = eeRegisters.GPR[EE_RT].UL[0]; }

void CFC1() {
    const u32 control = EE_RD;
    if (EE_RT == 0) return;
    if (control != fpuControlRevision && control != fpuControlStatus) return;
    eeRegisters.GPR[EE_RT].SD[0] = static_cast<s32>(fpuRegisterFile.fcr[control]);
}

void CTC1() {
    // FCR0 is read-only and the others are unused: only FCR31 takes a write, all 32 bits.
    if (EE_RD == fpuControlStatus) fcr31() = eeRegisters.GPR[EE_RT].UL[0];
}

// Loads and stores: the FPU register is the ft field, the base rs.

void LWC1() {
    u32 value;
    // A miss has raised the TLB exception; ft keeps its value.
    if (eeMemRead32(effectiveAddress(), &value) == 0) fpuRegisterFile.fpr[EE_RT].UL = value;
}

void SWC1() { eeMemWrite32(effectiveAddress(), fpuRegisterFile.fpr[EE_RT].UL); }

// Branches.

void BC1F() { branchIf(!conditionSet(), false); }
void BC1T() { branchIf(conditionSet(), false); }
void BC1FL() { branchIf(!conditionSet(), true); }
void BC1TL() { branchIf(conditionSet(), true); }

// Arithmetic.

void ADDs() { fd().f = S(D(fs()) + D(ft())); }
void SUBs() { fd().f = S(D(fs()) - D(ft())); }
void MULs() { fd().f = S(D(fs()) * D(ft())); }

void DIVs() {
    // Division by either zero leaves fd as it was.
    if (isZero(ft().UL)) return;
    fd().f = S(D(fs()) / D(ft()));
}

void SQRTs() {
    // A negative operand (or a NaN) gives the root of its magnitude.
    const double x = D(ft());
    fd().f = S(std::sqrt(x >= 0 ? x : std::fabs(x)));
}

void RSQRTs() {
    const double x = D(ft());
    if (!(x >= 0)) return;  // negative or NaN: nothing changes
    const FpuRegister root{S(std::sqrt(x))};
    if (root.f == 0) return;
    fd().f = S(D(fs()) / D(root));
}

// The sign-bit operations work on the bits so that the compiler's folding cannot
// change what a NaN becomes: each gives what the widening arithmetic gives.
void ABSs() { fd().UL = quieted(fs().UL & ~floatSign); }
void MOVs() { fd().UL = fs().UL; }
// -0.0 - fs: every number changes sign (+0 gives -0, -0 gives +0); a NaN comes
// back as the subtraction returns it, quiet with its own sign.
void NEGs() {
    const u32 x = fs().UL;
    fd().UL = isNan(x) ? quieted(x) : x ^ floatSign;
}

// The accumulator forms. The product of two singles is exact in double: the sum
// rounds once to double, then to single.
void ADDAs() { acc().f = S(D(fs()) + D(ft())); }
void SUBAs() { acc().f = S(D(fs()) - D(ft())); }
void MULAs() { acc().f = S(D(fs()) * D(ft())); }
void MADDs() { fd().f = S(D(fs()) * D(ft()) + D(acc())); }
void MSUBs() { fd().f = S(D(acc()) - D(fs()) * D(ft())); }
void MADDAs() { acc().f = S(D(fs()) * D(ft()) + D(acc())); }
void MSUBAs() { acc().f = S(D(acc()) - D(fs()) * D(ft())); }

// MAX and MIN copy the chosen register as it is; an unordered pair gives ft.
void MAXs() { fd().UL = D(fs()) > D(ft()) ? fs().UL : ft().UL; }
void MINs() { fd().UL = D(fs()) < D(ft()) ? fs().UL : ft().UL; }

// Conversions.

void CVTSw() { fd().f = static_cast<float>(fs().SL); }

void CVTWs() {
    const u32 x = fs().UL;
    if (((x & floatExponent) >> floatExponentShift) <= cvtLargestExponent)
        fd().SL = static_cast<s32>(fs().f);  // |fs| < 2^31: truncated toward zero
    else
        fd().UL = (x & floatSign) ? cvtNegativeLimit : cvtPositiveLimit;  // saturated, also inf and NaN
}

// Compares: only the condition bit changes.

// "Compare false": a predicate that never holds, whatever the operands.
void CFs() { setCondition(false); }
void CEQs() { setCondition(D(fs()) == D(ft())); }
void CLTs() { setCondition(D(fs()) < D(ft())); }
void CLEs() { setCondition(D(fs()) <= D(ft())); }
