// Placeholder until the IOP hardware registers land: the register page reads
// and writes as plain memory; the CDVD window reads 0 and drops writes.
#include "iop/iop_hw.h"

#include <cstring>

namespace {
template <typename T>
T plainRead(u32 address) {
    T value;
    std::memcpy(&value, iopHwRegs + (address & (iopHwRegsSize - sizeof(T))), sizeof(T));
    return value;
}
template <typename T>
void plainWrite(u32 address, T value) {
    std::memcpy(iopHwRegs + (address & (iopHwRegsSize - sizeof(T))), &value, sizeof(T));
}
}  // namespace

u8 iopHwRead8(u32 address) { return plainRead<u8>(address); }
u16 iopHwRead16(u32 address) { return plainRead<u16>(address); }
u32 iopHwRead32(u32 address) { return plainRead<u32>(address); }
void iopHwWrite8(u32 address, u8 value) { plainWrite(address, value); }
void iopHwWrite16(u32 address, u16 value) { plainWrite(address, value); }
void iopHwWrite32(u32 address, u32 value) { plainWrite(address, value); }
u8 iopCdvdRegRead8(u32) { return 0; }
void iopCdvdRegWrite8(u32, u8) {}

void iopHwReset() { std::memset(iopHwRegs, 0, iopHwRegsSize); }
