// The EE recompiler's back end, until the recompiler lands: its init fails,
// so start-up runs the interpreter; the other operations are harmless.
#include "ee/backend.h"
#include "ee/interpreter.h"
#include "services/log.h"

namespace {
int eeRecInit() { return -1; }
void eeRecNoClear(u32, u32) {}
}  // namespace

cpuBackend eeRecBackend = {
    eeRecInit, emptyFunction, emptyFunction, emptyFunction, emptyFunction,
    eeInterpRunVU0, eeInterpRunVU1, emptyFunction, emptyFunction,
    eeRecNoClear, eeRecNoClear, eeRecNoClear, emptyFunction};
