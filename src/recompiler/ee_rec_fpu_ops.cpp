// The EE FPU translators: moves, arithmetic in its SSE and x87 forms,
// compares, conversions and the BC1 branches.
#include "debug/disasm.h"
#include "ee/fpu.h"
#include "ee/interpreter.h"
#include "ee/registers.h"
#include "recompiler/ee_rec.h"
#include "recompiler/ee_rec_dispatch.h"
#include "recompiler/ee_rec_fpu.h"
#include "recompiler/emitter/x86_emit_simd.h"
#include "recompiler/xmm_cache.h"
#include "services/log.h"

namespace {

constexpr u32 varLogCpuBit = 0;
constexpr u16 eeLogChannel = 1;

// Single-precision bit fields.
constexpr u32 floatSign = 0x80000000;
constexpr u32 floatMagnitude = 0x7FFFFFFF;
constexpr u32 floatInfinity = 0x7F800000;
constexpr u32 floatQuiet = 0x00400000;

// x87 status word after FNSTSW: C0 (below), C2 (unordered) and C3 (equal).
constexpr u32 x87C0 = 0x0100;
constexpr u32 x87C2 = 0x0400;
constexpr u32 x87C3 = 0x4000;

// Operand fields: fs in bits 11-15, ft in 16-20, fd in 6-10; the moves name
// the general register in rt and the FPU register in fs.
int fsField() { return static_cast<int>(EE_RD); }
int ftField() { return static_cast<int>(EE_RT); }
int fdField() { return static_cast<int>(EE_SA); }

x86Mem fpr(int n) { return &fpuRegisterFile.fpr[n].UL; }
x86Mem accumulator() { return &fpuRegisterFile.ACC.UL; }
x86Mem fcr31() { return &fpuRegisterFile.fcr[fpuControlStatus]; }

void traceFpu() {
    if (!(varLog & (1u << varLogCpuBit))) return;
    logChannel = eeLogChannel;
    logCpu = 'E';
    logPrintf("Recompiling FPU:%s\n", disasmR5900Text(eeRegisters.code, eeRegisters.pc));
}

// rt's low word into EAX (zero for r0).
void loadGprLowToEax(int r) {
    if (r == 0)
        x86XorRegToReg32(EAX, EAX);
    else
        x86MovMemToReg32(EAX, eeRecGprLow(r));
}

// EAX sign-extended into the low 64 bits of general register r.
void storeEaxSignExtended(int r) {
    x86Cdq();
    x86MovRegToMem32(eeRecGprLow(r), EAX);
    x86MovRegToMem32(eeRecGprHigh(r), EDX);
}

// ---- SSE form -------------------------------------------------------------------------

using SseOp = void (*)(int to, int from);

// The XMM slots of one instruction, taken before any code so that no
// allocation (and no eviction store) lands on one path of a guard only.
struct SseOperands {
    int xs = -1, xt = -1, xd = -1, xa = -1, temp = -1;
};

// fs (and ft, unless the instruction has no ft) loaded; fd and the
// accumulator with the modes given; a scratch slot when asked. False when
// the cache could not give them all.
bool sseTake(SseOperands& o, u32 fdMode, u32 accMode, bool temp, bool readsFt = true) {
    const int fs = fsField(), ft = ftField(), fd = fdField();
    xmmCacheKeepFPR(fs);
    if (readsFt) xmmCacheKeepFPR(ft);
    if (fdMode) xmmCacheKeepFPR(fd);
    if (accMode) xmmCacheKeepACC();
    o.xs = xmmCacheAllocFPR(fs, xmmModeRead);
    if (readsFt) o.xt = xmmCacheAllocFPR(ft, xmmModeRead);
    if (fdMode) o.xd = xmmCacheAllocFPR(fd, fdMode);
    if (accMode) o.xa = xmmCacheAllocACC(accMode);
    if (temp) o.temp = xmmCacheAllocTemp();
    return !xmmCacheFailed;
}

void sseRelease(const SseOperands& o) {
    if (o.temp >= 0) xmmCacheFree(o.temp);
    xmmCacheClearKeep();
}

bool fdIsOnlyFt() { return fdField() == ftField() && fdField() != fsField(); }

// fd = fs op ft with fs the first operand whatever aliases, so that the NaN
// an operation returns (SSE returns its first NaN operand) never depends on
// the register numbers.
void emitSseBinary(SseOp op, const SseOperands& o) {
    if (fdField() == fsField()) {
        op(o.xd, o.xt);
    } else if (fdIsOnlyFt()) {
        sseMovssRegToReg(o.temp, o.xs);
        op(o.temp, o.xd);
        sseMovssRegToReg(o.xd, o.temp);
    } else {
        sseMovssRegToReg(o.xd, o.xs);
        op(o.xd, o.xt);
    }
}

void sseBinary(SseOp op) {
    eeRecSwitchMxcsr();
    SseOperands o;
    if (sseTake(o, xmmModeWrite, 0, fdIsOnlyFt())) emitSseBinary(op, o);
    sseRelease(o);
}

// A zero divisor of either sign leaves fd as it was. Every operand is loaded
// before the test, fd included, so that both paths leave the slots holding
// the registers' current values and the skip path keeps a dirty fd.
void sseDivide() {
    eeRecSwitchMxcsr();
    SseOperands o;
    if (sseTake(o, xmmModeRead | xmmModeWrite, 0, fdIsOnlyFt())) {
        if (xmmCache[o.xt].mode & xmmModeWrite) {
            sseMovssRegToMem(&eeRecFpuTemp, o.xt);
            x86MovMemToReg32(EAX, &eeRecFpuTemp);
        } else {
            x86MovMemToReg32(EAX, fpr(ftField()));
        }
        x86TestImmToReg32(EAX, floatMagnitude);
        u8* const past = x86Je8(0);
        emitSseBinary(sseDivssRegToReg, o);
        x86PatchJump8(past);
    }
    sseRelease(o);
}

// ACC = fs op ft.
void sseToAccumulator(SseOp op) {
    eeRecSwitchMxcsr();
    SseOperands o;
    if (sseTake(o, 0, xmmModeWrite, false)) {
        sseMovssRegToReg(o.xa, o.xs);
        op(o.xa, o.xt);
    }
    sseRelease(o);
}

// fd = fs * ft + ACC, the product the first operand of the sum.
void sseMultiplyAdd() {
    eeRecSwitchMxcsr();
    SseOperands o;
    if (sseTake(o, xmmModeWrite, xmmModeRead, fdIsOnlyFt())) {
        if (fdIsOnlyFt()) {
            sseMovssRegToReg(o.temp, o.xs);
            sseMulssRegToReg(o.temp, o.xt);
            sseAddssRegToReg(o.temp, o.xa);
            sseMovssRegToReg(o.xd, o.temp);
        } else {
            if (fdField() != fsField()) sseMovssRegToReg(o.xd, o.xs);
            sseMulssRegToReg(o.xd, o.xt);
            sseAddssRegToReg(o.xd, o.xa);
        }
    }
    sseRelease(o);
}

// fd = ACC - fs * ft.
void sseMultiplySubtract() {
    eeRecSwitchMxcsr();
    SseOperands o;
    if (sseTake(o, xmmModeWrite, xmmModeRead, true)) {
        sseMovssRegToReg(o.temp, o.xs);
        sseMulssRegToReg(o.temp, o.xt);
        sseMovssRegToReg(o.xd, o.xa);
        sseSubssRegToReg(o.xd, o.temp);
    }
    sseRelease(o);
}

// ACC = ACC op fs * ft.
void sseAccumulate(SseOp op) {
    eeRecSwitchMxcsr();
    SseOperands o;
    if (sseTake(o, 0, xmmModeRead | xmmModeWrite, true)) {
        sseMovssRegToReg(o.temp, o.xs);
        sseMulssRegToReg(o.temp, o.xt);
        op(o.xa, o.temp);
    }
    sseRelease(o);
}

// ---- x87 form -------------------------------------------------------------------------

using X87MemOp = void (*)(x86Mem);

// to = fs op ft.
void x87Binary(X87MemOp op, x86Mem to) {
    eeRecSwitchX87();
    x87FldMem32(fpr(fsField()));
    op(fpr(ftField()));
    x87FstpMem32(to);
}

void x87Divide() {
    eeRecSwitchX87();
    x86MovMemToReg32(EAX, fpr(ftField()));
    x86TestImmToReg32(EAX, floatMagnitude);
    u8* const past = x86Je8(0);
    x87FldMem32(fpr(fsField()));
    x87FdivMem32(fpr(ftField()));
    x87FstpMem32(fpr(fdField()));
    x86PatchJump8(past);
}

// fs * ft, left on the x87 stack.
void x87Product() {
    x87FldMem32(fpr(fsField()));
    x87FmulMem32(fpr(ftField()));
}

// to = fs * ft + ACC.
void x87MultiplyAdd(x86Mem to) {
    eeRecSwitchX87();
    x87Product();
    x87FaddMem32(accumulator());
    x87FstpMem32(to);
}

// to = ACC - fs * ft.
void x87MultiplySubtract(x86Mem to) {
    eeRecSwitchX87();
    x87FldMem32(accumulator());
    x87Product();
    x87Fsubp();
    x87FstpMem32(to);
}

// ---- both forms -----------------------------------------------------------------------

void arithmetic(SseOp sse, X87MemOp x87) {
    if (eeRecFpuSseForm())
        sseBinary(sse);
    else
        x87Binary(x87, fpr(fdField()));
}

void accumulatorArithmetic(SseOp sse, X87MemOp x87) {
    if (eeRecFpuSseForm())
        sseToAccumulator(sse);
    else
        x87Binary(x87, accumulator());
}

// Compares: the condition when the x87 status after FCOMP, masked to C3, C2
// and C0, equals one of the values given; an unordered pair (all three set)
// never does, so a NaN clears the condition as in the interpreter.
void compare(u32 first, u32 second) {
    xmmCacheFlush();
    x87FldMem32(fpr(fsField()));
    x87FcompMem32(fpr(ftField()));
    x87FnstswAx();
    x86AndImmToReg32(EAX, x87C3 | x87C2 | x87C0);
    u8* setOnFirst = nullptr;
    if (second != first) {
        x86CmpImmToReg32(EAX, first);
        setOnFirst = x86Je8(0);
    }
    x86CmpImmToReg32(EAX, second);
    u8* const clear = x86Jne8(0);
    if (setOnFirst) x86PatchJump8(setOnFirst);
    x86OrImmToMem32(fcr31(), fpuCondition);
    u8* const done = x86Jmp8(0);
    x86PatchJump8(clear);
    x86AndImmToMem32(fcr31(), ~fpuCondition);
    x86PatchJump8(done);
}

// The path of a BC1 branch not taken, which ends the block. A likely branch
// skips its delay slot. Otherwise the delay slot runs as the next ordinary
// instruction, as the interpreter runs it: an exception there names the slot
// itself in EPC, not the branch, and no per-branch update follows.
void emitNotTaken(bool likely) {
    const u32 delaySlot = eeRecCompilePc;
    if (likely) {
        x86MovImmToMem32(&eeRegisters.pc, delaySlot + 4);
        eeRecBlockEnd();
        return;
    }
    const u32 branchWord = eeRegisters.code;
    eeRecFetchCode();
    eeRecCompilePc += 4;
    eeRecOpTable.primary[eeRegisters.code >> 26]();
    // An interpreter call that ends the block has left pc as its handler did.
    if (eeRecBranchFlag == 0) x86MovImmToMem32(&eeRegisters.pc, delaySlot + 4);
    eeRecBlockEnd();
    eeRecCompilePc = delaySlot;
    eeRegisters.code = branchWord;
}

// BC1F, BC1T and their likely forms. B is the delay slot's address.
void branch(bool onCondition, bool likely) {
    const u32 delaySlot = eeRecCompilePc;
    const u32 target = delaySlot + (static_cast<u32>(EE_SIMM) << 2);
    // One path leaves the block: both start from memory.
    eeRecFlushAll();
    x86MovMemToReg32(EAX, fcr31());
    x86TestImmToReg32(EAX, fpuCondition);
    // The not-taken path holds a whole translated instruction: a 32-bit jump.
    u8* const taken = onCondition ? x86Jne32(0) : x86Je32(0);
    emitNotTaken(likely);
    x86PatchJump32(taken);
    x86MovImmToMem32(&eeRecBranchTarget, target);
    eeRecBranchStored(false);
}

}  // namespace

