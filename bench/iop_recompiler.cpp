// IOP recompiler against the interpreter, in one run: guest instructions per
// second on the interpreter benchmark's integer loop (arithmetic, a load and
// a store, one taken branch per pass), block by block as the EE's per-branch
// update drives the IOP.
#include <benchmark/benchmark.h>

#include "iop/iop.h"
#include "support/iop_guest.h"

namespace {

constexpr int blocksPerIteration = 1000;

void integerLoop(benchmark::State& state, IopGuestBackend backend) {
    IopGuest guest(backend);
    if (guest.recompilerMissing()) {
        state.SkipWithError("the IOP recompiler could not start");
        return;
    }
    if (!guest.ready() || !guest.loadElf("iop/bench_int_loop.elf")) {
        state.SkipWithError("the guest loop could not be loaded");
        return;
    }
    iopCpuOps* const run = iopCpuOpsActive;
    u64 instructions = 0;
    for (auto _ : state) {
        const u32 before = iopRegs.cycle;
        for (int i = 0; i < blocksPerIteration; ++i) run->executeBlock();
        instructions += iopRegs.cycle - before;
    }
    state.counters["guest_ips"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

void iopInterpreterIntegerLoop(benchmark::State& state) { integerLoop(state, IopGuestBackend::interpreter); }
void iopRecompilerIntegerLoop(benchmark::State& state) { integerLoop(state, IopGuestBackend::recompiler); }

}  // namespace

BENCHMARK(iopInterpreterIntegerLoop);
BENCHMARK(iopRecompilerIntegerLoop);
