// Placeholder until the interpreter lands.
#include "ee/backend.h"
#include "ee/interpreter.h"
#include "services/log.h"

// Defines the interpreter's shared variables and an eeInterpBackend table whose local operations
// do nothing: init returns 0 and the rest return at once, leaving registers and variables
// unchanged.
u32 Log = 0;
u32 eeInterpBlockEnd = 0;
u32 eeInterpBranchTarget = 0;
u64 vu1count = 0;
u32 eeInterpExceptionTaken = 0;

void eeExecInstruction() {}
void eeBranchTo(u32) {}
void eeUnknownOp() {}
void eeInterpReset() {}
void eeInterpStep() {}
void eeInterpExecute() {}
void eeInterpExecuteBlock() {}
void eeInterpRunVU0() {}
void eeInterpRunVU1() {}

namespace {
int eeInterpInit() { return 0; }
void eeInterpNoClear(u32, u32) {}
}  // namespace

// Entries are matched by position, so their order must follow cpuBackend's member order;
// eeInterpNoClear fills three consecutive slots.
cpuBackend eeInterpBackend = {
    eeInterpInit, eeInterpReset, eeInterpStep, eeInterpExecute, eeInterpExecuteBlock,
    eeInterpRunVU0, eeInterpRunVU1, emptyFunction, emptyFunction,
    eeInterpNoClear, eeInterpNoClear, eeInterpNoClear, emptyFunction};