// ---- moves ----------------------------------------------------------------------------

void eeRecMFC1() {
    const int rt = ftField();
    if (rt == 0) return;
    xmmCacheFlush();
    x86MovMemToReg32(EAX, fpr(fsField()));
    storeEaxSignExtended(rt);
}

// Only FCR0 and FCR31 can be read; any other number leaves rt alone.
void eeRecCFC1() {
    const int rt = ftField(), fs = fsField();
    if (rt == 0 || (fs != fpuControlRevision && fs != fpuControlStatus)) return;
    x86MovMemToReg32(EAX, &fpuRegisterFile.fcr[fs]);
    storeEaxSignExtended(rt);
}

void eeRecMTC1() {
    xmmCacheFlush();
    loadGprLowToEax(ftField());
    x86MovRegToMem32(fpr(fsField()), EAX);
}

// FCR0 is read-only and the others unused: only FCR31 takes a write.
void eeRecCTC1() {
    if (fsField() != fpuControlStatus) return;
    loadGprLowToEax(ftField());
    x86MovRegToMem32(fcr31(), EAX);
}

// ---- sub-dispatchers ------------------------------------------------------------------

void eeRecBC1() {
    traceFpu();
    eeRecOpTable.bc1[EE_RT]();
}

void eeRecCOP1_S() {
    traceFpu();
    eeRecOpTable.s[EE_FUNCT]();
}

