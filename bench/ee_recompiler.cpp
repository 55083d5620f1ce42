// EE recompiler against the interpreter, in one run: guest instructions per
// second on the interpreter benchmark's integer loop (arithmetic, a load and
// a store, one taken branch per pass), block by block as ExecuteBios and the
// per-branch update drive it.
#include <benchmark/benchmark.h>

#include "ee/backend.h"
#include "ee/registers.h"
#include "support/ee_guest.h"
#include "vector/vu.h"

namespace {

constexpr int blocksPerIteration = 1000;

void integerLoop(benchmark::State& state, EeGuestBackend backend) {
    EeGuest guest(backend);
    if (guest.recompilerMissing()) {
        state.SkipWithError("the recompiler's code areas could not be had");
        return;
    }
    if (!guest.ready() || !guest.loadElf("ee/bench_int_loop.elf")) {
        state.SkipWithError("the guest loop could not be loaded");
        return;
    }
    cpuBackend* const run = cpuBackendActive;
    u64 instructions = 0;
    for (auto _ : state) {
        const u32 before = eeRegisters.cycle;
        for (int i = 0; i < blocksPerIteration; ++i) run->executeBlock();
        instructions += eeRegisters.cycle - before;
    }
    state.counters["guest_ips"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

void eeInterpreterIntegerLoop(benchmark::State& state) { integerLoop(state, EeGuestBackend::interpreter); }
void eeRecompilerIntegerLoop(benchmark::State& state) { integerLoop(state, EeGuestBackend::recompiler); }

}  // namespace

BENCHMARK(eeInterpreterIntegerLoop);
BENCHMARK(eeRecompilerIntegerLoop);
