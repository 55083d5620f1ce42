// The vector units (placeholder state until the vector units land; the
// fields named here keep their names).
#pragma once

#include <zlib.h>

#include "types.h"

constexpr u32 vu0MicroSize = 0x1000;
constexpr u32 vu0MemSize = 0x1000;
constexpr u32 vu1MicroSize = 0x4000;
constexpr u32 vu1MemSize = 0x4000;

struct VectorUnitState {
    u128 ACC;    // accumulator: floats x, y, z, w from the lowest address
    u128* VF;    // the 32 floating registers, x at the lowest address of each
    u32* VI;     // integer and control registers; VU0's VI[29] is VPU-STAT
    u8* Micro;   // micro memory
    u8* Mem;     // data memory
};

// VPU-STAT (VU0's VI register 29): which unit is running a micro program.
constexpr int vpuStatRegister = 29;
constexpr u32 vpuStatVu0Running = 1u << 0;
constexpr u32 vpuStatVu1Running = 1u << 8;

extern VectorUnitState VU0;
extern VectorUnitState VU1;

int vu0Create();
int vu1Create();
void vu0Destroy();
void vu1Destroy();
void vu0ResetUnit();
void vu1ResetUnit();
void vu0Step();
void vu1Step();

void vif0ResetUnit();
void vif1ResetUnit();

// Save-state records (mode 1 write, 0 read): 8852 bytes for VU0, 33428 for VU1.
constexpr unsigned vu0StateRecordSize = 8852;
constexpr unsigned vu1StateRecordSize = 33428;
void vu0StateFreeze(gzFile stream, int mode);
void vu1StateFreeze(gzFile stream, int mode);
