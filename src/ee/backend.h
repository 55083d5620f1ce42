// The table of operations every EE back end offers, and the one in use.
#pragma once

#include "types.h"

struct cpuBackend {
    int (*init)();  // 0, or -1 on failure
    void (*reset)();
    void (*step)();
    void (*execute)();       // never returns
    void (*executeBlock)();  // returns after a taken branch or jump, or ERET
    void (*executeVU0Block)();
    void (*executeVU1Block)();
    void (*unused7)();
    void (*unused8)();
    void (*clear)(u32 address, u32 words);
    void (*clearVU0)(u32 address, u32 words);
    void (*clearVU1)(u32 address, u32 words);
    void (*shutdown)();
};

extern cpuBackend eeInterpBackend;
extern cpuBackend eeRecBackend;
extern cpuBackend* cpuBackendActive;
