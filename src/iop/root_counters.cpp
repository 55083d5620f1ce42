// The IOP root counters.
#include "iop/root_counters.h"

#include <algorithm>
#include <cstring>

#include "ee/counter_periods.h"
#include "services/config.h"
#include "iop/cdvd.h"
#include "iop/iop.h"
#include "iop/iop_hw.h"
#include "services/log.h"
#include "services/plugins.h"
#include "services/savestate.h"

static_assert(sizeof iopCounters == iopRcntRecordSize);

IopCounter iopCounters[iopRcntRecords];
s32 iopRcntCount = 6;
u32 iopRcntNextStart = 0;
u32 iopRcntNextDelta = 0xFFFFFFFF;

namespace {

constexpr u32 varLogCountersBit = 29;
constexpr u16 rcntLogChannel = 0;

// IREG bits: the counters', and the vertical-blank edges'.
constexpr u32 rcntInterrupts[6] = {1u << 4, 1u << 5, 1u << 6, 1u << 14, 1u << 15, 1u << 16};
constexpr u32 intVBlank = 1u << 0;
constexpr u32 intEVBlank = 1u << 11;

constexpr u32 pixelClockHz = 13500000;
constexpr u32 hBlankPalHz = 15625;
constexpr double hBlankNtscHz = 15734.26573;

void rcntLogHeader() {
    logChannel = rcntLogChannel;
    logCpu = 'I';
    logPrintf("%8.8lx %8.8lx: ", static_cast<unsigned long>(iopRegs.pc),
              static_cast<unsigned long>(iopRegs.cycle));
}

#define KORIM_RCNT_TRACE(...)                       \
    do {                                            \
        if (varLog & (1u << varLogCountersBit)) {   \
            rcntLogHeader();                        \
            logPrintf(__VA_ARGS__);                 \
        }                                           \
    } while (0)

void raiseIrq(IopCounter& c) {
    iopHwSetWord(iopHwIREG, iopHwWord(iopHwIREG) | c.interrupt);
    c.mode |= iopRcntModeIrqRaised;
}

// An interrupt the mode asks for: every time with the repeat bit, else once
// until the mode word is rewritten.
void giveIrq(IopCounter& c, u32 onceGiven) {
    if (c.mode & iopRcntModeIrqRepeat) {
        raiseIrq(c);
    } else if (!(c.mode & onceGiven)) {
        c.mode |= onceGiven;
        raiseIrq(c);
    }
}

// A record whose start lies this far back is moved forward by whole counts
// (see advance), so that cycle differences never wrap and saturated periods
// come into reach.
constexpr u32 rcntHorizon = 0x80000000;

bool isWide(int n) { return n >= 3 && n < 6; }
// The last count before the overflow, and the count the periods start from.
u32 countLimit(bool wide) { return wide ? 0xFFFFFFFFu : 0xFFFFu; }
u32 countBase(const IopCounter& c, bool wide) { return wide ? c.count : c.count & 0xFFFF; }

// The 16-bit restart continues from the count field, not from the running count.
void restart16(IopCounter& c) {
    c.sCycle = c.sCycleT = iopRegs.cycle;
    const u32 low = c.count & 0xFFFF;
    c.Cycle = countCycles(0xFFFF - low, c.rate);
    c.CycleT = countCycles(c.target - low, c.rate);
}

void restart32(IopCounter& c) {
    c.sCycle = c.sCycleT = iopRegs.cycle;
    c.mode &= ~iopRcntModeTargetPassed;
    c.count = 0;
    c.reserved = 0x10000;
    c.Cycle = countCycles(0xFFFFFFFF, c.rate);
    c.CycleT = countCycles(c.target, c.rate);
}

// Moves a record's start forward by the whole counts since it, so that the
// count read and both deadlines stay exactly what they were: count and sCycle
// step together, sCycleT keeps its offset within a count, and both periods
// are computed again from the counts still to go.
void advance(IopCounter& c, bool wide) {
    const u32 elapsed = iopRegs.cycle - c.sCycle;
    const u32 targetOffset = c.sCycleT - c.sCycle;  // a 32-bit target written after the start
    const u32 phase = targetOffset % c.rate;
    const u32 base = countBase(c, wide);
    const u32 targetSetAt = base + targetOffset / c.rate;  // the count the target period starts from
    const u32 countsToTarget = c.target - targetSetAt;
    const u32 step = counterAdvanceCounts(elapsed, targetOffset, c.rate);
    if (step == 0) return;
    c.count += step;
    c.sCycle += step * c.rate;
    c.sCycleT = c.sCycle + phase;
    c.Cycle = countCycles(countLimit(wide) - (base + step), c.rate);
    c.CycleT = countCycles(countsToTarget - (base + step - targetSetAt), c.rate);
}

// The running count as a trace shows it.
u32 shownCount(int n, bool wide) { return wide ? iopRcntRead(n) : iopRcntRead(n) & 0xFFFF; }

void overflowAction(int n, bool wide) {
    IopCounter& c = iopCounters[n];
    c.mode |= iopRcntModeOverflowReached;
    if (c.mode & iopRcntModeIrqAtOverflow) {
        KORIM_RCNT_TRACE("[%d] overflow 0x%x >= 0x%x (Cycle); Rcount=0x%x, count=0x%x\n", n,
                         iopRegs.cycle - c.sCycle, c.Cycle, shownCount(n, wide), c.count);
        giveIrq(c, iopRcntModeOverflowIrqGiven);
    }
    if (wide) {
        restart32(c);
    } else {
        c.mode &= ~iopRcntModeTargetPassed;
        c.count = 0;
        restart16(c);
    }
}

void targetAction(int n, bool wide) {
    IopCounter& c = iopCounters[n];
    c.mode |= iopRcntModeTargetReached;
    if (c.mode & iopRcntModeIrqAtTarget) {
        KORIM_RCNT_TRACE("[%d] target 0x%x >= 0x%x (CycleT); count=0x%x, target=0x%x\n", n,
                         iopRegs.cycle - c.sCycleT, c.CycleT, shownCount(n, wide), c.target);
        giveIrq(c, iopRcntModeTargetIrqGiven);
    }
    if (!(c.mode & iopRcntModeResetAtTarget)) {
        c.mode |= iopRcntModeTargetPassed;
    } else if (wide) {
        restart32(c);
    } else {
        c.mode &= ~iopRcntModeTargetPassed;
        c.count = 0;
        restart16(c);
    }
}

// With SafeCnts the tests compare counts. The overflow is the count passing
// the counter's width, computed wide so that it cannot wrap back below it.
bool overflowDue(int n, bool wide) {
    const IopCounter& c = iopCounters[n];
    const u32 elapsed = iopRegs.cycle - c.sCycle;
    if (!Config.SafeCnts) return elapsed > c.Cycle;
    const u64 base = wide ? c.count : (c.count & 0xFFFF);
    return elapsed / c.rate + base > (wide ? 0xFFFFFFFFull : 0xFFFFull);
}

bool targetDue(int n, bool wide) {
    const IopCounter& c = iopCounters[n];
    if (!Config.SafeCnts) return iopRegs.cycle - c.sCycleT > c.CycleT;
    return shownCount(n, wide) > c.target;
}

void check(int n, bool wide) {
    if (overflowDue(n, wide)) overflowAction(n, wide);
    if (!(iopCounters[n].mode & iopRcntModeTargetPassed) && targetDue(n, wide)) targetAction(n, wide);
}

void updateSound() {
    IopCounter& c = iopCounters[iopRcntSoundRecord];
    if (iopRegs.cycle - c.sCycleT < c.CycleT) return;
    if (SPU2async) SPU2async(iopRegs.cycle - c.sCycle);
    c.mode &= ~iopRcntModeTargetPassed;
    c.count = 0;
    restart16(c);
}

// A rate of 0 would divide by zero: a clock too slow for its source counts
// once per cycle instead.
u32 atLeastOne(u32 rate) { return rate ? rate : 1; }

u32 hBlankRate() {
    if (Config.VideoMode) return atLeastOne(Config.PsxClk / hBlankPalHz);
    return atLeastOne(static_cast<u32>(Config.PsxClk / hBlankNtscHz));
}

}  // namespace

