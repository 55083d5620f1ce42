// EE interpreter speed: guest instructions per second on an integer loop
// (arithmetic, a load and a store, one taken branch per pass), run block by
// block as ExecuteBios and the per-branch update drive it.
//
// The IOP is reset and idles in a branch to itself, as a waiting IOP does: the
// per-branch update still runs its catch-up, but the IOP no longer wanders
// through zeroed memory, which cost time the figure did not count.
#include <benchmark/benchmark.h>

#include "ee/backend.h"
#include "ee/registers.h"
#include "iop/iop.h"
#include "support/ee_guest.h"

namespace {

// Blocks per benchmark iteration: enough that the framework's own loop does
// not weigh on the figure.
constexpr int blocksPerIteration = 1000;

// b . ; nop at the start of IOP RAM.
constexpr u32 iopIdleAddress = 0x00000000;
constexpr u32 iopBranchToSelf = 0x1000FFFF;

void idleIop() {
    iopCpuReset();
    iopMemWrite32(iopIdleAddress, iopBranchToSelf);
    iopMemWrite32(iopIdleAddress + 4, 0);
    iopRegs.pc = iopIdleAddress;
}

void eeInterpreterIntegerLoop(benchmark::State& state) {
    EeGuest guest;
    if (!guest.ready() || !guest.loadElf("ee/bench_int_loop.elf")) {
        state.SkipWithError("the guest loop could not be loaded");
        return;
    }
    idleIop();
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
