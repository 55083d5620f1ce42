// The GS privileged registers as the EE sees them at 0x12000000.
#pragma once

#include <zlib.h>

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
// CSR bits the EE counters set: a half-line tick (HSINT) and a vertical-blank end (VSINT).
constexpr u64 gsCsrHsint = 1u << 2;
constexpr u64 gsCsrVsint = 1u << 3;
// IMR bit 11 holds back the vertical-blank-end interrupt (VSMSK).
constexpr u32 gsImrVsyncMask = 1u << 11;

// Resets the core's GS register copies; run at the end of eeHwReset.
void gsRegsReset();

// Save-state record (mode 1 write, 0 read): csrWrite, csr, imr, 16 bytes; 0.
constexpr unsigned gsRegsRecordSize = 16;
int gsRegsFreeze(gzFile stream, int mode);
