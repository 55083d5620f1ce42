// The COP0 translators against the interpreter: MFC0 inline, every other
// COP0 instruction an interpreter call that ends its block; named cases and
// random streams.
#include <gtest/gtest.h>

#include <cstring>

#include "profiled_lockstep.h"
#include "services/config.h"
#include "support/sinks.h"

namespace {

constexpr u32 cop0 = 16u << 26;
// The fields are not masked: a register number above 31 would spill into the field next to it.
u32 mfc0(u32 rt, u32 rd) { return cop0 | (rt << 16) | (rd << 11); }
u32 mtc0(u32 rt, u32 rd) { return cop0 | (4u << 21) | (rt << 16) | (rd << 11); }
// offset counts instructions from the delay slot and is ORed in unmasked, so a backward branch has
// to be passed as 16 bits, 0xFFFE for -2.
u32 bc0(u32 condition, u32 offset) { return cop0 | (8u << 21) | (condition << 16) | offset; }
u32 c0(u32 funct) { return cop0 | (16u << 21) | funct; }
constexpr u32 bc0f = 0, bc0fl = 2, bc0tl = 3;
constexpr u32 tlbr = 1, eret = 24, ei = 56, di = 57;
// Serves as a counter: r5 tells how many of these words were run.
constexpr u32 addiuR5 = 0x24A50001;  // addiu $5, $5, 1

constexpr u32 statusEXL = 1u << 1, statusERL = 1u << 2, statusEIE = 1u << 16;

// No profile changes what COP0 translates to: one is enough.
class EeRecCop0 : public EeRecProfiled {
protected:
    void SetUp() override {
        EeRecProfiled::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be checked here
        // before any state is touched.
        if (IsSkipped()) return;
        // The TLB writes of the streams unmap what an entry held: start clean.
        std::memset(tlb, 0, sizeof tlb);
        eeRegisters.GPR[5].UD[0] = 0;
    }
    // Runs the words as one block; the block ends after the first COP0 call.
    std::string runAt(const std::vector<u32>& words) {
        // Registers are not reset between calls, so r5 keeps its count from one runAt to the next
        // within a test.
        machine.writeCode(streamCodeAddress, words);
        eeRegisters.pc = streamCodeAddress;
        return machine.runOneBlock();
    }
};

}  // namespace

TEST(EeRecCop0Words, AreWhatTheDisassemblerReads) {
    // Checks the encoders themselves. A wrongly built word would go unnoticed in the other
    // comparisons, where both sides run the same word.
    const std::pair<u32, const char*> words[] = {
        {mfc0(4, 14), "mfc0\ta0,c0_epc"}, {mtc0(2, 11), "mtc0\tv0,c0_compare"}, {bc0(bc0tl, 2), "bc0tl"},
        {c0(eret), "eret"},            {c0(ei), "ei"},                {c0(di), "di"},
        {c0(tlbr), "tlbr"},
    };
    std::vector<u32> code;
    for (const auto& w : words) code.push_back(w.first);
    const std::string listing = guestDisassembly(streamCodeAddress, code);
    for (const auto& w : words) EXPECT_NE(listing.find(w.second), std::string::npos) << w.second << "\n" << listing;
}

TEST_P(EeRecCop0, MoveFromSignExtends) {
    // Bit 31 is set so that sign extension shows. The upper half of r4 holds a pattern that must
    // survive, and the second move must leave r0 zero.
    eeRegisters.CP0[cop0EPC] = 0x80000000;
    eeRegisters.GPR[4].UD[1] = 0x1111222233334444;
    ASSERT_EQ(run({mfc0(4, cop0EPC), mfc0(0, cop0EPC)}), "");
    EXPECT_EQ(eeRegisters.GPR[4].UD[0], 0xFFFFFFFF80000000u);
    EXPECT_EQ(eeRegisters.GPR[4].UD[1], 0x1111222233334444u);
    EXPECT_EQ(eeRegisters.GPR[0].UD[0], 0u);
}

