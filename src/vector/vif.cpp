// Placeholder until the VIF command interpreter lands.
#include "vector/vif.h"
#include "vector/vu.h"

#include "services/savestate.h"

vifRegisterBlock* vif0Registers = nullptr;
vifRegisterBlock* vif1Registers = nullptr;

void vif0RegWrite32(u32, u32) {}
void vif1RegWrite32(u32, u32) {}

// Entry points the FIFO ports call; the command interpreter replaces them.
int VIF0transfer(const u32*, int) { return 0; }
int VIF1transfer(const u32*, int) { return 0; }

// Save-state records, zero until the command interpreter's state is real.
int vif0StateFreeze(gzFile stream, int mode) {
    freezeZeroRecord(stream, mode, vifStateRecordSize);
    return 0;
}
int vif1StateFreeze(gzFile stream, int mode) {
    freezeZeroRecord(stream, mode, vifStateRecordSize);
    return 0;
}

// Placeholder resets until the VIF units land.
void vif0ResetUnit() {}
void vif1ResetUnit() {}
