// The per-branch update: timed events, interrupt tests, the lost-interrupt
// diagnostic, the IOP catch-up and the VU runs.
#include <cstring>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ee/backend.h"
#include "ee/branch_update.h"
#include "ee/counters.h"
#include "ee/dmac.h"
#include "ee/exceptions.h"
#include "ee/hw.h"
#include "ee/interpreter.h"
#include "ee/registers.h"
#include "services/config.h"
#include "iop/iop.h"
#include "services/log.h"
#include "support/ee_guest.h"
#include "support/sinks.h"
#include "vector/vu.h"

namespace {

constexpr u32 statusIe = 1u << 0;
constexpr u32 statusExl = 1u << 1;
constexpr u32 statusErl = 1u << 2;
// IM2 gates the INTC interrupt, IM3 the DMAC interrupt and IM7 the timer, as the cases below check
// one by one.
constexpr u32 statusIm2 = 1u << 10;
constexpr u32 statusIm3 = 1u << 11;
constexpr u32 statusIm7 = 1u << 15;
constexpr u32 statusEie = 1u << 16;
constexpr u32 statusBev = 1u << 22;
// Leaves out IM7, so tests that use it never enter the timer interrupt by accident.
constexpr u32 statusEnabled = statusIe | statusEie | statusIm2 | statusIm3;

// What the test back ends saw.
std::vector<int> firedEvents;
std::vector<int> handlerResults;  // consumed front to back; 1 when empty
int iopBlocks = 0;
u32 iopBlockCycles = 12;
int vu0Runs = 0;
int vu1Runs = 0;
u32 vpuStatAfterVu0 = 0;

// The default of 1 retires an event, so a test that queues no results sees each event fire once.
int nextResult() {
    if (handlerResults.empty()) return 1;
    const int result = handlerResults.front();
    handlerResults.erase(handlerResults.begin());
    return result;
}

// A handler takes no arguments and can't be told which event it serves, so the number is fixed at
// compile time and each event gets its own function.
template <int Event>
int recordingHandler() {
    firedEvents.push_back(Event);
    return nextResult();
}

void testIopBlock() {
    ++iopBlocks;
    iopRegs.cycle += iopBlockCycles;
}

// Overwrites the whole VPU-STAT value, as a microprogram that ends or starts a unit would change
// it. The default of 0 leaves both units stopped.
void testVu0Block() {
    ++vu0Runs;
    VU0.VI[vpuStatRegister] = vpuStatAfterVu0;
}

void testVu1Block() { ++vu1Runs; }

// Assigning through this reference changes the register alone. cop0WriteStatus, in contrast, also
// tests for waiting interrupts, so tests choose between the two on purpose.
u32& status() { return eeRegisters.CP0[cop0Status]; }

class BranchUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        Config.Ps2Out = 1;
        Config.PsxClk = configDefaultPsxClk;
        varLog = 0;
        Log = 0;
        eeRegisters = {};
        iopRegs = {};
        ASSERT_EQ(eeHwInit(), 0);
        eeHwReset();
        // No counter deadline unless a test asks for one.
        eeCounterNextStart = 0;
        // Set after the hardware reset so that it is the value in force. With start 0, the
        // deadline is reached only at cycle 0xFFFFFFFF, a value at which no test here updates
        // while relying on it.
        eeCounterNextDelta = 0xFFFFFFFF;
        firedEvents.clear();
        handlerResults.clear();
        iopBlocks = 0;
        iopBlockCycles = 12;
        vu0Runs = vu1Runs = 0;
        vpuStatAfterVu0 = 0;

        // Tests change the handler table in place, so its entries are copied out here and copied
        // back in TearDown.
        savedHandlers = {std::begin(eeEventHandlers), std::end(eeEventHandlers)};
        // Copies the active operations and replaces just the block call, which keeps the other
        // entries usable and the real table unchanged.
        iopOps = *iopCpuOpsActive;
        iopOps.executeBlock = testIopBlock;
        savedIopOps = iopCpuOpsActive;
        iopCpuOpsActive = &iopOps;
        backend = eeInterpBackend;
        backend.executeVU0Block = testVu0Block;
        backend.executeVU1Block = testVu1Block;
        savedBackend = cpuBackendActive;
        // Points a global at a member of this fixture; TearDown has to put the old pointer back
        // before the fixture is destroyed.
        cpuBackendActive = &backend;
    }

    void TearDown() override {
        std::copy(savedHandlers.begin(), savedHandlers.end(), eeEventHandlers);
        iopCpuOpsActive = savedIopOps;
        cpuBackendActive = savedBackend;
        // VPU-STAT lives in VU0's registers, which SetUp doesn't clear. A running bit left here
        // would make the next test run a vector unit.
        VU0.VI[vpuStatRegister] = 0;
        eeHwShutdown();
        Config.Ps2Out = 0;
        varLog = 0;
    }

    // Every event handler recorded, each under its own bit.
    static void recordAllEvents() {
        // The table index is not the event number: slot 3 serves bit 4, and slots 4 and 5 serve
        // bits 30 and 31. Slots must follow rising bit order, because the order of firing is
        // tested.
        eeEventHandlers[0].handler = recordingHandler<eeEventVif0Dma>;
        eeEventHandlers[1].handler = recordingHandler<eeEventVif1Dma>;
        eeEventHandlers[2].handler = recordingHandler<eeEventGifDma>;
        eeEventHandlers[3].handler = recordingHandler<eeEventIpuInDma>;
        eeEventHandlers[4].handler = recordingHandler<eeEventIntc>;
        eeEventHandlers[5].handler = recordingHandler<eeEventDmac>;
    }

    // Advances the EE by some cycles, as instructions would, then updates.
    static void runCycles(u32 cycles) {
        // With 0 cycles this is a plain update at the same moment.
        eeRegisters.cycle += cycles;
        cpuBranchUpdate();
    }

    static bool pending(int event) { return (eeRegisters.eventMask & (1u << event)) != 0; }

    std::vector<EeEventHandler> savedHandlers;
    iopCpuOps iopOps{};
    iopCpuOps* savedIopOps = nullptr;
    cpuBackend backend{};
    cpuBackend* savedBackend = nullptr;
    RecordingConsole console;
};

