/*
 * Emits the switches of MXCSR and the x87 control word between host and FPU settings. The first
 * switch saves the host's value and sets a translation-time bit; later ones emit no second load
 * until the restore reloads what was saved and clears the bits.
 */
#include "recompiler/ee_rec_fpu.h"

#include "recompiler/emitter/cpu_detect.h"
#include "recompiler/emitter/x86_emit_simd.h"
#include "recompiler/xmm_cache.h"
#include "services/config.h"

u32 eeRecFpuControlSaved = 0;
u32 eeRecHostMxcsr = 0;
u16 eeRecHostFpuCw = 0;

namespace {

// MXCSR fields.
constexpr u32 mxcsrAllMasked = 0x1F80;
constexpr u32 mxcsrRoundTowardZero = 0x6000;
// x87 control word fields: precision control 00 is 24 bits, rounding
// control 00 is to nearest; bit 6 reads as set.
constexpr u16 x87AllMasked = 0x003F;
constexpr u16 x87ReservedBit = 0x0040;
constexpr u16 x87Precision24 = 0x0000;
constexpr u16 x87RoundNearest = 0x0000;

}  // namespace

const u32 eeRecFpuMxcsr = mxcsrAllMasked | mxcsrRoundTowardZero;
// Works out to 0x007F.
const u16 eeRecFpuCw = x87AllMasked | x87ReservedBit | x87Precision24 | x87RoundNearest;
alignas(16) const u32 eeRecSignMask[4] = {0x80000000, 0, 0, 0};
u32 eeRecFpuTemp = 0;

void eeRecRestoreFpuControl() {
    if (!eeRecFpuControlSaved) return;
    if (eeRecFpuControlSaved & eeRecFpuControlMxcsr) sseLdmxcsr(&eeRecHostMxcsr);
    if (eeRecFpuControlSaved & eeRecFpuControlX87) x87FldcwMem(&eeRecHostFpuCw);
    eeRecFpuControlSaved = 0;
}

void eeRecSwitchMxcsr() {
    if (eeRecFpuControlSaved & eeRecFpuControlMxcsr) return;
    // Stored before the load below, which would otherwise lose the host's value.
    sseStmxcsr(&eeRecHostMxcsr);
    sseLdmxcsr(&eeRecFpuMxcsr);
    eeRecFpuControlSaved |= eeRecFpuControlMxcsr;
}

void eeRecSwitchX87() {
    // Comes before the early return because SSE code translated since the last switch may have
    // left newer values in XMM registers.
    xmmCacheFlush();
    if (eeRecFpuControlSaved & eeRecFpuControlX87) return;
    x87FnstcwMem(&eeRecHostFpuCw);
    x87FldcwMem(&eeRecFpuCw);
    eeRecFpuControlSaved |= eeRecFpuControlX87;
}

bool eeRecFpuSseForm() { return Config.Regcache != 0 && x86CpuInfo.hasStreamingSIMDExtensions; }
