// The IOP root counters: start-up, targets and overflows with their interrupt
// and status bits, the register writes and rates, the deadline, SafeCnts, the
// sound pseudo-counter, the vertical-blank edges, traces and the freeze record.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "services/config.h"
#include "iop/cdvd.h"
#include "iop/iop.h"
#include "iop/root_counters.h"
#include "services/log.h"
#include "services/plugins.h"
#include "support/files.h"
#include "support/sinks.h"

namespace {

// SPU2async is a plain function pointer with no room for a context, so the calls are gathered at
// file scope and cleared in SetUp.
std::vector<u32> asyncCalls;
void KORIM_STDCALL recordAsync(u32 cycles) { asyncCalls.push_back(cycles); }

constexpr u32 resetAtTarget = iopRcntModeResetAtTarget;
constexpr u32 irqTarget = iopRcntModeIrqAtTarget;
constexpr u32 irqOverflow = iopRcntModeIrqAtOverflow;
constexpr u32 repeat = iopRcntModeIrqRepeat;

class RootCounters : public ::testing::Test {
protected:
    // Some tests call this again between their cases to start each from fresh counters. The cycle
    // and SPU2async must be set before iopRcntInit, which stamps the records with the current
    // cycle and adds the sound record if the pointer is set.
    void SetUp() override {
        varLog = 0;
        Config.Ps2Out = 1;  // traces and notices reach the recording console
        Config.PsxClk = 36864000;
        Config.SafeCnts = 0;
        Config.VideoMode = 0;
        SPU2async = nullptr;
        asyncCalls.clear();
        std::memset(&iopRegs, 0, sizeof iopRegs);
        std::memset(iopHwRegs, 0, iopHwRegsSize);
        iopRegs.cycle = 0x1000;
        iopRcntInit();
    }
    void TearDown() override {
        varLog = 0;
        Config.Ps2Out = 0;
        Config.SafeCnts = 0;
        SPU2async = nullptr;
    }
    // Runs the update whenever the branch test would, every `step` cycles.
    static void runFor(u32 cycles, u32 step = 1) {
        // The cycles advanced are rounded up to a whole number of steps. A step of 1 lets the
        // update run on the exact cycle of the deadline; a larger one makes it late by less than a
        // step.
        for (u32 done = 0; done < cycles; done += step) {
            iopRegs.cycle += step;
            // The unsigned difference stays right when the cycle counter wraps, which a comparison
            // of cycle with start + delta would not.
            if (iopRegs.cycle - iopRcntNextStart >= iopRcntNextDelta) iopRcntUpdate();
        }
    }
    // Runs long stretches as the branch test sees them: from one deadline to
    // the next, the update at each.
    static void runLong(u64 cycles) {
        while (cycles > 0) {
            const u32 since = iopRegs.cycle - iopRcntNextStart;
            // If the deadline has already been reached, the step is 1: the subtraction would wrap,
            // or give 0 and never finish. Otherwise it jumps straight to the deadline, which makes
            // runs of billions of cycles practical.
            u64 step = since < iopRcntNextDelta ? iopRcntNextDelta - since : 1;
            if (step > cycles) step = cycles;
            iopRegs.cycle += static_cast<u32>(step);
            cycles -= step;
            if (iopRegs.cycle - iopRcntNextStart >= iopRcntNextDelta) iopRcntUpdate();
        }
    }
    static u32 ireg() { return iopHwWord(iopHwIREG); }
    // Raised bits stay set until cleared. This stores the word directly, so it does not depend on
    // how the register handles a guest's write.
    static void clearIreg() { iopHwSetWord(iopHwIREG, 0); }
};

TEST_F(RootCounters, InitSetsEveryRecordAndTheFirstDeadline) {
    EXPECT_EQ(iopRcntCount, 6);
    EXPECT_EQ(iopRcntNextStart, 0x1000u);
    EXPECT_EQ(iopRcntNextDelta, 0xFFFFu);
    const u32 interrupts[6] = {0x10, 0x20, 0x40, 0x4000, 0x8000, 0x10000};
    for (int n = 0; n < 6; ++n) {
        SCOPED_TRACE(n);
        const IopCounter& c = iopCounters[n];
        EXPECT_EQ(c.count, 0u);
        EXPECT_EQ(c.mode, 0u);
        EXPECT_EQ(c.rate, 1u);
        EXPECT_EQ(c.interrupt, interrupts[n]);
        // Counters 0 to 2 are 16 bits wide and 3 to 5 are 32. At one count per cycle from zero,
        // the cycles to overflow and to target equal these limits.
        EXPECT_EQ(c.target, n < 3 ? 0xFFFFu : 0xFFFFFFFFu);
        EXPECT_EQ(c.sCycle, 0x1000u);
        EXPECT_EQ(c.sCycleT, 0x1000u);
        EXPECT_EQ(c.Cycle, n < 3 ? 0xFFFFu : 0xFFFFFFFFu);
        EXPECT_EQ(c.CycleT, n < 3 ? 0xFFFFu : 0xFFFFFFFFu);
    }
    const IopCounter unused{};
    EXPECT_EQ(std::memcmp(&iopCounters[6], &unused, sizeof unused), 0);
    EXPECT_EQ(std::memcmp(&iopCounters[7], &unused, sizeof unused), 0);
}

TEST_F(RootCounters, NothingIsDueForAFull16BitPeriod) {
    // The update does run at the end of this stretch, since the deadline is 0xFFFF, but an event
    // needs its count to be passed, not just reached.
    runFor(0xFFFF);
    for (int n = 0; n < 6; ++n) EXPECT_EQ(iopCounters[n].mode, 0u) << n;
    EXPECT_EQ(iopRcntRead(0), 0xFFFFu);
    runFor(1);  // one cycle past the period: counters 0-2 overflow, which renews their target
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(iopCounters[n].mode, iopRcntModeOverflowReached) << n;
        EXPECT_EQ(iopCounters[n].sCycle, iopRegs.cycle) << n;
        EXPECT_EQ(iopCounters[n].CycleT, 0xFFFFu) << n;
    }
    EXPECT_EQ(iopCounters[3].mode, 0u);
    EXPECT_EQ(ireg(), 0u);  // no interrupt was asked for
}