TEST_F(BranchUpdate, ScheduleSetsTheThreeFieldsAndRestartsAPendingEvent) {
    eeRegisters.cycle = 100;
    eeScheduleEvent(eeEventGifDma, 50);
    EXPECT_EQ(eeRegisters.eventMask, 1u << eeEventGifDma);
    EXPECT_EQ(eeRegisters.eventStart[eeEventGifDma], 100u);
    EXPECT_EQ(eeRegisters.eventDelay[eeEventGifDma], 50u);

    eeRegisters.cycle = 120;
    // The second call replaces both start and delay. The old deadline at cycle 150 is gone and the
    // event is now due at 127.
    eeScheduleEvent(eeEventGifDma, 7);
    EXPECT_EQ(eeRegisters.eventMask, 1u << eeEventGifDma);
    EXPECT_EQ(eeRegisters.eventStart[eeEventGifDma], 120u);
    EXPECT_EQ(eeRegisters.eventDelay[eeEventGifDma], 7u);
}

TEST_F(BranchUpdate, AnEventIsDueWhenCycleMinusStartReachesItsDelay) {
    struct Case {
        u32 start;
        u32 delay;
        u32 cycle;
        bool due;
    };
    // The comparison is (cycle - start) >= delay in unsigned arithmetic, which stays right across
    // the wrap. From 0xFFFFFFF0, cycle 0x0F is 0x1F later, one short of the delay 0x20, and cycle
    // 0x10 is exactly 0x20 later. From 0x7FFFFFFF, cycle 0 is 0x80000001 later, which a signed
    // comparison would take for negative.
    const Case cases[] = {
        {1000, 0, 1000, true},  // delay 0: the next update
        {1000, 10, 1009, false},
        {1000, 10, 1010, true},
        {1000, 10, 5000, true},
        {0xFFFFFFF0, 0x20, 0x0000000F, false},  // across the wrap of cycle
        {0xFFFFFFF0, 0x20, 0x00000010, true},
        {0xFFFFFFFF, 1, 0x00000000, true},
        {0x7FFFFFFF, 0x80000001, 0x00000000, true},
        {0x7FFFFFFF, 0x80000002, 0x00000000, false},
    };
    recordAllEvents();
    for (const Case& c : cases) {
        firedEvents.clear();
        eeRegisters.cycle = c.start;
        eeScheduleEvent(eeEventVif1Dma, c.delay);
        eeRegisters.cycle = c.cycle;
        cpuBranchUpdate();
        EXPECT_EQ(!firedEvents.empty(), c.due) << std::hex << c.start << " " << c.delay << " " << c.cycle;
        EXPECT_EQ(pending(eeEventVif1Dma), !c.due);
        // An event that was not due is still pending and would fire in the next case.
        eeRegisters.eventMask = 0;
    }
}

TEST_F(BranchUpdate, AnEventRetiresOnlyWhenItsHandlerReturnsOne) {
    recordAllEvents();
    // Two refusals and then an acceptance: the event should fire three times in all.
    handlerResults = {0, 0, 1};
    eeScheduleEvent(eeEventVif0Dma, 3);
    runCycles(2);
    EXPECT_TRUE(firedEvents.empty());
    for (int call = 1; call <= 3; ++call) {
        // Start and delay stay as they were after a refusal, so the event remains due and is tried
        // again at every update, with no new delay.
        runCycles(1);
        EXPECT_EQ(firedEvents.size(), static_cast<std::size_t>(call));
        EXPECT_EQ(pending(eeEventVif0Dma), call < 3) << call;
    }
    runCycles(1);
    EXPECT_EQ(firedEvents.size(), 3u);
}

TEST_F(BranchUpdate, EventsFireInBitOrder) {
    recordAllEvents();
    // Queued from the highest bit to the lowest, so the ascending result can't come from the order
    // of scheduling.
    for (int event : {31, 30, 4, 2, 1, 0}) eeScheduleEvent(event, 0);
    cpuBranchUpdate();
    EXPECT_EQ(firedEvents, (std::vector<int>{0, 1, 2, 4, 30, 31}));
    EXPECT_EQ(eeRegisters.eventMask, 0u);
}

