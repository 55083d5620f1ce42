// The host floating-point control state around translated EE code: an FPU
// translation switches the x87 control word or MXCSR to the FPU's settings at
// most once per block, and everything that leaves translated code or calls
// out of it switches back first.
#pragma once

#include "types.h"

// Compile time, per block: bit 0, the block's code has saved the host x87
// control word (into eeRecHostFpuCw) and loaded the FPU's; bit 1, the same
// for MXCSR (eeRecHostMxcsr). Cleared at every block start, every reset and
// by eeRecRestoreFpuControl.
constexpr u32 eeRecFpuControlX87 = 1u << 0;
constexpr u32 eeRecFpuControlMxcsr = 1u << 1;
extern u32 eeRecFpuControlSaved;

// Run time: the host's own settings while translated code has the FPU's loaded.
extern u32 eeRecHostMxcsr;
extern u16 eeRecHostFpuCw;

// Emits the switch back to the host's settings for what the block has
// switched so far, and clears the marker.
void eeRecRestoreFpuControl();
