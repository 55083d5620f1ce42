// The R3000A interpreter: instructions assembled by the MIPS assembler, the
// block and delay-slot rules, and the edges the hardware leaves open.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ee/hw.h"
#include "ee/interpreter.h"
#include "services/config.h"
#include "iop/iop.h"
#include "iop/iop_interp.h"
#include "services/log.h"
#include "support/iop_guest.h"
#include "support/sinks.h"

namespace {

TEST(IopInterpGuest, InstructionsGiveTheStandardResults) {
    IopGuest guest;
    ASSERT_TRUE(guest.ready());
    ASSERT_TRUE(guest.loadElf("iop/interp_ops.elf"));
    ASSERT_TRUE(guest.runTo("done"));
    struct Case {
        const char* name;
        u32 expected;
    };
    const Case cases[] = {
        {"sltiu 5 < 0xFFFFFFFF", 1},
        {"addi wraps", 0x80000000},
        {"div lo", 0xFFFFFFFD},
        {"div hi", 0xFFFFFFFF},
        {"divu by 0 keeps lo", 0x1234},
        {"divu by 0 keeps hi", 0x5678},
        {"mult lo", 0xFFFFFFF1},
        {"mult hi", 0xFFFFFFFF},
        {"multu lo", 0x00000001},
        {"multu hi", 0xFFFFFFFE},
        {"sra", 0xF8000000},
        {"srlv modulo 32", 0x08000000},
        {"nor", 0xFFFFFFFF},
        {"slt", 1},
        {"sltu", 0},
        {"lwl offset 3", 0x44332211},
        {"lwr offset 0", 0x44332211},
        {"lwl offset 1", 0x22115555},
        {"lwr offset 2", 0x55554433},
        {"lb", 0xFFFFFF80},
        {"lbu", 0x80},
        {"lh", 0xFFFF8001},
        {"swl offset 1", 0xAABB1122},
        {"swr offset 1", 0x223344DD},
        {"bgezal not taken links", guest.symbol("link1") + 8},
        {"bgezal taken links", 0x14},
        {"jalr rd = rs", 0x77},
        {"bltzal not taken", 1},
        {"beq delay slot", 0x99},
        {"r0", 0},
    };
    const u32 results = guest.symbol("results");
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(iopMemRead32(results + 4 * static_cast<u32>(i)), cases[i].expected)
            << cases[i].name << std::hex << " got 0x" << iopMemRead32(results + 4 * static_cast<u32>(i));
}

// Single instructions placed in RAM at 0x1000.
class IopInterp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(guest.ready());
        Config.Ps2Out = 1;
        varLog = 0;
        Log = 0;
    }
    void TearDown() override {
        varLog = 0;
        Config.Ps2Out = 0;
    }
    void run(const std::vector<u32>& words) {
        guest.loadWords(base, words);
        iopCpuOpsActive->executeBlock();
    }
    static constexpr u32 base = 0x1000;
    static constexpr u32 spin = 0x1000FFFF;  // b . (a taken branch ends every block)
    IopGuest guest;
    RecordingConsole console;
};

TEST_F(IopInterp, ATakenBranchCostsTwoCyclesAndEndsTheBlock) {
    // addiu t0,zero,1; beq zero,t1,+2 (not taken: t1 = 1); addiu t0,t0,1 (slot runs as an
    // ordinary instruction); beq zero,zero,+2; addiu t0,t0,10 (slot); addiu t0,t0,100 (skipped)
    iopRegs.GPR[9] = 1;
    run({0x24080001, 0x10090002, 0x25080001, 0x10000002, 0x2508000A, 0x25080064, spin, 0});
    EXPECT_EQ(iopRegs.GPR[8], 12u);
    EXPECT_EQ(iopRegs.pc, base + 0x18);
    EXPECT_EQ(iopRegs.cycle, 5u);  // 3 ordinary instructions, then branch + slot
    iopCpuOpsActive->executeBlock();
    EXPECT_EQ(iopRegs.pc, base + 0x18);
    EXPECT_EQ(iopRegs.cycle, 7u);
}