// A handler may queue a later event, which is tested in the same pass, and
// re-queue itself (keeping its bit by returning 0).
int queueingHandler() {
    firedEvents.push_back(eeEventGifDma);
    eeScheduleEvent(eeEventDmac, 0);
    eeScheduleEvent(eeEventVif0Dma, 0);
    return 1;
}

TEST_F(BranchUpdate, AnEventQueuedByAHandlerIsTestedInItsPlaceInTheOrder) {
    recordAllEvents();
    eeEventHandlers[2].handler = queueingHandler;
    eeScheduleEvent(eeEventGifDma, 0);
    cpuBranchUpdate();
    // The handler runs at bit 2. Bit 31 is still ahead, so it fires in this pass; bit 0 has
    // already been passed and waits for the next update.
    EXPECT_EQ(firedEvents, (std::vector<int>{eeEventGifDma, eeEventDmac}));
    EXPECT_EQ(eeRegisters.eventMask, 1u << eeEventVif0Dma);
    cpuBranchUpdate();
    EXPECT_EQ(firedEvents.back(), eeEventVif0Dma);
}

TEST_F(BranchUpdate, BitsWithoutAHandlerAreNeverServed) {
    recordAllEvents();
    // None of these bits has an entry in the handler table, so they stay set however long they are
    // overdue.
    for (int event : {3, 5, 17, 29}) eeScheduleEvent(event, 0);
    const u32 mask = eeRegisters.eventMask;
    runCycles(100);
    runCycles(100);
    EXPECT_TRUE(firedEvents.empty());
    EXPECT_EQ(eeRegisters.eventMask, mask);
}

TEST_F(BranchUpdate, IntcTestQueuesEvent30FourCyclesAhead) {
    struct Case {
        u32 status;
        u32 intcStat;
        u32 intcMask;
        bool alreadyPending;
        bool queued;
    };
    const Case cases[] = {
        {statusIm2, 1u << 2, 1u << 2, false, true},
        {0, 1u << 2, 1u << 2, false, false},           // IM2 clear
        {statusIm2, 1u << 2, 1u << 3, false, false},   // masked in the INTC
        {statusIm2, 0, 0xFFFF, false, false},          // nothing raised
        {statusIm2 | statusExl, 1, 1, false, true},    // the test itself does not look at EXL
        {statusIm2, 1u << 9, 1u << 9, true, false},    // already pending: not restarted
    };
    for (const Case& c : cases) {
        eeRegisters.eventMask = 0;
        eeRegisters.cycle = 500;
        // Queues the event 100 cycles before the test. If the test restarted a pending event,
        // repeated tests could push its deadline away for ever, so the start must still be 400
        // afterwards.
        if (c.alreadyPending) {
            eeRegisters.cycle = 400;
            eeScheduleEvent(eeEventIntc, 4);
            eeRegisters.cycle = 500;
        }
        status() = c.status;
        eeHwSetReg32(INTC_STAT, c.intcStat);
        eeHwSetReg32(INTC_MASK, c.intcMask);
        // Called directly and not through an update, so the event is queued but can't fire before
        // its fields are checked.
        cpuTestIntcInterrupt();
        EXPECT_EQ(pending(eeEventIntc), c.queued || c.alreadyPending) << std::hex << c.status;
        if (c.queued) {
            EXPECT_EQ(eeRegisters.eventStart[eeEventIntc], 500u);
            EXPECT_EQ(eeRegisters.eventDelay[eeEventIntc], 4u);
        }
        if (c.alreadyPending) {
            EXPECT_EQ(eeRegisters.eventStart[eeEventIntc], 400u);
        }
    }
}

TEST_F(BranchUpdate, DmacTestQueuesEvent31OnAMaskedChannelOrABusError) {
    struct Case {
        u32 status;
        u32 dStat;
        bool queued;
    };
    // The low half of D_STAT holds the finished channels and the high half their masks, 16 bits
    // up. 0x00040004 has bit 2 and its mask, bit 18; 0x00040002 has channel 1 finished but only
    // channel 2 masked in. Bit 15, the bus error, needs no mask.
    const Case cases[] = {
        {statusIm3, 0x00040004, true},   // channel 2 finished, its mask bit set
        {statusIm3, 0x00040002, false},  // finished channel not masked in
        {statusIm3, 0x00008000, true},   // bus error, whatever the mask
        {statusIm3, 0xFFFF0000, false},  // masks alone
        {0, 0x00040004, false},          // IM3 clear
        {statusIm2, 0x00008000, false},
    };
    for (const Case& c : cases) {
        // Cleared in each case, since a bit left by the previous one would look like a newly
        // queued event.
        eeRegisters.eventMask = 0;
        status() = c.status;
        eeHwSetReg32(D_STAT, c.dStat);
        cpuTestDmacInterrupt();
        EXPECT_EQ(pending(eeEventDmac), c.queued) << std::hex << c.status << " " << c.dStat;
        if (c.queued) {
            EXPECT_EQ(eeRegisters.eventDelay[eeEventDmac], 4u);
        }
    }
}