// Each ends its block right after itself, whether or not it changes anything.
TEST_P(EeRecCop0, CallsEndTheirBlock) {
    eeRegisters.GPR[2].UD[0] = 0x1234;
    // The order matters: EI comes before DI so that the final EIE check means something, and the
    // second DI finds nothing to change. BC0F is not taken, and its block stops before the delay
    // slot.
    const u32 ending[] = {mtc0(2, cop0Compare), c0(ei), c0(di), c0(di), bc0(bc0f, 8)};
    for (const u32 word : ending) {
        ASSERT_EQ(runAt({word, addiuR5, addiuR5, nopWord}), "") << std::hex << word;
        EXPECT_EQ(eeRegisters.pc, streamCodeAddress + 4) << std::hex << word;
        EXPECT_EQ(eeRegisters.GPR[5].UD[0], 0u) << std::hex << word;
    }
    EXPECT_EQ(eeRegisters.CP0[cop0Compare], 0x1234u);
    EXPECT_EQ(eeRegisters.CP0[cop0Status] & statusEIE, 0u);
}

TEST_P(EeRecCop0, ReturnFromException) {
    eeRegisters.CP0[cop0EPC] = streamCodeAddress + 0x40;
    eeRegisters.CP0[cop0ErrorEPC] = streamCodeAddress + 0x80;
    eeRegisters.CP0[cop0Status] |= statusEXL;
    ASSERT_EQ(runAt({c0(eret), addiuR5}), "");
    EXPECT_EQ(eeRegisters.pc, streamCodeAddress + 0x40);
    EXPECT_EQ(eeRegisters.CP0[cop0Status] & statusEXL, 0u);

    // With both bits set ERL wins: ERET goes to ErrorEPC and clears ERL alone, so EXL is still set
    // afterwards.
    eeRegisters.CP0[cop0Status] |= statusEXL | statusERL;
    ASSERT_EQ(runAt({c0(eret), addiuR5}), "");
    EXPECT_EQ(eeRegisters.pc, streamCodeAddress + 0x80);
    EXPECT_EQ(eeRegisters.CP0[cop0Status] & (statusEXL | statusERL), statusEXL);
    EXPECT_EQ(eeRegisters.GPR[5].UD[0], 0u);
}

// BC0TL branches as BC0T, its delay slot run; BC0FL skips its delay slot.
TEST_P(EeRecCop0, BranchesOnTheConditionThatAlwaysHolds) {
    // The target is the delay slot's address plus 3 words, 4 + 12 = 16. r5 becomes 1 from the
    // delay slot, and the second run must leave it at 1.
    ASSERT_EQ(runAt({bc0(bc0tl, 3), addiuR5, addiuR5}), "");
    EXPECT_EQ(eeRegisters.pc, streamCodeAddress + 4 + 12);
    EXPECT_EQ(eeRegisters.GPR[5].UD[0], 1u);
    ASSERT_EQ(runAt({bc0(bc0fl, 3), addiuR5, addiuR5}), "");
    EXPECT_EQ(eeRegisters.pc, streamCodeAddress + 8);
    EXPECT_EQ(eeRegisters.GPR[5].UD[0], 1u);
}

TEST_P(EeRecCop0, TlbReadSaysSo) {
    RecordingConsole console;
    Config.Ps2Out = 1;
    const std::string report = runAt({c0(tlbr), addiuR5});
    // Switched off before the assertion, which leaves the function on failure and would keep
    // output on for later tests.
    Config.Ps2Out = 0;
    ASSERT_EQ(report, "");
    EXPECT_EQ(eeRegisters.pc, streamCodeAddress + 4);
    EXPECT_NE(console.output.find("COP0_TLBR"), std::string::npos);
}

TEST_P(EeRecCop0, Streams) {
    std::vector<EeOpcodeChoice> body = eeCop0Ops();
    // Integer instructions are mixed in so that COP0 moves meet changing register values.
    for (const EeOpcodeChoice& op : eeIntegerOps()) body.push_back(op);
    std::vector<EeOpcodeChoice> ends = eeCop0BranchOps();
    for (const EeOpcodeChoice& op : eeBranchOps()) ends.push_back(op);
    EXPECT_EQ(runRandomStreams(machine, body, ends, 1000, 3405, 8), "");
}

INSTANTIATE_TEST_SUITE_P(Profiles, EeRecCop0, ::testing::Values(hostProfiles[0]),
                         [](const ::testing::TestParamInfo<HostProfile>& info) { return info.param.name; });
