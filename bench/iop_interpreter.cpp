// IOP interpreter speed: guest instructions per second on an integer loop
// (arithmetic, a load and a store, one taken branch per pass), run block by
// block as the EE's per-branch update drives it.
#include <benchmark/benchmark.h>

#include "iop/iop.h"
#include "support/iop_guest.h"

namespace {

constexpr int blocksPerIteration = 1000;

void iopInterpreterIntegerLoop(benchmark::State& state) {
    IopGuest guest;
    if (!guest.ready() || !guest.loadElf("iop/bench_int_loop.elf")) {
        state.SkipWithError("the guest loop could not be loaded");
        return;
    }
    u64 instructions = 0;
    for (auto _ : state) {
        const u32 before = iopRegs.cycle;
        for (int i = 0; i < blocksPerIteration; ++i) iopIntOps.executeBlock();
        instructions += iopRegs.cycle - before;
    }
    state.counters["guest_ips"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(iopInterpreterIntegerLoop);
