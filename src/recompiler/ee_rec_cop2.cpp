// The COP2 translators: the tables and dispatchers, the moves between the EE
// and VU0, the BC2 branches and micro-program calls, and the macro
// instructions through VU0's entries of the VU translators.
#include "recompiler/ee_rec_cop2.h"

#include "ee/interpreter.h"
#include "ee/registers.h"
#include "recompiler/emitter/cpu_detect.h"
#include "recompiler/emitter/x86_emit_simd.h"
#include "recompiler/vu_rec.h"
#include "recompiler/vu_rec_entries.h"
#include "recompiler/xmm_cache.h"
#include "services/log.h"
#include "vector/vu.h"
#include "vector/vu_slots.h"

namespace {

// The moves' interlock bit: wait for a running VU0 program first.
constexpr u32 interlockBit = 1u << 0;

u32 rtField() { return EE_RT; }
u32 rdField() { return EE_RD; }

// The guest registers the moves read and write, in the register file.
x86Mem gpr128(u32 r) { return &eeRegisters.GPR[r]; }
x86Mem gprHighQuad(u32 r) { return &eeRegisters.GPR[r].UD[1]; }
x86Mem vf128(u32 n) { return &VU0.VF[n]; }
x86Mem vfHighQuad(u32 n) { return &VU0.VF[n].UD[1]; }
x86Mem vi(u32 n) { return &VU0.VI[n]; }

// The interpreter's wait, as a call out: everything cached goes home first.
void emitInterlock() {
    if (!(eeRegisters.code & interlockBit)) return;
    eeRecFlushAll();
    x86CallFunc(vu0WaitIdle);
}

// 128 bits from one place in host memory to another.
void emitMove128(x86Mem to, x86Mem toHigh, x86Mem from, x86Mem fromHigh) {
    if (x86CpuInfo.hasStreamingSIMDExtensions) {
        const int x = xmmCacheAllocTemp();
        if (x < 0) return;
        sseMovapsMemToReg(x, from);
        sseMovapsRegToMem(to, x);
        xmmCacheFree(x);
        return;
    }
    mmxMovqMemToReg(0, from);
    mmxMovqMemToReg(1, fromHigh);
    mmxMovqRegToMem(to, 0);
    mmxMovqRegToMem(toHigh, 1);
    eeRecEmitEmms();
}

// CTC2's registers by the rule each takes a write.
enum class ControlWrite { ignored, plain, interpreted };

ControlWrite controlWrite(u32 rd) {
    switch (rd) {
    case 0:                // vi00 stays 0
    case vuRegMac:         // the MAC flag is the FMAC unit's
    case vuRegTPC:         // VU1 starts through CMSAR1
    case vpuStatRegister:  // the units' own running state
        return ControlWrite::ignored;
    case vuRegFBRST:   // resets what it names
    case vuRegCMSAR1:  // starts VU1
        return ControlWrite::interpreted;
    default:
        return ControlWrite::plain;
    }
}

// What a macro instruction makes visible in VI at once, besides its results.
enum class Publish { nothing, clip, q };

// A macro instruction: VU0's entry with the word in VU0's code field and a
// pair record that asks for no flags; then nothing of VU0 stays cached.
void translateMacro(void (*entry)(), Publish publish) {
    VU0.code = eeRegisters.code;
    const VuPairInfo* const outer = vuRecCurPairInfo;
    vuRecCurPairInfo = &vuRecMacroPairInfo;
    entry();
    vuRecCurPairInfo = outer;
    xmmCacheFlush();
    switch (publish) {
    case Publish::clip:
        x86MovMemToReg32(EAX, &VU0.clipFlag);
        x86MovRegToMem32(vi(vuRegClip), EAX);
        break;
    case Publish::q:
        x86MovMemToReg32(EAX, &VU0.q);
        x86MovRegToMem32(vi(vuRegQ), EAX);
        break;
    case Publish::nothing:
        break;
    }
}

// Slot of an upper or lower sub-table (column * 32 + row) in the extended table.
constexpr u32 extSlot(u32 subIndex) { return (subIndex % 32) * 4 + subIndex / 32; }

template <std::size_t size>
constexpr std::array<EeRecTranslator, size> badSlots() {
    std::array<EeRecTranslator, size> t{};
    t.fill(eeRecCop2BadOpcode);
    return t;
}

}  // namespace

#define EE_REC_COP2_MACRO(m, publish) \
    void eeRecV##m() { translateMacro(vu0Rec##m, publish); }
#define EE_REC_COP2_FMAC(m) EE_REC_COP2_MACRO(m, Publish::nothing)
#define EE_REC_COP2_CLIP(m) EE_REC_COP2_MACRO(m, Publish::clip)
#define EE_REC_COP2_FDIV(m) EE_REC_COP2_MACRO(m, Publish::q)
COP2_FMAC_OPS(EE_REC_COP2_FMAC)
COP2_CLIP_OPS(EE_REC_COP2_CLIP)
COP2_FDIV_OPS(EE_REC_COP2_FDIV)
COP2_PLAIN_OPS(EE_REC_COP2_FMAC)
#undef EE_REC_COP2_FMAC
#undef EE_REC_COP2_CLIP
#undef EE_REC_COP2_FDIV
#undef EE_REC_COP2_MACRO

void eeRecCop2BadOpcode() { consolePrintf("Cop2 bad opcode:%x", eeRegisters.code); }

// ---- moves ----

void eeRecQMFC2() {
    emitInterlock();
    const u32 rt = rtField(), rd = rdField();
    if (rt == 0) return;
    emitMove128(gpr128(rt), gprHighQuad(rt), vf128(rd), vfHighQuad(rd));
}

