// The EE counters and the half-line record: modes, targets, overflow,
// interrupts, the NTSC and PAL frames with their vertical-blank edges, the
// save-state record.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "ee/branch_update.h"
#include "ee/counters.h"
#include "ee/dmac.h"
#include "ee/hw.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "services/config.h"
#include "iop/iop.h"
#include "services/log.h"
#include "services/patches.h"
#include "services/plugins.h"
#include "support/ee_guest.h"
#include "support/files.h"
#include "support/plugin_fixtures.h"
#include "support/sinks.h"
#include "vector/gs_regs.h"

namespace {

constexpr u32 cue = eeCounterModeCue;
constexpr u32 cmpe = eeCounterModeCmpe;
constexpr u32 ovfe = eeCounterModeOvfe;
constexpr u32 zret = eeCounterModeZret;
constexpr u32 gate = eeCounterModeGate;
constexpr u32 gateVBlank = eeCounterModeGateVBlank;

u32 intcStat() { return eeHwReg32(INTC_STAT); }
// The lines used here are 2 for the start of the vertical blank, 3 for its end, and 9 to 12 for
// counters 0 to 3.
bool lineRaised(int line) { return (intcStat() & (1u << line)) != 0; }
// Lowers every line at once. A line left raised would look like a new interrupt at the next
// observation.
void clearLines() { eeHwSetReg32(INTC_STAT, 0); }

class EeCounters : public ::testing::Test {
protected:
    // The cycle register is zeroed before eeCounterInit, so the counters' deadlines start from
    // cycle 0 and agree with elapsed, which also starts at 0.
    void SetUp() override {
        Config.Ps2Out = 1;
        Config.VideoMode = 0;
        varLog = 0;
        eeRegisters = {};
        iopRegs = {};
        ASSERT_EQ(eeHwInit(), 0);
        eeHwReset();
        gsPrivRegs = {0, 0, 0};
        eeCounterInit();
    }

    void TearDown() override {
        eeHwShutdown();
        Config.Ps2Out = 0;
        Config.VideoMode = 0;
        varLog = 0;
    }

    // Runs the counters deadline by deadline (as if a branch came at each one)
    // up to the absolute cycle, a 64-bit count of cycles since the test began;
    // calls observe after each update.
    template <typename Observe>
    void runTo(u64 until, Observe observe) {
        for (;;) {
            // The unsigned difference stays right when the 32-bit cycle register wraps: a start of
            // 0xFFFFFF00 and a cycle of 0x10 give 0x110 cycles passed.
            const bool due = eeRegisters.cycle - eeCounterNextStart >= eeCounterNextDelta;
            if (due) {
                eeCounterUpdate();
                observe();
            }
            // Tested after the update, so a deadline that falls exactly on until is still served
            // and observed before the return.
            if (elapsed >= until) return;
            // Also taken modulo 2^32. While the deadline is still due, this gives 0 or a huge
            // number, which would stall the loop or jump far ahead; the check below replaces it.
            u32 toDeadline = eeCounterNextStart + eeCounterNextDelta - eeRegisters.cycle;
            // A deadline of now, served just above: the next branch is a cycle later.
            if (eeRegisters.cycle - eeCounterNextStart >= eeCounterNextDelta) toDeadline = 1;
            // Cut to what remains, so the run stops exactly at until even when the next deadline
            // lies beyond it.
            const u64 step = std::min<u64>(toDeadline, until - elapsed);
            elapsed += step;
            eeRegisters.cycle += static_cast<u32>(step);
        }
    }
    void runTo(u64 until) {
        runTo(until, [] {});
    }

    // The cycles (since the test began) at which each INTC line was raised.
    std::vector<u64> raisesOf(u64 until, int line) {
        std::vector<u64> at;
        runTo(until, [&] {
            if (lineRaised(line)) {
                at.push_back(elapsed);
                clearLines();
            }
        });
        return at;
    }

    // Counter n started with a mode, a target and count 0.
    static void start(int n, u32 mode, u32 target) {
        eeCounterWriteCount(n, 0);
        eeCounterWriteTarget(n, target);
        eeCounterWriteMode(n, mode);
    }

