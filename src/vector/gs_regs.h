// The GS privileged registers as the EE sees them at 0x12000000. The GS
// plug-in owns them; the core keeps copies of CSR and IMR that the rest of
// the machine reads without asking the plug-in.
#pragma once

#include <zlib.h>

#include "types.h"

// Register addresses, as the accessors receive them (guest address & 0x5FFFFFFF).
constexpr u32 GS_CSR = 0x12001000;
constexpr u32 GS_IMR = 0x12001010;

// EE accesses to the window; a 128-bit access arrives as two 64-bit ones.
// Writes go to the plug-in first, then update the copies.
u8 gsRegRead8(u32 address);
u16 gsRegRead16(u32 address);
u32 gsRegRead32(u32 address);
u64 gsRegRead64(u32 address);
void gsRegWrite8(u32 address, u8 value);
void gsRegWrite16(u32 address, u16 value);
void gsRegWrite32(u32 address, u32 value);
void gsRegWrite64(u32 address, u64 value);

// The core's copies of the privileged registers CSR and IMR; pluginsInit
// hands the address of csr to the GS plug-in's GSsetCSR, and CSR reads then
// answer from the copy alone.
struct GsPrivRegs {
    u32 csrWrite;  // last value written to CSR
    u64 csr;
    u32 imr;
};
extern GsPrivRegs gsPrivRegs;

// CSR bits the EE counters set: a half-line tick (HSINT) and a vertical-blank
// end (VSINT); a CSR write with the bit set clears it in the copy.
constexpr u64 gsCsrHsint = 1u << 2;
constexpr u64 gsCsrVsint = 1u << 3;
// CSR bit 9 (RESET) written: both copies return to their reset values.
constexpr u32 gsCsrWriteReset = 1u << 9;
// CSR bit 13 (FIELD), toggled by CSR reads while InterlaceHack is on.
constexpr u64 gsCsrField = 1u << 13;
constexpr u64 gsCsrResetValue = gsCsrHsint | gsCsrVsint;
// IMR bit 11 holds back the vertical-blank-end interrupt (VSMSK).
constexpr u32 gsImrVsyncMask = 1u << 11;
constexpr u32 gsImrResetValue = 0xFF00;
// An IMR write with bit 15 set leaves 0 in the copy.
constexpr u32 gsImrWriteClears = 1u << 15;

// Resets the core's GS register copies (csrWrite is kept); run at the end of eeHwReset.
void gsRegsReset();
// The CSR write rule on the copies: a reset, or HSINT and VSINT cleared.
void gsRegWriteCSR(u32 value);

// The save-state record: csrWrite (4 bytes), csr (8), imr (4), little-endian.
constexpr u32 gsRegsFreezeSize = 16;
// Mode 1 writes the record to the stream, mode 0 reads it back; 0.
int gsRegsFreeze(gzFile stream, int mode);

// gsIrqRequest, the callback of the GS plug-in's interrupt, is defined with
// these registers and declared with the other plug-in callbacks
// (iop/plugin_callbacks.h); it raises INTC line 0.
