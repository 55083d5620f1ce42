// The IOP hardware registers and the CDVD register window.
#pragma once

#include <cstring>

#include "iop/iop_memory.h"
#include "types.h"

// Interrupt controller words of the hardware page, by (address & 0xFFFF).
constexpr u32 iopHwIREG = 0x1070;   // pending sources
constexpr u32 iopHwIMASK = 0x1074;  // enabled sources
constexpr u32 iopHwICTRL = 0x1078;  // global enable, non-zero enabled

inline u32 iopHwWord(u32 offset) {
    u32 value;
    std::memcpy(&value, iopHwRegs + offset, 4);
    return value;
}
inline void iopHwSetWord(u32 offset, u32 value) { std::memcpy(iopHwRegs + offset, &value, 4); }

u8 iopHwRead8(u32 address);
u16 iopHwRead16(u32 address);
u32 iopHwRead32(u32 address);
void iopHwWrite8(u32 address, u8 value);
void iopHwWrite16(u32 address, u16 value);
void iopHwWrite32(u32 address, u32 value);
u8 iopCdvdRegRead8(u32 address);
void iopCdvdRegWrite8(u32 address, u8 value);

// Clears the hardware page and resets the devices behind it.
void iopHwReset();
