// The interpreter's block loop (executeBlock, execute) against its step,
// which runs every instruction through eeExecInstruction: the same programs
// must leave the same machine behind, with the per-branch update run at the
// same points. Then the places where the block loop keeps state of its own:
// the code page it fetches from, and the checks it makes once per block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cop0_probe.h"
#include "ee/backend.h"
#include "ee/exceptions.h"
#include "ee/interpreter.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "interpreter_probe.h"
#include "iop/iop.h"
#include "services/config.h"
#include "services/log.h"
#include "support/ee_guest.h"
#include "support/sinks.h"

namespace {

// The IOP waits in a branch to itself, the same in every run; the TLB probe
// counter starts again too.
void idleIop() {
    tlbProbeCounter = 0;
    iopCpuReset();
    iopMemWrite32(0, 0x1000FFFF);  // b .
    iopMemWrite32(4, 0);
    iopRegs.pc = 0;
}

// The program loaded, the IOP idling and the probe empty.
bool start(EeGuest& guest, const std::string& program) {
    if (!guest.ready() || !guest.loadElf(program)) return false;
    idleIop();
    interpreterProbe().clear();
    return true;
}

struct MachineState {
    EeRegisterFile ee;
    FpuRegisterFile fpu;
    std::vector<u8> ram;
    std::vector<u8> scratchpad;
    std::vector<BranchUpdateCall> updates;
    std::string console;
};

MachineState capture(const RecordingConsole& console) {
    MachineState s;
    s.ee = eeRegisters;
    s.fpu = fpuRegisterFile;
    s.ram.assign(eeRam, eeRam + eeRamSize);
    s.scratchpad.assign(scratchpadMem, scratchpadMem + scratchpadSize);
    s.updates = interpreterProbe().branchUpdates;
    s.console = console.output;
    return s;
}

void expectSameMachine(const MachineState& blocks, const MachineState& steps) {
    EXPECT_EQ(std::memcmp(&blocks.ee, &steps.ee, sizeof blocks.ee), 0) << "the EE registers differ";
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(blocks.ee.GPR[i].UD[0], steps.ee.GPR[i].UD[0]) << "GPR " << i;
        EXPECT_EQ(blocks.ee.GPR[i].UD[1], steps.ee.GPR[i].UD[1]) << "GPR " << i << " upper";
    }
    EXPECT_EQ(blocks.ee.pc, steps.ee.pc);
    EXPECT_EQ(blocks.ee.cycle, steps.ee.cycle);
    EXPECT_EQ(blocks.ee.CP0[cop0Count], steps.ee.CP0[cop0Count]);
    EXPECT_EQ(std::memcmp(&blocks.fpu, &steps.fpu, sizeof blocks.fpu), 0) << "the FPU registers differ";
    EXPECT_TRUE(blocks.ram == steps.ram) << "RAM differs";
    EXPECT_TRUE(blocks.scratchpad == steps.scratchpad) << "the scratchpad differs";
    ASSERT_EQ(blocks.updates.size(), steps.updates.size()) << "per-branch updates";
    for (std::size_t i = 0; i < blocks.updates.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(blocks.updates[i].pc, steps.updates[i].pc);
        EXPECT_EQ(blocks.updates[i].cycle, steps.updates[i].cycle);
        EXPECT_EQ(blocks.updates[i].inDelaySlot, steps.updates[i].inDelaySlot);
    }
    EXPECT_EQ(blocks.console, steps.console);
}

constexpr int blockLimit = 20000;

// Blocks until pc reaches `done` after a block; the cycle then reached.
bool runBlocksToDone(EeGuest& guest, u32* cycle) {
    const u32 done = guest.symbol("done");
    for (int i = 0; i < blockLimit; ++i) {
        cpuBackendActive->executeBlock();
        if (eeRegisters.pc == done) {
            *cycle = eeRegisters.cycle;
            return true;
        }
    }
    return false;
}

// Steps until the cycle the block run ended at: blocks end after a taken
// branch's delay slot, which a step of the branch also runs.
bool stepToCycle(u32 cycle) {
    for (int i = 0; i < 50 * blockLimit && eeRegisters.cycle != cycle; ++i) cpuBackendActive->step();
    return eeRegisters.cycle == cycle;
}

class EeInterpreterBlocks : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        interpreterProbe() = InterpreterProbe{};
        interruptTestProbe() = InterruptTestProbe{};
        Log = 0;
        varLog = varLogToConsole;
        Config.Ps2Out = 1;  // console lines are part of what both runs must agree on
    }
    void TearDown() override {
        varLog = 0;
        Config.Ps2Out = 0;
    }
};

}  // namespace

