// Where the interpreter runs the per-branch update and the call trace, and how
// a taken branch treats an exception raised in its delay slot.
#include <gtest/gtest.h>

#include "ee/backend.h"
#include "ee/interpreter.h"
#include "ee/registers.h"
#include "interpreter_probe.h"
#include "support/ee_guest.h"

namespace {

constexpr u32 causeTrap = 0x34;

}  // namespace

// Not taken: at once, before the delay slot (pc at the slot, the branch's own
// cycle). Not-taken likely: after skipping the slot. Taken: after the slot has
// run, with pc at the target. Never inside the delay slot.
TEST(EeInterpreterBranchUpdate, RunsAtExactlyTheNamedPoints) {
    EeGuest guest;
    ASSERT_TRUE(guest.ready());
    ASSERT_TRUE(guest.loadElf("ee/interp_updates.elf"));
    interpreterProbe().clear();
    ASSERT_TRUE(guest.runTo("done"));

    const u32 notTaken = guest.symbol("notTaken");
    const u32 notTakenLikely = guest.symbol("notTakenLikely");
    const u32 subroutine = guest.symbol("subroutine");
    const u32 back = guest.symbol("back");
    const BranchUpdateCall expected[] = {
        {notTaken + 4, 2, 0},        // li, beq: the slot has not run
        {notTakenLikely + 8, 4, 0},  // li, beq, nop, beql: the slot skipped
        {guest.symbol("takenTarget"), 6, 0},  // bne and its slot
        {subroutine, 8, 0},          // jal and its slot
        {back, 10, 0},               // jr and its slot
        {guest.symbol("done"), 12, 0},
    };
    const auto& calls = interpreterProbe().branchUpdates;
    ASSERT_EQ(calls.size(), std::size(expected));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].pc, expected[i].pc);
        EXPECT_EQ(calls[i].cycle, expected[i].cycle);
        EXPECT_EQ(calls[i].inDelaySlot, 0u);
    }
    // Count advances by two per instruction, cycle by one.
    EXPECT_EQ(eeRegisters.cycle, 12u);
    EXPECT_EQ(eeRegisters.CP0[cop0Count], 24u);

    // JAL traces a call; JR $31 a call and then a return, both after the update.
    const auto& traces = interpreterProbe().traces;
    ASSERT_EQ(traces.size(), 3u);
    EXPECT_FALSE(traces[0].isReturn);
    EXPECT_EQ(traces[0].target, subroutine);
    EXPECT_EQ(traces[0].caller, guest.symbol("takenTarget") + 4);
    EXPECT_FALSE(traces[1].isReturn);
    EXPECT_EQ(traces[1].target, back);
    EXPECT_EQ(traces[1].caller, subroutine + 4);
    EXPECT_TRUE(traces[2].isReturn);
    EXPECT_EQ(traces[2].caller, subroutine + 4);
}

// The block runs on across branches that are not taken and ends after the
// delay slot of the first taken one.
TEST(EeInterpreterBranchUpdate, ExecuteBlockEndsAtTheFirstTakenBranch) {
    EeGuest guest;
    ASSERT_TRUE(guest.ready());
    ASSERT_TRUE(guest.loadElf("ee/interp_updates.elf"));
    eeInterpBackend.executeBlock();
    EXPECT_EQ(eeRegisters.pc, guest.symbol("takenTarget"));
    EXPECT_EQ(eeRegisters.cycle, 6u);
    EXPECT_EQ(eeInterpBlockEnd, 1u);
    EXPECT_EQ(eeRegisters.inDelaySlot, 0u);
    eeInterpBackend.executeBlock();
    EXPECT_EQ(eeRegisters.pc, guest.symbol("subroutine"));
}

TEST(EeInterpreterBranchUpdate, DelaySlotExceptionGoesOnAtItsVector) {
    EeGuest guest;
    ASSERT_TRUE(guest.ready());
    ASSERT_TRUE(guest.loadElf("ee/interp_delay_trap.elf"));
    InterpreterProbe& probe = interpreterProbe();
    probe.clear();
    probe.stubExceptions = true;
    probe.stubVector = guest.symbol("vector");
    ASSERT_TRUE(guest.runTo("done", 100));

    ASSERT_EQ(probe.exceptions.size(), 2u);
    EXPECT_EQ(probe.exceptions[0].cause, causeTrap);
    EXPECT_EQ(probe.exceptions[0].inDelaySlot, 1u);  // the taken branch's slot
    EXPECT_EQ(probe.exceptions[1].cause, causeTrap);
    EXPECT_EQ(probe.exceptions[1].inDelaySlot, 0u);  // the slot of a branch not taken
    // The taken branch still ran its update, with pc at the vector, not at its target.
    ASSERT_FALSE(probe.branchUpdates.empty());
    EXPECT_EQ(probe.branchUpdates[0].pc, guest.symbol("vector"));
    EXPECT_EQ(eeRegisters.inDelaySlot, 0u);
}

// An exception taken before the branch must not leave the flag to a later
// branch: each taken branch clears it before its own delay slot.
TEST(EeInterpreterBranchUpdate, StaleExceptionFlagDoesNotStopALaterBranch) {
    EeGuest guest;
    ASSERT_TRUE(guest.ready());
    ASSERT_TRUE(guest.loadElf("ee/interp_updates.elf"));
    eeInterpExceptionTaken = 1;
    ASSERT_TRUE(guest.runTo("done"));
    EXPECT_EQ(eeInterpExceptionTaken, 0u);
}
