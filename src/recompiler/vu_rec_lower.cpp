// The VU lower translators: the DIV unit, the 16-bit integer unit, the moves
// between VF and VI registers, the random-number register, FSAND and FSSET,
// branches and jumps, XTOP and XGKICK, for either unit.
//
// They follow the interpreter: VI registers are read from memory (VI00
// included) and written in their low 16 bits; the DIV unit's special cases
// (a divisor that reads as zero, a negative square root) give its results
// and, where the pair computes flags, its status bits; the random unit steps
// as its generator does.
#include "recompiler/emitter/cpu_detect.h"
#include "recompiler/emitter/x86_emit_simd.h"
#include "recompiler/ee_rec.h"
#include "recompiler/vu_rec.h"
#include "recompiler/vu_rec_emit.h"
#include "recompiler/vu_rec_entries.h"
#include "recompiler/xmm_cache.h"
#include "vector/gif.h"
#include "vector/vu.h"

namespace {

constexpr u32 exponentBits = 0x7F800000;
constexpr u32 signBit = 0x80000000;
constexpr u32 largestMagnitude = 0x7FFFFFFF;
constexpr u32 randomMantissa = 0x7FFFFF;
constexpr u32 randomExponent = 0x3F800000;
constexpr u32 macSignBits = 0xF0;

bool sse2() { return x86CpuInfo.hasStreamingSIMD2Extensions != 0; }

// A word between general and XMM registers where SSE2's MOVD is missing.
u32 transferCell;

x86Mem vi(VectorUnitState& unit, u32 n) { return &unit.VI[n]; }

s32 imm11(u32 code) { return static_cast<s32>(code << 21) >> 21; }
u32 imm12(u32 code) { return (((code >> 21) & 1) << 11) | (code & 0x7FF); }
u32 imm15(u32 code) { return (((code >> 21) & 0xF) << 11) | (code & 0x7FF); }
s32 imm5(u32 code) { return static_cast<s32>(code << 21) >> 27; }

void release(int scratch) {
    if (scratch >= 0) xmmCacheFree(scratch);
    xmmCacheClearKeep();
}

// Field field of VF[n] into lane 0 of a scratch register (returned, or -1).
int laneOf(VectorUnitState& unit, u32 n, int field) {
    const int source = xmmCacheAllocVF(&unit, static_cast<int>(n), xmmModeRead);
    const int lane = xmmCacheAllocTemp();
    if (source < 0 || lane < 0) return -1;
    if (field == vuX) sseMovapsRegToReg(lane, source);
    else vuRecEmitShuffle(lane, source, field);
    return lane;
}

void laneToEax(int lane) {
    if (sse2()) {
        sse2MovdXmmToReg32(EAX, lane);
        return;
    }
    sseMovssRegToMem(&transferCell, lane);
    x86MovMemToReg32(EAX, &transferCell);
}

// EAX into lane 0 of a register (the other lanes are not looked at).
void eaxToLane(int lane) {
    if (sse2()) {
        sse2MovdReg32ToXmm(lane, EAX);
        return;
    }
    x86MovRegToMem32(&transferCell, EAX);
    sseMovssMemToReg(lane, &transferCell);
}

// VF[ft] takes the fields of r that the destination mask selects (r is changed).
void writeVf(VectorUnitState& unit, u32 ft, int r, u32 m) {
    const int d = xmmCacheAllocVF(&unit, static_cast<int>(ft), m == 0xF ? xmmModeWrite : xmmModeRead | xmmModeWrite);
    if (d < 0) return;
    if (m == 0xF) sseMovapsRegToReg(d, r);
    else vuRecEmitMaskedWrite(d, r, m);
}

// ---- the DIV unit ----

// The status field's D and I bits as the interpreter sets them: set is 0
// (both cleared), vuStatusI or vuStatusD; the sticky copies also take the
// MAC flag's sign bits. Uses ECX and EDX.
void emitDivStatus(VectorUnitState& unit, u32 set) {
    x86MovMemToReg32(EDX, &unit.statusFlag);
    x86AndImmToReg32(EDX, ~(vuStatusI | vuStatusD));
    if (set) x86OrImmToReg32(EDX, set | (set == vuStatusD ? vuStatusStickyD : vuStatusStickyI));
    x86MovMemToReg32(ECX, &unit.macFlag);
    x86TestImmToReg32(ECX, macSignBits);
    u8* const noSign = x86Je8(0);
    x86OrImmToReg32(EDX, vuStatusStickyI | vuStatusStickyD);
    x86PatchJump8(noSign);
    x86MovRegToMem32(&unit.statusFlag, EDX);
}

// Q = the largest magnitude with the sign of EAX XOR ECX.
void emitSignedLargest(VectorUnitState& unit) {
    x86XorRegToReg32(EAX, ECX);
    x86AndImmToReg32(EAX, signBit);
    x86OrImmToReg32(EAX, largestMagnitude);
    x86MovRegToMem32(&unit.q, EAX);
}

// The divisor and the dividend of the DIV unit instruction being run.
u32 divOperands[2];

// DIV (Q = fs.fsf / ft.ftf) and RSQRT (Q = fs.fsf / sqrt(|ft.ftf|)).
void divide(VectorUnitState& unit, bool root) {
    const u32 code = unit.code, fs = vuFs(code), ft = vuFt(code);
    const bool flags = vuRecWantsFlags();
    vuRecUseVuMxcsr(unit);
    xmmCacheKeepVF(static_cast<int>(fs));
    xmmCacheKeepVF(static_cast<int>(ft));
    const int n = laneOf(unit, fs, vuFsf(code));
    const int d = laneOf(unit, ft, vuFtf(code));
    if (n < 0 || d < 0) {
        release(n);
        release(d);
        return;
    }
    laneToEax(n);
    x86MovRegToMem32(&divOperands[1], EAX);
    laneToEax(d);
    x86MovRegToMem32(&divOperands[0], EAX);
    x86TestImmToReg32(EAX, exponentBits);
    u8* const special = x86Je32(0);
    if (root) {
        // The divisor's magnitude, its root, then the quotient.
        x86AndImmToReg32(EAX, largestMagnitude);
        eaxToLane(d);
        sseSqrtssRegToReg(d, d);
    }
    sseDivssRegToReg(n, d);
    sseMovssRegToMem(&unit.q, n);
    if (flags) {
        if (root) {
            // A negative divisor is an invalid operation; its magnitude was taken.
            x86MovMemToReg32(EAX, &divOperands[0]);
            x86TestRegToReg32(EAX, EAX);
            u8* const positive = x86Jge8(0);
            emitDivStatus(unit, vuStatusI);
            u8* const done = x86Jmp8(0);
            x86PatchJump8(positive);
            emitDivStatus(unit, 0);
            x86PatchJump8(done);
        } else {
            emitDivStatus(unit, 0);
        }
    }
    u8* const end = x86Jmp32(0);
    x86PatchJump32(special);
    x86MovMemToReg32(ECX, &divOperands[1]);
    if (flags) {
        if (!root) {
            x86TestImmToReg32(ECX, exponentBits);
            u8* const invalid = x86Je8(0);
            emitDivStatus(unit, vuStatusD);
            u8* const done = x86Jmp8(0);
            x86PatchJump8(invalid);
            emitDivStatus(unit, vuStatusI);
            x86PatchJump8(done);
        } else {
            emitDivStatus(unit, vuStatusD);
        }
        x86MovMemToReg32(ECX, &divOperands[1]);
    }
    x86MovMemToReg32(EAX, &divOperands[0]);
    emitSignedLargest(unit);
    x86PatchJump32(end);
    release(n);
    release(d);
}

// ---- moves into VF registers ----

// Every lane of a scratch register takes EAX.
int eaxToAllLanes() {
    const int r = xmmCacheAllocTemp();
    if (r < 0) return -1;
    eaxToLane(r);
    vuRecEmitShuffle(r, r, vuX);
    return r;
}

// The VF destination ft (bits 16-20) takes EAX in its masked fields.
void writeEaxToVf(VectorUnitState& unit) {
    const u32 ft = vuFt(unit.code);
    xmmCacheKeepVF(static_cast<int>(ft));
    const int r = eaxToAllLanes();
    if (r >= 0) writeVf(unit, ft, r, vuDest(unit.code));
    release(r);
}

// The random register steps as the interpreter's generator does, into EAX.
void emitRandomStep(VectorUnitState& unit) {
    x86MovMemToReg32(EAX, vi(unit, vuRegR));
    x86AndImmToReg32(EAX, randomMantissa);
    // Bit 22 of the old mantissa turns the shifted-out bit into XOR 0x21.
    x86MovRegToReg32(ECX, EAX);
    x86ShlImmReg32(ECX, 9);
    x86SarImmReg32(ECX, 31);
    x86AndImmToReg32(ECX, 0x21);
    x86AddRegToReg32(EAX, EAX);
    x86XorRegToReg32(EAX, ECX);
    x86AndImmToReg32(EAX, randomMantissa);
    x86OrImmToReg32(EAX, randomExponent);
    x86MovRegToMem32(vi(unit, vuRegR), EAX);
}

// Field fsf of VF[fs] into EAX.
bool sourceLaneToEax(VectorUnitState& unit) {
    const u32 fs = vuFs(unit.code);
    xmmCacheKeepVF(static_cast<int>(fs));
    const int lane = laneOf(unit, fs, vuFsf(unit.code));
    if (lane >= 0) laneToEax(lane);
    release(lane);
    return lane >= 0;
}

// ---- branches ----

u32 branchTarget(VectorUnitState& unit) {
    const u32 mask = &unit == &VU1 ? vu1MicroSize - 1 : vu0MicroSize - 1;
    return (eeRecCompilePc + static_cast<u32>(imm11(unit.code) * 8)) & mask;
}

// A taken branch: the interpreter's delay count and target (the block's end turns them into TPC).
void emitTaken(VectorUnitState& unit, u32 target) {
    x86MovImmToMem32(&unit.branch, 2);
    x86MovImmToMem32(&unit.branchTarget, target);
}

// The pair after the delay pair, counted in pairs, into VI[it].
void emitLink(VectorUnitState& unit) {
    const u32 it = vuFt(unit.code);
    if (it) x86MovImmToMem16(vi(unit, it), static_cast<u16>((eeRecCompilePc + 8) / 8));
}

// skip: emits the 8-bit jump taken when the branch is not.
void conditional(VectorUnitState& unit, u8* (*skip)(u8)) {
    const u32 target = branchTarget(unit);
    u8* const notTaken = skip(0);
    emitTaken(unit, target);
    x86PatchJump8(notTaken);
}

void compareWithZero(VectorUnitState& unit, u8* (*skip)(u8)) {
    x86CmpImmToMem16(vi(unit, vuFs(unit.code)), 0);
    conditional(unit, skip);
}

void compareRegisters(VectorUnitState& unit, u8* (*skip)(u8)) {
    x86MovMemToReg16(EAX, vi(unit, vuFt(unit.code)));
    x86CmpMemToReg16(EAX, vi(unit, vuFs(unit.code)));
    conditional(unit, skip);
}

void jumpRegister(VectorUnitState& unit) {
    x86MovzxMem16ToReg32(EAX, vi(unit, vuFs(unit.code)));
    x86ShlImmReg32(EAX, 3);
    x86MovRegToMem32(&unit.branchTarget, EAX);
    x86MovImmToMem32(&unit.branch, 2);
}

}  // namespace

