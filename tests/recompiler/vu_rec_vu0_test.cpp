// The VU0 entries the COP2 macro translators call: the shared translators
// bound to VU0, run in host code under whatever MXCSR the code around them has.
#include <gtest/gtest.h>

#include <cstring>
#include <xmmintrin.h>

#include "exec_code.h"
#include "recompiler/emitter/cpu_detect.h"
#include "recompiler/emitter/x86_emit_simd.h"
#include "recompiler/vu_rec.h"
#include "recompiler/vu_rec_entries.h"
#include "recompiler/xmm_cache.h"
#include "support/vu_encode.h"
#include "vector/vu.h"

using namespace vuenc;

namespace {

// Emits entry with VU0's code field set to word, flushes, and runs it.
void runVu0Entry(void (*entry)(), u32 word) {
    ExecCode code;
    const u8* start = code.begin();
    xmmCacheReset();
    vuRecCurPairInfo = &vuRecMacroPairInfo;
    VU0.code = word;
    entry();
    xmmCacheFlush();
    x86Ret();
    code.end();
    vuRecCurPairInfo = nullptr;
    ExecCode::call(start);
}

class Vu0Entries : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        saved = x86CpuInfo.hasStreamingSIMD2Extensions;
        x86CpuInfo.hasStreamingSIMD2Extensions = GetParam();
        vu0Create();
        vu0ClearRegs();
    }
    void TearDown() override { x86CpuInfo.hasStreamingSIMD2Extensions = saved; }
    u32 saved = 0;
};

}  // namespace

// FTOI truncates under a rounding MXCSR too (macro mode runs under the EE's).
TEST_P(Vu0Entries, FtoiTruncatesUnderTheHostsRounding) {
    const unsigned mxcsr = _mm_getcsr();
    _mm_setcsr((mxcsr & ~0x6000u));  // round to nearest
    for (int c = 0; c < 4; ++c) VU0.VF[1].UL[c] = f2u(c % 2 ? -1.5f : 1.5f);
    runVu0Entry(vu0RecFTOI0, upperSub(0x3C, 5, XYZW, 1, 2));
    _mm_setcsr(mxcsr);
    EXPECT_EQ(VU0.VF[2].UL[0], 1u);
    EXPECT_EQ(VU0.VF[2].UL[1], 0xFFFFFFFFu);
}

TEST_P(Vu0Entries, IntegerEntriesTranslateForVu0) {
    VU0.VI[3] = 0x11110005;
    runVu0Entry(vu0RecIADDI, IADDI(3, 3, -1));
    EXPECT_EQ(VU0.VI[3], 0x11110004u);  // one 16-bit add; the high half stays
    runVu0Entry(vu0RecIADDIU, IADDIU(4, 3, 0x7FFF));
    EXPECT_EQ(VU0.VI[4], 0x8003u);
    VU0.VI[5] = 0x00F0;
    runVu0Entry(vu0RecIOR, lower2(0x35, 6, 0, 5));
    EXPECT_EQ(VU0.VI[6], 0x00F0u);
}

TEST_P(Vu0Entries, ArithmeticOnVu0sRegisters) {
    for (int c = 0; c < 4; ++c) {
        VU0.VF[1].UL[c] = f2u(1.0f + c);
        VU0.VF[2].UL[c] = f2u(10.0f);
        VU0.ACC.UL[c] = f2u(100.0f);
    }
    runVu0Entry(vu0RecMADD, upper(0x29, X | W, 3, 1, 2));
    EXPECT_EQ(VU0.VF[3].UL[0], f2u(110.0f));
    EXPECT_EQ(VU0.VF[3].UL[1], 0u);
    EXPECT_EQ(VU0.VF[3].UL[3], f2u(140.0f));
    // Macro mode computes no flags.
    VU0.macFlag = 0x1234;
    runVu0Entry(vu0RecSUB, upper(0x2C, XYZW, 0, 1, 1));
    EXPECT_EQ(VU0.macFlag, 0x1234u);
}

INSTANTIATE_TEST_SUITE_P(Sse2AndSseOnly, Vu0Entries, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Sse2" : "SseOnly"; });
