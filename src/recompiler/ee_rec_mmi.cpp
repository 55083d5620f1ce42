#include "recompiler/ee_rec_mmi.h"

#include <utility>

#include "ee/interpreter.h"
#include "ee/mmi.h"
#include "ee/registers.h"
#include "recompiler/ee_rec_dispatch.h"
#include "recompiler/emitter/cpu_detect.h"
#include "recompiler/emitter/x86_emit_simd.h"
#include "recompiler/xmm_cache.h"

namespace {

using XmmOp = void (*)(int to, int from);
using XmmMemOp = void (*)(int to, x86Mem from);
using MmxOp = void (*)(int to, int from);
using MmxMemOp = void (*)(int to, x86Mem from);
using ShiftOp = void (*)(int reg, u8 count);

constexpr int xmm0 = 0, xmm1 = 1;
constexpr int mm0 = 0, mm1 = 1, mm2 = 2, mm3 = 3;

int rsField() { return static_cast<int>(EE_RS); }
int rtField() { return static_cast<int>(EE_RT); }
int rdField() { return static_cast<int>(EE_RD); }

u128& gpr(int n) { return eeRegisters.GPR[n]; }
u128& hi() { return eeRegisters.HI; }
u128& lo() { return eeRegisters.LO; }
x86Mem lower(const u128& r) { return &r.UL[0]; }
x86Mem upper(const u128& r) { return &r.UL[2]; }
x86Mem word(const u128& r, int n) { return &r.UL[n]; }

bool hostHasSse() { return x86CpuInfo.hasStreamingSIMDExtensions; }
bool hostHasSse2() { return x86CpuInfo.hasStreamingSIMD2Extensions; }

// XMM0 (and XMM1) may hold cached FPU or VU registers of the same block:
// they are written back and given up before the MMI code overwrites them.
void claimXmm(int count) {
    for (int reg = 0; reg < count; ++reg) xmmCacheFree(reg);
}

void loadHalves(int first, const u128& r) {
    mmxMovqMemToReg(first, lower(r));
    mmxMovqMemToReg(first + 1, upper(r));
}

void storeHalvesAndEmms(const u128& r, int low, int high) {
    mmxMovqRegToMem(lower(r), low);
    mmxMovqRegToMem(upper(r), high);
    eeRecEmitEmms();
}

void copy128(const u128& to, const u128& from, bool xmm) {
    if (xmm) {
        claimXmm(1);
        sseMovapsMemToReg(xmm0, &from);
        sseMovapsRegToMem(&to, xmm0);
    } else {
        loadHalves(mm0, from);
        storeHalvesAndEmms(to, mm0, mm1);
    }
}

void zero128(const u128& to, bool xmm) {
    if (xmm) {
        claimXmm(1);
        sseXorpsRegToReg(xmm0, xmm0);
        sseMovapsRegToMem(&to, xmm0);
    } else {
        mmxPxorRegToReg(mm0, mm0);
        storeHalvesAndEmms(to, mm0, mm0);
    }
}

// rd = rs op rt lane by lane on MMX registers, half by half.
void mmxLaneOp(MmxOp mmx) {
    loadHalves(mm0, gpr(rsField()));
    loadHalves(mm2, gpr(rtField()));
    mmx(mm0, mm2);
    mmx(mm1, mm3);
    storeHalvesAndEmms(gpr(rdField()), mm0, mm1);
}

// rd = rs op rt lane by lane.
void laneOp(XmmOp xmm, MmxOp mmx) {
    if (!hostHasSse2()) {
        mmxLaneOp(mmx);
        return;
    }
    claimXmm(2);
    sseMovapsMemToReg(xmm0, &gpr(rsField()));
    sseMovapsMemToReg(xmm1, &gpr(rtField()));
    xmm(xmm0, xmm1);
    sseMovapsRegToMem(&gpr(rdField()), xmm0);
}

// Shifts of every lane of rt by an immediate count.
void shift(ShiftOp xmm, ShiftOp mmx, u8 count) {
    const int rd = rdField();
    if (rd == 0) return;
    const u128 &t = gpr(rtField()), &d = gpr(rd);
    if (hostHasSse2()) {
        claimXmm(1);
        sseMovapsMemToReg(xmm0, &t);
        if (count) xmm(xmm0, count);
        sseMovapsRegToMem(&d, xmm0);
    } else {
        loadHalves(mm0, t);
        if (count) {
            mmx(mm0, count);
            mmx(mm1, count);
        }
        storeHalvesAndEmms(d, mm0, mm1);
    }
}

// The halfword shifts take the count's low four bits, the word shifts all five.
u8 halfwordCount() { return static_cast<u8>(EE_SA & 15); }
u8 wordCount() { return static_cast<u8>(EE_SA); }

// Additions and subtractions, wrapping or saturating as the x86 operation
// does. Register 0 as an operand saves the operation where the result is a
// copy; 0 - rt still subtracts.
void arithmetic(XmmOp xmm, MmxOp mmx, bool addition) {
    const int rs = rsField(), rt = rtField(), rd = rdField();
    if (rd == 0) return;
    if (rs == 0 && rt == 0)
        zero128(gpr(rd), hostHasSse2());
    else if (rt == 0)
        copy128(gpr(rd), gpr(rs), hostHasSse2());
    else if (rs == 0 && addition)
        copy128(gpr(rd), gpr(rt), hostHasSse2());
    else
        laneOp(xmm, mmx);
}

void compare(XmmMemOp xmm, MmxOp mmx) {
    if (rdField() == 0) return;
    if (!hostHasSse2()) {
        mmxLaneOp(mmx);
        return;
    }
    claimXmm(1);
    sseMovapsMemToReg(xmm0, &gpr(rsField()));
    xmm(xmm0, &gpr(rtField()));
    sseMovapsRegToMem(&gpr(rdField()), xmm0);
}

// Signed halfword maximum and minimum: SSE2 on XMM, SSE's forms on MMX
// registers, else the interpreter.
void maxMin(XmmOp sse2, MmxOp sse, EeHandler handler) {
    const int rs = rsField(), rt = rtField(), rd = rdField();
    if (rd == 0) return;
    if (!hostHasSse()) {
        eeRecCallInterpreter(handler, false);
        return;
    }
    if (hostHasSse2() && rs == 0 && rt == 0)
        zero128(gpr(rd), true);
    else
        laneOp(sse2, sse);
}

// rd = rs op rt over all 128 bits, for the general case of the bitwise forms.
void bitwise(XmmMemOp xmm, MmxMemOp mmx) {
    const u128 &s = gpr(rsField()), &t = gpr(rtField()), &d = gpr(rdField());
    if (hostHasSse()) {
        claimXmm(1);
        sseMovapsMemToReg(xmm0, &s);
        xmm(xmm0, &t);
        sseMovapsRegToMem(&d, xmm0);
    } else {
        loadHalves(mm0, s);
        mmx(mm0, lower(t));
        mmx(mm1, upper(t));
        storeHalvesAndEmms(d, mm0, mm1);
    }
}

// rd = the two 64-bit halves given, both read before rd is written.
void joinHalves(x86Mem low, x86Mem high) {
    const int rd = rdField();
    if (rd == 0) return;
    const u128& d = gpr(rd);
    if (hostHasSse()) {
        claimXmm(1);
        sseMovlpsMemToReg(xmm0, low);
        sseMovhpsMemToReg(xmm0, high);
        sseMovapsRegToMem(&d, xmm0);
    } else {
        mmxMovqMemToReg(mm0, low);
        mmxMovqMemToReg(mm1, high);
        storeHalvesAndEmms(d, mm0, mm1);
    }
}

// 64 bits through MM0, which the second pipeline's moves always use.
void move64(x86Mem to, x86Mem from) {
    mmxMovqMemToReg(mm0, from);
    mmxMovqRegToMem(to, mm0);
    eeRecEmitEmms();
}

// MULT1 and MULTU1: LO1 and HI1 the product's halves sign-extended, rd LO1.
void multiply1(void (*multiply)(x86Mem)) {
    const int rd = rdField();
    x86MovMemToReg32(EAX, word(gpr(rsField()), 0));
    multiply(word(gpr(rtField()), 0));
    x86MovRegToReg32(ECX, EDX);
    x86MovRegToMem32(word(lo(), 2), EAX);
    x86Cdq();
    x86MovRegToMem32(word(lo(), 3), EDX);
    if (rd != 0) {
        x86MovRegToMem32(word(gpr(rd), 0), EAX);
        x86MovRegToMem32(word(gpr(rd), 1), EDX);
    }
    x86MovRegToReg32(EAX, ECX);
    x86Cdq();
    x86MovRegToMem32(word(hi(), 2), EAX);
    x86MovRegToMem32(word(hi(), 3), EDX);
}

// DIV1 and DIVU1: quotient into LO1, remainder into HI1, each sign-extended;
// a zero divisor leaves both. -2^31 / -1, which faults the host's IDIV,
// gives -2^31 and 0 as in the interpreter.
void divide1(bool isSigned) {
    const u128 &s = gpr(rsField()), &t = gpr(rtField());
    x86MovMemToReg32(ECX, word(t, 0));
    x86TestRegToReg32(ECX, ECX);
    u8* const past = x86Je8(0);
    x86MovMemToReg32(EAX, word(s, 0));
    u8* overflow = nullptr;
    if (isSigned) {
        x86CmpImmToReg32(ECX, 0xFFFFFFFF);
        u8* const ordinary = x86Jne8(0);
        x86NegReg32(EAX);
        x86XorRegToReg32(EDX, EDX);
        overflow = x86Jmp8(0);
        x86PatchJump8(ordinary);
        x86Cdq();
        x86IdivReg32(ECX);
    } else {
        x86XorRegToReg32(EDX, EDX);
        x86DivReg32(ECX);
    }
    if (overflow) x86PatchJump8(overflow);
    x86MovRegToReg32(ECX, EDX);
    x86Cdq();
    x86MovRegToMem32(word(lo(), 2), EAX);
    x86MovRegToMem32(word(lo(), 3), EDX);
    x86MovRegToReg32(EAX, ECX);
    x86Cdq();
    x86MovRegToMem32(word(hi(), 2), EAX);
    x86MovRegToMem32(word(hi(), 3), EDX);
    x86PatchJump8(past);
}

// Two pairs of rd's words, target + 1 and target, from word source of rs and
// of rt. Each pair is read before it is written, and the first pair written
// is the one whose words the second does not read, so a destination equal to
// a source still gets the interleave of the values it had before.
void interleaveWords(int firstSource, int firstTarget, int secondSource, int secondTarget) {
    const int rd = rdField();
    if (rd == 0) return;
    const u128 &s = gpr(rsField()), &t = gpr(rtField()), &d = gpr(rd);
    for (const auto& [source, target] : {std::pair{firstSource, firstTarget}, std::pair{secondSource, secondTarget}}) {
        x86MovMemToReg32(EAX, word(s, source));
        x86MovMemToReg32(ECX, word(t, source));
        x86MovRegToMem32(word(d, target + 1), EAX);
        x86MovRegToMem32(word(d, target), ECX);
    }
}

}  // namespace