void iopRcntSetNext() {
    if (Config.SafeCnts) {
        iopRcntNextDelta = 0;
        iopRcntNextStart = 0;
        return;
    }
    const u32 now = iopRegs.cycle;
    u32 next = 0xFFFFFFFF;
    for (int i = 0; i < iopRcntCount; ++i) {
        const IopCounter& c = iopCounters[i];
        const u32 toOverflow = c.sCycle + c.Cycle - now;
        const u32 toTarget = c.sCycleT + c.CycleT - now;
        // The update also comes when a record's start is due to move forward.
        const u32 elapsed = now - c.sCycle;
        const u32 toAdvance = elapsed < rcntHorizon ? rcntHorizon - elapsed : 0;
        next = std::min({next, toOverflow, toTarget, toAdvance});
    }
    iopRcntNextStart = now;
    iopRcntNextDelta = next;
}

void iopRcntInit() {
    std::memset(iopCounters, 0, sizeof iopCounters);
    for (int i = 0; i < 6; ++i) {
        iopCounters[i].rate = 1;
        iopCounters[i].target = i < 3 ? 0xFFFF : 0xFFFFFFFF;
        iopCounters[i].interrupt = rcntInterrupts[i];
    }
    iopRcntCount = 6;
    if (SPU2async) {
        IopCounter& sound = iopCounters[iopRcntSoundRecord];
        sound.mode = iopRcntModeResetAtTarget;
        sound.target = 1;
        sound.rate = iopRcntSoundPeriod;
        iopRcntCount = 7;
    }
    for (int i = 0; i < iopRcntCount; ++i) {
        IopCounter& c = iopCounters[i];
        if (i >= 3 && i < 6) {
            c.sCycle = c.sCycleT = iopRegs.cycle;
            c.Cycle = c.CycleT = 0xFFFFFFFF;
        } else {
            restart16(c);
        }
    }
    iopRcntSetNext();
}