TEST_F(BranchUpdate, IfEnabledTestsNeedIeAndEieWithExlAndErlClear) {
    const struct {
        u32 status;
        bool enabled;
    } cases[] = {
        {statusEnabled, true},
        {statusEnabled & ~statusIe, false},
        {statusEnabled & ~statusEie, false},
        {statusEnabled | statusExl, false},
        {statusEnabled | statusErl, false},
        {statusEnabled | statusBev | (3u << 3), true},
    };
    // Both requests stand, unmasked, throughout the loop, so the Status value alone decides. The
    // last case shows that BEV and the two bits at 3 play no part.
    eeHwSetReg32(INTC_STAT, 1);
    eeHwSetReg32(INTC_MASK, 1);
    eeHwSetReg32(D_STAT, 0x00010001);
    for (const auto& c : cases) {
        eeRegisters.eventMask = 0;
        status() = c.status;
        cpuTestIntcIfEnabled();
        EXPECT_EQ(pending(eeEventIntc), c.enabled) << std::hex << c.status;
        cpuTestDmacIfEnabled();
        EXPECT_EQ(pending(eeEventDmac), c.enabled) << std::hex << c.status;
    }
}

TEST_F(BranchUpdate, RaisesQueueTheirEventsOnlyWhileInterruptsAreEnabled) {
    status() = statusEnabled | statusExl;
    eeHwSetReg32(INTC_MASK, 1u << intcLineVif1);
    intcRaise(intcLineVif1);
    // The mask bit of channel 5 lies at 16 + 5 = 21.
    eeHwSetReg32(D_STAT, 1u << (16 + 5));
    dmacRaise(5);
    EXPECT_EQ(eeRegisters.eventMask, 0u);

    status() = statusEnabled;
    // The same raises as before, now with EXL clear; the difference in the result comes from
    // Status alone.
    intcRaise(intcLineVif1);
    dmacRaise(5);
    EXPECT_TRUE(pending(eeEventIntc));
    EXPECT_TRUE(pending(eeEventDmac));
}

TEST_F(BranchUpdate, TheLostInterruptDiagnosticRepeatsWhileTheRequestHasNoEvent) {
    // Writes the request registers directly instead of raising, so no event is queued: a request
    // that is allowed but has no event is what the diagnostic reports.
    eeHwSetReg32(INTC_STAT, 1u << 3);
    eeHwSetReg32(INTC_MASK, 1u << 3);
    eeHwSetReg32(D_STAT, 0x00008000);
    status() = statusEnabled;
    cpuBranchUpdate();
    cpuBranchUpdate();
    const std::string both =
        "*KORIM*: Error, missing INTC Interrupt\n*KORIM*: Error, missing DMAC Interrupt\n";
    // Both messages appear once per update, INTC first, because nothing removes the request in
    // between.
    EXPECT_EQ(console.output, both + both);
    EXPECT_EQ(eeRegisters.eventMask, 0u);  // a diagnostic only

    console.output.clear();
    recordAllEvents();
    handlerResults = {0, 0};
    eeRegisters.cycle = 10;
    // Due at cycle 110 while the update runs at 10: an event that is merely pending, not yet
    // served, is enough to silence the message.
    eeScheduleEvent(eeEventIntc, 100);
    eeScheduleEvent(eeEventDmac, 100);
    cpuBranchUpdate();
    EXPECT_EQ(console.output, "");

    eeRegisters.eventMask = 0;
    // A request that Status holds back is not lost, so it must give no message, whether EXL or the
    // two interrupt masks stop it.
    for (u32 masked : {statusEnabled | statusExl, statusEnabled & ~(statusIm2 | statusIm3)}) {
        status() = masked;
        cpuBranchUpdate();
        EXPECT_EQ(console.output, "") << std::hex << masked;
    }
}

TEST_F(BranchUpdate, TheTimerInterruptNeedsIm7AndCountAtOrAboveCompare) {
    struct Case {
        u32 status;
        u32 count;
        u32 compare;
        bool taken;
        u32 vector;
    };
    // Count and Compare are compared as unsigned numbers: 0xFFFFFFFF against 0 is taken. BEV moves
    // the entry from 0x80000200 to 0xBFC00400.
    const Case cases[] = {
        {statusIe | statusIm7, 100, 100, true, 0x80000200},
        {statusIe | statusIm7, 0xFFFFFFFF, 0, true, 0x80000200},
        {statusIe | statusIm7 | statusBev, 200, 100, true, 0xBFC00400},
        {statusIe | statusIm7, 99, 100, false, 0},
        {statusIe, 200, 100, false, 0},
    };
    for (const Case& c : cases) {
        console.output.clear();
        // A taken interrupt changes pc, Cause and EPC, so each case starts from known values.
        eeRegisters.pc = 0x00123450;
        eeRegisters.CP0[cop0Cause] = 0;
        eeRegisters.CP0[cop0EPC] = 0;
        status() = c.status;
        eeRegisters.CP0[cop0Count] = c.count;
        eeRegisters.CP0[cop0Compare] = c.compare;
        cpuTestTimerInterrupt();
        if (c.taken) {
            char line[64];
            std::snprintf(line, sizeof line, "timr intr: %x, %x\n", c.count, c.compare);
            EXPECT_EQ(console.output, line);
            // The 0x8000 in this value is the same bit position as IM7 in Status; the INTC and
            // DMAC causes below carry the positions of IM2 and IM3 in the same way.
            EXPECT_EQ(eeRegisters.CP0[cop0Cause], 0x808000u);
            EXPECT_EQ(eeRegisters.CP0[cop0EPC], 0x00123450u);
            EXPECT_EQ(eeRegisters.pc, c.vector);
            EXPECT_EQ(status(), c.status | statusExl);
        } else {
            EXPECT_EQ(console.output, "");
            EXPECT_EQ(eeRegisters.pc, 0x00123450u);
            EXPECT_EQ(status(), c.status);
            EXPECT_EQ(eeRegisters.CP0[cop0Cause], 0u);
        }
    }
}