void vuRecDIV(VectorUnitState& u) { divide(u, false); }
void vuRecRSQRT(VectorUnitState& u) { divide(u, true); }

// Q = sqrt(|ft.ftf|), the magnitude read as the interpreter reads it.
void vuRecSQRT(VectorUnitState& u) {
    const u32 ft = vuFt(u.code);
    vuRecUseVuMxcsr(u);
    xmmCacheKeepVF(static_cast<int>(ft));
    const int lane = laneOf(u, ft, vuFtf(u.code));
    if (lane < 0) {
        release(lane);
        return;
    }
    laneToEax(lane);
    if (vuRecWantsFlags()) {
        // Negative (not a zero) is an invalid operation.
        x86MovRegToReg32(EDX, EAX);
        x86TestImmToReg32(EDX, exponentBits);
        u8* const zero = x86Je8(0);
        x86TestRegToReg32(EDX, EDX);
        u8* const positive = x86Jge8(0);
        x86PushReg32(EAX);
        emitDivStatus(u, vuStatusI);
        x86PopReg32(EAX);
        u8* const done = x86Jmp8(0);
        x86PatchJump8(zero);
        x86PatchJump8(positive);
        x86PushReg32(EAX);
        emitDivStatus(u, 0);
        x86PopReg32(EAX);
        x86PatchJump8(done);
    }
    x86AndImmToReg32(EAX, largestMagnitude);
    x86TestImmToReg32(EAX, exponentBits);
    u8* const normal = x86Jne8(0);
    x86XorRegToReg32(EAX, EAX);
    x86PatchJump8(normal);
    eaxToLane(lane);
    sseSqrtssRegToReg(lane, lane);
    sseMovssRegToMem(&u.q, lane);
    release(lane);
}

