#include "cop0_probe.h"

#include "ee/exceptions.h"
#include "ee/registers.h"

// --wrap works on symbol names: these functions have C++ linkage, so the
// wrappers and the real entries are named by their mangled symbols.
extern "C" {
void realIntcTest() __asm__("__real__Z20cpuTestIntcInterruptv");
void realDmacTest() __asm__("__real__Z20cpuTestDmacInterruptv");
void realTimerTest() __asm__("__real__Z21cpuTestTimerInterruptv");

void wrapIntcTest() __asm__("__wrap__Z20cpuTestIntcInterruptv");
void wrapDmacTest() __asm__("__wrap__Z20cpuTestDmacInterruptv");
void wrapTimerTest() __asm__("__wrap__Z21cpuTestTimerInterruptv");
}

InterruptTestProbe& interruptTestProbe() {
    static InterruptTestProbe probe;
    return probe;
}

namespace {
void record(char test) { interruptTestProbe().calls.push_back({test, eeRegisters.CP0[cop0Status]}); }
}  // namespace

void wrapIntcTest() {
    record('I');
    if (interruptTestProbe().intcTakesInterrupt) cpuException(cop0CauseIntc, 0);
    realIntcTest();
}

void wrapDmacTest() {
    record('D');
    realDmacTest();
}

void wrapTimerTest() {
    record('T');
    if (interruptTestProbe().timerTakesInterrupt && (eeRegisters.CP0[cop0Status] & cop0StatusIM7))
        cpuException(cop0CauseTimer, eeRegisters.inDelaySlot);
    realTimerTest();
}
