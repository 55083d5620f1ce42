// The four EE counters and the half-line record behind the scan-line and
// vertical-blank timing. Counts are computed from the EE cycle counter when
// needed rather than stepped: a counter costs nothing until a deadline.
#include "ee/counters.h"

#include <algorithm>
#include <cstring>

#include "ee/counter_periods.h"
#include "ee/dmac.h"
#include "ee/registers.h"
#include "services/config.h"
#include "services/frontend_hooks.h"
#include "iop/iop.h"
#include "services/log.h"
#include "services/patches.h"
#include "services/plugins.h"
#include "services/stats.h"
#include "vector/gs_regs.h"

eeCounter eeCounters[5];
// No deadline before the first eeCounterInit: the records are not set up yet.
u32 eeCounterNextStart = 0;
u32 eeCounterNextDelta = 0xFFFFFFFF;

namespace {

// The counters' trace: varLog bit 29, channel 0, labelled with the IOP's pc and cycle.
constexpr u32 varLogCountersBit = 29;
constexpr u16 countersLogChannel = 0;

// Clock-select rates in EE cycles per count (select 3 is a scan line).
constexpr u32 clockRates[3] = {2, 32, 512};

// The patches that apply at every vertical blank.
constexpr u32 patchPlaceVSync = 1;

// A counter whose rebase lies this far back is moved forward by whole counts
// (see eeCounterAdvance); only a frame-gated counter gets there without
// overflowing first, as 0xFFFF scan lines are fewer cycles than this.
constexpr u32 eeCounterHorizon = 0x80000000;

u32 cycleNow() { return eeRegisters.cycle; }

void eeCounterReset(eeCounter& c) {
    c.countStart = c.targetStart = cycleNow();
    c.overflowDelta = countCycles(0xFFFF - (c.count & 0xFFFF), c.rate);
    c.targetDelta = countCycles(c.target - c.count, c.rate);
}

void eeCounterSetNextEvent() {
    const u32 now = cycleNow();
    u32 delta = eeCounterMaxDelta;
    for (const eeCounter& c : eeCounters) {
        if (!(c.mode & eeCounterModeCue)) continue;
        // A deadline already passed wraps to a large value and does not count.
        delta = std::min({delta, c.countStart + c.overflowDelta - now, c.targetStart + c.targetDelta - now});
    }
    eeCounterNextStart = now;
    eeCounterNextDelta = delta;
}

// Moves a counter whose rebase is eeCounterHorizon cycles old forward by whole
// counts, so that cycle differences never wrap and saturated deadlines come
// into reach. count, countStart, both deadlines and the value read stay
// exactly what they were; targetStart keeps its offset within a count.
void eeCounterAdvance(eeCounter& c) {
    const u32 now = cycleNow();
    const u32 elapsed = now - c.countStart;
    const u32 targetOffset = c.targetStart - c.countStart;  // the target was set after the rebase
    const u32 phase = targetOffset % c.rate;
    const u32 targetSetAt = c.count + targetOffset / c.rate;  // the count when the target was set
    const u32 countsToTarget = c.target - targetSetAt;
    const u32 step = counterAdvanceCounts(elapsed, targetOffset, c.rate);
    if (step == 0) return;
    c.count += step;
    c.countStart += step * c.rate;
    c.targetStart = c.countStart + phase;
    c.overflowDelta = countCycles(0xFFFF - (c.count & 0xFFFF), c.rate);
    c.targetDelta = countCycles(countsToTarget - (c.count - targetSetAt), c.rate);
}

void countersLogHeader() {
    logChannel = countersLogChannel;
    logCpu = 'I';
    logPrintf("%8.8lx %8.8lx: ", static_cast<unsigned long>(iopRegs.pc),
              static_cast<unsigned long>(iopRegs.cycle));
}

#define KORIM_COUNTER_TRACE(...)                        \
    do {                                                \
        if (varLog & (1u << varLogCountersBit)) {       \
            countersLogHeader();                        \
            logPrintf(__VA_ARGS__);                     \
        }                                               \
    } while (0)

void eeCounterTestTarget(eeCounter& c) {
    if (cycleNow() - c.targetStart < c.targetDelta || (c.mode & eeCounterModeTargetHit)) return;
    if (c.mode & eeCounterModeZret) {
        c.mode &= ~eeCounterModeTargetHit;
        c.count = 0;
        eeCounterReset(c);
    } else {
        // Signalled once, until an overflow or a new MODE re-arms it.
        c.mode |= eeCounterModeTargetHit;
    }
    if (c.mode & eeCounterModeCmpe) {
        c.mode |= eeCounterModeEquf;
        intcRaise(static_cast<int>(c.intcBit));
    }
}

void eeCounterTestOverflow(eeCounter& c) {
    if (cycleNow() - c.countStart < c.overflowDelta) return;
    if (c.mode & eeCounterModeOvfe) {
        c.mode |= eeCounterModeOvff;
        intcRaise(static_cast<int>(c.intcBit));
    }
    c.mode &= ~eeCounterModeTargetHit;
    c.count = 0;
    eeCounterReset(c);
}

void eeCounterHalfLineTick() {
    eeCounter& video = eeCounters[eeCounterVideo];
    if (cycleNow() - video.targetStart < video.targetDelta) return;
    gsPrivRegs.csr |= gsCsrHsint;
    video.targetDelta = video.rate / 2;
    video.targetStart = cycleNow();
    if (++video.count >= video.target) {
        video.count = 0;
        eeCounterVSync();
    }
}

}  // namespace

const eeVideoTiming& eeVideoTimingNow() { return Config.VideoMode ? eeVideoPal : eeVideoNtsc; }