// ---- the integer unit ----

namespace {

// VI[id] = VI[is] op VI[it], in 16 bits.
void integerOp(VectorUnitState& u, void (*op)(int, x86Mem)) {
    const u32 id = vuFd(u.code);
    if (!id) return;
    x86MovMemToReg16(EAX, vi(u, vuFs(u.code)));
    op(EAX, vi(u, vuFt(u.code)));
    x86MovRegToMem16(vi(u, id), EAX);
}

}  // namespace

void vuRecIADD(VectorUnitState& u) { integerOp(u, x86AddMemToReg16); }
void vuRecIAND(VectorUnitState& u) { integerOp(u, x86AndMemToReg16); }
void vuRecIOR(VectorUnitState& u) { integerOp(u, x86OrMemToReg16); }

void vuRecEmitViAddImm(VectorUnitState& u, u32 imm) {
    const u32 it = vuFt(u.code), is = vuFs(u.code);
    if (!it) return;
    const u16 value = static_cast<u16>(imm);
    if (it == is) {
        if (value) x86AddImmToMem16(vi(u, it), value);
        return;
    }
    x86MovMemToReg16(EAX, vi(u, is));
    if (value) x86AddImmToReg16(EAX, value);
    x86MovRegToMem16(vi(u, it), EAX);
}

