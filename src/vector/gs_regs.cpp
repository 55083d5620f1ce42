// Placeholder until the GS privileged registers land.
#include "vector/gs_regs.h"

#include "services/savestate.h"

u8 gsRegRead8(u32) { return 0; }
u16 gsRegRead16(u32) { return 0; }
u32 gsRegRead32(u32) { return 0; }
u64 gsRegRead64(u32) { return 0; }
void gsRegWrite8(u32, u8) {}
void gsRegWrite16(u32, u16) {}
void gsRegWrite32(u32, u32) {}
void gsRegWrite64(u32, u64) {}

// The register copies, declared early for the plug-in loader's CSR hand-over.
GsPrivRegs gsPrivRegs = {0, 0x0000000C, 0xFF00};

// Entry point the EE hardware reset uses.
void gsRegsReset() {}

// Save-state record, zero until the registers land.
int gsRegsFreeze(gzFile stream, int mode) {
    freezeZeroRecord(stream, mode, gsRegsRecordSize);
    return 0;
}