TEST_F(BranchUpdate, ATimerInterruptWhileExlIsSetOnlySetsCause) {
    eeRegisters.pc = 0x00200000;
    status() = statusIe | statusIm7 | statusExl;
    eeRegisters.CP0[cop0Count] = 5;
    // A marker: with EXL already set, EPC must keep the return address of the exception being
    // handled, and pc must not move either. Compare is 0 from SetUp, hence the 0 in the message.
    eeRegisters.CP0[cop0EPC] = 0x1234;
    cpuTestTimerInterrupt();
    EXPECT_EQ(console.output, "timr intr: 5, 0\ncpuException: Status.EXL = 1\n");
    EXPECT_EQ(eeRegisters.CP0[cop0Cause], 0x808000u);
    EXPECT_EQ(eeRegisters.CP0[cop0EPC], 0x1234u);
    EXPECT_EQ(eeRegisters.pc, 0x00200000u);
}

TEST_F(BranchUpdate, TheUpdateNeverTestsTheTimer) {
    // Every condition for the timer holds, with Count 1000 above Compare 10, yet the update leaves
    // it alone. The later tests show that a Status write and EI do take it.
    status() = statusIe | statusEie | statusIm7;
    eeRegisters.CP0[cop0Count] = 1000;
    eeRegisters.CP0[cop0Compare] = 10;
    eeRegisters.pc = 0x00100000;
    runCycles(100);
    EXPECT_EQ(eeRegisters.pc, 0x00100000u);
    EXPECT_EQ(status() & statusExl, 0u);
    EXPECT_EQ(console.output, "");
}

TEST_F(BranchUpdate, TheCounterDeadlineRunsTheCounterUpdate) {
    // Replaces the deadline that SetUp put out of reach with a real one.
    eeCounterInit();  // the half-line record running, deadline at most 0xFFFF away
    const u32 start = eeCounterNextStart;
    const u32 delta = eeCounterNextDelta;
    ASSERT_LE(delta, 0xFFFFu);
    // One cycle short of the deadline; the second update lands exactly on it, where the new start
    // becomes the cycle of that update.
    eeRegisters.cycle = start + delta - 1;
    cpuBranchUpdate();
    EXPECT_EQ(eeCounterNextStart, start);  // not yet due
    eeRegisters.cycle = start + delta;
    cpuBranchUpdate();
    EXPECT_EQ(eeCounterNextStart, start + delta);  // the update computed the next deadline
}

// The IOP catch-up: a signed debt of EE cycles, paid by IOP blocks at
// 294912000 / PsxClk EE cycles per IOP cycle.
TEST_F(BranchUpdate, TheIopCatchesUpInWholeBlocks) {
    struct Step {
        u32 eeCycles;
        int blocks;
        // Positive when the IOP is behind, negative when its last block ran past the EE.
        s32 debt;
    };
    struct Case {
        u32 psxClk;
        u32 blockCycles;
        std::vector<Step> steps;
    };
    // Blocks run while the debt is above 0. At the default clock the ratio is 294912000 / 36864000
    // = 8, so a block of 12 pays 96. After -16, another 16 cycles bring the debt to 0 and run
    // nothing, while 17 bring it to 1 and cost a whole block: 1 - 96 = -95. At ratio 3 a block of
    // 4 pays 12, so 80 takes seven blocks and leaves -4.
    const Case cases[] = {
        // 80 EE cycles owe 10 IOP cycles; a block of 12 leaves 80 - 96 = -16.
        {36864000, 12, {{80, 1, -16}, {16, 0, 0}, {1, 1, 1 - 96}}},
        {36864000, 12, {{80, 1, -16}, {17, 1, 1 - 96}}},
        {36864000, 2, {{80, 5, 0}, {0, 0, 0}, {33, 3, 33 - 48}}},
        // 294912000 / 86864000 = 3 (truncated).
        {86864000, 4, {{80, 7, 80 - 84}, {5, 1, 1 - 12}}},
        {294912000, 1, {{10, 10, 0}}},
        // A clock out of range stands for the default (a ratio of 0 would never end).
        {0, 12, {{80, 1, -16}}},
        {294912001, 12, {{80, 1, -16}}},
    };
    for (const Case& c : cases) {
        Config.PsxClk = c.psxClk;
        iopBlockCycles = c.blockCycles;
        // The last seen cycles equal the current ones, so a case starts with no time owed; the
        // debt then carries on from step to step within the case.
        eeRegisters.cycle = eeRegisters.lastEeCycle = 0x1000;
        eeRegisters.iopCycleDebt = 0;
        iopRegs.cycle = eeRegisters.lastIopCycle = 0x77;
        for (const Step& step : c.steps) {
            iopBlocks = 0;
            runCycles(step.eeCycles);
            EXPECT_EQ(iopBlocks, step.blocks) << c.psxClk << " block " << c.blockCycles;
            EXPECT_EQ(eeRegisters.iopCycleDebt, step.debt) << c.psxClk << " block " << c.blockCycles;
            EXPECT_EQ(eeRegisters.lastEeCycle, eeRegisters.cycle);
            EXPECT_EQ(eeRegisters.lastIopCycle, iopRegs.cycle);
        }
    }
}