// ---- the second pipeline's HI1 and LO1 ----

// rd's upper half is left as it was.
void eeRecMFHI1() {
    if (rdField()) move64(lower(gpr(rdField())), upper(hi()));
}
void eeRecMFLO1() {
    if (rdField()) move64(lower(gpr(rdField())), upper(lo()));
}
void eeRecMTHI1() { move64(upper(hi()), lower(gpr(rsField()))); }
void eeRecMTLO1() { move64(upper(lo()), lower(gpr(rsField()))); }

void eeRecMULT1() { multiply1(x86ImulMem32); }
void eeRecMULTU1() { multiply1(x86MulMem32); }
void eeRecDIV1() { divide1(true); }
void eeRecDIVU1() { divide1(false); }

// ---- shifts ----

void eeRecPSLLH() { shift(sse2PsllwImm, mmxPsllwImm, halfwordCount()); }
void eeRecPSRLH() { shift(sse2PsrlwImm, mmxPsrlwImm, halfwordCount()); }
void eeRecPSRAH() { shift(sse2PsrawImm, mmxPsrawImm, halfwordCount()); }
void eeRecPSLLW() { shift(sse2PslldImm, mmxPslldImm, wordCount()); }
void eeRecPSRLW() { shift(sse2PsrldImm, mmxPsrldImm, wordCount()); }
void eeRecPSRAW() { shift(sse2PsradImm, mmxPsradImm, wordCount()); }