void vuRecIADDI(VectorUnitState& u) { vuRecEmitViAddImm(u, static_cast<u32>(imm5(u.code))); }
void vuRecIADDIU(VectorUnitState& u) { vuRecEmitViAddImm(u, imm15(u.code)); }
void vuRecISUBIU(VectorUnitState& u) { vuRecEmitViAddImm(u, 0u - imm15(u.code)); }

// ---- VF and VI moves ----

void vuRecMOVE(VectorUnitState& u) {
    const u32 fs = vuFs(u.code), ft = vuFt(u.code), m = vuDest(u.code);
    if (!ft) return;
    xmmCacheKeepVF(static_cast<int>(fs));
    xmmCacheKeepVF(static_cast<int>(ft));
    const int s = xmmCacheAllocVF(&u, static_cast<int>(fs), xmmModeRead);
    const int r = (s >= 0 && m != 0xF) ? xmmCacheAllocTemp() : -1;
    if (s >= 0 && (m == 0xF || r >= 0)) {
        if (r >= 0) sseMovapsRegToReg(r, s);
        writeVf(u, ft, r >= 0 ? r : s, m);
    }
    release(r);
}

// x <- y, y <- z, z <- w, w <- x.
void vuRecMR32(VectorUnitState& u) {
    const u32 fs = vuFs(u.code), ft = vuFt(u.code), m = vuDest(u.code);
    if (!ft) return;
    constexpr u8 rotate = 0x39;
    xmmCacheKeepVF(static_cast<int>(fs));
    xmmCacheKeepVF(static_cast<int>(ft));
    const int s = xmmCacheAllocVF(&u, static_cast<int>(fs), xmmModeRead);
    const int r = xmmCacheAllocTemp();
    if (s >= 0 && r >= 0) {
        if (sse2()) {
            sse2PshufdRegToReg(r, s, rotate);
        } else {
            sseMovapsRegToReg(r, s);
            sseShufpsRegToReg(r, r, rotate);
        }
        writeVf(u, ft, r, m);
    }
    release(r);
}

// The fields of VF[ft] take VI[is], sign-extended.
void vuRecMFIR(VectorUnitState& u) {
    if (!vuFt(u.code)) return;
    x86MovsxMem16ToReg32(EAX, vi(u, vuFs(u.code)));
    writeEaxToVf(u);
}