void eeCounterInit() {
    std::memset(eeCounters, 0, sizeof eeCounters);
    for (int n = 0; n < eeCounterGuestCount; ++n) {
        eeCounters[n].rate = 1;
        eeCounters[n].intcBit = static_cast<u32>(intcLineCounter0 + n);
    }
    eeCounter& video = eeCounters[eeCounterVideo];
    video.mode = eeCounterVideoResetMode;
    eeCounterSetVideoMode();
    // The first half-line tick comes target × rate cycles after the reset.
    for (eeCounter& c : eeCounters) eeCounterReset(c);
    eeCounterSetNextEvent();
}

void eeCounterUpdate() {
    for (int n = 0; n < eeCounterGuestCount; ++n) {
        eeCounter& c = eeCounters[n];
        if (!(c.mode & eeCounterModeCue)) continue;
        eeCounterTestTarget(c);
        eeCounterTestOverflow(c);
        if (cycleNow() - c.countStart >= eeCounterHorizon) eeCounterAdvance(c);
    }
    eeCounterHalfLineTick();
    eeCounterSetNextEvent();
}

void eeCounterSetVideoMode() {
    const eeVideoTiming& timing = eeVideoTimingNow();
    eeCounters[eeCounterVideo].rate = timing.cyclesPerLine;
    eeCounters[eeCounterVideo].target = timing.displayTicks;
}

void eeCounterVSync() {
    eeCounter& video = eeCounters[eeCounterVideo];
    const eeVideoTiming& timing = eeVideoTimingNow();
    if (!(video.mode & eeCounterModeVBlank)) {
        // pollKeyEvents may leave the emulation for the front end (Esc) and
        // never come back here: the phase bit is set only after it.
        video.target = timing.vblankTicks;
        if (GSvsync) GSvsync();
        pollKeyEvents();
        video.mode |= eeCounterModeVBlank;
        intcRaise(intcLineVBlankStart);
        iopVBlankStart();
        applyPatches(patchPlaceVSync);
    } else {
        video.mode &= ~eeCounterModeVBlank;
        video.rate = timing.cyclesPerLine;
        video.target = timing.displayTicks;
        if (!(gsPrivRegs.imr & gsImrVsyncMask)) intcRaise(intcLineVBlankEnd);
        gsPrivRegs.csr |= gsCsrVsint;
        iopVBlankEnd();
        statsOnVSync();
    }
}

u32 eeCounterRead(int n) {
    const eeCounter& c = eeCounters[n];
    return c.count + (cycleNow() - c.countStart) / c.rate;
}

void eeCounterWriteCount(int n, u32 value) {
    eeCounter& c = eeCounters[n];
    KORIM_COUNTER_TRACE("EE count write %d count %x eecycle %x\n", n, c.count, cycleNow());
    c.count = value;
    eeCounterReset(c);
    eeCounterSetNextEvent();
}

void eeCounterWriteMode(int n, u32 value) {
    eeCounter& c = eeCounters[n];
    c.mode &= ~(value & (eeCounterModeEquf | eeCounterModeOvff));
    if ((value & eeCounterModeWritable) == (c.mode & eeCounterModeWritable)) return;

    c.mode = value & eeCounterModeWritable;
    KORIM_COUNTER_TRACE("EE counter set %d mode %x\n", n, c.mode);
    const eeVideoTiming& timing = eeVideoTimingNow();
    const u32 clock = value & eeCounterModeClockMask;
    c.rate = clock < 3 ? clockRates[clock] : timing.cyclesPerLine;
    if (value & eeCounterModeGate)
        c.rate = (value & eeCounterModeGateVBlank) ? timing.cyclesPerFrame : timing.cyclesPerLine;
    eeCounterReset(c);
    eeCounterSetNextEvent();
}

void eeCounterWriteTarget(int n, u32 value) {
    eeCounter& c = eeCounters[n];
    KORIM_COUNTER_TRACE("EE target write %d target %x eecycle %x\n", n, c.target, cycleNow());
    c.targetStart = cycleNow();
    c.target = value;
    c.targetDelta = countCycles(value - eeCounterRead(n), c.rate);
    eeCounterSetNextEvent();
}

void eeCounterWriteHold(int n, u32 value) {
    eeCounter& c = eeCounters[n];
    c.hold = value;
    eeCounterReset(c);
    eeCounterSetNextEvent();
}

int eeCounterFreeze(gzFile stream, int mode) {
    eeCounterFreezeRecord record;
    if (mode == 1) {
        std::memcpy(record.counters, eeCounters, sizeof record.counters);
        record.nextDelta = eeCounterNextDelta;
        record.nextStart = eeCounterNextStart;
        gzwrite(stream, &record, sizeof record);
        return 0;
    }
    if (mode != 0) return 0;

    std::memcpy(record.counters, eeCounters, sizeof record.counters);
    record.nextDelta = eeCounterNextDelta;
    record.nextStart = eeCounterNextStart;
    // A short stream loads what it holds; the rest keeps its value.
    const int got = gzread(stream, &record, sizeof record);
    if (got != static_cast<int>(sizeof record))
        consolePrintf("*KORIM*: EE counters: the state holds %d of %u bytes\n", got < 0 ? 0 : got,
                      static_cast<unsigned>(sizeof record));
    std::memcpy(eeCounters, record.counters, sizeof eeCounters);
    eeCounterNextDelta = record.nextDelta;
    eeCounterNextStart = record.nextStart;
    // Every rate divides; a damaged state must not make one 0.
    for (int n = 0; n < 5; ++n) {
        if (eeCounters[n].rate == 0) {
            consolePrintf("*KORIM*: EE counter %d: rate 0 in the state, 1 used\n", n);
            eeCounters[n].rate = 1;
        }
    }
    return 0;
}
