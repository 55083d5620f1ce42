// The VU upper (FMAC) translators: the arithmetic families in all their
// forms, MAX and MINI, FTOI and ABS, for either unit. Operands live in the
// XMM register cache; results stay there, dirty, until the next flush.
//
// Arithmetic runs in single precision under the block's MXCSR (rounding
// toward zero, no clamping). MAX, MINI and ABS give the interpreter's
// results bit for bit, exponent-255 and denormal patterns included, with
// integer SSE2 code (interpreter calls on hosts without SSE2); FTOI
// truncates whatever MXCSR says.
#include <initializer_list>

#include "recompiler/emitter/cpu_detect.h"
#include "recompiler/emitter/x86_emit_simd.h"
#include "recompiler/vu_rec.h"
#include "recompiler/vu_rec_emit.h"
#include "recompiler/vu_rec_entries.h"
#include "recompiler/xmm_cache.h"
#include "vector/vu.h"

namespace {

enum class Arith { add, sub, mul, madd, msub };
enum class Operand { vector, i, q, x, y, z, w };

constexpr int broadcastField(Operand form) {
    switch (form) {
    case Operand::x: return vuX;
    case Operand::y: return vuY;
    case Operand::z: return vuZ;
    case Operand::w: return vuW;
    default: return -1;
    }
}

bool sse2() { return x86CpuInfo.hasStreamingSIMD2Extensions != 0; }

// A slot, or none: registers the cache could not give make the translation
// stop without emitting more (the block compiler sees xmmCacheFailed).
constexpr int noRegister = -1;

struct FourFloats {
    alignas(16) u32 lanes[4];
};
constexpr FourFloats splat(u32 v) { return {{v, v, v, v}}; }
alignas(16) const FourFloats ftoiScales[3] = {splat(0x41800000), splat(0x45800000), splat(0x47000000)};  // 16, 4096, 32768
alignas(16) const FourFloats largestDenormal = splat(0x007FFFFF);
alignas(16) const FourFloats largestFinite = splat(0x7F7FFFFF);
alignas(16) const FourFloats exponentOne = splat(0x00800000);
alignas(16) u32 conversionIn[4];
alignas(16) u32 conversionOut[4];

// The second operand t of component c: VF[ft], I or Q, or a broadcast field
// of VF[ft]; returns its register (a scratch one in *scratch for all but the vector form).
int secondOperand(VectorUnitState& unit, Operand form, int* scratch) {
    const u32 ft = vuFt(unit.code);
    *scratch = noRegister;
    if (form == Operand::vector) return xmmCacheAllocVF(&unit, static_cast<int>(ft), xmmModeRead);
    if (form == Operand::i || form == Operand::q) {
        *scratch = xmmCacheAllocTemp();
        if (*scratch < 0) return noRegister;
        sseMovssMemToReg(*scratch, &unit.VI[form == Operand::i ? vuRegI : vuRegQ]);
        vuRecEmitShuffle(*scratch, *scratch, vuX);
        return *scratch;
    }
    const int source = xmmCacheAllocVF(&unit, static_cast<int>(ft), xmmModeRead);
    *scratch = xmmCacheAllocTemp();
    if (source < 0 || *scratch < 0) return noRegister;
    // Read once, before any field of the destination is written.
    vuRecEmitShuffle(*scratch, source, broadcastField(form));
    return *scratch;
}

void keepOperands(VectorUnitState& unit, Operand form) {
    xmmCacheKeepVF(static_cast<int>(vuFs(unit.code)));
    if (form != Operand::i && form != Operand::q) xmmCacheKeepVF(static_cast<int>(vuFt(unit.code)));
}

void release(std::initializer_list<int> scratch) {
    for (int r : scratch)
        if (r >= 0) xmmCacheFree(r);
    xmmCacheClearKeep();
}

// The result in r reaches the destination's fields the mask selects.
void writeResult(int d, int r, u32 m) {
    if (d == r) return;
    if (m == 0xF) sseMovapsRegToReg(d, r);
    else vuRecEmitMaskedWrite(d, r, m);
}

void emitArith(Arith op, int r, int t) {
    switch (op) {
    case Arith::add: sseAddpsRegToReg(r, t); break;
    case Arith::sub: sseSubpsRegToReg(r, t); break;
    default: sseMulpsRegToReg(r, t); break;
    }
}

// Every FMAC family: D = fs op t (ACC forms: ACC = ...), D being VF[fd].
void fmac(VectorUnitState& unit, Arith op, bool toAcc, Operand form) {
    const u32 code = unit.code, fd = vuFd(code), fs = vuFs(code), m = vuDest(code);
    const bool flags = vuRecWantsFlags();
    // A result nobody keeps and no flags: nothing to do.
    if (!toAcc && fd == 0 && !flags) return;
    const bool accumulates = op == Arith::madd || op == Arith::msub;
    vuRecUseVuMxcsr(unit);
    keepOperands(unit, form);
    if (!toAcc && fd) xmmCacheKeepVF(static_cast<int>(fd));
    if (toAcc || accumulates) xmmCacheKeepMem();

    int scratch;
    const int t = secondOperand(unit, form, &scratch);
    const int s = xmmCacheAllocVF(&unit, static_cast<int>(fs), xmmModeRead);
    int acc = noRegister, d = noRegister;
    if (toAcc) {
        const bool loaded = accumulates || m != 0xF;
        d = xmmCacheAllocMem(&unit.ACC, loaded ? xmmModeRead | xmmModeWrite : xmmModeWrite);
        acc = d;
    } else {
        if (accumulates) acc = xmmCacheAllocMem(&unit.ACC, xmmModeRead);
        if (fd) d = xmmCacheAllocVF(&unit, static_cast<int>(fd), m == 0xF ? xmmModeWrite : xmmModeRead | xmmModeWrite);
    }
    if (t < 0 || s < 0 || (accumulates && acc < 0) || ((toAcc || fd) && d < 0)) {
        release({scratch});
        return;
    }
    // Computed straight into the destination when it takes every field and is
    // not the second operand (which is read after the destination is first written).
    const bool direct = d >= 0 && m == 0xF && d != t && (d != acc || toAcc);
    const int r = direct ? d : xmmCacheAllocTemp();
    int product = noRegister;
    if (r < 0) {
        release({scratch});
        return;
    }
    if (!accumulates) {
        if (r != s) sseMovapsRegToReg(r, s);
        emitArith(op, r, t);
    } else {
        // fs × t first, so that whatever the destination aliases is read before it is written.
        product = xmmCacheAllocTemp();
        if (product < 0) {
            release({scratch, direct ? noRegister : r});
            return;
        }
        sseMovapsRegToReg(product, s);
        sseMulpsRegToReg(product, t);
        if (op == Arith::madd) {
            if (r != acc) sseMovapsRegToReg(r, acc);
            sseAddpsRegToReg(r, product);
        } else {
            if (r != acc) sseMovapsRegToReg(r, acc);
            sseSubpsRegToReg(r, product);
        }
    }
    if (d >= 0) writeResult(d, r, m);
    const int flagged = d >= 0 ? d : r;
    if (product >= 0) xmmCacheFree(product);
    if (scratch >= 0) xmmCacheFree(scratch);
    if (r != d && d >= 0) xmmCacheFree(r);
    if (flags) vuRecUpdateFlags(unit, flagged);
    if (r != d && d < 0) xmmCacheFree(r);
    xmmCacheClearKeep();
}

// The sign-magnitude order of the raw patterns as signed integers: negative
// patterns get their magnitude bits flipped (-0 below +0).
void emitOrderKey(int key, int value) {
    sseMovapsRegToReg(key, value);
    sse2PsradImm(key, 31);
    sse2PandMemToReg(key, vuRecAbsMasks.lanes[15]);
    sse2PxorRegToReg(key, value);
}

// MAX and MINI compare raw patterns, sign-magnitude, and copy the winner.
void minMax(VectorUnitState& unit, bool max, Operand form, void (*interpreter)()) {
    const u32 code = unit.code, fd = vuFd(code), fs = vuFs(code), m = vuDest(code);
    if (fd == 0) return;
    if (!sse2()) {
        vuRecInterpreterCall(unit, interpreter);
        return;
    }
    keepOperands(unit, form);
    xmmCacheKeepVF(static_cast<int>(fd));
    int scratch;
    const int t = secondOperand(unit, form, &scratch);
    const int s = xmmCacheAllocVF(&unit, static_cast<int>(fs), xmmModeRead);
    const int keyS = xmmCacheAllocTemp(), keyT = xmmCacheAllocTemp();
    const int d = xmmCacheAllocVF(&unit, static_cast<int>(fd), m == 0xF ? xmmModeWrite : xmmModeRead | xmmModeWrite);
    if (t < 0 || s < 0 || keyS < 0 || keyT < 0 || d < 0) {
        release({scratch, keyS, keyT});
        return;
    }
    emitOrderKey(keyS, s);
    emitOrderKey(keyT, t);
    // pick: all ones where fs wins (MAX: fs above t; MINI: t above fs); ties take t, the same pattern.
    int pick = keyS, other = keyT;
    if (max) {
        sse2PcmpgtdRegToReg(keyS, keyT);
    } else {
        sse2PcmpgtdRegToReg(keyT, keyS);
        pick = keyT;
        other = keyS;
    }
    sseMovapsRegToReg(other, pick);
    sseAndpsRegToReg(pick, s);
    sseAndnpsRegToReg(other, t);
    sseOrpsRegToReg(pick, other);
    writeResult(d, pick, m);
    release({scratch, keyS, keyT});
}

// FTOI: truncation toward zero after the scale (a power of two: exact).
void ftoi(VectorUnitState& unit, int scale) {
    const u32 code = unit.code, fs = vuFs(code), ft = vuFt(code), m = vuDest(code);
    if (ft == 0) return;
    xmmCacheKeepVF(static_cast<int>(fs));
    xmmCacheKeepVF(static_cast<int>(ft));
    const int s = xmmCacheAllocVF(&unit, static_cast<int>(fs), xmmModeRead);
    const int d = xmmCacheAllocVF(&unit, static_cast<int>(ft), m == 0xF ? xmmModeWrite : xmmModeRead | xmmModeWrite);
    const int r = (m == 0xF && d >= 0) ? d : xmmCacheAllocTemp();
    if (s < 0 || d < 0 || r < 0) {
        release({r == d ? noRegister : r});
        return;
    }
    int source = s;
    if (scale >= 0) {
        if (r != s) sseMovapsRegToReg(r, s);
        sseMulpsMemToReg(r, ftoiScales[scale].lanes);
        source = r;
    }
    if (sse2()) {
        sse2Cvttps2dqRegToReg(r, source);
    } else {
        // CVTTSS2SI, lane by lane, truncates on SSE alone.
        sseMovapsRegToMem(conversionIn, source);
        for (int lane = 0; lane < 4; ++lane) {
            sseCvttss2siMemToReg32(EAX, &conversionIn[lane]);
            x86MovRegToMem32(&conversionOut[lane], EAX);
        }
        sseMovapsMemToReg(r, conversionOut);
    }
    writeResult(d, r, m);
    release({r == d ? noRegister : r});
}

// ABS as the interpreter reads patterns: the sign goes, exponent 0 reads as
// +0 and exponent 255 as 254.
void abs(VectorUnitState& unit, void (*interpreter)()) {
    const u32 code = unit.code, fs = vuFs(code), ft = vuFt(code), m = vuDest(code);
    if (ft == 0) return;
    if (!sse2()) {
        vuRecInterpreterCall(unit, interpreter);
        return;
    }
    xmmCacheKeepVF(static_cast<int>(fs));
    xmmCacheKeepVF(static_cast<int>(ft));
    const int s = xmmCacheAllocVF(&unit, static_cast<int>(fs), xmmModeRead);
    const int d = xmmCacheAllocVF(&unit, static_cast<int>(ft), m == 0xF ? xmmModeWrite : xmmModeRead | xmmModeWrite);
    const int r = (m == 0xF && d >= 0) ? d : xmmCacheAllocTemp();
    const int mask = xmmCacheAllocTemp();
    if (s < 0 || d < 0 || r < 0 || mask < 0) {
        release({r == d ? noRegister : r, mask});
        return;
    }
    if (r != s) sseMovapsRegToReg(r, s);
    sseAndpsMemToReg(r, vuRecAbsMasks.lanes[15]);
    sseMovapsRegToReg(mask, r);
    sse2PcmpgtdMemToReg(mask, largestDenormal.lanes);
    sse2PandRegToReg(r, mask);
    sseMovapsRegToReg(mask, r);
    sse2PcmpgtdMemToReg(mask, largestFinite.lanes);
    sse2PandMemToReg(mask, exponentOne.lanes);
    sse2PsubdRegToReg(r, mask);
    writeResult(d, r, m);
    release({r == d ? noRegister : r, mask});
}

void (*interpreterOf(VectorUnitState& unit, void (*vu0)(), void (*vu1)()))() { return &unit == &VU1 ? vu1 : vu0; }

}  // namespace