    // Wider than the cycle register because the frame-gated tests run past 2^32 cycles: 1100
    // frames are 5412132000. It follows only the cycles runTo adds, so a test that moves the
    // register itself leaves it behind unless it updates both.
    u64 elapsed = 0;
    RecordingConsole console;
};

TEST_F(EeCounters, ResetStopsTheCountersAndStartsTheDisplayPhase) {
    for (int n = 0; n < 4; ++n) {
        const eeCounter& c = eeCounters[n];
        EXPECT_EQ(c.mode, 0u);
        EXPECT_EQ(c.rate, 1u);
        EXPECT_EQ(c.intcBit, static_cast<u32>(9 + n));
        EXPECT_EQ(c.overflowDelta, 0xFFFFu);
        EXPECT_EQ(c.count, 0u);
    }
    const eeCounter& video = eeCounters[4];
    EXPECT_EQ(video.mode, 0x1C0u);
    EXPECT_EQ(video.rate, 18743u);
    EXPECT_EQ(video.target, 240u);
    EXPECT_EQ(video.intcBit, 0u);
    // The first half-line tick is due only after 240 whole lines, 4498320 cycles.
    EXPECT_EQ(video.targetDelta, 240u * 18743);
    EXPECT_EQ(eeCounterNextStart, 0u);
    // No counter is running, and the next update is due after 0xFFFF cycles, well before the video
    // target.
    EXPECT_EQ(eeCounterNextDelta, 0xFFFFu);

    Config.VideoMode = 1;
    eeCounterInit();
    EXPECT_EQ(eeCounters[4].rate, 18874u);
    EXPECT_EQ(eeCounters[4].target, 286u);
    EXPECT_EQ(eeCounters[4].targetDelta, 286u * 18874);
}

TEST_F(EeCounters, EachModeCountsAtItsRate) {
    struct Case {
        u32 mode;
        u32 videoMode;
        u32 rate;
    };
    // The rate is the number of EE cycles per count. Clock selects 0 to 2 give 2, 2 x 16 and 2 x
    // 256; select 3 gives one scan line, whose length depends on the video mode.
    const Case cases[] = {
        {cue | 0, 0, 2},
        {cue | 1, 0, 32},
        {cue | 2, 0, 512},
        {cue | 3, 0, 18743},
        {cue | 3, 1, 18874},
        {cue | gate | 1, 0, 18743},  // gated by the scan line, whatever the clock
        {cue | gate | 2, 1, 18874},
        {cue | gate | gateVBlank, 0, 4920120},  // gated by the frame
        {cue | gate | gateVBlank | 3, 1, 5898240},
    };
    for (const Case& c : cases) {
        Config.VideoMode = c.videoMode;
        // An arbitrary starting cycle, so that a count taken from cycle 0 instead of from the
        // start of the counter would fail.
        eeRegisters.cycle = 0x12345678;
        eeCounterInit();
        start(2, c.mode, 0xFFFF);
        EXPECT_EQ(eeCounters[2].rate, c.rate) << std::hex << c.mode;
        EXPECT_EQ(eeCounterRead(2), 0u);
        // Reads round down: at rate 2, 9 cycles give 4 counts and the tenth completes the fifth.
        eeRegisters.cycle += c.rate * 5 - 1;
        EXPECT_EQ(eeCounterRead(2), 4u) << std::hex << c.mode;
        eeRegisters.cycle += 1;
        EXPECT_EQ(eeCounterRead(2), 5u) << std::hex << c.mode;
    }
}

TEST_F(EeCounters, TheTargetRaisesItsLineOnceUntilTheCounterOverflows) {
    start(0, cue | cmpe | 0, 100);  // rate 2: the target 200 cycles on
    EXPECT_EQ(raisesOf(199, 9), std::vector<u64>{});
    EXPECT_EQ(raisesOf(200, 9), std::vector<u64>{200});
    EXPECT_TRUE(eeCounters[0].mode & eeCounterModeEquf);
    EXPECT_TRUE(eeCounters[0].mode & eeCounterModeTargetHit);

    // A COUNT write does not re-arm it.
    eeCounterWriteCount(0, 50);
    // From 50 the overflow at 0xFFFF is 65485 counts, or 130970 cycles, away. The run stops one
    // cycle short of it, having passed count 100 again without a second interrupt.
    EXPECT_EQ(raisesOf(elapsed + 2 * (0xFFFF - 50) - 1, 9), std::vector<u64>{});
    // The overflow (no OVFE: no line, no OVFF) re-arms it.
    const u64 overflow = elapsed + 1;
    // The count restarts from 0 at the overflow, so the target of 100 is again 200 cycles on.
    EXPECT_EQ(raisesOf(overflow + 200, 9), std::vector<u64>{overflow + 200});
    EXPECT_FALSE(eeCounters[0].mode & eeCounterModeOvff);
}

TEST_F(EeCounters, WithZretTheTargetComesEveryTargetTimesRateCycles) {
    start(3, cue | cmpe | zret | 1, 10);  // rate 32: every 320 cycles
    EXPECT_EQ(raisesOf(1000, 12), (std::vector<u64>{320, 640, 960}));
    // The count went back to 0 at cycle 960; the 40 cycles since then make one whole count of 32.
    EXPECT_EQ(eeCounterRead(3), (1000u - 960) / 32);
}

TEST_F(EeCounters, AModeWriteWithOtherLowBitsReArmsTheTarget) {
    start(1, cue | cmpe, 10);
    EXPECT_EQ(raisesOf(20, 10), std::vector<u64>{20});
    eeCounterWriteCount(1, 0);
    // The first target came at cycle 20, and the count was just set to 0. Ten counts at the new
    // rate take 320 cycles, so the second interrupt is due at cycle 340.
    eeCounterWriteMode(1, cue | cmpe | 1);  // new clock select: rate 32
    EXPECT_FALSE(eeCounters[1].mode & eeCounterModeTargetHit);
    EXPECT_EQ(raisesOf(elapsed + 320, 10), std::vector<u64>{20 + 320});
}

TEST_F(EeCounters, OverflowRaisesItsLineWithOvfe) {
    start(1, cue | ovfe | 0, 0xFFFF);  // rate 2
    // The counter overflows on reaching 0xFFFF, not 0x10000, so one round takes 131070 cycles.
    const u64 overflow = 2u * 0xFFFF;
    EXPECT_EQ(raisesOf(overflow - 1, 10), std::vector<u64>{});
    EXPECT_EQ(raisesOf(overflow, 10), std::vector<u64>{overflow});
    EXPECT_TRUE(eeCounters[1].mode & eeCounterModeOvff);
    EXPECT_EQ(eeCounters[1].count, 0u);
    EXPECT_EQ(eeCounterRead(1), 0u);
    EXPECT_EQ(raisesOf(3 * overflow, 10), (std::vector<u64>{2 * overflow, 3 * overflow}));
}

TEST_F(EeCounters, WritingOneClearsTheFlagsAndTheSameLowBitsChangeNothingElse) {
    start(0, cue | cmpe | ovfe, 4);
    runTo(8);
    ASSERT_TRUE(eeCounters[0].mode & eeCounterModeEquf);
    // Set by hand, as the run reached only the target; with both flags up, the test can show that
    // each written 1 clears its own flag and leaves the other.
    eeCounters[0].mode |= eeCounterModeOvff;
    const eeCounter before = eeCounters[0];
    // Moves time on, so that a mode write which restarted the count would show up as a changed
    // countStart.
    eeRegisters.cycle += 3;
    eeCounterWriteMode(0, cue | cmpe | ovfe | eeCounterModeEquf);
    EXPECT_EQ(eeCounters[0].mode, before.mode & ~eeCounterModeEquf);
    EXPECT_EQ(eeCounters[0].countStart, before.countStart);
    EXPECT_EQ(eeCounters[0].rate, before.rate);
    eeCounterWriteMode(0, cue | cmpe | ovfe | eeCounterModeOvff);
    EXPECT_EQ(eeCounters[0].mode, before.mode & ~(eeCounterModeEquf | eeCounterModeOvff));
}

TEST_F(EeCounters, ANewModeClearsTheFlagsAndTheInternalBits) {
    start(0, cue | cmpe, 4);
    runTo(8);
    ASSERT_TRUE(eeCounters[0].mode & (eeCounterModeEquf | eeCounterModeTargetHit));
    // Only the low ten bits are stored. The ones written at the flag positions clear those flags
    // instead of setting them, and the gate bits override the clock select, hence the frame rate
    // below.
    eeCounterWriteMode(0, 0xFFFFFFFF);
    EXPECT_EQ(eeCounters[0].mode, 0x3FFu);
    EXPECT_EQ(eeCounters[0].rate, 4920120u);  // gate by the frame
    // The low bits differ from the old mode, so counting starts afresh at the present cycle.
    EXPECT_EQ(eeCounters[0].countStart, eeRegisters.cycle);
}

TEST_F(EeCounters, ALargeCountIsStoredWholeAndOverflowsByItsLow16Bits) {
    eeCounterWriteMode(2, cue | ovfe);
    eeCounterWriteCount(2, 0x3FFF0);
    EXPECT_EQ(eeCounters[2].count, 0x3FFF0u);
    EXPECT_EQ(eeCounterRead(2), 0x3FFF0u);
    // The low 16 bits are 0xFFF0, which is 15 counts short of 0xFFFF, or 30 cycles at rate 2.
    EXPECT_EQ(eeCounters[2].overflowDelta, 2u * 0xF);
    EXPECT_EQ(raisesOf(30, 11), std::vector<u64>{30});
}

TEST_F(EeCounters, ATargetBelowTheCountIsNotReachedBeforeARebase) {
    start(0, cue | cmpe | 2, 0xFFFF);  // rate 512
    runTo(512 * 100);
    eeCounterWriteTarget(0, 40);
    // The count is 100, so the target lies 60 counts behind. As an unsigned distance, -60 x 512
    // would be 0xFFFF8800, far beyond the overflow, which comes first at 512 x 0xFFFF cycles.
    EXPECT_GE(eeCounters[0].targetDelta, 0xF0000000u);
    EXPECT_EQ(raisesOf(512 * 0xFFFF - 1, 9), std::vector<u64>{});
    // The overflow rebases: the target then comes 40 counts later.
    EXPECT_EQ(raisesOf(512 * 0xFFFF + 512 * 40, 9), std::vector<u64>{512u * 0xFFFF + 512 * 40});
}

TEST_F(EeCounters, ATargetWriteCountsFromTheValueReadNow) {
    start(1, cue | cmpe | 1, 0xFFFF);  // rate 32
    // Cycle 229: seven whole counts and 5 cycles into the eighth.
    runTo(32 * 7 + 5);
    eeCounterWriteTarget(1, 10);
    EXPECT_EQ(eeCounters[1].targetStart, eeRegisters.cycle);
    // The distance is 10 - 7 counts from the present cycle, so the 5 cycles already spent in the
    // current count are not credited: the interrupt comes at 325, not 320.
    EXPECT_EQ(eeCounters[1].targetDelta, 3u * 32);
    EXPECT_EQ(raisesOf(32 * 7 + 5 + 96, 10), std::vector<u64>{32 * 7 + 5 + 96});
}

// Frame-gated counters count one per 4920120 cycles; their cycle products
// pass 32 bits after 873 counts and must neither wrap nor come early.
TEST_F(EeCounters, AFrameGatedCounterDoesNotOverflowEarly) {
    start(0, cue | ovfe | gate | gateVBlank, 0xFFFF);
    // A product cut to 32 bits would bring the overflow after about 64 frames instead of 65535.
    EXPECT_EQ(eeCounters[0].overflowDelta, 0xFFFFFFFFu);  // saturated, not wrapped to 317517000
    EXPECT_EQ(raisesOf(1100ull * 4920120, 9), std::vector<u64>{});
    EXPECT_EQ(eeCounterRead(0), 1100u);
}

TEST_F(EeCounters, AFrameGatedTargetBeyond32BitsComesOnItsFrame) {
    // 1000 frames are 4920120000 cycles, more than a 32-bit distance can hold, so the target
    // cannot be reached in a single step.
    start(1, cue | cmpe | gate | gateVBlank, 1000);
    u64 lastRead = 0;
    bool readsAdvanceByFrame = true;
    const std::vector<u64> raised = [&] {
        std::vector<u64> at;
        runTo(1001ull * 4920120, [&] {
            // Checked after every update on the way, so that bringing the start forward across a
            // long distance may neither lose nor repeat a frame.
            if (eeCounterRead(1) != elapsed / 4920120) readsAdvanceByFrame = false;
            lastRead = eeCounterRead(1);
            if (lineRaised(10)) {
                at.push_back(elapsed);
                clearLines();
            }
        });
        return at;
    }();
    EXPECT_EQ(raised, std::vector<u64>{1000ull * 4920120});
    EXPECT_TRUE(readsAdvanceByFrame);
    // No update falls on the final cycle, so the last observed value is one frame behind the
    // direct read below.
    EXPECT_EQ(lastRead, 1000u);  // read at the last update
    EXPECT_EQ(eeCounterRead(1), 1001u);
}

TEST_F(EeCounters, AFrameGatedTargetWrittenMidFrameKeepsItsOffset) {
    start(0, cue | cmpe | gate | gateVBlank, 0xFFFF);
    runTo(3ull * 4920120 + 777);
    eeCounterWriteTarget(0, 903);  // 900 frames on, counted from this cycle
    // The remaining 900 frames alone exceed 32 bits, and the 777 cycles into the fourth frame must
    // survive the splitting.
    const u64 due = 3ull * 4920120 + 777 + 900ull * 4920120;
    EXPECT_EQ(raisesOf(due - 1, 9), std::vector<u64>{});
    EXPECT_EQ(raisesOf(due, 9), std::vector<u64>{due});
}

TEST_F(EeCounters, TheNextDeadlineIsTheEarliestOfTheRunningCounters) {
    EXPECT_EQ(eeCounterNextDelta, 0xFFFFu);
    start(2, cue | 0, 300);  // target 600 cycles away
    EXPECT_EQ(eeCounterNextDelta, 600u);
    start(3, cue | 0, 1000);
    EXPECT_EQ(eeCounterNextDelta, 600u);
    eeRegisters.cycle = 100;
    // The hold write recalculates the shared deadline from cycle 100, where counter 2 has 600 -
    // 100 = 500 cycles left.
    eeCounterWriteHold(3, 5);  // rebases counter 3 only
    EXPECT_EQ(eeCounters[3].hold, 5u);
    EXPECT_EQ(eeCounterNextStart, 100u);
    EXPECT_EQ(eeCounterNextDelta, 500u);
    eeCounterWriteMode(2, 0);  // stopped counters do not count
    // Counter 3 now sets the deadline. Its full 1000 x 2 cycles run from cycle 100, where the hold
    // write rebased it; counted from cycle 0 there would be 1900 left.
    EXPECT_EQ(eeCounterNextDelta, 2000u);
}

TEST_F(EeCounters, CounterWritesAreTracedUnderVarLogBit29) {
    // The second flag sends the trace to the console, where the test can read it.
    varLog = (1u << 29) | varLogToConsole;
    iopRegs.pc = 0xBFC00010;
    iopRegs.cycle = 0x99;
    eeRegisters.cycle = 0x1234;
    eeCounterWriteCount(1, 7);
    eeCounterWriteMode(1, cue | 2);
    eeCounterWriteMode(1, cue | 2);  // the same: no line
    eeCounterWriteTarget(1, 0x40);
    eeCounterWriteHold(1, 1);
    // The count line shows 0, the value before the write, and not the 7 being written. The mode
    // line shows the new mode, enable bit plus clock select 2. The hold write leaves no line.
    EXPECT_EQ(console.output,
              "bfc00010 00000099: EE count write 1 count 0 eecycle 1234\n"
              "bfc00010 00000099: EE counter set 1 mode 82\n"
              "bfc00010 00000099: EE target write 1 target 0 eecycle 1234\n");
}

// One vertical-blank edge: which one and when (cycles since reset).
struct Edge {
    char kind;  // 'S' start, 'E' end
    u64 cycle;
    bool operator==(const Edge&) const = default;
};

// Builds the expected edges: each end comes vblank cycles after its start, and the next start
// comes display cycles after that end. With NTSC half lines of 9371 cycles, these are 22 x 9371 =
// 206162 and 240 x 9371 = 2249040.
std::vector<Edge> frameEdges(u64 display, u64 vblank, u64 firstStart, int frames) {
    std::vector<Edge> edges;
    u64 at = firstStart;
    for (int frame = 0; frame < frames; ++frame) {
        edges.push_back({'S', at});
        edges.push_back({'E', at + vblank});
        at += vblank + display;
    }
    return edges;
}

// The parameter is the value for Config.VideoMode: 0 for NTSC, 1 for PAL.
class EeCounterFrames : public EeCounters, public ::testing::WithParamInterface<u32> {};

TEST_P(EeCounterFrames, HalfLineTicksBuildTheFrames) {
    Config.VideoMode = GetParam();
    eeCounterInit();
    const eeVideoTiming& timing = GetParam() ? eeVideoPal : eeVideoNtsc;
    // The division drops the odd cycle: an NTSC line of 18743 cycles gives half lines of 9371.
    const u64 half = timing.cyclesPerLine / 2;
    const u64 firstTick = u64{timing.displayTicks} * timing.cyclesPerLine;
    // The first tick already counts as one of the display ticks, so only the others follow at
    // half-line distance. For NTSC that is 4498320 + 239 x 9371 = 6737989.
    const u64 firstStart = firstTick + (timing.displayTicks - 1) * half;
    std::vector<Edge> edges;
    int ticks = 0;
    runTo(firstStart + 3 * (timing.displayTicks + timing.vblankTicks) * half - 1, [&] {
        // The flag must be cleared after each tick, or a later update that brought no tick would
        // be counted too.
        if (gsPrivRegs.csr & gsCsrHsint) {
            ++ticks;
            gsPrivRegs.csr &= ~gsCsrHsint;
        }
        if (lineRaised(2)) edges.push_back({'S', elapsed});
        if (lineRaised(3)) {
            edges.push_back({'E', elapsed});
            EXPECT_TRUE(gsPrivRegs.csr & gsCsrVsint);
        }
        clearLines();
    });
    EXPECT_EQ(edges, frameEdges(timing.displayTicks * half, timing.vblankTicks * half, firstStart, 3));
    // The first tick, then every half line up to a cycle before the fourth start.
    const u32 frameTicks = timing.displayTicks + timing.vblankTicks;
    // For NTSC this is 240 + 3 x 262 - 1 = 1025; the last tick is left out because the run ends a
    // cycle before it.
    EXPECT_EQ(ticks, static_cast<int>(timing.displayTicks + 3 * frameTicks - 1));
}

INSTANTIATE_TEST_SUITE_P(NtscAndPal, EeCounterFrames, ::testing::Values(0u, 1u));

TEST_F(EeCounters, TheNtscFrameEdgesAtTheirCycles) {
    std::vector<Edge> edges;
    runTo(9193191, [&] {
        if (lineRaised(2)) edges.push_back({'S', elapsed});
        if (lineRaised(3)) edges.push_back({'E', elapsed});
        clearLines();
    });
    // Written as plain numbers, so they also hold the timing table to its values; the
    // parameterized test takes its expectations from that table and would follow a change there.
    EXPECT_EQ(edges, (std::vector<Edge>{{'S', 6737989}, {'E', 6944151}, {'S', 9193191}}));
}

TEST_F(EeCounters, ThePalFrameEdgesAtTheirCycles) {
    Config.VideoMode = 1;
    eeCounterInit();
    std::vector<Edge> edges;
    runTo(11031853, [&] {
        if (lineRaised(2)) edges.push_back({'S', elapsed});
        if (lineRaised(3)) edges.push_back({'E', elapsed});
        clearLines();
    });
    // From the PAL figures: 286 x 18874 + 285 x 9437 = 8087509, then 26 half lines to the end and
    // 286 more to the next start.
    EXPECT_EQ(edges, (std::vector<Edge>{{'S', 8087509}, {'E', 8332871}, {'S', 11031853}}));
}

TEST_F(EeCounters, TheVBlankPhaseShowsInTheVideoRecord) {
    runTo(6737989);
    EXPECT_TRUE(eeCounters[4].mode & eeCounterModeVBlank);
    // During the blank the same record counts the 22 blank ticks; at the end of the blank its
    // target returns to the 240 display ticks.
    EXPECT_EQ(eeCounters[4].target, 22u);
    EXPECT_EQ(eeCounters[4].count, 0u);
    runTo(6944151);
    EXPECT_FALSE(eeCounters[4].mode & eeCounterModeVBlank);
    EXPECT_EQ(eeCounters[4].target, 240u);
    EXPECT_EQ(eeCounters[4].rate, 18743u);
}

TEST_F(EeCounters, TheImrVSyncMaskHoldsBackLine3ButNotVsint) {
    gsPrivRegs.imr = gsImrVsyncMask;
    runTo(6944151);
    // Raised at the start of the blank and still up, since nothing has cleared it since.
    EXPECT_TRUE(lineRaised(2));
    EXPECT_FALSE(lineRaised(3));
    EXPECT_TRUE(gsPrivRegs.csr & gsCsrVsint);
}

TEST_F(EeCounters, TheVideoModeIsReReadWithoutARebase) {
    runTo(1000);
    const eeCounter before = eeCounters[4];
    Config.VideoMode = 1;
    eeCounterSetVideoMode();
    EXPECT_EQ(eeCounters[4].rate, 18874u);
    EXPECT_EQ(eeCounters[4].target, 286u);
    // The deadline under way keeps its NTSC length; only the rate and target for later ticks are
    // changed.
    EXPECT_EQ(eeCounters[4].targetStart, before.targetStart);
    EXPECT_EQ(eeCounters[4].targetDelta, before.targetDelta);
}

TEST_F(EeCounters, TheBranchUpdateDrivesTheFrames) {
    // Branches every 100 cycles: each tick counts from the update that served
    // the previous one, so the edges come late by less than 100 cycles a tick.
    u64 start = 0;
    // The cycle limit ends the loop if the line never comes; the bounds checked afterwards then
    // fail.
    while (!lineRaised(2) && elapsed < 8000000) {
        eeRegisters.cycle += 100;
        elapsed += 100;
        cpuBranchUpdate();
    }
    start = elapsed;
    EXPECT_GE(start, 6737989u);
    // The start of the blank is the 240th tick, and each tick may add up to 100 cycles of delay.
    EXPECT_LT(start, 6737989u + 240 * 100);
    clearLines();
    while (!lineRaised(2) && elapsed < 20000000) {
        eeRegisters.cycle += 100;
        elapsed += 100;
        cpuBranchUpdate();
    }
    // One whole frame from start to start: 240 display ticks and 22 blank ticks of 9371 cycles.
    EXPECT_GE(elapsed - start, 262u * 9371);
    EXPECT_LT(elapsed - start, 262u * 9371 + 262 * 100);
}

TEST_F(EeCounters, FreezeRestoresTheDeadlinesExactly) {
    start(0, cue | cmpe | zret | 1, 77);
    // The target repeats every 77 x 32 = 2464 cycles, so this stops 256 cycles into a period and
    // the saved deadline is a partly spent one.
    runTo(123456);
    TempDir dir;
    const std::string path = dir.file("counters.gz");
    gzFile out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(eeCounterFreeze(out, 1), 0);
    gzclose(out);

    eeCounterFreezeRecord saved;
    std::memcpy(saved.counters, eeCounters, sizeof saved.counters);
    saved.nextDelta = eeCounterNextDelta;
    saved.nextStart = eeCounterNextStart;
    const u32 savedCycle = eeRegisters.cycle;
    // Counter 0 has raised its line during the run; left up, it would be recorded as a false first
    // interrupt.
    clearLines();
    std::vector<u64> expected = raisesOf(elapsed + 100000, 9);

    eeCounterInit();
    // The record holds the counters and the two deadline words but not the cycle register, which
    // must be put back for the deadlines to mean the same.
    eeRegisters.cycle = savedCycle;
    gzFile in = gzopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(eeCounterFreeze(in, 0), 0);
    EXPECT_EQ(gzgetc(in), -1);  // the record is the whole stream
    gzclose(in);
    EXPECT_EQ(std::memcmp(saved.counters, eeCounters, sizeof eeCounters), 0);
    EXPECT_EQ(eeCounterNextDelta, saved.nextDelta);
    EXPECT_EQ(eeCounterNextStart, saved.nextStart);
    clearLines();
    // The reference run moved elapsed on by 100000; taking it back matches the restored cycle
    // register, so both runs list the same absolute cycles.
    elapsed -= 100000;
    EXPECT_EQ(raisesOf(elapsed + 100000, 9), expected);
    EXPECT_EQ(console.output, "");
}

TEST_F(EeCounters, TheFreezeRecordIsTheRecordsThenDeltaThenStart) {
    eeCounterNextDelta = 0x11223344;
    eeCounterNextStart = 0x55667788;
    eeCounters[2].hold = 0xABCD;
    TempDir dir;
    const std::string path = dir.file("counters.gz");
    gzFile out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    eeCounterFreeze(out, 1);
    gzclose(out);
    // Larger than the record, so that surplus bytes would show in the size read.
    std::vector<u8> bytes(300);
    gzFile in = gzopen(path.c_str(), "rb");
    const int size = gzread(in, bytes.data(), 300);
    gzclose(in);
    // Five counter records of 40 bytes, then two words of 4 bytes.
    ASSERT_EQ(size, 208);
    EXPECT_EQ(std::memcmp(bytes.data(), eeCounters, 200), 0);
    u32 word;
    // The hold value sits 12 bytes into a record, here the third one.
    std::memcpy(&word, bytes.data() + 2 * 40 + 12, 4);
    EXPECT_EQ(word, 0xABCDu);
    std::memcpy(&word, bytes.data() + 200, 4);
    EXPECT_EQ(word, 0x11223344u);
    std::memcpy(&word, bytes.data() + 204, 4);
    EXPECT_EQ(word, 0x55667788u);
}

TEST_F(EeCounters, AShortOrDamagedRecordIsReportedAndNeverDividesByZero) {
    eeCounterFreezeRecord damaged{};
    damaged.counters[4].rate = 18743;
    TempDir dir;
    const std::string path = dir.file("short.gz");
    gzFile out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    // Two whole records of 40 bytes and 10 bytes of the next.
    gzwrite(out, &damaged, 90);  // counters 0 and 1 (rates 0), the start of counter 2
    gzclose(out);
    const eeCounter keptThree = eeCounters[3];
    gzFile in = gzopen(path.c_str(), "rb");
    // A short record still returns 0; the console messages are what reports it.
    EXPECT_EQ(eeCounterFreeze(in, 0), 0);
    gzclose(in);
    EXPECT_NE(console.output.find("*KORIM*: EE counters: the state holds 90 of 208 bytes\n"),
              std::string::npos);
    EXPECT_NE(console.output.find("*KORIM*: EE counter 0: rate 0 in the state, 1 used\n"),
              std::string::npos);
    EXPECT_EQ(eeCounters[0].rate, 1u);
    EXPECT_EQ(eeCounters[2].rate, 1u);  // cut short before its rate: kept
    EXPECT_EQ(eeCounters[2].count, 0u);
    EXPECT_EQ(std::memcmp(&eeCounters[3], &keptThree, sizeof keptThree), 0);
    // Reads turn cycles into counts by the rate, so a rate of 0 left in either counter would show
    // here.
    eeCounterRead(0);
    eeCounterRead(2);
}

// The vertical-blank start reaches the GS plug-in's vsync and applies the
// every-frame patches; the end does neither.
TEST(EeCounterVSync, TheEdgesReachTheGsPluginAndThePatches) {
    EeGuest guest;
    ASSERT_TRUE(guest.ready());
    FixturePlugins plugins;
    ASSERT_EQ(bindGSplugin(FixturePlugins::path("fixture_gs.so").c_str()), 0);
    ASSERT_EQ(eeHwInit(), 0);
    eeHwReset();
    gsPrivRegs = {0, 0, 0};
    patchTable[0] = {2, 1, 1, 0x00100000, 0x600DF00D};  // word, EE, every vertical blank
    patchCount = 1;

    eeCounterInit();
    // Called directly, without running any cycles. Successive calls alternate between the two
    // edges, and after eeCounterInit the first one is the start of the blank.
    eeCounterVSync();  // start
    EXPECT_EQ(plugins.callsWith({"GSvsync"}), std::vector<std::string>{"GS GSvsync"});
    EXPECT_EQ(EeGuest::read32(0x00100000), 0x600DF00Du);
    EXPECT_TRUE(eeHwReg32(INTC_STAT) & (1u << 2));

    // Wipes the patched word, so that a patch applied again at the end of the blank would be
    // noticed.
    eeMemWrite32(0x00100000, 0);
    eeCounterVSync();  // end
    EXPECT_EQ(plugins.callsWith({"GSvsync"}).size(), 1u);
    EXPECT_EQ(EeGuest::read32(0x00100000), 0u);
    EXPECT_TRUE(eeHwReg32(INTC_STAT) & (1u << 3));
    // The patch count is global; left at 1, the patch would still be active in later tests.
    patchCount = 0;
    eeHwShutdown();
}

}  // namespace