TEST_F(BranchUpdate, TheCatchUpWorksAcrossTheWrapOfBothCycleCounters) {
    eeRegisters.cycle = eeRegisters.lastEeCycle = 0xFFFFFFF0;
    iopRegs.cycle = eeRegisters.lastIopCycle = 0xFFFFFFFC;
    iopBlockCycles = 4;
    // The EE moves from 0xFFFFFFF0 to 0x10, which is 32 cycles as an unsigned difference. One
    // block of 4 at ratio 8 pays exactly 32, and the IOP counter wraps from 0xFFFFFFFC to 0.
    runCycles(0x20);
    EXPECT_EQ(iopBlocks, 1);
    EXPECT_EQ(eeRegisters.iopCycleDebt, 0x20 - 32);
    EXPECT_EQ(iopRegs.cycle, 0u);
}

TEST_F(BranchUpdate, ABlockThatRunsNoCycleDoesNotHangTheUpdate) {
    iopBlockCycles = 0;
    // A block without progress ends the catch-up for this update, where repeating it would loop
    // for ever. The debt of 100 is kept, and the next update pays it with one block of 16 * 8 =
    // 128, leaving -28.
    runCycles(100);
    EXPECT_EQ(iopBlocks, 1);
    EXPECT_EQ(eeRegisters.iopCycleDebt, 100);
    iopBlockCycles = 16;
    runCycles(0);
    EXPECT_EQ(iopBlocks, 2);
    EXPECT_EQ(eeRegisters.iopCycleDebt, 100 - 128);
}

TEST_F(BranchUpdate, TheCatchUpIsTracedUnderLogAndVarLogBit20) {
    varLog = (1u << 20) | varLogToConsole;
    iopRegs.pc = 0xBFC01234;
    iopRegs.cycle = eeRegisters.lastIopCycle = 0x40;
    iopBlockCycles = 12;
    runCycles(80);
    EXPECT_EQ(console.output, "");  // Log off
    Log = 1;
    runCycles(80);
    // The line shows the state before the block: EE cycle 160 is 0xa0, and the IOP stands at 0x40
    // + 12 = 0x4c after the first, untraced block. The debt then was -16 + 80 = 64, so one block
    // and one line suffice.
    EXPECT_EQ(console.output, "*iopExecute* bfc01234 (eeCycle=000000a0 : iopCycle=0000004c)\n");
}

TEST_F(BranchUpdate, ThePlaceholderIopBlockConsumesCycles) {
    // Goes back to the operations that were active before SetUp, in place of the counting block.
    iopCpuOpsActive = savedIopOps;
    iopRegs.cycle = 0;
    runCycles(1000);
    // At 8 EE cycles each, the IOP needs at least 125 cycles to cover 1000; blocks are whole, so
    // it may run further and leave the debt at or below 0.
    EXPECT_GE(static_cast<s64>(iopRegs.cycle) * 8, 1000);
    EXPECT_LE(eeRegisters.iopCycleDebt, 0);
}

TEST_F(BranchUpdate, VectorUnitsRunOnceEachWhileMarkedRunning) {
    struct Case {
        u32 vpuStat;
        u32 afterVu0;
        int vu0;
        int vu1;
    };
    const Case cases[] = {
        {0, 0, 0, 0},
        {vpuStatVu0Running, 0, 1, 0},
        {vpuStatVu1Running, 0, 0, 1},
        {vpuStatVu0Running | vpuStatVu1Running, vpuStatVu1Running, 1, 1},
        // VPU-STAT is read again after VU0 ran: VU0 may start or stop VU1.
        {vpuStatVu0Running, vpuStatVu1Running, 1, 1},
        {vpuStatVu0Running | vpuStatVu1Running, 0, 1, 0},
    };
    for (const Case& c : cases) {
        vu0Runs = vu1Runs = 0;
        VU0.VI[vpuStatRegister] = c.vpuStat;
        vpuStatAfterVu0 = c.afterVu0;
        cpuBranchUpdate();
        EXPECT_EQ(vu0Runs, c.vu0) << std::hex << c.vpuStat << " " << c.afterVu0;
        EXPECT_EQ(vu1Runs, c.vu1) << std::hex << c.vpuStat << " " << c.afterVu0;
    }
}