TEST_P(EeInterpreterBlocks, RunTheProgramAsTheStepDoes) {
    const std::string program = GetParam();
    u32 endCycle = 0;
    MachineState blocks;
    {
        RecordingConsole console;
        EeGuest guest;
        ASSERT_TRUE(start(guest, program));
        ASSERT_TRUE(runBlocksToDone(guest, &endCycle)) << "pc stopped at 0x" << std::hex << guest.pc();
        blocks = capture(console);
    }
    RecordingConsole console;
    EeGuest guest;
    ASSERT_TRUE(start(guest, program));
    ASSERT_TRUE(stepToCycle(endCycle)) << "the step passed cycle " << endCycle;
    expectSameMachine(blocks, capture(console));
}

// Programs that run to `done` on the interpreter alone, across the base
// instructions, exceptions in and out of delay slots, TLB writes, system
// calls, MMI, the FPU, scratchpad DMA, code in a page a TLB write remaps
// under it, in the scratchpad and at an unaligned address.
INSTANTIATE_TEST_SUITE_P(GuestPrograms, EeInterpreterBlocks,
                         ::testing::Values("ee/interp_alu.elf", "ee/interp_shift.elf", "ee/interp_mem.elf",
                                           "ee/interp_muldiv.elf", "ee/interp_branch.elf",
                                           "ee/interp_updates.elf",
                                           "ee/cop0_exceptions.elf", "ee/cop0_tlb.elf", "ee/cop0_status.elf",
                                           "ee/syscall_calls.elf", "ee/mmi_run.elf", "ee/fpu_ops.elf",
                                           "ee/spr_dma.elf", "ee/interp_remap.elf", "ee/interp_fetch.elf"));

// ---------------------------------------------------------------------------
// The kept code page

namespace {

constexpr u32 physA = 0x00200000;
constexpr u32 physB = 0x00300000;
constexpr u32 mappedPage = 0x30000000;  // KUSEG above RAM: only the TLB maps it

// addiu $2, $0, value; jr $31; nop: one block that leaves value in $2 and
// returns to where $31 points.
void putLoop(u32 physical, u16 value) {
    const u32 words[] = {0x24020000u | value, 0x03E00008, 0};
    for (u32 i = 0; i < 3; ++i) eeMemWrite32(physical + 4 * i, words[i]);
}

class EeInterpreterFetch : public ::testing::Test {
protected:
    void SetUp() override {
        interpreterProbe() = InterpreterProbe{};
        ASSERT_TRUE(guest.ready());
        idleIop();
        putLoop(physA, 1);
        putLoop(physB, 2);
    }
    // One block from address, which loops back to itself.
    u64 runFrom(u32 address) {
        eeRegisters.pc = address;
        eeRegisters.GPR[31].UD[0] = address;
        cpuBackendActive->executeBlock();
        EXPECT_EQ(eeRegisters.pc, address);
        return eeRegisters.GPR[2].UD[0];
    }
    EeGuest guest;
};

}  // namespace

// The block before and after each change runs from the same guest address:
// a fetch that kept its old host page would find the old value.
TEST_F(EeInterpreterFetch, APageTableChangeIsSeenByTheNextBlock) {
    eeMemSetPageAddr(mappedPage, physA);
    EXPECT_EQ(runFrom(mappedPage), 1u);
    eeMemSetPageAddr(mappedPage, physB);
    EXPECT_EQ(runFrom(mappedPage), 2u);

    // Swapping the table pair or rewriting an entry directly, as the debugger
    // and tests do, is found before the next block.
    std::vector<uintptr_t> table(eeMemKernelReadLUT, eeMemKernelReadLUT + eeMemPageCount);
    table[mappedPage >> eeMemPageShift] = reinterpret_cast<uintptr_t>(eeRam + physA);
    uintptr_t* const saved = eeMemReadLUT;
    eeMemReadLUT = table.data();
    EXPECT_EQ(runFrom(mappedPage), 1u);
    table[mappedPage >> eeMemPageShift] = reinterpret_cast<uintptr_t>(eeRam + physB);
    EXPECT_EQ(runFrom(mappedPage), 2u);
    eeMemReadLUT = saved;
    EXPECT_EQ(runFrom(mappedPage), 2u);
}

