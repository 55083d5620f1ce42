// Placeholder until the vector units land: memories exist, nothing runs.
#include "vector/vu.h"

#include "ee/interpreter.h"
#include "services/savestate.h"

namespace {
u128 vu0Floats[32];
u128 vu1Floats[32];
u32 vu0Registers[32];
u32 vu1Registers[32];
alignas(16) u8 vu0Micro[vu0MicroSize];
alignas(16) u8 vu0Mem[vu0MemSize];
alignas(16) u8 vu1Micro[vu1MicroSize];
alignas(16) u8 vu1Mem[vu1MemSize];
}  // namespace

VectorUnitState VU0 = {{}, vu0Floats, vu0Registers, vu0Micro, vu0Mem};
VectorUnitState VU1 = {{}, vu1Floats, vu1Registers, vu1Micro, vu1Mem};

int vu0Create() { return 0; }
int vu1Create() { return 0; }
void vu0Destroy() {}
void vu1Destroy() {}
void vu0ResetUnit() {}
void vu1ResetUnit() {}
void vu0Step() {}
void vu1Step() {}
void vif0ResetUnit() {}
void vif1ResetUnit() {}

void COP2() {}
void LQC2() {}
void SQC2() {}

// Save-state records, zero until the units' state is real: the stream keeps its layout.
void vu0StateFreeze(gzFile stream, int mode) { freezeZeroRecord(stream, mode, vu0StateRecordSize); }
void vu1StateFreeze(gzFile stream, int mode) { freezeZeroRecord(stream, mode, vu1StateRecordSize); }
