// EE dispatch: the translator tables against the interpreter's, the
// interpreter call with its exceptions, the block end and the branch helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "abi_probe.h"
#include "recompiler/emitter/x86_emit_simd.h"
#include "ee/exceptions.h"
#include "ee/interpreter.h"
#include "ee/memory.h"
#include "ee/mmi.h"
#include "ee/registers.h"
#include "lockstep.h"
#include "recompiler/ee_rec.h"
#include "recompiler/ee_rec_dispatch.h"
#include "services/config.h"
#include "services/log.h"
#include "support/sinks.h"

namespace {

constexpr u32 nop = 0;
constexpr u32 addiuV0 = 0x24420001;  // addiu $2, $2, 1
constexpr u32 syscallOp = 0x0000000C;
constexpr u32 lwFromR27 = 0x8F620000;  // lw $2, 0($27): $27 holds an address without memory
constexpr u32 lwlFromR27 = 0x8B620003;  // lwl $2, 3($27)
constexpr u32 maddV0 = 0x70430000;     // madd $2, $3
constexpr u32 mfloV1 = 0x00001812;     // mflo $3
constexpr u32 unknownOp19 = 0x4C000000;

// Lets a test put its own translator into one slot for as long as it lives.
class SlotOverride {
public:
    SlotOverride(EeRecTranslator& slot, EeRecTranslator translator) : slot_(slot), saved_(slot) { slot = translator; }
    ~SlotOverride() { slot_ = saved_; }

private:
    EeRecTranslator& slot_;
    EeRecTranslator saved_;
};

// Helper-only translations of J, JR and an always-taken branch.
void helperJ() { eeRecBranchImm((eeRecCompilePc & 0xF0000000) | (EE_TARGET << 2)); }
void helperJR() { eeRecBranchReg(static_cast<int>(EE_RS)); }
void helperTaken() {
    x86MovImmToMem32(&eeRecBranchTarget, eeRecCompilePc + (static_cast<u32>(EE_SIMM) << 2));
    eeRecBranchStored(false);
}

class EeRecDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        if (!machine.ready()) GTEST_SKIP() << machine.whyNot();
        machine.watch({streamDataWindow, streamDataWindowSize});
        machine.watch({streamCodeAddress, 0x100});
        EeStreamRandom random(7);
        randomRegisterState(random);
        eeRegisters.CP0[cop0Status] &= ~0x2u;
        branchUpdates.clear();
    }
    std::string run(const std::vector<u32>& words) {
        machine.writeCode(streamCodeAddress, words);
        eeRegisters.pc = streamCodeAddress;
        branchUpdates.clear();
        return machine.runOneBlock();
    }
    EeLockstep machine;
};

bool isEmpty(EeRecTranslator slot) { return slot == emptyFunction; }

template <std::size_t n, typename Handler>
void expectSameSlots(const char* table, const EeRecTranslator (&rec)[n], const Handler* interp, std::size_t count,
                     Handler unknown, std::initializer_list<u32> emptyHere) {
    ASSERT_EQ(count, n) << table;
    for (u32 i = 0; i < n; ++i) {
        const bool listedEmpty = std::find(emptyHere.begin(), emptyHere.end(), i) != emptyHere.end();
        const bool interpreted = interp[i] != unknown && !listedEmpty;
        EXPECT_EQ(!isEmpty(rec[i]), interpreted) << table << " slot " << i;
    }
}

}  // namespace

// Every instruction the interpreter knows has a translator or an interpreter
// call; BREAK and SYNC do nothing in both.
TEST(EeRecTables, EverySlotTheInterpreterServesIsServed) {
    expectSameSlots("primary", eeRecOpTable.primary, eeOpTable, 64, eeUnknownOp, {});
    expectSameSlots("SPECIAL", eeRecOpTable.special, eeSpecialTable, 64, eeUnknownOp, {13, 15});
    expectSameSlots("REGIMM", eeRecOpTable.regimm, eeRegimmTable, 32, eeUnknownOp, {});
    expectSameSlots("COP0", eeRecOpTable.cop0, cop0Table, 32, cop0UnknownOp, {});
    expectSameSlots("C0", eeRecOpTable.c0, cop0C0Table, 64, cop0UnknownOp, {});
    for (u32 i = 0; i < 4; ++i) EXPECT_FALSE(isEmpty(eeRecOpTable.bc0[i])) << i;
    for (u32 i = 4; i < 32; ++i) EXPECT_TRUE(isEmpty(eeRecOpTable.bc0[i])) << i;
    expectSameSlots("MMI", eeRecOpTable.mmi, mmiTables.mmi, 64, mmiUnknownOp, {});
    expectSameSlots("MMI0", eeRecOpTable.mmi0, mmiTables.mmi0, 32, mmiUnknownOp, {});
    expectSameSlots("MMI1", eeRecOpTable.mmi1, mmiTables.mmi1, 32, mmiUnknownOp, {});
    expectSameSlots("MMI2", eeRecOpTable.mmi2, mmiTables.mmi2, 32, mmiUnknownOp, {});
    expectSameSlots("MMI3", eeRecOpTable.mmi3, mmiTables.mmi3, 32, mmiUnknownOp, {});
}

