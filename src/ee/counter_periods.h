// Timing shared by the counters that keep the cycle they started from and
// compute their count on demand: the EE counters and the IOP root counters.
#pragma once

#include "types.h"

// counts × rate in cycles, saturated: a product beyond 32 bits would wrap to
// an early deadline. A saturated period comes into reach as the counter's
// start moves forward (counterAdvanceCounts).
inline u32 countCycles(u32 counts, u32 rate) {
    const u64 cycles = static_cast<u64>(counts) * rate;
    return cycles > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(cycles);
}

// The whole counts by which a counter's start can move forward, elapsed
// cycles after it, while a target period that began targetOffset cycles
// after the start keeps its place within a count and still begins at or
// before now.
inline u32 counterAdvanceCounts(u32 elapsed, u32 targetOffset, u32 rate) {
    u32 counts = elapsed / rate;
    if (targetOffset % rate > elapsed % rate) --counts;
    return counts;
}
