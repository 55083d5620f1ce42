// Field broadcasts, masked writes and the MAC and status flag code of the VU
// translators.
#include "recompiler/emitter/cpu_detect.h"
#include "recompiler/emitter/x86_emit_simd.h"
#include "recompiler/vu_rec.h"
#include "recompiler/vu_rec_emit.h"
#include "recompiler/xmm_cache.h"
#include "vector/vu.h"
#include "vector/vu_ops.h"

namespace {

constexpr u32 fieldLane(u32 m, int lane, u32 selected, u32 other) { return (m & (8u >> lane)) ? selected : other; }

constexpr VuRecMasks maskTable(u32 selected, u32 other) {
    VuRecMasks t{};
    for (u32 m = 0; m < 16; ++m)
        for (int lane = 0; lane < 4; ++lane) t.lanes[m][lane] = fieldLane(m, lane, selected, other);
    return t;
}

// The lanes in the MAC flag's order (x highest), so that MOVMSKPS gives its bits.
constexpr u8 reverseLanes = 0x1B;

// Status bits a nonzero group of MAC bits sets: the flag and its sticky copy.
constexpr u32 statusZeroBits = 0x41;
constexpr u32 statusSignBits = 0x82;

void emitOrWhenAny(u32 macBits, u32 statusBits) {
    x86TestImmToReg32(EAX, macBits);
    u8* const none = x86Je8(0);
    x86OrImmToReg32(ECX, statusBits);
    x86PatchJump8(none);
}

void emitFlagUpdate(VectorUnitState& unit, int result, u32 m) {
    const int lanes = xmmCacheAllocTemp();
    const int zeros = xmmCacheAllocTemp();
    if (lanes >= 0 && zeros >= 0) {
        sseMovapsRegToReg(lanes, result);
        sseShufpsRegToReg(lanes, lanes, reverseLanes);
        sseMovmskpsRegToReg32(ECX, lanes);  // the sign bits, x in bit 3
        sseXorpsRegToReg(zeros, zeros);
        // A field equals 0.0 (-0.0 too); a NaN or a denormal does not.
        sseCmpeqpsRegToReg(zeros, lanes);
        sseMovmskpsRegToReg32(EAX, zeros);
        if (m != 0xF) {
            // The fields the instruction does not write read 0.
            x86AndImmToReg32(EAX, m);
            x86AndImmToReg32(ECX, m);
        }
        x86ShlImmReg32(ECX, 4);
        x86OrRegToReg32(EAX, ECX);
        x86MovRegToMem32(&unit.macFlag, EAX);
        // The sticky bits keep the previous update's Z, S, U and O; I and D clear.
        x86MovMemToReg32(ECX, &unit.statusFlag);
        x86AndImmToReg32(ECX, 0xF);
        x86ShlImmReg32(ECX, 6);
        emitOrWhenAny(0x0F, statusZeroBits);
        emitOrWhenAny(0xF0, statusSignBits);
        x86MovRegToMem32(&unit.statusFlag, ECX);
    }
    xmmCacheFree(zeros);
    xmmCacheFree(lanes);
}

}  // namespace

alignas(16) const VuRecMasks vuRecFieldMasks = maskTable(0xFFFFFFFF, 0);
alignas(16) const VuRecMasks vuRecAbsMasks = maskTable(0x7FFFFFFF, 0xFFFFFFFF);

bool vuRecWantsFlags() {
    return vuRecCurPairInfo && ((vuRecCurPairInfo->statusUse | vuRecCurPairInfo->macUse) & vuRecFlagCode);
}

void vuRecEmitShuffle(int to, int from, int field) {
    if (field < 0 || field > 3) return;
    const u8 order = static_cast<u8>(0x55 * field);
    if (x86CpuInfo.hasStreamingSIMD2Extensions) {
        sse2PshufdRegToReg(to, from, order);
        return;
    }
    // SHUFPS of a register with itself is PSHUFD without SSE2.
    if (to != from) sseMovapsRegToReg(to, from);
    sseShufpsRegToReg(to, to, order);
}

void vuRecEmitMaskedWrite(int destination, int result, u32 m) {
    sseAndpsMemToReg(destination, vuRecFieldMasks.lanes[15 - m]);
    sseAndpsMemToReg(result, vuRecFieldMasks.lanes[m]);
    sseOrpsRegToReg(destination, result);
}

void vuRecUpdateFlags(VectorUnitState& unit, int result) {
    const u32 m = vuDest(unit.code);
    if (m == 0xF) vuRecComputeMacFlags(unit, result);
    else emitFlagUpdate(unit, result, m);
}

void vuRecComputeMacFlags(VectorUnitState& unit, int result) { emitFlagUpdate(unit, result, 0xF); }
