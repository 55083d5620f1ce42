// The IOP hardware registers: the interrupt controller, the DMA controller's
// channel registers, the routing of every device register of the hardware
// page, and the CDVD register window.
#pragma once

#include <cstring>

#include "iop/iop_memory.h"
#include "types.h"

// Words of the hardware page are addressed by (address & 0xFFFF).
constexpr u32 iopHwOffsetMask = 0xFFFF;

// Interrupt controller words.
constexpr u32 iopHwIREG = 0x1070;   // pending sources; devices OR, the guest clears by writing
constexpr u32 iopHwIMASK = 0x1074;  // enabled sources
constexpr u32 iopHwICTRL = 0x1078;  // global enable, non-zero enabled

// IREG bits, one per source.
constexpr u32 iopIntVblank = 1u << 0;
constexpr u32 iopIntCdrom = 1u << 2;
constexpr u32 iopIntDma = 1u << 3;
constexpr u32 iopIntRtc0 = 1u << 4;
constexpr u32 iopIntRtc1 = 1u << 5;
constexpr u32 iopIntRtc2 = 1u << 6;
constexpr u32 iopIntSio0 = 1u << 7;
constexpr u32 iopIntSpu = 1u << 9;
constexpr u32 iopIntEvblank = 1u << 11;
constexpr u32 iopIntPcmcia = 1u << 13;
constexpr u32 iopIntRtc3 = 1u << 14;
constexpr u32 iopIntRtc4 = 1u << 15;
constexpr u32 iopIntRtc5 = 1u << 16;
constexpr u32 iopIntSio2 = 1u << 17;
constexpr u32 iopIntUsb = 1u << 22;
constexpr u32 iopIntFwre = 1u << 24;

// DMA controller. Channels 0-6 form the first group, 7-12 the second; each
// channel has MADR, BCR and CHCR words (channel 9 also TADR at +12).
constexpr int iopDmaChannelCount = 13;
constexpr int iopDmaGroupSize = 7;
constexpr u32 iopHwDmaBase = 0x1080;   // channel 0
constexpr u32 iopHwDmaBase2 = 0x1500;  // channel 7
constexpr u32 iopHwDmaStride = 0x10;
constexpr u32 iopDmaMadr = 0x0;
constexpr u32 iopDmaBcr = 0x4;
constexpr u32 iopDmaChcr = 0x8;
constexpr u32 iopDmaTadr = 0xC;
constexpr u32 iopHwDPCR = 0x10F0;
constexpr u32 iopHwDICR = 0x10F4;
constexpr u32 iopHwDPCR2 = 0x1570;
constexpr u32 iopHwDICR2 = 0x1574;
constexpr u32 iopHwICFG = 0x1450;

constexpr u32 iopDmaChcrBusy = 1u << 24;  // start / busy
// DPCR: bit 3 + 4k enables channel k of the group.
inline u32 iopDpcrEnable(int k) { return 1u << (3 + 4 * k); }
// DICR: bit 16 + k enables channel k's interrupt, bit 24 + k is its flag.
inline u32 iopDicrEnable(int k) { return 1u << (16 + k); }
inline u32 iopDicrFlag(int k) { return 1u << (24 + k); }
constexpr u32 iopDicrFlagMask = 0xFF000000;
// ICFG bit 3: the earlier console's mode, set only by the CDVD drive.
constexpr u32 iopIcfgCompat = 1u << 3;

// Offset of a channel's register word in the hardware page.
constexpr u32 iopDmaReg(int channel, u32 reg) {
    return (channel < iopDmaGroupSize ? iopHwDmaBase + iopHwDmaStride * channel
                                      : iopHwDmaBase2 + iopHwDmaStride * (channel - iopDmaGroupSize)) +
           reg;
}

inline u32 iopHwWord(u32 offset) {
    u32 value;
    std::memcpy(&value, iopHwRegs + (offset & iopHwOffsetMask & ~3u), 4);
    return value;
}
inline void iopHwSetWord(u32 offset, u32 value) {
    std::memcpy(iopHwRegs + (offset & iopHwOffsetMask & ~3u), &value, 4);
}
// A device's trace line with the IOP program counter and cycle in front, under
// varLog bit `bit` on log channel `channel` (the user includes services/log.h
// and iop/iop.h).
#define KORIM_IOP_HW_TRACE(bit, channel, ...)                                                  \
    do {                                                                                       \
        if (varLog & (1u << (bit))) {                                                          \
            logChannel = (channel);                                                            \
            logCpu = 'I';                                                                      \
            logPrintf("%8.8lx %8.8lx: ", static_cast<unsigned long>(iopRegs.pc),               \
                      static_cast<unsigned long>(iopRegs.cycle));                              \
            logPrintf(__VA_ARGS__);                                                            \
        }                                                                                      \
    } while (0)

// Devices raise their interrupt by OR into IREG.
inline void iopHwRaiseIrq(u32 bits) { iopHwSetWord(iopHwIREG, iopHwWord(iopHwIREG) | bits); }

// The text port's line: what the IOP printed since its last line feed.
constexpr int iopTextPortLineSize = 1024;
extern char iopTextPortLine[iopTextPortLineSize];
extern s32 iopTextPortLength;

// address: a physical address of 0x1F801000-0x1F80FFFF; value: the written
// bits in the low 8, 16 or 32 bits.
u8 iopHwRead8(u32 address);
u16 iopHwRead16(u32 address);
u32 iopHwRead32(u32 address);
void iopHwWrite8(u32 address, u8 value);
void iopHwWrite16(u32 address, u16 value);
void iopHwWrite32(u32 address, u32 value);
// The CDVD register window 0x1F402004-0x1F40203A.
u8 iopCdvdRegRead8(u32 address);
void iopCdvdRegWrite8(u32 address, u8 value);

// Clears the hardware page and resets the devices behind it.
void iopHwReset();
