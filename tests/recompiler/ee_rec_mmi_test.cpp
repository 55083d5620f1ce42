// The MMI translators against the interpreter, under every host profile
// (SSE2 forms, SSE's forms on MMX registers, MMX alone): named cases with
// register 0 and aliased operands, random streams over every MMI opcode, and
// the MMI fixture program on random operands.
#include <gtest/gtest.h>

#include <cstring>

#include "ee/memory.h"
#include "profiled_lockstep.h"

namespace {

// MMI words as the assembler makes them (mipsel-linux-gnu-as -march=r5900).
u32 mmi(u32 sub, u32 funct, u32 rd, u32 rs, u32 rt) { return (28u << 26) | (rs << 21) | (rt << 16) | (rd << 11) | (sub << 6) | funct; }
constexpr u32 mmi0 = 8, mmi1 = 40, mmi2 = 9, mmi3 = 41;
u32 paddw(u32 rd, u32 rs, u32 rt) { return mmi(0, mmi0, rd, rs, rt); }
u32 psubw(u32 rd, u32 rs, u32 rt) { return mmi(1, mmi0, rd, rs, rt); }
u32 pmaxh(u32 rd, u32 rs, u32 rt) { return mmi(7, mmi0, rd, rs, rt); }
u32 psubsb(u32 rd, u32 rs, u32 rt) { return mmi(25, mmi0, rd, rs, rt); }
u32 paddsb(u32 rd, u32 rs, u32 rt) { return mmi(24, mmi0, rd, rs, rt); }
u32 pextlw(u32 rd, u32 rs, u32 rt) { return mmi(18, mmi0, rd, rs, rt); }
u32 pminh(u32 rd, u32 rs, u32 rt) { return mmi(7, mmi1, rd, rs, rt); }
u32 pextuw(u32 rd, u32 rs, u32 rt) { return mmi(18, mmi1, rd, rs, rt); }
u32 pand(u32 rd, u32 rs, u32 rt) { return mmi(18, mmi2, rd, rs, rt); }
u32 pcpyh(u32 rd, u32 rt) { return mmi(27, mmi3, rd, 0, rt); }
u32 pnor(u32 rd, u32 rs, u32 rt) { return mmi(19, mmi3, rd, rs, rt); }
u32 shift(u32 funct, u32 rd, u32 rt, u32 sa) { return mmi(sa, funct, rd, 0, rt); }
constexpr u32 psllh = 52, psrlh = 54, psrah = 55;
u32 mult1(u32 rd, u32 rs, u32 rt) { return mmi(0, 24, rd, rs, rt); }
u32 div1(u32 rs, u32 rt) { return mmi(0, 26, 0, rs, rt); }
u32 divu1(u32 rs, u32 rt) { return mmi(0, 27, 0, rs, rt); }
u32 mfhi1(u32 rd) { return mmi(0, 16, rd, 0, 0); }

u128& gpr(int n) { return eeRegisters.GPR[n]; }
u128 lanes32(u32 w0, u32 w1, u32 w2, u32 w3) {
    u128 v;
    v.UL[0] = w0, v.UL[1] = w1, v.UL[2] = w2, v.UL[3] = w3;
    return v;
}
bool same(const u128& a, const u128& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

using EeRecMmi = EeRecProfiled;

}  // namespace

TEST(EeRecMmiWords, AreTheAssemblers) {
    const std::vector<EeOpcodeChoice> ops = eeMmiOps();
    ASSERT_FALSE(ops.empty()) << "no MMI words from mmi_all.elf";
    const std::pair<const char*, u32> words[] = {
        {"paddw", paddw(3, 1, 2)},   {"pmaxh", pmaxh(3, 1, 2)}, {"pextlw", pextlw(3, 1, 2)}, {"pminh", pminh(3, 1, 2)},
        {"pand", pand(3, 1, 2)},     {"pcpyh", pcpyh(3, 2)},    {"pnor", pnor(3, 1, 2)},     {"mult1", mult1(3, 1, 2)},
        {"psubsb", psubsb(3, 1, 2)}, {"divu1", divu1(1, 2)},    {"mfhi1", mfhi1(3)},
    };
    EeStreamRandom random(1);
    for (const auto& [mnemonic, word] : words) {
        bool found = false;
        for (const EeOpcodeChoice& op : ops)
            if (std::string(op.mnemonic) == mnemonic) {
                // The opcode, sub-opcode and funct bits the assembler gives.
                EXPECT_EQ(op.encode(random) & 0xFC0007FF, word & 0xFC0007FF) << mnemonic;
                found = true;
            }
        EXPECT_TRUE(found) << mnemonic;
    }
}

TEST_P(EeRecMmi, RegisterZeroOperands) {
    gpr(2) = lanes32(0x80000000, 0x00000001, 0xFFFFFFFF, 0x7FFFFFFF);
    gpr(3) = lanes32(0x80FF7F01, 0x8000FFFF, 0x00017FFF, 0xFFFF8001);
    ASSERT_EQ(run({paddw(4, 0, 2), psubw(5, 0, 2), psubsb(6, 0, 3), paddsb(7, 0, 3), pmaxh(8, 0, 3), pminh(9, 3, 0),
                   pand(10, 0, 3), pand(11, 3, 0), pnor(12, 0, 0), pnor(13, 0, 3)}),
              "");
    EXPECT_TRUE(same(gpr(4), gpr(2)));  // a copy of rt
    EXPECT_TRUE(same(gpr(5), lanes32(0x80000000, 0xFFFFFFFF, 0x00000001, 0x80000001)));
    EXPECT_EQ(gpr(6).UC[3], 0x7F);  // 0 - (-128) saturates
    EXPECT_TRUE(same(gpr(7), gpr(3)));
    // Against a register of zeros: negative halfwords become 0 under PMAXH,
    // positive ones under PMINH.
    EXPECT_TRUE(same(gpr(8), lanes32(0x00007F01, 0, 0x00017FFF, 0)));
    EXPECT_TRUE(same(gpr(9), lanes32(0x80FF0000, 0x8000FFFF, 0, 0xFFFF8001)));
    EXPECT_TRUE(same(gpr(10), u128{}));
    EXPECT_TRUE(same(gpr(11), u128{}));
    EXPECT_TRUE(same(gpr(12), lanes32(~0u, ~0u, ~0u, ~0u)));
    EXPECT_TRUE(same(gpr(13), lanes32(~0x80FF7F01u, ~0x8000FFFFu, ~0x00017FFFu, ~0xFFFF8001u)));
}

// The halfword shifts take the count's low four bits, as the interpreter does.
TEST_P(EeRecMmi, HalfwordShiftCounts) {
    gpr(2) = lanes32(0x8001F00F, 0x12345678, 0xFFFF0000, 0x7FFF8000);
    for (const u32 sa : {0u, 1u, 15u, 16u, 17u, 31u})
        for (const u32 funct : {psllh, psrlh, psrah}) {
            ASSERT_EQ(run({shift(funct, 4, 2, sa)}), "") << funct << " by " << sa;
            if (sa % 16 == 0) {
                EXPECT_TRUE(same(gpr(4), gpr(2))) << funct << " by " << sa;
            }
        }
}

// A destination that is also a source gets the interleave of the old values.
TEST_P(EeRecMmi, InterleavesOfAliasedRegisters) {
    const u128 s = lanes32(0xA0, 0xA1, 0xA2, 0xA3), t = lanes32(0xB0, 0xB1, 0xB2, 0xB3);
    const struct {
        u32 word;
        int rd;
        u128 want;
    } cases[] = {
        {pextlw(4, 4, 5), 4, lanes32(0xB0, 0xA0, 0xB1, 0xA1)}, {pextlw(5, 4, 5), 5, lanes32(0xB0, 0xA0, 0xB1, 0xA1)},
        {pextuw(4, 4, 5), 4, lanes32(0xB2, 0xA2, 0xB3, 0xA3)}, {pextuw(5, 4, 5), 5, lanes32(0xB2, 0xA2, 0xB3, 0xA3)},
        {pextlw(4, 4, 4), 4, lanes32(0xA0, 0xA0, 0xA1, 0xA1)},
    };
    for (const auto& c : cases) {
        gpr(4) = s;
        gpr(5) = t;
        ASSERT_EQ(run({c.word}), "") << std::hex << c.word;
        EXPECT_TRUE(same(gpr(c.rd), c.want)) << std::hex << c.word;
    }
}

TEST_P(EeRecMmi, CopyHalfwords) {
    gpr(2) = lanes32(0x55551234, 0x66667777, 0x8888ABCD, 0x99990000);
    ASSERT_EQ(run({pcpyh(2, 2), pcpyh(0, 2)}), "");
    EXPECT_TRUE(same(gpr(2), lanes32(0x12341234, 0x12341234, 0xABCDABCD, 0xABCDABCD)));
}

// The second pipeline: MULT1 with rd = 0 still writes LO1 and HI1; a zero
// divisor changes nothing; -2^31 / -1 does not fault the host; DIVU1
// sign-extends; MFHI1 leaves rd's upper half.
TEST_P(EeRecMmi, SecondPipeline) {
    const struct {
        bool isSigned;
        u32 rs, rt;
        u64 lo1, hi1;
    } divisions[] = {
        {true, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFF80000000, 0},
        {true, 0xFFFFFFF9, 2, 0xFFFFFFFFFFFFFFFD, 0xFFFFFFFFFFFFFFFF},
        {false, 0xFFFFFFFF, 2, 0x7FFFFFFF, 1},
        {false, 0xFFFFFFFE, 1, 0xFFFFFFFFFFFFFFFE, 0},
    };
    for (const auto& d : divisions) {
        gpr(2).UL[0] = d.rs;
        gpr(3).UL[0] = d.rt;
        ASSERT_EQ(run({d.isSigned ? div1(2, 3) : divu1(2, 3)}), "");
        EXPECT_EQ(eeRegisters.LO.UD[1], d.lo1) << std::hex << d.rs << " / " << d.rt;
        EXPECT_EQ(eeRegisters.HI.UD[1], d.hi1) << std::hex << d.rs << " / " << d.rt;
    }
    eeRegisters.LO.UD[1] = 0x1111;
    eeRegisters.HI.UD[1] = 0x2222;
    gpr(3).UL[0] = 0;
    gpr(3).UL[1] = 7;  // only the low word divides
    ASSERT_EQ(run({div1(2, 3), divu1(2, 3)}), "");
    EXPECT_EQ(eeRegisters.LO.UD[1], 0x1111u);
    EXPECT_EQ(eeRegisters.HI.UD[1], 0x2222u);

    gpr(2).UL[0] = 0xFFFFFFFF;
    gpr(3).UL[0] = 0xFFFFFFFF;
    gpr(4).UD[1] = 0x4444;
    ASSERT_EQ(run({mult1(0, 2, 3), mfhi1(4)}), "");
    EXPECT_EQ(eeRegisters.LO.UD[1], 1u);
    EXPECT_EQ(eeRegisters.HI.UD[1], 0u);
    EXPECT_EQ(gpr(4).UD[0], 0u);
    EXPECT_EQ(gpr(4).UD[1], 0x4444u);
    EXPECT_TRUE(same(gpr(0), u128{}));
}

TEST_P(EeRecMmi, Streams) {
    std::vector<EeOpcodeChoice> body = eeMmiOps();
    for (const EeOpcodeChoice& op : eeIntegerOps()) body.push_back(op);
    EXPECT_EQ(runRandomStreams(machine, body, eeBranchOps(), 1500, 3403, 12), "");
}

// MMI code between cached FPU arithmetic, in one block.
TEST_P(EeRecMmi, StreamsWithFpuWork) {
    std::vector<EeOpcodeChoice> body = eeMmiOps();
    for (const EeOpcodeChoice& op : eeFpuOps()) body.push_back(op);
    EXPECT_EQ(runRandomStreams(machine, body, eeFpuBranchOps(), 1000, 3404, 16, randomFpuState), "");
}

KORIM_FOR_EVERY_HOST_PROFILE(EeRecMmi);
