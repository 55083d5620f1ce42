// The recompiler against the interpreter: random instruction streams over
// every opcode group, block by block, and the interpreter's guest fixture
// programs run to their end under both back ends.
#include <gtest/gtest.h>

#include <cstring>

#include "ee/exceptions.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "ee_opcode_lists.h"
#include "lockstep.h"
#include "support/ee_guest.h"
#include "vector/vu.h"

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

namespace {

// The state a fixture program leaves: registers and all of EE RAM.
struct ProgramResult {
    EeRegisterFile ee;
    FpuRegisterFile fpu;
    std::vector<u8> ram;
    bool ran = false;
};

ProgramResult runProgram(const std::string& program, EeGuestBackend backend, bool& skipped) {
    ProgramResult result;
    // As at program start, for each back end alike.
    tlbProbeCounter = 0;
    std::memset(tlb, 0, sizeof tlb);
    VU0 = {};  // the units' flags outlive a destroy and a reset
    VU1 = {};
    EeGuest guest(backend);
    if (guest.recompilerMissing()) {
        skipped = true;
        return result;
    }
    // After the hardware registers, whose VIF blocks the units point at.
    EXPECT_EQ(vu0Create(), 0);
    EXPECT_EQ(vu1Create(), 0);
    vu0ResetUnit();
    vu1ResetUnit();
    if (guest.ready() && guest.loadElf(program)) {
        result.ran = guest.runTo("done");
        EXPECT_TRUE(result.ran) << program << ": pc stopped at 0x" << std::hex << guest.pc();
        result.ee = eeRegisters;
        result.fpu = fpuRegisterFile;
        result.ram.assign(eeRam, eeRam + eeRamSize);
    }
    vu1Destroy();
    vu0Destroy();
    return result;
}

std::string hex(u32 v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

}  // namespace

class EeRecPrograms : public ::testing::TestWithParam<const char*> {};

// Translated code counts cycles per block and after its per-branch update,
// so Count, cycle and the IOP catch-up are left out; all else must match.
TEST_P(EeRecPrograms, RunToTheEndAsUnderTheInterpreter) {
    bool skipped = false;
    const ProgramResult interpreted = runProgram(GetParam(), EeGuestBackend::interpreter, skipped);
    const ProgramResult recompiled = runProgram(GetParam(), EeGuestBackend::recompiler, skipped);
    if (skipped) GTEST_SKIP() << "the recompiler's code areas could not be had";
    ASSERT_TRUE(interpreted.ran && recompiled.ran);
    for (int r = 0; r < 32; ++r)
        EXPECT_EQ(std::memcmp(&recompiled.ee.GPR[r], &interpreted.ee.GPR[r], 16), 0) << "GPR " << r;
    EXPECT_EQ(std::memcmp(&recompiled.ee.HI, &interpreted.ee.HI, 16), 0);
    EXPECT_EQ(std::memcmp(&recompiled.ee.LO, &interpreted.ee.LO, 16), 0);
    for (int r = 0; r < 32; ++r)
        if (r != cop0Count) {
            EXPECT_EQ(recompiled.ee.CP0[r], interpreted.ee.CP0[r]) << "CP0 " << r;
        }
    EXPECT_EQ(recompiled.ee.pc, interpreted.ee.pc);
    EXPECT_EQ(recompiled.ee.sa, interpreted.ee.sa);
    EXPECT_EQ(std::memcmp(&recompiled.fpu, &interpreted.fpu, sizeof recompiled.fpu), 0);
    int shown = 0;
    for (u32 i = 0; i < eeRamSize && shown < 8; i += 4)
        if (std::memcmp(&recompiled.ram[i], &interpreted.ram[i], 4) != 0) {
            u32 a, b;
            std::memcpy(&a, &recompiled.ram[i], 4);
            std::memcpy(&b, &interpreted.ram[i], 4);
            ADD_FAILURE() << "RAM " << hex(i) << ": recompiler " << hex(a) << ", interpreter " << hex(b);
            ++shown;
        }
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