TEST_F(RootCounters, RepeatingTargetWithResetRaisesEveryTime) {
    writeCmode0(resetAtTarget | irqTarget | repeat);
    writeCtarget(0, 100);
    EXPECT_EQ(iopRcntNextDelta, 100u);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // After 100 cycles the count equals the target and nothing is raised; the next cycle
        // passes it. A full round is therefore 101 cycles.
        runFor(100);
        EXPECT_EQ(ireg(), 0u);
        runFor(1);
        EXPECT_EQ(ireg(), 0x10u);
        // The mask leaves out the low byte, where the mode bits just written sit, so only the
        // status bits are compared.
        EXPECT_EQ(iopCounters[0].mode & 0xFFFFF00u,
                  iopRcntModeIrqRaised | iopRcntModeTargetReached);
        EXPECT_EQ(iopCounters[0].count, 0u);
        EXPECT_EQ(iopRcntRead(0), 0u);
        clearIreg();
    }
}

TEST_F(RootCounters, OnceOnlyInterruptsWaitForANewModeWord) {
    struct Case {
        const char* name;
        u32 mode;
        u32 target;
        u32 cycles;  // to the event, then one more
        u32 onceBit;
    };
    const Case cases[] = {
        {"target", resetAtTarget | irqTarget, 50, 50, iopRcntModeTargetIrqGiven},
        {"overflow", irqOverflow, 0xFFFF, 0xFFFF, iopRcntModeOverflowIrqGiven},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        SetUp();
        writeCmode1(t.mode);
        writeCtarget(1, t.target);
        runFor(t.cycles + 1);
        EXPECT_EQ(ireg(), 0x20u);
        EXPECT_TRUE(iopCounters[1].mode & t.onceBit);
        clearIreg();
        // The same event comes round again, but the once-only bit holds back the interrupt.
        // Writing the mode word again, even with the same value, clears that bit.
        runFor(t.cycles + 1);
        EXPECT_EQ(ireg(), 0u);
        writeCmode1(t.mode);
        runFor(t.cycles + 1);
        EXPECT_EQ(ireg(), 0x20u);
    }
}