#define VU_REC_FMAC_TRANSLATORS(name, op, acc)                                                          \
    void vuRec##name(VectorUnitState& u) { fmac(u, op, acc, Operand::vector); }                          \
    void vuRec##name##i(VectorUnitState& u) { fmac(u, op, acc, Operand::i); }                            \
    void vuRec##name##q(VectorUnitState& u) { fmac(u, op, acc, Operand::q); }                            \
    void vuRec##name##x(VectorUnitState& u) { fmac(u, op, acc, Operand::x); }                            \
    void vuRec##name##y(VectorUnitState& u) { fmac(u, op, acc, Operand::y); }                            \
    void vuRec##name##z(VectorUnitState& u) { fmac(u, op, acc, Operand::z); }                            \
    void vuRec##name##w(VectorUnitState& u) { fmac(u, op, acc, Operand::w); }
VU_REC_FMAC_TRANSLATORS(ADD, Arith::add, false)
VU_REC_FMAC_TRANSLATORS(SUB, Arith::sub, false)
VU_REC_FMAC_TRANSLATORS(MUL, Arith::mul, false)
VU_REC_FMAC_TRANSLATORS(MADD, Arith::madd, false)
VU_REC_FMAC_TRANSLATORS(MSUB, Arith::msub, false)
VU_REC_FMAC_TRANSLATORS(ADDA, Arith::add, true)
VU_REC_FMAC_TRANSLATORS(SUBA, Arith::sub, true)
VU_REC_FMAC_TRANSLATORS(MULA, Arith::mul, true)
VU_REC_FMAC_TRANSLATORS(MADDA, Arith::madd, true)
VU_REC_FMAC_TRANSLATORS(MSUBA, Arith::msub, true)
#undef VU_REC_FMAC_TRANSLATORS

