// EE interpreter speed: guest instructions per second on an integer loop
// (arithmetic, a load and a store, one taken branch per pass), run block by
// block as ExecuteBios and the per-branch update drive it.
//
// The IOP is reset and then idles: its back end's block only counts the two
// cycles of a wait loop (a branch to itself and its delay slot). The
// per-branch update still runs the catch-up as often as with a waiting IOP,
// but the figure holds no IOP instructions, which it does not count (the IOP
// interpreter has its own benchmark).
#include <benchmark/benchmark.h>

#include "ee/backend.h"
#include "ee/registers.h"
#include "iop/iop.h"
#include "support/ee_guest.h"

namespace {

// Blocks per benchmark iteration: enough that the framework's own loop does
// not weigh on the figure.
constexpr int blocksPerIteration = 1000;

constexpr u32 iopWaitLoopCycles = 2;
void iopIdleBlock() { iopRegs.cycle += iopWaitLoopCycles; }

// Puts an idle back end in place for the lifetime of the object.
class IdleIop {
public:
    IdleIop() : saved_(iopCpuOpsActive), ops_(*iopCpuOpsActive) {
        iopCpuReset();
        ops_.executeBlock = iopIdleBlock;
        iopCpuOpsActive = &ops_;
    }
    ~IdleIop() { iopCpuOpsActive = saved_; }
    IdleIop(const IdleIop&) = delete;
    IdleIop& operator=(const IdleIop&) = delete;

private:
    iopCpuOps* saved_;
    iopCpuOps ops_;
};

void eeInterpreterIntegerLoop(benchmark::State& state) {
    EeGuest guest;
    if (!guest.ready() || !guest.loadElf("ee/bench_int_loop.elf")) {
        state.SkipWithError("the guest loop could not be loaded");
        return;
    }
    IdleIop iop;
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