// ---- lane arithmetic and compares ----

void eeRecPADDW() { arithmetic(sse2PadddRegToReg, mmxPadddRegToReg, true); }
void eeRecPSUBW() { arithmetic(sse2PsubdRegToReg, mmxPsubdRegToReg, false); }
void eeRecPADDH() { arithmetic(sse2PaddwRegToReg, mmxPaddwRegToReg, true); }
void eeRecPSUBH() { arithmetic(sse2PsubwRegToReg, mmxPsubwRegToReg, false); }
void eeRecPADDB() { arithmetic(sse2PaddbRegToReg, mmxPaddbRegToReg, true); }
void eeRecPSUBB() { arithmetic(sse2PsubbRegToReg, mmxPsubbRegToReg, false); }
void eeRecPADDSH() { arithmetic(sse2PaddswRegToReg, mmxPaddswRegToReg, true); }
void eeRecPSUBSH() { arithmetic(sse2PsubswRegToReg, mmxPsubswRegToReg, false); }
void eeRecPADDSB() { arithmetic(sse2PaddsbRegToReg, mmxPaddsbRegToReg, true); }
void eeRecPSUBSB() { arithmetic(sse2PsubsbRegToReg, mmxPsubsbRegToReg, false); }
void eeRecPADDUH() { arithmetic(sse2PadduswRegToReg, mmxPadduswRegToReg, true); }
void eeRecPADDUB() { arithmetic(sse2PaddusbRegToReg, mmxPaddusbRegToReg, true); }