TEST_F(RootCounters, APassedTargetStaysOffUntilTheRestartThatRearmsIt) {
    // Without reset at target the counter runs on after the event. The passed bit switches the
    // target test off, or the interrupt would be raised again at every update.
    writeCmode2(irqTarget | repeat);
    writeCtarget(2, 10);
    runFor(11);
    EXPECT_EQ(ireg(), 0x40u);
    EXPECT_TRUE(iopCounters[2].mode & iopRcntModeTargetPassed);
    clearIreg();
    writeCtarget(2, 20);  // a 16-bit target write keeps the test off
    EXPECT_TRUE(iopCounters[2].mode & iopRcntModeTargetPassed);
    runFor(30);
    EXPECT_EQ(ireg(), 0u);

    writeCmode3(irqTarget | repeat);
    writeCtarget32(3, 10);
    runFor(11);
    EXPECT_EQ(ireg(), 0x4000u);
    EXPECT_TRUE(iopCounters[3].mode & iopRcntModeTargetPassed);
    clearIreg();
    writeCtarget32(3, 20);  // the 32-bit one re-arms it
    EXPECT_FALSE(iopCounters[3].mode & iopRcntModeTargetPassed);
    // The counter stands at 11, so 9 cycles remain to the new target. The interrupt comes on the
    // tenth.
    EXPECT_EQ(iopCounters[3].CycleT, 20u - 11u);
    runFor(9);
    EXPECT_EQ(ireg(), 0u);
    runFor(1);
    EXPECT_EQ(ireg(), 0x4000u);
}

TEST_F(RootCounters, A16BitTargetWriteContinuesFromTheCountField) {
    writeCcount(0, 0x10);
    // 0x1224 divides evenly by 4, so no extra cycles are run, and the count is 0x10 + 0x1224 =
    // 0x1234.
    runFor(0x1224, 4);
    EXPECT_EQ(iopRcntRead(0), 0x1234u);
    writeCtarget(0, 0x2000);
    // The count field holds the count at the last restart, not the running one. The target write
    // restarts from it, so the 0x1224 counts since then are dropped and both periods are measured
    // from 0x10.
    EXPECT_EQ(iopRcntRead(0), 0x10u);
    EXPECT_EQ(iopCounters[0].Cycle, 0xFFFFu - 0x10u);
    EXPECT_EQ(iopCounters[0].CycleT, 0x2000u - 0x10u);
}

TEST_F(RootCounters, CountWrites) {
    writeCmode0(0);
    writeCcount(0, 0x12345);  // all the bits are kept; the periods use the low half
    EXPECT_EQ(iopCounters[0].count, 0x12345u);
    EXPECT_EQ(iopCounters[0].Cycle, 0xFFFFu - 0x2345u);

    // The bit is set directly to show that a 32-bit count write leaves the mode alone while still
    // working out both periods.
    iopCounters[3].mode = iopRcntModeTargetPassed;
    writeCcount32(3, 0xFFFFFF00);
    EXPECT_EQ(iopCounters[3].mode, iopRcntModeTargetPassed);  // untouched
    EXPECT_EQ(iopCounters[3].Cycle, 0xFFu);
    EXPECT_EQ(iopCounters[3].CycleT, 0xFFu);  // target 0xFFFFFFFF
    // 0xFFFFFFFF - 0xFFFFFF00 is 0xFF, nearer than the 0xDCBA cycles counter 0 has left.
    EXPECT_EQ(iopRcntNextDelta, 0xFFu);
}

TEST_F(RootCounters, A32BitOverflowRestartsFromZero) {
    writeCmode4(irqOverflow | repeat);
    writeCcount32(4, 0xFFFFFF00);
    runFor(0xFF);
    EXPECT_EQ(ireg(), 0u);
    EXPECT_EQ(iopRcntRead(4), 0xFFFFFFFFu);
    // 0xFF cycles bring the counter to its highest value without an event; this one takes it past
    // 2^32 - 1.
    runFor(1);
    EXPECT_EQ(ireg(), 0x8000u);
    const IopCounter& c = iopCounters[4];
    EXPECT_TRUE(c.mode & iopRcntModeOverflowReached);
    EXPECT_EQ(c.count, 0u);
    EXPECT_EQ(c.reserved, 0x10000u);
    EXPECT_EQ(c.sCycle, iopRegs.cycle);
    EXPECT_EQ(c.Cycle, 0xFFFFFFFFu);
}

