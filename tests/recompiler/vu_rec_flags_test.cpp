// The VU translators' shared code: broadcasts and masked writes against the
// GNU assembler, and the MAC and status flag code run on the host.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "exec_code.h"
#include "recompiler/emitter/cpu_detect.h"
#include "recompiler/emitter/x86_emit_simd.h"
#include "recompiler/vu_rec_emit.h"
#include "recompiler/xmm_cache.h"
#include "support/vu_encode.h"
#include "support/x86_oracle.h"
#include "vector/vu.h"

using namespace vuenc;

namespace {

// Writes the operand as the assembler expects it, with the absolute 32-bit address that the
// emitted instruction also holds.
std::string xmmPtr(const void* p) {
    char text[48];
    std::snprintf(text, sizeof text, "XMMWORD PTR ds:0x%x", static_cast<u32>(reinterpret_cast<std::uintptr_t>(p)));
    return text;
}

// Runs the SSE2 and the SSE-only forms of a test.
class VuRecShared : public ::testing::TestWithParam<bool> {
protected:
    // Forces the feature flag that picks the emitted form. The cache is reset as well, because
    // AFullCacheGetsNoFlagCode leaves every slot taken and xmmCacheFailed set.
    void SetUp() override {
        saved = x86CpuInfo.hasStreamingSIMD2Extensions;
        x86CpuInfo.hasStreamingSIMD2Extensions = GetParam();
        xmmCacheReset();
        xmmCacheFailed = false;
    }
    void TearDown() override { x86CpuInfo.hasStreamingSIMD2Extensions = saved; }
    u32 saved = 0;
};

}  // namespace

TEST_P(VuRecShared, BroadcastsAndMaskedWrites) {
    const bool sse2 = GetParam();
    std::vector<X86EmitCase> cases;
    // Each selector repeats one field number in all four two-bit places: field 2 is 10 10 10 10 in
    // binary, 0xaa.
    const char* const order[] = {"0x0", "0x55", "0xaa", "0xff"};
    for (int field = 0; field < 4; ++field) {
        const std::string text = sse2 ? std::string("pshufd xmm1, xmm2, ") + order[field]
                                      : std::string("movaps xmm1, xmm2; shufps xmm1, xmm1, ") + order[field];
        // The field is captured by value, since the emitter runs only later, in
        // expectX86Encodings.
        cases.push_back({text, [field] { vuRecEmitShuffle(1, 2, field); }});
    }
    // In place, the SSE-only form needs no copy.
    if (!sse2) cases.push_back({"shufps xmm3, xmm3, 0xaa", [] { vuRecEmitShuffle(3, 3, 2); }});
    // Field 4 means no broadcast and must emit nothing; the nop gives the case a byte to compare.
    cases.push_back({"nop", [] {
                         vuRecEmitShuffle(1, 2, 4);
                         x86Write8(0x90);
                     }});
    // The old value keeps the lanes outside the mask and the new one supplies the rest. For m = 5,
    // lanes[10] keeps x and z of XMM4 and lanes[5] takes y and w of XMM5. Masks 0 and 15 get the
    // same three instructions.
    for (u32 m : {0u, 5u, 8u, 15u})
        cases.push_back({"andps xmm4, " + xmmPtr(vuRecFieldMasks.lanes[15 - m]) + "; andps xmm5, " +
                             xmmPtr(vuRecFieldMasks.lanes[m]) + "; orps xmm4, xmm5",
                         [m] { vuRecEmitMaskedWrite(4, 5, m); }});
    expectX86Encodings(cases);
}

