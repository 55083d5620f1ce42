// Placeholder until the GS privileged registers land.
#include "vector/gs_regs.h"

u8 gsRegRead8(u32) { return 0; }
u16 gsRegRead16(u32) { return 0; }
u32 gsRegRead32(u32) { return 0; }
u64 gsRegRead64(u32) { return 0; }
void gsRegWrite8(u32, u8) {}
void gsRegWrite16(u32, u16) {}
void gsRegWrite32(u32, u32) {}
void gsRegWrite64(u32, u64) {}

// Entry point the EE hardware reset uses.
void gsRegsReset() {}