// Interrupt entry through the events: 4 cycles after the request, at a
// per-branch update, with the interrupt's Cause and EPC = the next instruction.
TEST_F(BranchUpdate, AnAllowedRaiseEntersTheInterruptVectorFourCyclesLater) {
    struct Case {
        bool dmac;
        u32 extraStatus;
        u32 cause;
        u32 vector;
    };
    const Case cases[] = {
        {false, 0, 0x800400, 0x80000200},
        {true, 0, 0x800800, 0x80000200},
        {false, statusBev, 0x800400, 0xBFC00400},
        {true, statusBev, 0x800800, 0xBFC00400},
    };
    for (const Case& c : cases) {
        // Clears the request registers, so that the INTC or DMAC request of one case can't enter
        // the next.
        eeHwReset();
        eeRegisters.eventMask = 0;
        status() = statusEnabled | c.extraStatus;
        eeRegisters.pc = 0x00100040;
        eeRegisters.cycle = 1000;
        if (c.dmac) {
            // The mask is set before the raise, because the raise itself tests whether the event
            // may be queued.
            eeHwSetReg32(D_STAT, 1u << (16 + 9));
            dmacRaise(9);
        } else {
            eeHwSetReg32(INTC_MASK, 1u << intcLineIpu);
            intcRaise(intcLineIpu);
        }
        // The event was queued at cycle 1000 with delay 4, so at 1003 it is still one cycle early
        // and pc must not have moved.
        runCycles(3);
        EXPECT_EQ(eeRegisters.pc, 0x00100040u) << c.cause;
        EXPECT_EQ(status() & statusExl, 0u);
        runCycles(1);
        EXPECT_EQ(eeRegisters.pc, c.vector) << c.cause;
        EXPECT_EQ(eeRegisters.CP0[cop0Cause], c.cause);
        // EPC is pc as it stood at the update, so the guest resumes at the instruction it had not
        // yet run.
        EXPECT_EQ(eeRegisters.CP0[cop0EPC], 0x00100040u);
        EXPECT_EQ(status(), statusEnabled | c.extraStatus | statusExl);
        EXPECT_EQ(eeRegisters.eventMask, 0u);
    }
}

TEST_F(BranchUpdate, ARequestIsHeldWhileStatusMasksItAndTakenWhenAllowed) {
    // In a handler (EXL set) the raise queues nothing.
    status() = statusEnabled | statusExl;
    eeHwSetReg32(INTC_MASK, 1u << intcLineVBlankStart);
    intcRaise(intcLineVBlankStart);
    // The wait is much longer than the event delay, which shows that the request itself is held
    // and not an event; with EXL set there is no lost-interrupt message either.
    runCycles(100);
    EXPECT_EQ(eeRegisters.eventMask, 0u);
    EXPECT_EQ(console.output, "");

    // The ERET's Status update queues it; it is taken 4 cycles later.
    eeRegisters.pc = 0x00200000;
    // Writing through this function, unlike assigning status(), looks for held requests. The delay
    // counts from this write and not from the raise 100 cycles earlier.
    cop0WriteStatus(statusEnabled);
    EXPECT_TRUE(pending(eeEventIntc));
    EXPECT_EQ(eeRegisters.eventStart[eeEventIntc], eeRegisters.cycle);
    runCycles(3);
    EXPECT_EQ(eeRegisters.pc, 0x00200000u);
    runCycles(1);
    EXPECT_EQ(eeRegisters.pc, 0x80000200u);
    EXPECT_EQ(eeRegisters.CP0[cop0Cause], 0x800400u);
    EXPECT_EQ(eeRegisters.CP0[cop0EPC], 0x00200000u);
}

TEST_F(BranchUpdate, IM2ClearHoldsTheRequestUntilAStatusWriteSetsIt) {
    status() = statusEnabled & ~statusIm2;
    eeHwSetReg32(INTC_MASK, 1u << intcLineVif0);
    intcRaise(intcLineVif0);
    runCycles(50);
    EXPECT_EQ(eeRegisters.eventMask, 0u);
    // IE and EIE were already on, so setting IM2 is the only change that lets the request through.
    cop0WriteStatus(statusEnabled);
    EXPECT_TRUE(pending(eeEventIntc));
}

TEST_F(BranchUpdate, ADueInterruptEventWaitsWhileInterruptsAreOff) {
    status() = statusEnabled;
    eeHwSetReg32(INTC_MASK, 1u << intcLineVu1);
    intcRaise(intcLineVu1);
    eeRegisters.pc = 0x00300000;
    // Interrupts go off without a Status update (as inside an exception entry).
    status() |= statusErl;
    // The event is overdue at both updates, but its handler leaves it pending while ERL is set.
    runCycles(10);
    runCycles(10);
    EXPECT_TRUE(pending(eeEventIntc));
    EXPECT_EQ(eeRegisters.pc, 0x00300000u);
    status() &= ~statusErl;
    // The event is already past its delay, so the first update after ERL clears enters the
    // interrupt; no new four cycles are counted.
    runCycles(1);
    EXPECT_FALSE(pending(eeEventIntc));
    EXPECT_EQ(eeRegisters.pc, 0x80000200u);
}

