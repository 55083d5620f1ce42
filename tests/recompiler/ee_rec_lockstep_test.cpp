// The recompiler against the interpreter: random instruction streams over
// every opcode group, block by block, and the interpreter's guest fixture
// programs run to their end under both back ends.
#include <gtest/gtest.h>

#include "ee_opcode_lists.h"
#include "lockstep.h"
#include "support/ee_guest.h"

namespace {

class EeRecLockstep : public ::testing::Test {
protected:
    void SetUp() override {
        if (!machine.ready()) GTEST_SKIP() << machine.whyNot();
        machine.watch({streamDataWindow, streamDataWindowSize});
        machine.watch({streamCodeAddress, 0x100});
    }
    EeLockstep machine;
};

std::vector<EeOpcodeChoice> joined(std::initializer_list<std::vector<EeOpcodeChoice>> groups) {
    std::vector<EeOpcodeChoice> all;
    for (const auto& group : groups) all.insert(all.end(), group.begin(), group.end());
    return all;
}

}  // namespace

TEST_F(EeRecLockstep, IntegerStreams) {
    EXPECT_EQ(runRandomStreams(machine, eeIntegerOps(), eeBranchOps(), 1500, 1), "");
}

TEST_F(EeRecLockstep, MemoryStreams) {
    EXPECT_EQ(runRandomStreams(machine, joined({eeMemoryOps(), eeIntegerOps()}), eeBranchOps(), 1500, 2), "");
}

// Branches in delay slots, and exceptions there, included.
TEST_F(EeRecLockstep, BranchStreams) {
    EXPECT_EQ(runRandomStreams(machine, joined({eeIntegerOps(), eeBranchOps(), eeMemoryOps()}), eeBranchOps(), 1500, 3, 3),
              "");
}

TEST_F(EeRecLockstep, SystemStreams) {
    EXPECT_EQ(runRandomStreams(machine, joined({eeSystemOps(), eeIntegerOps()}), eeBranchOps(), 1000, 4), "");
}

TEST_F(EeRecLockstep, CoprocessorStreams) {
    EXPECT_EQ(runRandomStreams(machine, joined({eeCoprocessorOps(), eeMemoryOps()}), eeBranchOps(), 1000, 5), "");
}

class EeRecPrograms : public ::testing::TestWithParam<const char*> {};

// Translated code counts cycles per block and after its per-branch update,
// so Count, cycle and the IOP catch-up are left out; all else must match.
TEST_P(EeRecPrograms, RunToTheEndAsUnderTheInterpreter) {
    bool skipped = false;
    const EeProgramResult recompiled = runEeProgram(GetParam(), EeGuestBackend::recompiler, skipped);
    if (skipped) GTEST_SKIP() << "the recompiler's code areas could not be had";
    const EeProgramResult interpreted = runEeProgram(GetParam(), EeGuestBackend::interpreter, skipped, {}, &recompiled);
    ASSERT_TRUE(interpreted.ran && recompiled.ran);
    EXPECT_EQ(programDifferences(recompiled, interpreted), "");
}

// Not here: interp_delay_trap and cop0_exceptions need test stand-ins for
// the exception vectors, and cop0_exceptions fetches from a page without
// memory, which stops the recompiler.
INSTANTIATE_TEST_SUITE_P(Fixtures, EeRecPrograms,
                         ::testing::Values("ee/interp_alu.elf", "ee/interp_branch.elf", "ee/interp_mem.elf",
                                           "ee/interp_muldiv.elf", "ee/interp_shift.elf", "ee/interp_updates.elf",
                                           "ee/fpu_ops.elf", "ee/mmi_run.elf", "ee/cop0_tlb.elf",
                                           "ee/cop0_status.elf", "ee/cop0_interrupt.elf", "ee/syscall_calls.elf",
                                           "ee/spr_dma.elf", "ee/fifo_ports.elf", "ee/cop2_macro.elf"));