void eeRecPCGTW() { compare(sse2PcmpgtdMemToReg, mmxPcmpgtdRegToReg); }
void eeRecPCGTH() { compare(sse2PcmpgtwMemToReg, mmxPcmpgtwRegToReg); }
void eeRecPCGTB() { compare(sse2PcmpgtbMemToReg, mmxPcmpgtbRegToReg); }
void eeRecPCEQW() { compare(sse2PcmpeqdMemToReg, mmxPcmpeqdRegToReg); }
void eeRecPCEQH() { compare(sse2PcmpeqwMemToReg, mmxPcmpeqwRegToReg); }
void eeRecPCEQB() { compare(sse2PcmpeqbMemToReg, mmxPcmpeqbRegToReg); }

void eeRecPMAXH() { maxMin(sse2PmaxswRegToReg, ssePmaxswRegToReg, PMAXH); }
void eeRecPMINH() { maxMin(sse2PminswRegToReg, ssePminswRegToReg, PMINH); }

// ---- interleaves and copies ----

// rt.w0, rs.w0, rt.w1, rs.w1: words 3 and 2 first, from word 1 of each source.
void eeRecPEXTLW() { interleaveWords(1, 2, 0, 0); }
// rt.w2, rs.w2, rt.w3, rs.w3: words 1 and 0 first, from word 2 of each source.
void eeRecPEXTUW() { interleaveWords(2, 0, 3, 2); }