// Code that rewrites the instruction ahead of it in the same block runs the
// new word: the fetch reads the page as the store left it.
TEST_F(EeInterpreterFetch, AStoreAheadInTheSameBlockIsRun) {
    // sw $5, 8($4); nop; addiu $2, $0, 1 (becomes addiu $2, $0, 7); jr $31; nop
    const u32 words[] = {0xAC850008, 0, 0x24020001, 0x03E00008, 0};
    for (u32 i = 0; i < 5; ++i) eeMemWrite32(physA + 4 * i, words[i]);
    eeRegisters.GPR[4].UD[0] = physA;
    eeRegisters.GPR[5].UD[0] = 0x24020007;
    EXPECT_EQ(runFrom(physA), 7u);
}

// Every operation that changes the page tables or discards translations
// drops the kept page, so no fetch after it can use a host page the tables
// no longer name.
TEST_F(EeInterpreterFetch, EveryPageTableOperationDropsTheKeptPage) {
    const struct {
        const char* what;
        void (*operation)();
    } cases[] = {
        {"a TLB mapping", [] { eeMemSetPageAddr(mappedPage, physB); }},
        {"a TLB unmapping", [] { eeMemClearPageAddr(mappedPage); }},
        {"the kernel pair", [] { eeMemSetKernelMode(); }},
        {"a back-end reset", [] { cpuBackendActive->reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        u32 word = 0;
        ASSERT_EQ(eeMemFetch32(physA, &word), 0);
        EXPECT_EQ(word, 0x24020001u);
        EXPECT_EQ(eeMemFetchPage, physA);
        c.operation();
        EXPECT_EQ(eeMemFetchPage, eeMemFetchNone);
    }
}

// The programs of the block runs above whose point is the fetch itself.
TEST(EeInterpreterFetchPrograms, RemappedAndUnusualCodeRunsWhereItLies) {
    const struct {
        const char* program;
        int reg;
        u64 value;
    } cases[] = {
        {"ee/interp_remap.elf", 16, 2},  // the word after TLBWI came from the new page
        {"ee/interp_fetch.elf", 16, 2},  // the scratchpad routine ran twice
        {"ee/interp_fetch.elf", 17, 7},  // the words between words
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        EeGuest guest;
        ASSERT_TRUE(start(guest, c.program));
        u32 cycle = 0;
        ASSERT_TRUE(runBlocksToDone(guest, &cycle));
        EXPECT_EQ(EeGuest::gpr(c.reg), c.value) << "register " << c.reg;
    }
}

// ---------------------------------------------------------------------------
// The checks made once per block

namespace {

class EeInterpreterBlockChecks : public ::testing::Test {
protected:
    void SetUp() override {
        interpreterProbe() = InterpreterProbe{};
        ASSERT_TRUE(guest.ready());
        idleIop();
        // addiu $2, $2, 1; addiu $2, $2, 1; jr $31; nop
        const u32 words[] = {0x24420001, 0x24420001, 0x03E00008, 0};
        for (u32 i = 0; i < 4; ++i) eeMemWrite32(physA + 4 * i, words[i]);
        eeRegisters.GPR[31].UD[0] = physA;
        eeRegisters.pc = physA;
        Log = 0;
        varLog = varLogToConsole;
        Config.Ps2Out = 1;
    }
    void TearDown() override {
        Log = 0;
        varLog = 0;
        Config.Ps2Out = 0;
        eeRegisters.GPR[0] = {};
    }
    static std::size_t count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    RecordingConsole console;
    EeGuest guest;
};

}  // namespace

// A block that starts with register 0 set reports it at each of its four
// instructions, as the step does; the register is not cleared.
TEST_F(EeInterpreterBlockChecks, RegisterZeroSetIsReportedAtEveryInstructionOfTheBlock) {
    cpuBackendActive->executeBlock();
    EXPECT_EQ(count(console.output, "R0 is not zero"), 0u);
    eeRegisters.GPR[0].UL[3] = 1;
    cpuBackendActive->executeBlock();
    EXPECT_EQ(count(console.output, "R0 is not zero!!!!\n"), 4u);
    EXPECT_EQ(eeRegisters.GPR[0].UL[3], 1u);
    EXPECT_EQ(eeRegisters.GPR[2].UD[0], 4u);
}

// With the trace on, every instruction of the block is traced, delay slot
// included; with Log or the bit off, none is.
TEST_F(EeInterpreterBlockChecks, TheTraceCoversEveryInstructionOfATracedBlock) {
    const struct {
        u32 log;
        u32 bits;
        std::size_t lines;
    } cases[] = {{1, 1, 4}, {0, 1, 0}, {1, 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "Log " << c.log << " varLog " << c.bits);
        console.output.clear();
        Log = c.log;
        varLog = c.bits | varLogToConsole;
        cpuBackendActive->executeBlock();
        EXPECT_EQ(count(console.output, "\n"), c.lines) << console.output;
    }
}
