// The EE FPU (COP1) translators and the host floating-point control state
// around translated EE code: an FPU translation switches the x87 control word
// or MXCSR to the FPU's settings at most once per block, and everything that
// leaves translated code or calls out of it switches back first.
//
// Two forms of the arithmetic, chosen per instruction at translation time:
// with Regcache on and SSE on the host, SSE on the XMM register cache,
// rounding toward zero in single precision; otherwise x87 on the register
// file in memory, rounding to nearest in single precision. Square roots are
// always x87. Where the interpreter has a rule of its own (a zero divisor, a
// negative root, compares and MAX/MIN with NaNs, NEG and ABS of a NaN) both
// forms give the interpreter's result.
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

// The FPU's settings: every exception masked; SSE rounds toward zero without
// flushing denormals, x87 rounds to nearest with 24-bit precision.
extern const u32 eeRecFpuMxcsr;
extern const u16 eeRecFpuCw;
// 32-bit words 0x80000000, 0, 0, 0: -0.0 in the low lane.
extern const u32 eeRecSignMask[4];
// Scratch word of the translated code (a root, a divisor's bits).
extern u32 eeRecFpuTemp;

// Emits the switch back to the host's settings for what the block has
// switched so far, and clears the marker.
void eeRecRestoreFpuControl();
// Emit the switch to the FPU's settings unless the block has made it since
// its last restore. The x87 one writes the XMM cache back first, since x87
// code reads and writes the register file in memory.
void eeRecSwitchMxcsr();
void eeRecSwitchX87();

// True when the FPU arithmetic is translated in its SSE form.
bool eeRecFpuSseForm();

// ---- translators (they read eeRegisters.code and eeRecCompilePc) ----
void eeRecMFC1();
void eeRecCFC1();
void eeRecMTC1();
void eeRecCTC1();

// The sub-dispatchers eeRecBC1, eeRecCOP1_S and eeRecCOP1_W (declared with
// the others in ee_rec_dispatch.h) write the "Recompiling FPU:" trace under
// varLog bit 0, then take the slot of rt (BC1) or funct (S, W).

void eeRecBC1F();
void eeRecBC1T();
void eeRecBC1FL();
void eeRecBC1TL();

void eeRecADD_S();
void eeRecSUB_S();
void eeRecMUL_S();
void eeRecDIV_S();
void eeRecSQRT_S();
void eeRecABS_S();
void eeRecMOV_S();
void eeRecNEG_S();
void eeRecRSQRT_S();
void eeRecADDA_S();
void eeRecSUBA_S();
void eeRecMULA_S();
void eeRecMADD_S();
void eeRecMSUB_S();
void eeRecMADDA_S();
void eeRecMSUBA_S();
void eeRecCVT_W_S();
void eeRecMAX_S();
void eeRecMIN_S();
void eeRecC_F_S();
void eeRecC_EQ_S();
void eeRecC_LT_S();
void eeRecC_LE_S();
void eeRecCVT_S_W();
