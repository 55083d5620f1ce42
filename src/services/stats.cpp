/*
 * Gathers the figures of one run and writes them out as a text report. A reset zeroes the totals
 * and notes the start time; each vertical blank then adds the EE and IOP cycles passed since the
 * previous one, and the report only reads what has gathered in runStats. The global vif1count and
 * vu1count are printed and cleared here frame by frame and do not reach the report.
 */
#include "services/stats.h"

#include <cstdio>
#include <ctime>

#include "ee/interpreter.h"
#include "ee/registers.h"
#include "services/config.h"
#include "iop/iop.h"
#include "platform/host.h"
#include "services/log.h"
#include "vector/dma_channels.h"

RunStats runStats = {};

namespace {

constexpr const char* statsVersion = "0.9";
constexpr u16 statsLogChannel = 1;

const char* enabled(bool on) { return on ? "Enabled" : "Disabled"; }

}  // namespace

void statsReset() {
    runStats.vsyncCount = 0;
    runStats.eeTotal = 0;
    runStats.iopTotal = 0;
    // With the previous values at zero, the first vertical blank adds the whole of each cycle
    // counter to its total.
    runStats.lastEeCycle = 0;
    runStats.lastIopCycle = 0;
    runStats.startTime = static_cast<std::int64_t>(std::time(nullptr));
}

void statsOnVSync() {
    // Unsigned 32-bit differences: the counters may wrap between frames.
    runStats.eeTotal += static_cast<u32>(eeRegisters.cycle - runStats.lastEeCycle);
    // Stored only after the difference is taken. A previous value of 0xFFFFFFF0 and a counter now
    // at 0x10 add 0x20.
    runStats.lastEeCycle = eeRegisters.cycle;
    runStats.iopTotal += static_cast<u32>(iopRegs.cycle - runStats.lastIopCycle);
    runStats.lastIopCycle = iopRegs.cycle;
    ++runStats.vsyncCount;
    runStats.frameTicks = readTimeStampCounter() - runStats.lastTicks;
    runStats.lastTicks = readTimeStampCounter();

    if (varLog & 1u) {
        logChannel = statsLogChannel;
        logCpu = 'E';
        logPrintf("frame %d\n", static_cast<int>(runStats.vsyncCount));
        logPrintf("framecount = %lld\n", static_cast<long long>(runStats.frameTicks));
        logPrintf("vif1count = %lld\n", static_cast<long long>(vif1count));
        logPrintf("vu1count = %lld\n", static_cast<long long>(vu1count));
    }
    // Cleared with tracing off too, so a trace switched on later shows one frame's ticks and not a
    // backlog.
    vu1count = 0;
    vif1count = 0;
}

void statsWrite() {
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    std::FILE* file = std::fopen(hostPath(statsFileName).c_str(), "w");
    if (!file) {
        consolePrintf("Can't open stats.txt\n");
        return;
    }
    const int seconds = static_cast<int>(now - runStats.startTime);
    std::fprintf(file, "-- KORIM v%s statics--\n\n", statsVersion);
    std::fprintf(file, "Ran for %d seconds\n", seconds);
    std::fprintf(file, "Total VSyncs: %d (%s)\n", static_cast<int>(runStats.vsyncCount),
                 Config.VideoMode ? "PAL" : "NTSC");
    // A run shorter than a second divides by zero: the host prints inf or nan.
    std::fprintf(file, "VSyncs per Seconds: %g\n", static_cast<double>(runStats.vsyncCount) / seconds);
    std::fprintf(file, "Total EE  Instructions Executed: %lld\n", static_cast<long long>(runStats.eeTotal));
    std::fprintf(file, "Total IOP Instructions Executed: %lld\n", static_cast<long long>(runStats.iopTotal));
    // Vurec counts the opposite way to Regcache: zero prints Enabled for VUrec, while RegCaching
    // needs a nonzero value.
    if (Config.Cpu)
        std::fprintf(file, "Interpreter Mode\n");
    else
        std::fprintf(file, "Recompiler Mode: RegCaching %s, VUrec %s\n", enabled(Config.Regcache != 0),
                     enabled(Config.Vurec == 0));
    std::fclose(file);
}
