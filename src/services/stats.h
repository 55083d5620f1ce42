// Run statistics: one run lasts from opening the plug-ins to closing them.
#pragma once

#include <cstdint>

#include "types.h"

struct RunStats {
    u32 vsyncCount;
    std::int64_t startTime;  // calendar time in seconds
    u64 eeTotal;             // EE and IOP cycles executed in this run
    u64 iopTotal;
    u32 lastEeCycle;  // the cycle counters at the previous vertical blank
    u32 lastIopCycle;
    u64 frameTicks;  // host time-stamp ticks of the last frame
    u64 lastTicks;
};
extern RunStats runStats;

// The report's file, written anew at the end of each run.
constexpr const char* statsFileName = "logs\\stats.txt";

// Start of a run (pluginsOpen).
void statsReset();
// Once per frame, at the end of the vertical blank.
void statsOnVSync();
// End of a run (pluginsClose): the report "logs/stats.txt".
void statsWrite();
