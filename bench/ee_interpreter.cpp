// EE interpreter speed: guest instructions per second on an integer loop
// (arithmetic, a load and a store, one taken branch per pass), run block by
// block as ExecuteBios and the per-branch update drive it.
#include <benchmark/benchmark.h>

#include "ee/backend.h"
#include "ee/registers.h"
#include "support/ee_guest.h"

namespace {

// Blocks per benchmark iteration: enough that the framework's own loop does
// not weigh on the figure.
constexpr int blocksPerIteration = 1000;

void eeInterpreterIntegerLoop(benchmark::State& state) {
    EeGuest guest;
    if (!guest.ready() || !guest.loadElf("ee/bench_int_loop.elf")) {
        state.SkipWithError("the guest loop could not be loaded");
        return;
    }
    u64 instructions = 0;
    for (auto _ : state) {
        const u32 before = eeRegisters.cycle;
        for (int i = 0; i < blocksPerIteration; ++i) eeInterpBackend.executeBlock();
        instructions += eeRegisters.cycle - before;
    }
    state.counters["guest_ips"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(eeInterpreterIntegerLoop);