// VI[it] = the low 16 bits of fs.fsf.
void vuRecMTIR(VectorUnitState& u) {
    const u32 it = vuFt(u.code);
    if (!it) return;
    if (sourceLaneToEax(u)) x86MovRegToMem16(vi(u, it), EAX);
}

// ---- the random-number register ----

void vuRecRINIT(VectorUnitState& u) {
    if (!sourceLaneToEax(u)) return;
    x86AndImmToReg32(EAX, randomMantissa);
    x86OrImmToReg32(EAX, randomExponent);
    x86MovRegToMem32(vi(u, vuRegR), EAX);
}

void vuRecRXOR(VectorUnitState& u) {
    if (!sourceLaneToEax(u)) return;
    x86XorMemToReg32(EAX, vi(u, vuRegR));
    x86AndImmToReg32(EAX, randomMantissa);
    x86OrImmToReg32(EAX, randomExponent);
    x86MovRegToMem32(vi(u, vuRegR), EAX);
}

void vuRecRGET(VectorUnitState& u) {
    if (!vuFt(u.code)) return;
    x86MovMemToReg32(EAX, vi(u, vuRegR));
    writeEaxToVf(u);
}

// R does not step when the destination is VF00.
void vuRecRNEXT(VectorUnitState& u) {
    if (!vuFt(u.code)) return;
    emitRandomStep(u);
    writeEaxToVf(u);
}

// ---- status flag operations ----

void vuRecFSAND(VectorUnitState& u) {
    const u32 it = vuFt(u.code);
    if (!it) return;
    x86MovMemToReg32(EAX, vi(u, vuRegStatus));
    x86AndImmToReg32(EAX, imm12(u.code) & 0xFFF);
    x86MovRegToMem16(vi(u, it), EAX);
}

// The status field takes bits 6-11 from the instruction and 0-5 from Status (VI16).
void vuRecFSSET(VectorUnitState& u) {
    const u32 sticky = imm12(u.code) & 0xFC0;
    x86MovMemToReg32(EAX, vi(u, vuRegStatus));
    x86AndImmToReg32(EAX, 0x3F);
    if (sticky) x86OrImmToReg32(EAX, sticky);
    x86MovRegToMem32(&u.statusFlag, EAX);
}

// ---- branches and jumps ----

void vuRecIBEQ(VectorUnitState& u) { compareRegisters(u, x86Jne8); }
void vuRecIBNE(VectorUnitState& u) { compareRegisters(u, x86Je8); }
void vuRecIBLTZ(VectorUnitState& u) { compareWithZero(u, x86Jge8); }
void vuRecIBGTZ(VectorUnitState& u) { compareWithZero(u, x86Jle8); }
void vuRecIBLEZ(VectorUnitState& u) { compareWithZero(u, x86Jg8); }
void vuRecIBEZ(VectorUnitState& u) { compareWithZero(u, x86Jl8); }
void vuRecB(VectorUnitState& u) { emitTaken(u, branchTarget(u)); }

void vuRecBAL(VectorUnitState& u) {
    emitTaken(u, branchTarget(u));
    emitLink(u);
}

// VI[is] × 8, unmasked: a target past micro memory stops the unit at the next step.
void vuRecJR(VectorUnitState& u) { jumpRegister(u); }

// The target is read before the link is written.
void vuRecJALR(VectorUnitState& u) {
    jumpRegister(u);
    emitLink(u);
}

// ---- the VIF and the GS ----

void vuRecXTOP(VectorUnitState& u) {
    const u32 it = vuFt(u.code);
    if (!it) return;
    x86MovMemToReg32(EAX, &vuVifRegister(VU1, vifTopOffset));
    x86MovRegToMem16(vi(u, it), EAX);
}

// The packet at VI[is] × 16, wrapped to data memory, through path 1; the
// plug-in runs under the host's MXCSR. The call reaches the plug-in through
// its function set when it runs, so reloading plug-ins leaves translations valid.
void vuRecXGKICK(VectorUnitState& u) {
    xmmCacheFlush();
    x86MovzxMem16ToReg32(EAX, vi(u, vuFs(u.code)));
    x86ShlImmReg32(EAX, 4);
    x86AndImmToReg32(EAX, vu1MemSize - 1);
    x86MovRegToEsp32(0, EAX);
    vuRecUseHostMxcsr();
    x86CallFunc(gifPath1Transfer);
}