TEST_F(RootCounters, ModeWritesChooseTheRate) {
    struct Case {
        const char* name;
        void (*write)(u32);
        int n;
        // The expected rates drop the fraction: 36864000 cycles a second over 15625 PAL lines a
        // second is 2359.3, so 2359. With a clock of 12345 the quotient would be 0, and the rate
        // is held at 1.
        u32 value, psxClk, pal, rate;
    };
    const Case cases[] = {
        {"0 cycles", writeCmode0, 0, 0, 36864000, 0, 1},
        {"0 pixel clock", writeCmode0, 0, 0x100, 36864000, 0, 2},
        {"1 cycles", writeCmode1, 1, 0, 36864000, 0, 1},
        {"1 hblank NTSC", writeCmode1, 1, 0x100, 36864000, 0, 2342},
        {"1 hblank PAL", writeCmode1, 1, 0x100, 36864000, 1, 2359},
        {"2 cycles", writeCmode2, 2, 0x100, 36864000, 0, 1},
        {"2 divide by 8", writeCmode2, 2, 0x200, 36864000, 0, 8},
        {"3 hblank NTSC", writeCmode3, 3, 0x100, 36864000, 0, 2342},
        {"3 hblank PAL", writeCmode3, 3, 0x100, 36864000, 1, 2359},
        {"4 prescale 0", writeCmode4, 4, 0x0000, 36864000, 0, 1},
        {"4 prescale 3", writeCmode4, 4, 0x6000, 36864000, 0, 256},
        {"5 prescale 3", writeCmode5, 5, 0x6000, 36864000, 0, 256},
        {"0 clock too slow", writeCmode0, 0, 0x100, 12345, 0, 1},
        {"1 clock too slow", writeCmode1, 1, 0x100, 12345, 0, 1},
        {"3 clock too slow PAL", writeCmode3, 3, 0x100, 12345, 1, 1},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        // SetUp restores the usual clock and video mode, so the case's own values must follow it
        // and precede the mode write, which works out the rate from them.
        SetUp();
        Config.PsxClk = t.psxClk;
        Config.VideoMode = t.pal;
        t.write(t.value);
        EXPECT_EQ(iopCounters[t.n].rate, t.rate);
        EXPECT_EQ(iopCounters[t.n].mode, t.value);
        for (int other = 0; other < 6; ++other) {
            if (other == t.n) continue;
            EXPECT_EQ(iopCounters[other].rate, 1u) << other;
        }
    }
}

TEST_F(RootCounters, PrescaleOneAndTwoKeepThePreviousRate) {
    // Prescale 3 gives 256 first, so that a rate left alone can be told from one set back to 1.
    writeCmode5(0x6000);
    for (u32 prescale : {0x2000u, 0x4000u}) {
        writeCmode5(prescale);
        EXPECT_EQ(iopCounters[5].rate, 256u) << prescale;
    }
}

TEST_F(RootCounters, ARestartAtAHighRateMeasuresPeriodsInCycles) {
    writeCmode0(0x100);  // rate 2
    EXPECT_EQ(iopCounters[0].Cycle, 0xFFFFu * 2);
    writeCtarget(0, 0x100);
    EXPECT_EQ(iopCounters[0].CycleT, 0x200u);
    // At rate 2, 0x20 cycles are 0x10 counts.
    runFor(0x20);
    EXPECT_EQ(iopRcntRead(0), 0x10u);
    writeCmode3(0x100);  // rate 2342: a period past 32 bits is held saturated
    // The true period is 0xFFFFFFFF x 2342 cycles. Cut to 32 bits it would come out too short, so
    // the largest value is stored instead.
    EXPECT_EQ(iopCounters[3].Cycle, 0xFFFFFFFFu);
    EXPECT_EQ(iopCounters[3].CycleT, 0xFFFFFFFFu);
}