void eeRecCOP1_W() {
    traceFpu();
    eeRecOpTable.w[EE_FUNCT]();
}

// ---- branches -------------------------------------------------------------------------

void eeRecBC1F() { branch(false, false); }
void eeRecBC1T() { branch(true, false); }
void eeRecBC1FL() { branch(false, true); }
void eeRecBC1TL() { branch(true, true); }

// ---- arithmetic -----------------------------------------------------------------------

void eeRecADD_S() { arithmetic(sseAddssRegToReg, x87FaddMem32); }
void eeRecSUB_S() { arithmetic(sseSubssRegToReg, x87FsubMem32); }
void eeRecMUL_S() { arithmetic(sseMulssRegToReg, x87FmulMem32); }

void eeRecDIV_S() {
    if (eeRecFpuSseForm())
        sseDivide();
    else
        x87Divide();
}

// The root of the magnitude for a negative operand or a NaN; -0 keeps its sign.
void eeRecSQRT_S() {
    eeRecSwitchX87();
    x86MovMemToReg32(EAX, fpr(ftField()));
    x86CmpImmToReg32(EAX, floatSign);
    u8* const keep = x86Je8(0);
    x86AndImmToReg32(EAX, floatMagnitude);
    x86PatchJump8(keep);
    x86MovRegToMem32(&eeRecFpuTemp, EAX);
    x87FldMem32(&eeRecFpuTemp);
    x87Fsqrt();
    x87FstpMem32(fpr(fdField()));
}