TEST_F(IopInterp, JalAndJrLinkAndJump) {
    // jal 0x1010; nop; ...; at 0x1010: jr ra; addiu t0,zero,5
    run({0x0C000404, 0, spin, 0, 0x03E00008, 0x24080005});
    EXPECT_EQ(iopRegs.pc, 0x1010u);
    EXPECT_EQ(iopRegs.GPR[31], 0x1008u);
    iopCpuOpsActive->executeBlock();
    EXPECT_EQ(iopRegs.pc, 0x1008u);
    EXPECT_EQ(iopRegs.GPR[8], 5u);
}

TEST_F(IopInterp, SltiuSignExtendsItsImmediateAndComparesUnsigned) {
    // lui t0,1; sltiu t1,t0,0xFFFF (0xFFFFFFFF, above 0x10000); sltiu t2,t0,0x7FFF
    iopRegs.GPR[10] = 7;
    run({0x3C080001, 0x2D09FFFF, 0x2D0A7FFF, spin, 0});
    EXPECT_EQ(iopRegs.GPR[9], 1u);
    EXPECT_EQ(iopRegs.GPR[10], 0u);
}

TEST_F(IopInterp, LoadIntoRegisterZeroStillReads) {
    // lb zero, 0(t0) with t0 at an unmapped address: the read is logged.
    iopRegs.GPR[8] = 0x12345678;
    varLog = (1u << 21) | varLogToConsole;
    run({0x81000000, spin, 0});
    EXPECT_NE(console.output.find("err lb 12345678\n"), std::string::npos) << console.output;
    EXPECT_EQ(iopRegs.GPR[0], 0u);
}

TEST_F(IopInterp, RfeWhateverTheFunctionField) {
    for (u32 word : {0x42000010u, 0x42000001u}) {
        iopRegs.CP0[iopCp0Status] = 0xFFFF0034;
        run({word, spin, 0});
        EXPECT_EQ(iopRegs.CP0[iopCp0Status], 0xFFFF003Du) << std::hex << word;
    }
}

TEST_F(IopInterp, Cop0MovesHaveNoSideEffect) {
    // mtc0 t0, $12; mfc0 t1, $14; cfc0 t2, $15 (as MFC0); ctc0 t0, $13 (as MTC0)
    iopRegs.GPR[8] = 0x401;
    iopRegs.CP0[iopCp0EPC] = 0xABCD;
    run({0x40886000, 0x40097000, 0x404A7800, 0x40C86800, spin, 0});
    EXPECT_EQ(iopRegs.CP0[iopCp0Status], 0x401u);
    EXPECT_EQ(iopRegs.GPR[9], 0xABCDu);
    EXPECT_EQ(iopRegs.GPR[10], iopResetPRId);
    EXPECT_EQ(iopRegs.CP0[iopCp0Cause], 0x401u);
}

TEST_F(IopInterp, BreakDoesNothingAndUnknownOpcodesLogAndGoOn) {
    varLog = (1u << 20) | varLogToConsole;
    run({0x0000000D, 0xFC000000, 0x24080003, spin, 0});
    EXPECT_EQ(console.output, "psx: Unimplemented op fc000000\n");
    EXPECT_EQ(iopRegs.GPR[8], 3u);
    EXPECT_EQ(iopRegs.cycle, 5u);
}

TEST_F(IopInterp, AddiuToRegisterZeroChangesNoRegister) {
    guest.loadWords(base, {0x24000123, spin, 0});
    const IopRegisterFile loaded = iopRegs;
    iopCpuOpsActive->executeBlock();
    for (int r = 0; r < 32; ++r) EXPECT_EQ(iopRegs.GPR[r], loaded.GPR[r]) << r;
}

TEST_F(IopInterp, SyscallEntersTheVectorWithEpcAtTheInstruction) {
    iopRegs.CP0[iopCp0Status] = 0x0000000D;
    iopMemWrite32(iopVectorGeneral, spin);  // the handler spins
    run({0x24080001, 0x0000000C, 0});
    EXPECT_EQ(iopRegs.CP0[iopCp0Cause], 0x20u);
    EXPECT_EQ(iopRegs.CP0[iopCp0EPC], base + 4);
    EXPECT_EQ(iopRegs.CP0[iopCp0Status], 0x34u);
    EXPECT_EQ(iopRegs.pc, iopVectorGeneral);
}

