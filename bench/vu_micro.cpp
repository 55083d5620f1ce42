// The cost of VU1 micro-mode pairs: a transform loop of loads, multiply-adds
// and stores, stepped the way the interpreter back end runs a program, and
// run by the recompiler's executeVU1Block as the per-branch update calls it.
#include <benchmark/benchmark.h>

#include <cstring>

#include "ee/hw.h"
#include "recompiler/ee_rec.h"
#include "recompiler/emitter/cpu_detect.h"
#include "services/config.h"
#include "support/vu_encode.h"
#include "vector/vu.h"

namespace {

using namespace vuenc;

// Encodes a seven-pair VU1 program, copies it into micro memory and runs it once per benchmark
// pass, stepped by the interpreter in one benchmark and run by the recompiler in the other. Both
// start it with vu1ExecMicro and go on until the status register in VU0 no longer shows VU1
// running.
constexpr u32 SQI(u32 fs, u32 it) { return lowerSub(0x3D, 13, XYZW, it, fs); }
constexpr u32 MULAx(u32 fs, u32 ft) { return upperSub(0x3C, 6, XYZW, fs, ft); }
constexpr u32 MADDAy(u32 fs, u32 ft) { return upperSub(0x3D, 2, XYZW, fs, ft); }
constexpr u32 MADDz(u32 fd, u32 fs, u32 ft) { return upper(0x0A, XYZW, fd, fs, ft); }

// The lower instruction comes first in each pair, the upper second. The E bit sits on the sixth
// pair and the pair after it still executes, hence the closing no-op.
const u32 program[][2] = {
    {LQI(XYZW, 4, 1), NOP}, {LNOP, MULAx(1, 4)},    {LNOP, MADDAy(2, 4)}, {LNOP, MADDz(5, 3, 4)},
    {SQI(5, 2), NOP},       {LNOP, NOP | E},        {LNOP, NOP},
};
constexpr int programPairs = sizeof program / sizeof program[0];

bool setUpUnits(benchmark::State& state) {
    if (eeHwInit() != 0 || vu0Create() != 0 || vu1Create() != 0) {
        state.SkipWithError("the vector units did not come up");
        return false;
    }
    vu1ResetUnit();
    std::memcpy(VU1.Micro, program, sizeof program);
    return true;
}

void vuTransformLoop(benchmark::State& state) {
    if (!setUpUnits(state)) return;
    for (auto _ : state) {
        VU1.VI[1] = 0;
        // LQI and SQI advance their address registers, so both are put back on each pass to keep
        // the same data addresses in use.
        VU1.VI[2] = 0x200;
        vu1ExecMicro(0);
        while (VU0.VI[vpuStatRegister] & vpuStatVu1Running) vu1Step();
        vu1Step();
    }
    // Items are instruction pairs, seven per pass.
    state.SetItemsProcessed(state.iterations() * programPairs);
}
BENCHMARK(vuTransformLoop);

void vuTransformLoopRecompiled(benchmark::State& state) {
    if (!setUpUnits(state)) return;
    x86DetectCpu();
    if (x86Init() != 0) {
        state.SkipWithError("the recompiler's code areas could not be had");
        return;
    }
    eeRecReset();
    Config.Vurec = 0;
    for (auto _ : state) {
        VU1.VI[1] = 0;
        VU1.VI[2] = 0x200;
        vu1ExecMicro(0);
        while (VU0.VI[vpuStatRegister] & vpuStatVu1Running) eeRecRunVU1();
    }
    state.SetItemsProcessed(state.iterations() * programPairs);
    Config.Vurec = 1;
    eeRecShutdown();
}
BENCHMARK(vuTransformLoopRecompiled);

}  // namespace
