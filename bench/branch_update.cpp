// The cost of the per-branch update on its common path (nothing due, the IOP
// owing nothing) and with the IOP catch-up and the counter deadline in play.
#include <benchmark/benchmark.h>

#include "ee/branch_update.h"
#include "ee/counters.h"
#include "ee/hw.h"
#include "ee/registers.h"
#include "services/config.h"
#include "iop/iop.h"

namespace {

// An IOP block that runs exactly as many cycles as the EE owes, at the default
// clock 8 EE cycles per IOP cycle.
void iopBenchBlock() { iopRegs.cycle += 2; }

struct Machine {
    explicit Machine(benchmark::State& state) {
        ready = eeHwInit() == 0;
        if (!ready) {
            state.SkipWithError("the EE hardware registers did not come up");
            return;
        }
        eeHwReset();
        eeRegisters = {};
        iopRegs = {};
        Config.PsxClk = configDefaultPsxClk;
        eeCounterInit();
        ops = *iopCpuOpsActive;
        ops.executeBlock = iopBenchBlock;
        saved = iopCpuOpsActive;
        iopCpuOpsActive = &ops;
    }
    ~Machine() {
        if (saved) iopCpuOpsActive = saved;
        eeHwShutdown();
    }
    iopCpuOps ops{};
    iopCpuOps* saved = nullptr;
    bool ready = false;
};

// A branch with no cycle since the previous one: every test falls through.
void branchUpdateNothingDue(benchmark::State& state) {
    Machine machine(state);
    if (!machine.ready) return;
    for (auto _ : state) cpuBranchUpdate();
}
BENCHMARK(branchUpdateNothingDue);

// A branch every 16 EE cycles: one IOP block each time, a counter update
// every 0xFFFF cycles and the half-line ticks.
void branchUpdateEvery16Cycles(benchmark::State& state) {
    Machine machine(state);
    if (!machine.ready) return;
    for (auto _ : state) {
        eeRegisters.cycle += 16;
        cpuBranchUpdate();
    }
}
BENCHMARK(branchUpdateEvery16Cycles);

}  // namespace
