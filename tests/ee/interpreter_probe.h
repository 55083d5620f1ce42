// Records the calls the EE interpreter makes into its neighbours (per-branch
// update, exceptions, call trace, vector-unit steps) without changing them: test_ee is linked
// with --wrap for each of these (tests/CMakeLists.txt), and every wrapper
// records the call, then calls the real function.
#pragma once

#include <vector>

#include "types.h"

struct BranchUpdateCall {
    u32 pc;
    u32 cycle;
    u32 inDelaySlot;
};

struct ExceptionCall {
    u32 cause;
    u32 inDelaySlot;
    u32 pc;
};

struct TraceCall {
    bool isReturn;
    u32 target;  // 0 for a return
    u32 caller;
};

struct InterpreterProbe {
    // When set, exceptions do not reach the real cpuException: the probe plays
    // its part towards the interpreter (eeInterpExceptionTaken set, pc at this
    // vector), so branch tests need no exception unit.
    bool stubExceptions = false;
    u32 stubVector = 0;

    // Vector-unit steps; the step that reaches stopAfter clears the unit's
    // running bit in VPU-STAT (0 never does).
    int vu0Steps = 0;
    int vu1Steps = 0;
    int vu0StopAfter = 0;
    int vu1StopAfter = 0;

    std::vector<BranchUpdateCall> branchUpdates;
    std::vector<ExceptionCall> exceptions;
    std::vector<TraceCall> traces;
    void clear() {
        branchUpdates.clear();
        exceptions.clear();
        traces.clear();
        vu0Steps = vu1Steps = 0;
    }
};

// The one probe of the test program; each TEST runs in a process of its own.
InterpreterProbe& interpreterProbe();