// The interpreter call stores the word and the next pc; a call that resumes
// leaves the handler's results for the instructions after it.
TEST_F(EeRecDispatch, AResumingCallLeavesItsResultsToTheRestOfTheBlock) {
    EXPECT_EQ(run({maddV0, mfloV1, addiuV0, 0x03E00008, nop}), "");  // ... jr $ra
}

// SYSCALL ends the block at its vector with the cycles through it and no update.
TEST_F(EeRecDispatch, AnEndingCallStopsTheBlockWithoutAnUpdate) {
    const u32 cycle = eeRegisters.cycle;
    EXPECT_EQ(run({addiuV0, syscallOp, addiuV0, addiuV0}), "");
    EXPECT_EQ(eeRegisters.cycle, cycle + 2);
    EXPECT_EQ(eeRegisters.CP0[cop0EPC], streamCodeAddress + 4);
    EXPECT_TRUE(machine.recompiledUpdates().empty());
}

// An exception raised by a resuming call leaves the block at once: the vector
// stands, nothing after it runs, and the cycles count through it.
TEST_F(EeRecDispatch, AnExceptionInAResumingCallLeavesTheBlockAtOnce) {
    const u32 cycle = eeRegisters.cycle;
    const u64 v0 = eeRegisters.GPR[2].UD[0];
    EXPECT_EQ(run({addiuV0, lwlFromR27, addiuV0, 0x03E00008, nop}), "");
    EXPECT_EQ(eeRegisters.cycle, cycle + 2);
    EXPECT_EQ(eeRegisters.GPR[2].UD[0], v0 + 1);
    EXPECT_EQ(eeRegisters.CP0[cop0EPC], streamCodeAddress + 4);
    EXPECT_EQ(eeRegisters.CP0[cop0Cause] & 0x7C, 0x08u);  // TLB load
}

TEST_F(EeRecDispatch, AnUnknownOpcodeTranslatesToNothing) {
    EXPECT_EQ(run({unknownOp19, addiuV0, 0x03E00008, nop}), "");
}

// J's helper: delay slot, pc = target, the update, then the cycles of the
// block, which the update does not see yet.
TEST_F(EeRecDispatch, AJumpRunsItsDelaySlotTheUpdateAndThenCountsTheBlock) {
    SlotOverride j(eeRecOpTable.primary[2], helperJ);
    const u32 cycle = eeRegisters.cycle;
    machine.writeCode(streamCodeAddress, {addiuV0, 0x08040010, addiuV0});
    eeRegisters.pc = streamCodeAddress;
    const u64 v0 = eeRegisters.GPR[2].UD[0];
    eeRecExecuteBlock();
    EXPECT_EQ(eeRegisters.pc, 0x00100040u);
    EXPECT_EQ(eeRegisters.GPR[2].UD[0], v0 + 2);
    EXPECT_EQ(branchUpdates.pcs, std::vector<u32>{0x00100040});
    EXPECT_EQ(branchUpdates.cycles, std::vector<u32>{cycle});
    EXPECT_EQ(eeRegisters.cycle, cycle + 3);
    EXPECT_EQ(eeRecBlockWords, 3u);
}

// JR: the target is read before the delay slot, which may write the register;
// a NOP delay slot emits nothing (the only call out is the update).
TEST_F(EeRecDispatch, JumpThroughARegister) {
    SlotOverride jr(eeRecOpTable.special[8], helperJR);
    eeRegisters.GPR[31].UD[0] = 0x00100080;
    EXPECT_EQ(run({0x03E00008, 0x27FF0010}), "");  // jr $ra; addiu $ra, $ra, 16
    EXPECT_EQ(eeRegisters.pc, 0x00100080u);
    EXPECT_EQ(eeRegisters.GPR[31].UD[0], 0x00100090u);

    eeRegisters.GPR[31].UD[0] = 0x00100088;
    machine.writeCode(streamCodeAddress, {0x03E00008, nop});
    eeRegisters.pc = streamCodeAddress;
    const u32 cycle = eeRegisters.cycle;
    AbiCallProbe probe;
    eeRecExecuteBlock();
    EXPECT_EQ(probe.calls(), 1u);
    EXPECT_EQ(eeRegisters.pc, 0x00100088u);
    EXPECT_EQ(eeRegisters.cycle, cycle + 2);
}