TEST_F(IopInterp, SyscallInADelaySlotGoesOnAtTheVector) {
    const u32 intcBefore = eeHwReg32(INTC_STAT);
    iopRegs.CP0[iopCp0Status] = iopStatusBEV;
    run({0x10000003, 0x0000000C, 0, 0, spin, 0});  // b +3; syscall
    EXPECT_EQ(iopRegs.CP0[iopCp0Cause], 0x80000020u);
    EXPECT_EQ(iopRegs.CP0[iopCp0EPC], base);  // the branch
    EXPECT_EQ(iopRegs.pc, iopVectorBoot);
    EXPECT_EQ(iopInterpInDelaySlot, 0u);
    EXPECT_EQ(eeHwReg32(INTC_STAT), intcBefore);
}

TEST_F(IopInterp, TheTraceNeedsLogAndBit20) {
    varLog = (1u << 20) | varLogToConsole;
    run({0x24080001, spin, 0});
    EXPECT_EQ(console.output, "");
    Log = 1;
    run({0x24080001, spin, 0});
    EXPECT_EQ(std::count(console.output.begin(), console.output.end(), '\n'), 3) << console.output;
}

TEST_F(IopInterp, RunningOffMappedMemoryEndsTheBlock) {
    iopRegs.pc = 0x12340000;
    const u32 cycle = iopRegs.cycle;
    iopCpuOpsActive->executeBlock();
    EXPECT_EQ(iopRegs.pc, 0x12340004u);
    EXPECT_EQ(iopRegs.cycle, cycle + 1);
}

TEST_F(IopInterp, DivisionOfTheSmallestByMinusOneDoesNotTrap) {
    iopRegs.GPR[8] = 0x80000000;
    iopRegs.GPR[9] = 0xFFFFFFFF;
    run({0x0109001A, spin, 0});  // div t0, t1
    EXPECT_EQ(iopRegs.LO, 0x80000000u);
    EXPECT_EQ(iopRegs.HI, 0u);
}

// Stores the write table serves tell the back end in use which word changed,
// as iopMemWrite* does; the hardware page is decoded, not stored as plain
// memory; with RAM writes off a store changes nothing and is still told.
std::vector<std::pair<u32, u32>> clears;
void recordClear(u32 address, u32 words) { clears.emplace_back(address, words); }

TEST_F(IopInterp, StoresReachTheirPageAsTheAccessorsWould) {
    iopCpuOps recording = iopIntOps;
    recording.clear = recordClear;
    iopCpuOpsActive = &recording;
    iopRegs.GPR[8] = 0x2000;
    iopRegs.GPR[9] = 0x11223344;
    iopRegs.GPR[10] = 0xBF801070;  // IREG: a write acknowledges (clears) the bits written as 0
    iopHwSetWord(iopHwIREG, 0x6);
    iopHwSetWord(iopHwIMASK, 0xF);
    iopRegs.GPR[11] = 0x5;
    // sw t1,0(t0); sh t1,4(t0); sb t1,8(t0); sw t3,0(t2)
    guest.loadWords(base, {0xAD090000, 0xA5090004, 0xA1090008, 0xAD4B0000, spin, 0});
    clears.clear();  // the words just written were told too
    iopCpuOpsActive->executeBlock();
    EXPECT_EQ(iopMemRead32(0x2000), 0x11223344u);
    EXPECT_EQ(iopMemRead16(0x2004), 0x3344u);
    EXPECT_EQ(iopMemRead8(0x2008), 0x44u);
    EXPECT_EQ(iopHwWord(iopHwIREG), 0x4u);
    EXPECT_EQ(clears, (std::vector<std::pair<u32, u32>>{{0x2000, 1}, {0x2004, 1}, {0x2008, 1}}));

    iopMemWrite32(iopCacheControlAddress, 0x800);  // RAM writes off
    iopRegs.GPR[9] = 0x55667788;
    iopRegs.pc = base;
    clears.clear();
    iopCpuOpsActive->executeBlock();
    iopMemWrite32(iopCacheControlAddress, 0x1E988);
    EXPECT_EQ(iopMemRead32(0x2000), 0x11223344u);
    EXPECT_EQ(clears, (std::vector<std::pair<u32, u32>>{{0x2000, 1}}));
    iopCpuOpsActive = &iopIntOps;
}

}  // namespace