TEST(VuRecMasks, TheTablesSelectTheFieldsOfTheirMask) {
    // SSE instructions such as andps fault on a memory operand that is not 16-byte aligned.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&vuRecFieldMasks) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&vuRecAbsMasks) % 16, 0u);
    for (u32 m = 0; m < 16; ++m)
        for (int lane = 0; lane < 4; ++lane) {
            // Lane 0 is x and belongs to the mask's highest bit, 8; mask 5 selects lanes 1 and 3.
            const bool selected = m & (8u >> lane);
            EXPECT_EQ(vuRecFieldMasks.lanes[m][lane], selected ? 0xFFFFFFFFu : 0u);
            EXPECT_EQ(vuRecAbsMasks.lanes[m][lane], selected ? 0x7FFFFFFFu : 0xFFFFFFFFu);
        }
}

// The flag update of a result in XMM0, for the destination mask of code.
TEST_P(VuRecShared, FlagUpdates) {
    const u32 minusZero = 0x80000000, nan = 0x7FC00000, negativeNan = 0xFFC00000, denormal = 0x00000001;
    // In the first case y and w are zero (4 + 1) and z and w negative (2 + 1), so MAC is 0x35;
    // status gets zero and sign as 3 and their sticky copies as 0xC0. Old low bits move up by six:
    // 0x00F becomes 0x3C0.
    const struct {
        const char* name;
        u32 lanes[4];
        u32 mask;
        u32 statusBefore;
        u32 mac, status;
    } cases[] = {
        {"zero and sign bits", {f2u(1.0f), 0, f2u(-2.0f), minusZero}, XYZW, 0, 0x35, 0x0C3},
        {"fields outside the mask read 0", {f2u(1.0f), 0, f2u(-2.0f), minusZero}, X, 0, 0, 0},
        {"the old low bits become sticky", {f2u(1.0f), 0, f2u(-2.0f), minusZero}, X, 0x00F, 0, 0x3C0},
        {"I and D go", {f2u(1.0f), f2u(2.0f), f2u(3.0f), f2u(4.0f)}, XYZW, 0xC30, 0, 0},
        {"NaNs and denormals are not zero", {nan, negativeNan, denormal, 0}, X | Y | Z, 0, 0x40, 0x082},
        {"y and z only", {f2u(-1.0f), 0, minusZero, f2u(-3.0f)}, Y | Z, 0x001, 0x26, 0x0C3 | 0x040},
    };
    // movaps needs the alignment, and the emitted load holds this address.
    alignas(16) static u32 input[4];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        static VectorUnitState unit;
        unit.code = upper(0x28, c.mask, 1, 2, 3);
        unit.statusFlag = c.statusBefore;
        // Starts with all bits set, so a flag that is merged instead of replaced shows up.
        unit.macFlag = 0xFFFF;
        std::memcpy(input, c.lanes, sizeof input);
        ExecCode code;
        const u8* entry = code.begin();
        // An empty cache hands out XMM0 first, the register the test expects its result in.
        xmmCacheReset();
        const int result = xmmCacheAllocTemp();
        ASSERT_EQ(result, 0);
        sseMovapsMemToReg(result, input);
        vuRecUpdateFlags(unit, result);
        xmmCacheFree(result);
        x86Ret();
        code.end();
        ExecCode::call(entry);
        EXPECT_EQ(unit.macFlag, c.mac);
        EXPECT_EQ(unit.statusFlag, c.status);
    }
}

// With every register needed the update takes none and emits nothing.
TEST_P(VuRecShared, AFullCacheGetsNoFlagCode) {
    // Takes every slot and frees none, so the update finds no scratch register.
    for (int i = 0; i < xmmCacheSlots; ++i) xmmCacheAllocTemp();
    u8 buffer[64];
    x86SetEmitCursor(buffer);
    static VectorUnitState unit;
    unit.code = upper(0x28, XYZW, 1, 2, 3);
    vuRecUpdateFlags(unit, 0);
    // The buffer is never run; a cursor still at its start proves that not one byte was written.
    EXPECT_EQ(x86EmitCursor, buffer);
    EXPECT_TRUE(xmmCacheFailed);
}

INSTANTIATE_TEST_SUITE_P(Sse2AndSseOnly, VuRecShared, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Sse2" : "SseOnly"; });