// An exception in a delay slot keeps its vector, BD and EPC at the branch, as
// the interpreter's taken branch does; the update still runs.
TEST_F(EeRecDispatch, AnExceptionInADelaySlotKeepsItsVector) {
    SlotOverride jr(eeRecOpTable.special[8], helperJR);
    eeRegisters.GPR[4].UD[0] = 0x00100080;
    EXPECT_EQ(run({addiuV0, 0x00800008, lwlFromR27}), "");  // jr $4; lwl from nowhere
    EXPECT_EQ(eeRegisters.CP0[cop0EPC], streamCodeAddress + 4);
    EXPECT_NE(eeRegisters.CP0[cop0Cause] & cop0CauseBD, 0u);
    EXPECT_EQ(machine.recompiledUpdates().size(), 1u);
    EXPECT_EQ(eeRegisters.inDelaySlot, 0u);
    EXPECT_EQ(run({0x00800008, syscallOp}), "");
}

// A branch in a delay slot is its interpreter handler, inside the outer one.
TEST_F(EeRecDispatch, ABranchInADelaySlotGoesToTheInterpreter) {
    SlotOverride j(eeRecOpTable.primary[2], helperJ);
    SlotOverride taken(eeRecOpTable.primary[4], helperTaken);
    EXPECT_EQ(run({0x08040010, 0x08040020, addiuV0}), "");                // j; j
    EXPECT_EQ(run({0x10000004, 0x03E00008, addiuV0}), "");                // b; jr
    EXPECT_EQ(run({0x08040010, 0x10000004, lwFromR27, addiuV0}), "");     // j; b; lw (exception)
}

// The whole stored-target helper with a data-dependent target.
TEST_F(EeRecDispatch, AStoredTargetIsReadAfterTheDelaySlot) {
    SlotOverride taken(eeRecOpTable.primary[4], helperTaken);
    EXPECT_EQ(run({addiuV0, 0x10000010, addiuV0}), "");
    EXPECT_EQ(eeRegisters.pc, streamCodeAddress + 8 + 0x40);
}

TEST_F(EeRecDispatch, Cop2TracesEachInstructionWithTheBlockStartAndEndsBlocksWithoutTheVuRecompiler) {
    RecordingConsole console;
    Config.Ps2Out = 1;
    varLog = 1u | varLogToConsole;
    const u32 vadd = 0x4A0208A8;  // vadd.xyzw $vf2, $vf1, $vf2 (COP2 macro)
    machine.writeCode(streamCodeAddress, {addiuV0, vadd, vadd});
    eeRegisters.pc = streamCodeAddress;
    eeRecExecuteBlock();
    varLog = 0;
    Config.Ps2Out = 0;
    EXPECT_EQ(eeRegisters.pc, streamCodeAddress + 8);  // Vurec 1: COP2 ends the block
    EXPECT_NE(console.output.find("Recompiling COP2:"), std::string::npos);
    EXPECT_EQ(console.output.find("Recompiling COP2:"), console.output.rfind("Recompiling COP2:"));
    EXPECT_EQ(run({vadd, vadd, 0x03E00008, nop}), "");
}

// The probe and the trampoline notice what they are there for.
TEST(EeRecAbi, TheTrampolineAndTheProbeNoticeBrokenBlocks) {
    EeLockstep machine;
    if (!machine.ready()) GTEST_SKIP() << machine.whyNot();
    u8* const code = eeRecCodeArea + 0x10000;
    // Clobbers EBX and ESI, returns with ESP 4 off and MXCSR rounding down.
    static u32 roundDown = 0x3F80;
    x86SetEmitCursor(code);
    x86MovImmToReg32(EBX, 0);
    x86MovImmToReg32(ESI, 0);
    sseLdmxcsr(&roundDown);
    x86PopReg32(ECX);
    x86PushReg32(ECX);
    x86PushReg32(ECX);
    x86Ret();
    const std::string broken = abiRunBlock(code).problems();
    EXPECT_NE(broken.find("EBX"), std::string::npos) << broken;
    EXPECT_NE(broken.find("ESI"), std::string::npos) << broken;
    EXPECT_NE(broken.find("ESP"), std::string::npos) << broken;
    EXPECT_NE(broken.find("MXCSR"), std::string::npos) << broken;
    EXPECT_EQ(broken.find("EDI"), std::string::npos) << broken;
    EXPECT_EQ(broken.find("EBP"), std::string::npos) << broken;

    // A call out with ESP misaligned by 4, one under the block's MXCSR.
    AbiCallProbe probe;
    x86SetEmitCursor(code);
    x86SubImmToReg32(ESP, 8);
    x86CallFunc(emptyFunction);
    x86AddImmToReg32(ESP, 8);
    x86SubImmToReg32(ESP, 12);
    sseLdmxcsr(&roundDown);
    x86CallFunc(emptyFunction);
    x86AddImmToReg32(ESP, 12);
    x86Ret();
    abiRunBlock(code);
    EXPECT_EQ(probe.calls(), 2u);
    EXPECT_NE(probe.problems().find("misaligned by 4"), std::string::npos) << probe.problems();
    EXPECT_NE(probe.problems().find("MXCSR"), std::string::npos) << probe.problems();
}
