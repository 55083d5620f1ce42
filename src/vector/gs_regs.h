// The GS privileged registers as the EE sees them at 0x12000000.
#pragma once

#include "types.h"

u8 gsRegRead8(u32 address);
u16 gsRegRead16(u32 address);
u32 gsRegRead32(u32 address);
u64 gsRegRead64(u32 address);
void gsRegWrite8(u32 address, u8 value);
void gsRegWrite16(u32 address, u16 value);
void gsRegWrite32(u32 address, u32 value);
void gsRegWrite64(u32 address, u64 value);

// The core's copies of the privileged registers CSR and IMR; pluginsInit
// hands the address of csr to the GS plug-in's GSsetCSR.
struct GsPrivRegs {
    u32 csrWrite;  // last value written to CSR
    u64 csr;
    u32 imr;
};
extern GsPrivRegs gsPrivRegs;

// Resets the core's GS register copies; run at the end of eeHwReset.
void gsRegsReset();
