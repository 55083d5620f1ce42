// The cost of the EE memory accessors on RAM, the common case of every load and store.
#include <benchmark/benchmark.h>

#include "ee/memory.h"
#include "services/config.h"

namespace {

// eeMemInit starts the IOP's back end as well: the interpreter's, which cannot
// fail, so the map comes up without a recompiler. A map that still fails to
// come up skips the benchmark instead of reading through null tables.
struct MemoryMap {
    explicit MemoryMap(benchmark::State& state) {
        Config.Cpu = 1;
        ready = eeMemInit() == 0;
        if (!ready) state.SkipWithError("the EE memory map did not come up");
    }
    ~MemoryMap() { eeMemShutdown(); }
    bool ready = false;
};

void eeMemRead32Ram(benchmark::State& state) {
    MemoryMap map(state);
    if (!map.ready) return;
    u32 address = 0x00100000;
    u32 sum = 0;
    for (auto _ : state) {
        u32 value;
        eeMemRead32(address, &value);
        sum += value;
        address = (address + 4) & 0x001FFFFC;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(eeMemRead32Ram);

void eeMemWrite32Ram(benchmark::State& state) {
    MemoryMap map(state);
    if (!map.ready) return;
    u32 address = 0x80100000;
    for (auto _ : state) {
        eeMemWrite32(address, address);
        address = 0x80000000 | ((address + 4) & 0x001FFFFC);
    }
}
BENCHMARK(eeMemWrite32Ram);

void eeMemRead128Ram(benchmark::State& state) {
    MemoryMap map(state);
    if (!map.ready) return;
    u32 address = 0x00100000;
    u64 sum = 0;
    for (auto _ : state) {
        u64 value[2];
        eeMemRead128(address, value);
        sum += value[0] ^ value[1];
        address = (address + 16) & 0x001FFFF0;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(eeMemRead128Ram);

}  // namespace