TEST_F(BranchUpdate, AStatusWriteRaisesTheTimerAgainWhileCountStaysAtCompare) {
    eeRegisters.CP0[cop0Count] = 500;
    eeRegisters.CP0[cop0Compare] = 400;
    eeRegisters.pc = 0x00100100;
    // The timer goes through no event: the interrupt is entered inside this call, so pc has
    // changed by the time it returns.
    cop0WriteStatus(statusIe | statusEie | statusIm7);
    EXPECT_EQ(eeRegisters.pc, 0x80000200u);
    EXPECT_EQ(eeRegisters.CP0[cop0Cause], 0x808000u);
    EXPECT_EQ(eeRegisters.CP0[cop0EPC], 0x00100100u);
    // Writing Compare clears nothing: the next enabling write enters again.
    eeRegisters.CP0[cop0Compare] = 450;
    eeRegisters.pc = 0x00100200;
    // The value written has EXL clear, which undoes the EXL of the first entry. Count 500 is still
    // at or above the new Compare 450, so the timer enters again; the messages print these as 1f4
    // and 1c2.
    cop0WriteStatus(statusIe | statusEie | statusIm7);
    EXPECT_EQ(eeRegisters.pc, 0x80000200u);
    EXPECT_EQ(eeRegisters.CP0[cop0EPC], 0x00100200u);
    EXPECT_EQ(console.output, "timr intr: 1f4, 190\ntimr intr: 1f4, 1c2\n");
}

TEST_F(BranchUpdate, AnEiInKernelModeTakesTheTimerAtOnce) {
    eeRegisters.CP0[cop0Count] = 10;
    eeRegisters.CP0[cop0Compare] = 10;
    status() = statusIe | statusIm7;  // kernel mode, EIE clear
    eeRegisters.code = 0x42000038;    // EI
    // The interpreter has already moved pc past the instruction when its handler runs, so EPC
    // names the one after EI.
    eeRegisters.pc = 0x00100014;      // the EI at 0x00100010
    // The primary opcode is the top six bits: 0x42000038 >> 26 is 0x10, the COP0 entry.
    eeOpTable[eeRegisters.code >> 26]();
    EXPECT_EQ(eeRegisters.CP0[cop0EPC], 0x00100014u);
    EXPECT_EQ(eeRegisters.pc, 0x80000200u);
    EXPECT_EQ(eeRegisters.CP0[cop0Cause], 0x808000u);
}

// A guest loop of branches drives the counters, the INTC event and the IOP
// catch-up through the interpreter.
TEST(BranchUpdateGuest, ALoopOfBranchesDrivesCountersInterruptsAndTheIop) {
    EeGuest guest;
    ASSERT_TRUE(guest.ready());
    RecordingConsole console;
    Config.Ps2Out = 1;
    Config.PsxClk = configDefaultPsxClk;
    iopRegs = {};
    // The IOP spins on a branch to itself at 0: two cycles a block.
    const u32 iopSpin[] = {0x1000FFFF, 0x00000000};  // b 0; nop
    // The cleared iopRegs give pc 0, so the spin loop has to lie at the start of IOP memory.
    std::memcpy(iopRam, iopSpin, sizeof iopSpin);
    // Needed here because this test doesn't use the fixture: it starts the counters the loop
    // depends on.
    eeCounterInit();
    ASSERT_TRUE(guest.loadElf("ee/branch_update_loop.elf"));
    ASSERT_TRUE(guest.runTo("done", 20000));

    const u32 cycles = eeRegisters.cycle;
    EXPECT_EQ(guest.gpr(8), 1000u);  // $t0: every turn of the loop ran once
    const u64 interrupts = guest.gpr(18);
    // One target every 100 cycles, each counted from the update that served
    // the previous one, plus the 4-cycle event delay.
    EXPECT_GE(interrupts, cycles / 110 - 1) << cycles;
    EXPECT_LE(interrupts, cycles / 100) << cycles;
    // The upper and lower bounds scale with the cycle count, so this fixed minimum makes sure that
    // a very short run can't pass with almost no interrupts.
    EXPECT_GE(interrupts, 25u);
    EXPECT_EQ(guest.gpr(16), 0x800400u);  // $s0: Cause
    const u64 epc = guest.gpr(17);
    // Interrupts are entered at branch updates, so the return address must lie within the loop
    // that does the branching.
    EXPECT_GE(epc, guest.symbol("loop"));
    EXPECT_LE(epc, guest.symbol("loopEnd"));
    // The IOP caught up with every EE cycle up to the last branch (the loop's
    // end, a few instructions before done), in blocks.
    EXPECT_LE(eeRegisters.lastEeCycle, cycles);
    EXPECT_GE(eeRegisters.lastEeCycle + 4, cycles);
    // Nothing is lost between the two counters: IOP cycles times 8 equal the EE cycles seen minus
    // the debt. For 100 EE cycles, seven blocks of 2 give 14 * 8 = 112, which is 100 - (-12).
    EXPECT_EQ(static_cast<s64>(iopRegs.cycle) * 8, s64{eeRegisters.lastEeCycle} - eeRegisters.iopCycleDebt);
    EXPECT_LE(eeRegisters.iopCycleDebt, 0);
    // A block of two cycles pays 16, so the overshoot should stay under 16; this bound is wider
    // and allows blocks of up to 16 cycles.
    EXPECT_GT(eeRegisters.iopCycleDebt, -8 * 16);
    EXPECT_EQ(console.output.find("missing"), std::string::npos);
    // Config is global and no fixture restores it here.
    Config.Ps2Out = 0;
}

}  // namespace
