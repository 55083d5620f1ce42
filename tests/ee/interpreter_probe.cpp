/*
 * Records the calls the interpreter makes to the branch update, exceptions, call trace and
 * vector-unit steps in one shared probe, then hands them on. The linker's --wrap option sends a
 * call of a wrapped symbol to its __wrap_ name and keeps the original reachable under __real_.
 * Recording comes first, so the log holds the registers as they were before the real function can
 * change them. Only the exception wrapper can stop short of the real function, when the probe
 * stubs exceptions.
 */
#include "interpreter_probe.h"

#include "ee/interpreter.h"
#include "ee/registers.h"
#include "vector/vu.h"

// --wrap works on symbol names, and these functions have C++ linkage: the
// wrappers and the real entries are named by their mangled symbols.
extern "C" {
void realBranchUpdate() __asm__("__real__Z15cpuBranchUpdatev");
void realException(u32 cause, u32 inDelaySlot) __asm__("__real__Z12cpuExceptionjj");
void realTraceCall(u32 target, u32 caller) __asm__("__real__Z12cpuTraceCalljj");
void realTraceReturn(u32 caller) __asm__("__real__Z14cpuTraceReturnj");
void realVu0Step() __asm__("__real__Z7vu0Stepv");
void realVu1Step() __asm__("__real__Z7vu1Stepv");

void wrapBranchUpdate() __asm__("__wrap__Z15cpuBranchUpdatev");
void wrapException(u32 cause, u32 inDelaySlot) __asm__("__wrap__Z12cpuExceptionjj");
void wrapTraceCall(u32 target, u32 caller) __asm__("__wrap__Z12cpuTraceCalljj");
void wrapTraceReturn(u32 caller) __asm__("__wrap__Z14cpuTraceReturnj");
void wrapVu0Step() __asm__("__wrap__Z7vu0Stepv");
void wrapVu1Step() __asm__("__wrap__Z7vu1Stepv");
}

InterpreterProbe& interpreterProbe() {
    static InterpreterProbe probe;
    return probe;
}

void wrapBranchUpdate() {
    interpreterProbe().branchUpdates.push_back(
        {eeRegisters.pc, eeRegisters.cycle, eeRegisters.inDelaySlot});
    realBranchUpdate();
}

void wrapException(u32 cause, u32 inDelaySlot) {
    InterpreterProbe& probe = interpreterProbe();
    probe.exceptions.push_back({cause, inDelaySlot, eeRegisters.pc});
    // The entry above already holds the old pc, which the stub vector overwrites here.
    if (probe.stubExceptions) {
        eeInterpExceptionTaken = 1;
        eeRegisters.pc = probe.stubVector;
        return;
    }
    realException(cause, inDelaySlot);
}

void wrapTraceCall(u32 target, u32 caller) {
    interpreterProbe().traces.push_back({false, target, caller});
    realTraceCall(target, caller);
}

void wrapTraceReturn(u32 caller) {
    interpreterProbe().traces.push_back({true, 0, caller});
    realTraceReturn(caller);
}

namespace {
constexpr int vpuStat = 29;
}  // namespace

void wrapVu0Step() {
    InterpreterProbe& probe = interpreterProbe();
    // The count is raised before the comparison, so a stopAfter of 0 never matches and 3 clears
    // the bit on the third step, before the real step runs.
    if (++probe.vu0Steps == probe.vu0StopAfter) VU0.VI[vpuStat] &= ~1u;
    realVu0Step();
}

void wrapVu1Step() {
    InterpreterProbe& probe = interpreterProbe();
    // The running bit of VU1 is bit 8 of the same VU0 register; bit 0 stays as it is.
    if (++probe.vu1Steps == probe.vu1StopAfter) VU0.VI[vpuStat] &= ~(1u << 8);
    realVu1Step();
}
