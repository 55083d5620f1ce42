// Records the interrupt tests that the COP0 Status update runs: test_ee is
// linked with --wrap for cpuTestIntcInterrupt, cpuTestDmacInterrupt and
// cpuTestTimerInterrupt (tests/CMakeLists.txt); each wrapper records the call
// with the Status it found, then calls the real test.
#pragma once

#include <vector>

#include "types.h"

struct InterruptTestCall {
    char test;  // 'I' INTC, 'D' DMAC, 'T' timer
    u32 status;
};

struct InterruptTestProbe {
    std::vector<InterruptTestCall> calls;
    // When set, the INTC test takes the INTC interrupt itself, as it does
    // once its event has fired: the later tests must then see EXL set.
    bool intcTakesInterrupt = false;
    // When set, the timer test takes the timer interrupt while IM7 is set, the
    // way a Status change raises it: at once, with the current delay-slot flag.
    bool timerTakesInterrupt = false;
};

// The one probe of the test program; each TEST runs in a process of its own.
InterruptTestProbe& interruptTestProbe();