// fd = fs / root of ft, for a positive ft only (denormals and +infinity
// included): a zero, a negative value or a NaN leaves fd as it was.
void eeRecRSQRT_S() {
    eeRecSwitchX87();
    x86MovMemToReg32(EAX, fpr(ftField()));
    x86SubImmToReg32(EAX, 1);
    x86CmpImmToReg32(EAX, floatInfinity);
    u8* const past = x86Jae8(0);
    x87FldMem32(fpr(ftField()));
    x87Fsqrt();
    x87FstpMem32(&eeRecFpuTemp);
    x87FldMem32(fpr(fsField()));
    x87FdivMem32(&eeRecFpuTemp);
    x87FstpMem32(fpr(fdField()));
    x86PatchJump8(past);
}

// The sign cleared, and a NaN made quiet, as the interpreter's widening does.
void eeRecABS_S() {
    xmmCacheFlush();
    x86MovMemToReg32(EAX, fpr(fsField()));
    x86AndImmToReg32(EAX, floatMagnitude);
    x86CmpImmToReg32(EAX, floatInfinity);
    u8* const number = x86Jbe8(0);
    x86OrImmToReg32(EAX, floatQuiet);
    x86PatchJump8(number);
    x86MovRegToMem32(fpr(fdField()), EAX);
}

