// The cost of EE register accesses: a plain register, the channel records and
// the interrupt registers with their write rules.
#include <benchmark/benchmark.h>

#include "ee/dmac.h"
#include "ee/hw.h"

namespace {

// Times single accesses to the EE hardware registers. RegisterPage brings the registers up and
// resets them before the timed loop, and its destructor shuts them down when the benchmark
// function returns; a benchmark whose page is not ready returns before its loop.
struct RegisterPage {
    explicit RegisterPage(benchmark::State& state) {
        ready = eeHwInit() == 0;
        if (ready)
            eeHwReset();
        else
            state.SkipWithError("the EE hardware registers did not come up");
    }
    ~RegisterPage() { eeHwShutdown(); }
    bool ready = false;
};

void eeHwPlainWriteRead32(benchmark::State& state) {
    RegisterPage page(state);
    if (!page.ready) return;
    u32 sum = 0;
    for (auto _ : state) {
        eeHwWrite32(D_PCR, sum);
        // The value read goes into the next write, so the accesses form a chain from pass to pass.
        sum += eeHwRead32(D_PCR);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(eeHwPlainWriteRead32);

void eeHwChannelMadrWrite32(benchmark::State& state) {
    RegisterPage page(state);
    if (!page.ready) return;
    u32 value = 0;
    for (auto _ : state) eeHwWrite32(dmaChannelBase[dmaChannelVif1] + dmaMadrOffset, value += 16);
    benchmark::DoNotOptimize(value);
}
BENCHMARK(eeHwChannelMadrWrite32);

void eeHwDStatRaiseAndClear(benchmark::State& state) {
    RegisterPage page(state);
    if (!page.ready) return;
    for (auto _ : state) {
        dmacRaise(dmaChannelGif);
        // D_STAT's channel bits clear when a one is written to them, so the next raise starts from
        // a clear bit.
        eeHwWrite32(D_STAT, 1u << dmaChannelGif);
    }
}
BENCHMARK(eeHwDStatRaiseAndClear);

}  // namespace