void eeRecQMTC2() {
    emitInterlock();
    const u32 rt = rtField(), rd = rdField();
    if (rd == 0) return;  // VF00 is constant
    emitMove128(vf128(rd), vfHighQuad(rd), gpr128(rt), gprHighQuad(rt));
}

// The low word only; the other 96 bits of the register stay.
void eeRecCFC2() {
    emitInterlock();
    const u32 rt = rtField();
    if (rt == 0) return;
    x86MovMemToReg32(EAX, vi(rdField()));
    x86MovRegToMem32(eeRecGprLow(static_cast<int>(rt)), EAX);
}

void eeRecCTC2() {
    const u32 rt = rtField(), rd = rdField();
    switch (controlWrite(rd)) {
    case ControlWrite::interpreted:
        eeRecCallInterpreter(CTC2, false);
        return;
    case ControlWrite::ignored:
        emitInterlock();
        return;
    case ControlWrite::plain:
        emitInterlock();
        if (rt == 0)
            x86XorRegToReg32(EAX, EAX);
        else
            x86MovMemToReg32(EAX, eeRecGprLow(static_cast<int>(rt)));
        x86MovRegToMem32(vi(rd), EAX);
        return;
    }
}

// ---- branches and micro-program calls: the interpreter's handlers ----

// The handler runs a taken branch's delay slot itself; the block ends after it.
void eeRecBC2F() { eeRecCallInterpreter(BC2F, true); }
void eeRecBC2T() { eeRecCallInterpreter(BC2T, true); }
void eeRecBC2FL() { eeRecCallInterpreter(BC2FL, true); }
void eeRecBC2TL() { eeRecCallInterpreter(BC2TL, true); }
// The program runs at the next per-branch update; the block goes on.
void eeRecVCALLMS() { eeRecCallInterpreter(VCALLMS, false); }
void eeRecVCALLMSR() { eeRecCallInterpreter(VCALLMSR, false); }

// ---- tables and dispatch ----

#define EE_REC_COP2_SLOT(i, op, g) t[i] = eeRecV##op;
#define EE_REC_COP2_EXT_SLOT(i, op, g) t[extSlot(i)] = eeRecV##op;
#define EE_REC_COP2_EXT_NOTHING(i, g) t[extSlot(i)] = emptyFunction;
#define EE_REC_COP2_NONE(...)

const EeRecCop2Tables eeRecCop2Table = {
    [] {
        auto t = badSlots<32>();
        t[1] = eeRecQMFC2;
        t[2] = eeRecCFC2;
        t[5] = eeRecQMTC2;
        t[6] = eeRecCTC2;
        t[8] = eeRecBC2;
        for (std::size_t i = 16; i < 32; ++i) t[i] = eeRecCop2Funct;
        return t;
    }(),
    [] {
        auto t = badSlots<32>();
        t[0] = eeRecBC2F;
        t[1] = eeRecBC2T;
        t[2] = eeRecBC2FL;
        t[3] = eeRecBC2TL;
        return t;
    }(),
    // 0x00-0x2F as the VU upper table, 0x30-0x35 as the lower group table.
    [] {
        auto t = badSlots<64>();
        VU_UPPER_SLOTS(EE_REC_COP2_SLOT, EE_REC_COP2_NONE, EE_REC_COP2_NONE)
        VU_LOWER2_SLOTS(EE_REC_COP2_SLOT, EE_REC_COP2_NONE, EE_REC_COP2_NONE)
        t[0x38] = eeRecVCALLMS;
        t[0x39] = eeRecVCALLMSR;
        for (std::size_t i = 0x3C; i < 0x40; ++i) t[i] = eeRecCop2FunctExt;
        return t;
    }(),
    // Rows 0-11 as the VU upper sub-tables, rows 12-16 as the lower ones'
    // (their rows past 16 are micro mode's alone).
    [] {
        auto t = badSlots<128>();
        VU_UPPER_SUB_SLOTS(EE_REC_COP2_EXT_SLOT, EE_REC_COP2_EXT_NOTHING, EE_REC_COP2_NONE)
        const EeRecTranslator lowerRows[5][4] = {
            {eeRecVMOVE, eeRecVMR32, eeRecCop2BadOpcode, eeRecCop2BadOpcode},  // 12
            {eeRecVLQI, eeRecVSQI, eeRecVLQD, eeRecVSQD},                      // 13
            {eeRecVDIV, eeRecVSQRT, eeRecVRSQRT, emptyFunction},               // 14: WAITQ waits for nothing
            {eeRecVMTIR, eeRecVMFIR, eeRecVILWR, eeRecVISWR},                  // 15
            {eeRecVRNEXT, eeRecVRGET, eeRecVRINIT, eeRecVRXOR},                // 16
        };
        for (u32 row = 0; row < 5; ++row)
            for (u32 column = 0; column < 4; ++column) t[(12 + row) * 4 + column] = lowerRows[row][column];
        return t;
    }(),
};

#undef EE_REC_COP2_SLOT
#undef EE_REC_COP2_EXT_SLOT
#undef EE_REC_COP2_EXT_NOTHING
#undef EE_REC_COP2_NONE

void eeRecCOP2() { eeRecCop2Table.rs[EE_RS](); }
void eeRecBC2() { eeRecCop2Table.bc2[EE_RT](); }
void eeRecCop2Funct() { eeRecCop2Table.funct[EE_FUNCT](); }
void eeRecCop2FunctExt() {
    eeRecCop2Table.functExt[((eeRegisters.code >> 4) & 0x7C) | (eeRegisters.code & 3)]();
}