void eeRecMOV_S() {
    const int fs = fsField(), fd = fdField();
    if (fd == fs) return;
    if (eeRecFpuSseForm()) {
        SseOperands o;
        if (sseTake(o, xmmModeWrite, 0, false, false)) sseMovssRegToReg(o.xd, o.xs);
        sseRelease(o);
        return;
    }
    xmmCacheFlush();
    x86MovMemToReg32(EAX, fpr(fs));
    x86MovRegToMem32(fpr(fd), EAX);
}

// -0.0 - fs: every number changes sign exactly in either rounding mode, and a
// NaN comes back quiet with its own sign.
void eeRecNEG_S() {
    if (eeRecFpuSseForm()) {
        SseOperands o;
        if (sseTake(o, xmmModeWrite, 0, true, false)) {
            sseMovssMemToReg(o.temp, eeRecSignMask);
            sseSubssRegToReg(o.temp, o.xs);
            sseMovssRegToReg(o.xd, o.temp);
        }
        sseRelease(o);
        return;
    }
    xmmCacheFlush();
    x86MovMemToReg32(EAX, fpr(fsField()));
    x86MovRegToReg32(ECX, EAX);
    x86AndImmToReg32(ECX, floatMagnitude);
    x86CmpImmToReg32(ECX, floatInfinity);
    u8* const nan = x86Ja8(0);
    x86XorImmToReg32(EAX, floatSign);
    u8* const store = x86Jmp8(0);
    x86PatchJump8(nan);
    x86OrImmToReg32(EAX, floatQuiet);
    x86PatchJump8(store);
    x86MovRegToMem32(fpr(fdField()), EAX);
}

void eeRecADDA_S() { accumulatorArithmetic(sseAddssRegToReg, x87FaddMem32); }
void eeRecSUBA_S() { accumulatorArithmetic(sseSubssRegToReg, x87FsubMem32); }
void eeRecMULA_S() { accumulatorArithmetic(sseMulssRegToReg, x87FmulMem32); }

void eeRecMADD_S() {
    if (eeRecFpuSseForm())
        sseMultiplyAdd();
    else
        x87MultiplyAdd(fpr(fdField()));
}

void eeRecMSUB_S() {
    if (eeRecFpuSseForm())
        sseMultiplySubtract();
    else
        x87MultiplySubtract(fpr(fdField()));
}

void eeRecMADDA_S() {
    if (eeRecFpuSseForm())
        sseAccumulate(sseAddssRegToReg);
    else
        x87MultiplyAdd(accumulator());
}

void eeRecMSUBA_S() {
    if (eeRecFpuSseForm())
        sseAccumulate(sseSubssRegToReg);
    else
        x87MultiplySubtract(accumulator());
}

void eeRecCVT_W_S() { eeRecCallInterpreter(CVTWs, false); }

// MAXSS and MINSS return their second operand for an unordered or equal pair,
// as the interpreter returns ft: fs goes first in every aliasing case.
void eeRecMAX_S() {
    if (eeRecFpuSseForm())
        sseBinary(sseMaxssRegToReg);
    else
        eeRecCallInterpreter(MAXs, false);
}

void eeRecMIN_S() {
    if (eeRecFpuSseForm())
        sseBinary(sseMinssRegToReg);
    else
        eeRecCallInterpreter(MINs, false);
}

// ---- compares -------------------------------------------------------------------------

// "Compare false": a predicate that never holds.
void eeRecC_F_S() {
    xmmCacheFlush();
    x86AndImmToMem32(fcr31(), ~fpuCondition);
}

void eeRecC_EQ_S() { compare(x87C3, x87C3); }
void eeRecC_LT_S() { compare(x87C0, x87C0); }
void eeRecC_LE_S() { compare(x87C0, x87C3); }

// ---- conversions ----------------------------------------------------------------------

// Exact into x87, rounded to nearest on the store under either control word.
void eeRecCVT_S_W() {
    xmmCacheFlush();
    x87FildMem32(fpr(fsField()));
    x87FstpMem32(fpr(fdField()));
}