void iopRcntUpdate() {
    for (int i = 0; i < 6; ++i) check(i, isWide(i));
    if (iopRcntCount == 7) updateSound();
    for (int i = 0; i < iopRcntCount; ++i) {
        IopCounter& c = iopCounters[i];
        if (iopRegs.cycle - c.sCycle >= rcntHorizon) advance(c, isWide(i));
    }
    iopRcntSetNext();
}

u32 iopRcntRead(int n) {
    const IopCounter& c = iopCounters[n];
    return (iopRegs.cycle - c.sCycle) / c.rate + c.count;
}

void writeCcount(int n, u32 value) {
    KORIM_RCNT_TRACE("writeCcount[%d] = %x\n", n, value);
    IopCounter& c = iopCounters[n];
    c.count = value;
    restart16(c);
    iopRcntSetNext();
}

void writeCcount32(int n, u32 value) {
    KORIM_RCNT_TRACE("writeCcount[%d] = %x\n", n, value);
    IopCounter& c = iopCounters[n];
    c.count = value;
    c.sCycle = c.sCycleT = iopRegs.cycle;
    c.Cycle = countCycles(0xFFFFFFFF - value, c.rate);
    c.CycleT = countCycles(c.target - value, c.rate);
    iopRcntSetNext();
}

void writeCtarget(int n, u32 value) {
    KORIM_RCNT_TRACE("writeCtarget[%ld] = %lx\n", static_cast<long>(n), static_cast<unsigned long>(value));
    IopCounter& c = iopCounters[n];
    c.target = value;
    restart16(c);
    iopRcntSetNext();
}

void writeCtarget32(int n, u32 value) {
    IopCounter& c = iopCounters[n];
    const u32 count = iopRcntRead(n);
    c.mode &= ~iopRcntModeTargetPassed;
    c.target = value;
    c.sCycleT = iopRegs.cycle;
    c.CycleT = countCycles(value - count, c.rate);
    KORIM_RCNT_TRACE("writeCtarget32[%ld] = %lx (count=%lx) ; sCycleT: %x CycleT: %x\n",
                     static_cast<long>(n), static_cast<unsigned long>(value),
                     static_cast<unsigned long>(count), c.sCycleT, c.CycleT);
    iopRcntSetNext();
}

namespace {

void writeMode(int n, u32 value, u32 rate, bool wide) {
    KORIM_RCNT_TRACE("IOP writeCmode[%d] = %lx\n", n, static_cast<unsigned long>(value));
    IopCounter& c = iopCounters[n];
    c.mode = value;
    c.rate = rate;
    if (wide) {
        restart32(c);
    } else {
        restart16(c);
    }
    iopRcntSetNext();
}

}  // namespace

void writeCmode0(u32 value) {
    const u32 rate = value & iopRcntModeClockSource ? atLeastOne(Config.PsxClk / pixelClockHz) : 1;
    writeMode(0, value, rate, false);
}

void writeCmode1(u32 value) {
    writeMode(1, value, value & iopRcntModeClockSource ? hBlankRate() : 1, false);
}

void writeCmode2(u32 value) { writeMode(2, value, value & iopRcntModeDivide8 ? 8 : 1, false); }

void writeCmode3(u32 value) {
    writeMode(3, value, value & iopRcntModeClockSource ? hBlankRate() : 1, true);
}

namespace {

// Prescale 0 counts every cycle and 3 every 256th; 1 and 2 keep the rate the counter had.
u32 prescaleRate(int n, u32 value) {
    switch ((value & iopRcntModePrescaleMask) >> iopRcntModePrescaleShift) {
        case 0: return 1;
        case 3: return 256;
        default: return iopCounters[n].rate;
    }
}

}  // namespace

void writeCmode4(u32 value) { writeMode(4, value, prescaleRate(4, value), true); }
void writeCmode5(u32 value) { writeMode(5, value, prescaleRate(5, value), true); }

void iopVBlankStart() { iopHwSetWord(iopHwIREG, iopHwWord(iopHwIREG) | intVBlank); }

void iopVBlankEnd() {
    cdvdClockTick();
    iopHwSetWord(iopHwIREG, iopHwWord(iopHwIREG) | intEVBlank);
}

int iopRcntFreeze(gzFile stream, int mode) {
    freezeRecord(stream, mode, iopCounters, sizeof iopCounters);
    if (mode != freezeModeRead) return 0;
    // A damaged state must not leave a counter rate that the count reads divide
    // by (records 6 and 7 are never divided by). An all-zero record is what a
    // machine whose counters never started saves, and is not worth a notice.
    static const IopCounter blank{};
    for (int i = 0; i < 6; ++i) {
        IopCounter& c = iopCounters[i];
        if (c.rate != 0) continue;
        if (std::memcmp(&c, &blank, sizeof c) != 0)
            consolePrintf("IOP counter %d: rate 0 in the saved state, counting every cycle\n", i);
        c.rate = 1;
    }
    // The saved records may lie nearer than the deadline the running machine had.
    iopRcntSetNext();
    return 0;
}