#define VU_REC_MINMAX_TRANSLATOR(name, max, form)                                                       \
    void vuRec##name(VectorUnitState& u) { minMax(u, max, form, interpreterOf(u, vu0Op##name, vu1Op##name)); }
VU_REC_MINMAX_TRANSLATOR(MAX, true, Operand::vector)
VU_REC_MINMAX_TRANSLATOR(MAXi, true, Operand::i)
VU_REC_MINMAX_TRANSLATOR(MAXx, true, Operand::x)
VU_REC_MINMAX_TRANSLATOR(MAXy, true, Operand::y)
VU_REC_MINMAX_TRANSLATOR(MAXz, true, Operand::z)
VU_REC_MINMAX_TRANSLATOR(MAXw, true, Operand::w)
VU_REC_MINMAX_TRANSLATOR(MINI, false, Operand::vector)
VU_REC_MINMAX_TRANSLATOR(MINIi, false, Operand::i)
VU_REC_MINMAX_TRANSLATOR(MINIx, false, Operand::x)
VU_REC_MINMAX_TRANSLATOR(MINIy, false, Operand::y)
VU_REC_MINMAX_TRANSLATOR(MINIz, false, Operand::z)
VU_REC_MINMAX_TRANSLATOR(MINIw, false, Operand::w)
#undef VU_REC_MINMAX_TRANSLATOR

void vuRecFTOI0(VectorUnitState& u) { ftoi(u, -1); }
void vuRecFTOI4(VectorUnitState& u) { ftoi(u, 0); }
void vuRecFTOI12(VectorUnitState& u) { ftoi(u, 1); }
void vuRecFTOI15(VectorUnitState& u) { ftoi(u, 2); }
void vuRecABS(VectorUnitState& u) { abs(u, interpreterOf(u, vu0OpABS, vu1OpABS)); }