// Halfwords 0-3 of rd repeat halfword 0 of rt, halfwords 4-7 halfword 4.
void eeRecPCPYH() {
    const int rd = rdField();
    if (rd == 0) return;
    const u128 &t = gpr(rtField()), &d = gpr(rd);
    x86MovzxMem16ToReg32(EAX, &t.US[0]);
    x86MovzxMem16ToReg32(EDX, &t.US[4]);
    for (const int reg : {EAX, EDX}) {
        x86MovRegToReg32(ECX, reg);
        x86ShlImmReg32(ECX, 16);
        x86OrRegToReg32(reg, ECX);
    }
    x86MovRegToMem32(word(d, 0), EAX);
    x86MovRegToMem32(word(d, 1), EAX);
    x86MovRegToMem32(word(d, 2), EDX);
    x86MovRegToMem32(word(d, 3), EDX);
}

void eeRecPMFHI() {
    if (rdField()) copy128(gpr(rdField()), hi(), hostHasSse());
}
void eeRecPMFLO() {
    if (rdField()) copy128(gpr(rdField()), lo(), hostHasSse());
}
void eeRecPMTHI() { copy128(hi(), gpr(rsField()), hostHasSse()); }
void eeRecPMTLO() { copy128(lo(), gpr(rsField()), hostHasSse()); }

// rd bits 0-63 = rt bits 0-63, bits 64-127 = rs bits 0-63.
void eeRecPCPYLD() { joinHalves(lower(gpr(rtField())), lower(gpr(rsField()))); }
// rd bits 0-63 = rs bits 64-127, bits 64-127 = rt bits 64-127.
void eeRecPCPYUD() { joinHalves(upper(gpr(rsField())), upper(gpr(rtField()))); }

// ---- bitwise ----

void eeRecPAND() {
    const int rs = rsField(), rt = rtField(), rd = rdField();
    if (rd == 0) return;
    if (rs == 0 || rt == 0)
        zero128(gpr(rd), hostHasSse());
    else
        bitwise(sseAndpsMemToReg, mmxPandMemToReg);
}

void eeRecPOR() {
    const int rs = rsField(), rt = rtField(), rd = rdField();
    if (rd == 0) return;
    if (rt == 0)
        copy128(gpr(rd), gpr(rs), hostHasSse());
    else
        bitwise(sseOrpsMemToReg, mmxPorMemToReg);
}

void eeRecPXOR() {
    const int rs = rsField(), rt = rtField(), rd = rdField();
    if (rd == 0) return;
    if (rs == 0 && rt == 0)
        zero128(gpr(rd), hostHasSse());
    else if (rt == 0)
        copy128(gpr(rd), gpr(rs), hostHasSse());
    else
        bitwise(sseXorpsMemToReg, mmxPxorMemToReg);
}

void eeRecPNOR() {
    const int rs = rsField(), rt = rtField(), rd = rdField();
    if (rd == 0) return;
    const u128 &s = gpr(rs), &t = gpr(rt), &d = gpr(rd);
    if (hostHasSse2()) {
        claimXmm(2);
        if (rs == 0 && rt == 0) {
            sse2PcmpeqdRegToReg(xmm0, xmm0);
        } else {
            sseMovapsMemToReg(xmm0, rs == 0 ? &t : &s);
            if (rs != 0 && rt != 0) sse2PorMemToReg(xmm0, &t);
            sse2PcmpeqdRegToReg(xmm1, xmm1);
            sse2PxorRegToReg(xmm0, xmm1);
        }
        sseMovapsRegToMem(&d, xmm0);
    } else {
        loadHalves(mm0, s);
        mmxPorMemToReg(mm0, lower(t));
        mmxPorMemToReg(mm1, upper(t));
        mmxPcmpeqdRegToReg(mm2, mm2);
        mmxPxorRegToReg(mm0, mm2);
        mmxPxorRegToReg(mm1, mm2);
        storeHalvesAndEmms(d, mm0, mm1);
    }
}