// At the slow rates a 32-bit counter's periods pass 2^32 cycles: each event
// comes exactly when its count is passed, never early through a wrapped
// period nor never through a saturated one.
TEST_F(RootCounters, SlowRatesReachTheirEventsAfterMoreThan2To32Cycles) {
    struct Case {
        const char* name;
        void (*start)();
        int n;
        u64 cycles;  // to the event; it comes one cycle later
        u32 countThen;
    };
    const Case cases[] = {
        {"overflow at the NTSC line rate",
         [] {
             writeCmode3(0x100 | irqOverflow | repeat);
             // 0x1FFFFF counts are left before overflow; at 2342 cycles each that is 4911527642
             // cycles, more than 2^32.
             writeCcount32(3, 0xFFE00000);
         },
         3, u64{0x1FFFFF} * 2342, 0xFFFFFFFF},
        {"overflow at the PAL line rate",
         [] {
             Config.VideoMode = 1;
             writeCmode3(0x100 | irqOverflow | repeat);
             writeCcount32(3, 0xFFE00000);
         },
         3, u64{0x1FFFFF} * 2359, 0xFFFFFFFF},
        {"target at prescale 256",
         [] {
             writeCmode5(0x6000 | irqTarget | repeat);
             // 0x01000000 counts of 256 cycles are exactly 2^32, a period that would become 0 if
             // cut to 32 bits.
             writeCtarget32(5, 0x01000000);
         },
         5, u64{0x01000000} * 256, 0x01000000},
        {"target set while running",
         [] {
             writeCmode4(0x6000 | irqTarget | repeat);
             // The target write restarts from the whole count 3 and drops the 232 cycles left
             // over. That leaves 0x01000000 counts, 2^32 cycles measured from the write.
             iopRegs.cycle += 1000;  // 3 counts and 232 cycles in
             writeCtarget32(4, 0x01000003);
         },
         4, u64{0x01000000} * 256, 0x01000003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.start();
        const u32 bit = iopCounters[c.n].interrupt;
        // The event is bracketed cycle by cycle: nothing one cycle before the count is reached,
        // nothing when it is reached, and the interrupt one cycle after.
        runLong(c.cycles - 1);
        EXPECT_EQ(ireg() & bit, 0u);
        runLong(1);
        EXPECT_EQ(ireg() & bit, 0u);
        EXPECT_EQ(iopRcntRead(c.n), c.countThen);
        runLong(1);
        EXPECT_EQ(ireg() & bit, bit);
        // TearDown does not restore the video mode, so the PAL case must not leave it set.
        Config.VideoMode = 0;
    }
}

// A counter restarted at the NTSC line rate overflows after 2^32 counts:
// nothing comes early, and its count reads true across 2^32 cycles.
TEST_F(RootCounters, ASlowCounterReadsTrueAcrossManyWrapsOfTheCycleCounter) {
    writeCmode3(0x100 | irqOverflow | repeat);
    const u32 start = iopRegs.cycle;
    // The first run ends close to 2^32, where a saturated period would run out. Each run must end
    // without an interrupt.
    for (u64 run : {u64{0xFFFFFFFF} - 2342 + 2, u64{0x100000000}, u64{0x123456789}}) {
        runLong(run);
        EXPECT_EQ(ireg() & 0x4000u, 0u);
    }
    const u64 elapsed = u64{0xFFFFFFFF} - 2342 + 2 + u64{0x100000000} + u64{0x123456789};
    // 13476650596 cycles in all give a count of 5754334. The 32-bit cycle counter has wrapped
    // three times by then, so a count taken from its difference alone would be far too low.
    EXPECT_EQ(iopRcntRead(3), static_cast<u32>(elapsed / 2342));
    EXPECT_EQ(static_cast<u32>(iopRegs.cycle - start), static_cast<u32>(elapsed));
}

TEST_F(RootCounters, TheDeadlineIsTheNearestEventOfAllRecords) {
    writeCtarget(1, 500);
    writeCtarget32(4, 300);
    EXPECT_EQ(iopRcntNextStart, iopRegs.cycle);
    EXPECT_EQ(iopRcntNextDelta, 300u);
    runFor(150);
    // This write comes 150 cycles into a 300-cycle wait. Its 15 cycles to overflow are fewer than
    // the 150 left, so the deadline moves forward.
    writeCcount(2, 0xFFF0);  // 15 cycles to its overflow
    EXPECT_EQ(iopRcntNextDelta, 15u);
}

TEST_F(RootCounters, SafeCntsChecksAtEveryBranchTestAndComparesCounts) {
    Config.SafeCnts = 1;
    writeCmode0(resetAtTarget | irqTarget | repeat);
    // With start and delta both 0, the branch test's comparison is true at any cycle, so the
    // update runs each time. Events must keep the pair at 0.
    EXPECT_EQ(iopRcntNextStart, 0u);
    EXPECT_EQ(iopRcntNextDelta, 0u);
    writeCtarget(0, 100);
    runFor(100);
    EXPECT_EQ(ireg(), 0u);
    runFor(1);  // count 101 > target
    EXPECT_EQ(ireg(), 0x10u);
    EXPECT_EQ(iopRcntNextStart, 0u);
    EXPECT_EQ(iopRcntNextDelta, 0u);

    writeCmode5(irqOverflow | repeat);
    // One cycle brings this to 0xFFFFFFFF, which is not yet past; the second gives 0x100000000,
    // which has to be compared in more than 32 bits. The checks mask one bit because counter 0 has
    // left its own bit set.
    writeCcount32(5, 0xFFFFFFFE);
    runFor(1);
    EXPECT_EQ(ireg() & 0x10000u, 0u);
    runFor(1);  // the count passes 0xFFFFFFFF without wrapping the test
    EXPECT_EQ(ireg() & 0x10000u, 0x10000u);
    EXPECT_EQ(iopCounters[5].count, 0u);
}

TEST_F(RootCounters, TheSoundPseudoCounterCallsAsyncEveryPeriod) {
    // The pointer is set before the second init, since init decides from it whether to run a
    // seventh record.
    SPU2async = recordAsync;
    iopRcntInit();
    EXPECT_EQ(iopRcntCount, 7);
    const IopCounter& s = iopCounters[iopRcntSoundRecord];
    EXPECT_EQ(s.mode, resetAtTarget);
    EXPECT_EQ(s.target, 1u);
    EXPECT_EQ(s.rate, 0xC000u);
    // One count of 0xC000 cycles is one period. Unlike the other counters, this record fires when
    // the period is reached, not a cycle later.
    EXPECT_EQ(s.CycleT, 0xC000u);
    EXPECT_EQ(iopRcntNextDelta, 0xC000u);
    runFor(0xC000 - 1);
    EXPECT_TRUE(asyncCalls.empty());
    runFor(1);
    ASSERT_EQ(asyncCalls.size(), 1u);
    EXPECT_EQ(asyncCalls[0], 0xC000u);
    // Steps of 7 do not divide 0xC000: the first call comes after 7022 steps, 49154 cycles, 2
    // late. The argument is the cycles that really passed, so it may exceed the period by less
    // than a step.
    runFor(3 * 0xC000, 7);  // the update comes at the first branch test past the period
    ASSERT_EQ(asyncCalls.size(), 4u);
    for (std::size_t i = 1; i < asyncCalls.size(); ++i) {
        EXPECT_GE(asyncCalls[i], 0xC000u);
        EXPECT_LT(asyncCalls[i], 0xC000u + 7);
    }
}

TEST_F(RootCounters, TheVerticalBlankEdgesRaiseTheirBits) {
    // A bit set beforehand shows that the edges add bits 0 and 11 without clearing others.
    iopHwSetWord(iopHwIREG, 0x4);
    iopVBlankStart();
    EXPECT_EQ(ireg(), 0x5u);
    iopVBlankEnd();
    EXPECT_EQ(ireg(), 0x805u);
}

TEST_F(RootCounters, TracesGoUnderBit29) {
    RecordingConsole console;
    iopRegs.pc = 0xBFC01234;
    writeCcount(0, 5);
    EXPECT_EQ(console.output, "");
    varLog = (1u << 29) | varLogToConsole;
    iopRegs.cycle = 0x2000;
    writeCcount(1, 0x1F);
    writeCcount32(3, 0xABC);
    writeCmode2(0x58);
    writeCtarget(2, 0x30);
    writeCtarget32(4, 0x40);
    // 0x31 cycles is the first point past counter 2's target of 0x30, so one event line joins the
    // lines of the writes.
    runFor(0x31);
    // The writes share cycle 2000 because no time passes between them. Counter 4 already stands at
    // 0x1000 when its target becomes 0x40, so the wait wraps to 0x40 - 0x1000 = 0xFFFFF040.
    EXPECT_EQ(console.output,
              "bfc01234 00002000: writeCcount[1] = 1f\n"
              "bfc01234 00002000: writeCcount[3] = abc\n"
              "bfc01234 00002000: IOP writeCmode[2] = 58\n"
              "bfc01234 00002000: writeCtarget[2] = 30\n"
              "bfc01234 00002000: writeCtarget32[4] = 40 (count=1000) ; sCycleT: 2000 CycleT: "
              "fffff040\n"
              "bfc01234 00002031: [2] target 0x31 >= 0x30 (CycleT); count=0x31, target=0x30\n");
}

TEST_F(RootCounters, TheOverflowTraceShowsBothCounts) {
    RecordingConsole console;
    varLog = (1u << 29) | varLogToConsole;
    writeCmode0(irqOverflow);
    // Only the low half, 0xFFF0, counts toward the period: 15 cycles to overflow, passed by the
    // sixteenth. The trace shows the stored field with all its bits.
    writeCcount(0, 0x1FFF0);
    console.output.clear();
    runFor(0x10);
    EXPECT_EQ(console.output,
              "00000000 00001010: [0] overflow 0x10 >= 0xf (Cycle); Rcount=0x0, count=0x1fff0\n");
}

class RootCountersFreeze : public RootCounters {
protected:
    std::string path() const { return dir.file("rcnt.gz"); }
    void save() {
        gzFile out = gzopen(path().c_str(), "wb");
        ASSERT_NE(out, nullptr);
        // Mode 1 writes the record and mode 0 reads it. An ASSERT failure leaves only this helper,
        // so the calling test would go on.
        EXPECT_EQ(iopRcntFreeze(out, 1), 0);
        gzclose(out);
    }
    void load() {
        gzFile in = gzopen(path().c_str(), "rb");
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(iopRcntFreeze(in, 0), 0);
        gzclose(in);
    }
    TempDir dir;
};

TEST_F(RootCountersFreeze, TheRecordIsTheRawArray) {
    writeCmode0(0x58);
    writeCtarget(0, 100);
    writeCcount32(3, 77);
    IopCounter saved[8];
    std::memcpy(saved, iopCounters, sizeof saved);
    save();
    std::vector<u8> bytes;
    {
        gzFile in = gzopen(path().c_str(), "rb");
        ASSERT_NE(in, nullptr);
        // The buffer is larger than the expected 320 bytes, eight records of 40, so a longer
        // record would be seen.
        bytes.resize(400);
        bytes.resize(static_cast<std::size_t>(gzread(in, bytes.data(), 400)));
        gzclose(in);
    }
    ASSERT_EQ(bytes.size(), 320u);
    EXPECT_EQ(std::memcmp(bytes.data(), saved, 320), 0);

    iopRcntInit();
    load();
    EXPECT_EQ(std::memcmp(iopCounters, saved, sizeof saved), 0);
    // The deadline is not in the record, so the load has to work it out again from the counters.
    EXPECT_EQ(iopRcntNextDelta, 100u);  // the loaded target is the nearest event
}

TEST_F(RootCountersFreeze, OtherModesDoNothing) {
    IopCounter before[8];
    std::memcpy(before, iopCounters, sizeof before);
    // A null file will do, because neither the write nor the read path is taken.
    EXPECT_EQ(iopRcntFreeze(nullptr, 2), 0);
    EXPECT_EQ(std::memcmp(iopCounters, before, sizeof before), 0);
}

TEST_F(RootCountersFreeze, AZeroRateInAStateIsRefused) {
    // The rate divides the cycles in a count read, so a 0 must not survive the load. The load
    // still succeeds: it puts 1 in its place and says so on the console.
    iopCounters[2].rate = 0;
    save();
    iopRcntInit();
    RecordingConsole console;
    load();
    EXPECT_EQ(iopCounters[2].rate, 1u);
    EXPECT_EQ(console.output, "IOP counter 2: rate 0 in the saved state, counting every cycle\n");
    EXPECT_EQ(iopRcntRead(2), 0u);
}

TEST_F(RootCountersFreeze, ARecordOfCountersThatNeverStartedLoadsQuietly) {
    // Here the whole record is zero, not just one rate in a started counter. The rates are still
    // set to 1, but without a notice.
    std::memset(iopCounters, 0, sizeof iopCounters);
    save();
    iopRcntInit();
    RecordingConsole console;
    load();
    EXPECT_EQ(console.output, "");
    for (int n = 0; n < 6; ++n) EXPECT_EQ(iopCounters[n].rate, 1u) << n;
}

}  // namespace
