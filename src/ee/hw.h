// The EE hardware registers at 0x10000000-0x1000FFFF: one 64 KB image of the
// page, the DMA channel records inside it, the DMAC and INTC registers.
#pragma once

#include <cstddef>
#include <cstring>

#include "ee/registers.h"
#include "services/log.h"
#include "types.h"

// The register page image: the register at guest address A lives at byte
// (A & 0xFFFF), little-endian. Save states write it raw, 65536 bytes.
extern u8* eeHwRegs;
constexpr u32 eeHwRegsSize = 0x10000;
constexpr u32 eeHwPageMask = 0xFFFF;

// Register addresses, as the accessors receive them (guest address & 0x5FFFFFFF).
constexpr u32 eeCounterRegsBase = 0x10000000;  // counter n at + 0x800 * n
constexpr u32 eeCounterRegsStride = 0x800;
constexpr u32 eeCounterCountOffset = 0x00;
constexpr u32 eeCounterModeOffset = 0x10;
constexpr u32 eeCounterTargetOffset = 0x20;
constexpr u32 eeCounterHoldOffset = 0x30;  // counters 0 and 1 only
constexpr int eeCounterRegsCount = 4;
constexpr int eeCounterHoldCount = 2;

constexpr u32 IPU_REGS_FIRST = 0x10002000;
constexpr u32 IPU_REGS_LAST = 0x10002030;
constexpr u32 GIF_MODE = 0x10003010;
constexpr u32 GIF_STAT = 0x10003020;
constexpr u32 VIF0_REGS_FIRST = 0x10003800;
constexpr u32 VIF0_REGS_LAST = 0x10003BFF;
constexpr u32 VIF1_REGS_FIRST = 0x10003C00;
constexpr u32 VIF1_REGS_LAST = 0x10003FFF;
constexpr u32 FIFO_PORTS_FIRST = 0x10004000;
constexpr u32 FIFO_PORTS_LAST = 0x10007FFF;

constexpr u32 D_CTRL = 0x1000E000;
constexpr u32 D_STAT = 0x1000E010;
constexpr u32 D_PCR = 0x1000E020;
constexpr u32 D_SQWC = 0x1000E030;
constexpr u32 D_RBSR = 0x1000E040;
constexpr u32 D_RBOR = 0x1000E050;
constexpr u32 D_STADR = 0x1000E060;
constexpr u32 INTC_STAT = 0x1000F000;
constexpr u32 INTC_MASK = 0x1000F010;
constexpr u32 EE_SERIAL_OUT = 0x1000F180;  // the EE serial console, 8-bit writes
constexpr u32 SIF_REGS_FIRST = 0x1000F200;  // sixteen words, one every 16 bytes
constexpr u32 SIF_REGS_LAST = 0x1000F2F0;
constexpr u32 EE_PROBE = 0x1000F440;  // a read steps a fixed answer sequence
constexpr u32 D_ENABLER = 0x1000F520;
constexpr u32 D_ENABLEW = 0x1000F590;
// Words that always read 0.
constexpr u32 EE_ZERO_F130 = 0x1000F130;
constexpr u32 EE_ZERO_F410 = 0x1000F410;
constexpr u32 EE_ZERO_F430 = 0x1000F430;

// The SIF page words as the IOP addresses them; bit 0 set marks the EE as writer.
constexpr u32 iopSifPageBase = 0xBD000000;
constexpr u32 iopSifWriterIsEe = 1;

constexpr u32 dEnablewResetValue = 0x1201;

// GIF_STAT bits that a 64-bit GIF_MODE write sets.
constexpr u32 gifModeStatMask = 0x5;  // bit 0 M3R, bit 2 IMT

// D_CTRL bits 2-3 (MFD): the channel that drains the memory FIFO.
constexpr u32 dCtrlMfdShift = 2;
constexpr u32 dCtrlMfdMask = 0x3 << dCtrlMfdShift;
constexpr u32 dCtrlMfdVif1 = 2;
constexpr u32 dCtrlMfdGif = 3;
inline u32 dCtrlMfd(u32 dCtrl) { return (dCtrl & dCtrlMfdMask) >> dCtrlMfdShift; }

// D_STAT: bits 0-15 status (bit n = channel n finished, bit 15 BEIS), bits 16-31 mask.
constexpr u32 dStatStatusMask = 0x0000FFFF;
constexpr u32 dStatMaskMask = 0xFFFF0000;
constexpr u32 dStatMaskShift = 16;
constexpr u32 dStatBeis = 1u << 15;

// INTC_MASK: only lines 0-15 exist.
constexpr u32 intcMaskLines = 0x0000FFFF;

// D_SQWC fields for interleave transfers.
constexpr u32 dSqwcSqwcMask = 0xFF;
constexpr u32 dSqwcTqwcShift = 16;
constexpr u32 dSqwcTqwcMask = 0xFF << dSqwcTqwcShift;

// One DMA channel's registers, 32-bit words at fixed offsets from its base.
struct dmaChannelRegs {
    u32 chcr;
    u32 pad0[3];
    u32 madr;  // memory address of the next quadword
    u32 pad1[3];
    u32 qwc;  // quadwords left in the current block (low 16 bits used)
    u32 pad2[3];
    u32 tadr;  // address of the next tag (chain mode)
    u32 pad3[3];
    u32 asr0;  // first call-return address
    u32 pad4[3];
    u32 asr1;  // second call-return address
    u32 pad5[11];
    u32 sadr;  // scratchpad address (scratchpad channels)
    u32 pad6[3];
};
static_assert(offsetof(dmaChannelRegs, chcr) == 0x00);
static_assert(offsetof(dmaChannelRegs, madr) == 0x10);
static_assert(offsetof(dmaChannelRegs, qwc) == 0x20);
static_assert(offsetof(dmaChannelRegs, tadr) == 0x30);
static_assert(offsetof(dmaChannelRegs, asr0) == 0x40);
static_assert(offsetof(dmaChannelRegs, asr1) == 0x50);
static_assert(offsetof(dmaChannelRegs, sadr) == 0x80);
static_assert(sizeof(dmaChannelRegs) == 0x90);

constexpr u32 dmaChcrOffset = 0x00;
constexpr u32 dmaMadrOffset = 0x10;
constexpr u32 dmaQwcOffset = 0x20;
constexpr u32 dmaTadrOffset = 0x30;
constexpr u32 dmaAsr0Offset = 0x40;
constexpr u32 dmaAsr1Offset = 0x50;
constexpr u32 dmaSadrOffset = 0x80;

// CHCR bits.
constexpr u32 dmaChcrDir = 1u << 0;
constexpr u32 dmaChcrModShift = 2;
constexpr u32 dmaChcrModMask = 0x3 << dmaChcrModShift;
constexpr u32 dmaChcrAspShift = 4;
constexpr u32 dmaChcrAspMask = 0x3 << dmaChcrAspShift;
constexpr u32 dmaChcrTte = 1u << 6;
constexpr u32 dmaChcrTie = 1u << 7;
constexpr u32 dmaChcrStr = 1u << 8;
constexpr u32 dmaChcrTagMask = 0xFFFF0000;
constexpr u32 dmaModeNormal = 0;
constexpr u32 dmaModeChain = 1;
constexpr u32 dmaModeInterleave = 2;
inline u32 dmaChcrMode(u32 chcr) { return (chcr & dmaChcrModMask) >> dmaChcrModShift; }
// CHCR byte 1 holds STR in its bit 0.
constexpr u32 dmaChcrByte1Str = dmaChcrStr >> 8;

// The ten EE DMA channels.
enum DmaChannel : int {
    dmaChannelVif0 = 0,
    dmaChannelVif1 = 1,
    dmaChannelGif = 2,
    dmaChannelIpuFrom = 3,
    dmaChannelIpuTo = 4,
    dmaChannelSif0 = 5,
    dmaChannelSif1 = 6,
    dmaChannelSif2 = 7,
    dmaChannelFromSpr = 8,
    dmaChannelToSpr = 9,
};
constexpr int dmaChannelCount = 10;
constexpr u32 dmaChannelBase[dmaChannelCount] = {
    0x10008000, 0x10009000, 0x1000A000, 0x1000B000, 0x1000B400,
    0x1000C000, 0x1000C400, 0x1000C800, 0x1000D000, 0x1000D400};

// The start operation of each channel, indexed by channel number. Built in hw.cpp.
using DmaStartHandler = void (*)();
extern DmaStartHandler dmaChannelStart[dmaChannelCount];

// The record of channel n in place in the image (valid after eeHwInit).
inline dmaChannelRegs* dmaChannel(int n) {
    return reinterpret_cast<dmaChannelRegs*>(eeHwRegs + (dmaChannelBase[n] & eeHwPageMask));
}
// The channel number of a record in the image, or -1.
int dmaChannelIndex(const dmaChannelRegs* channel);

// A 32-bit register of the image, read and written in place.
inline u32 eeHwReg32(u32 address) {
    u32 value;
    std::memcpy(&value, eeHwRegs + (address & eeHwPageMask), 4);
    return value;
}
inline void eeHwSetReg32(u32 address, u32 value) {
    std::memcpy(eeHwRegs + (address & eeHwPageMask), &value, 4);
}

int eeHwInit();
void eeHwReset();
void eeHwShutdown();

u8 eeHwRead8(u32 address);
u16 eeHwRead16(u32 address);
u32 eeHwRead32(u32 address);
u64 eeHwRead64(u32 address);
void eeHwRead128(u32 address, u64* out);
void eeHwWrite8(u32 address, u8 value);
void eeHwWrite16(u32 address, u16 value);
void eeHwWrite32(u32 address, u32 value);
void eeHwWrite64(u32 address, u64 value);
void eeHwWrite128(u32 address, const u64* value);

// The EE serial console's line buffer: one line, bytes past the last slot dropped.
constexpr u32 eeSerialLineSize = 1024;

// Hardware trace lines (varLog bit 2): channel 6, prefixed with the EE
// program counter and cycle. DMA start lines (varLog bit 3): channel 5, no prefix.
constexpr u32 eeHwTraceBit = 2;
constexpr u32 eeDmaTraceBit = 3;
#define KORIM_HW_TRACE(...)                                                          \
    do {                                                                             \
        if (varLog & (1u << eeHwTraceBit)) {                                         \
            logChannel = 6;                                                          \
            logCpu = 'E';                                                            \
            logPrintf("%8.8lx %8.8lx: ", static_cast<unsigned long>(eeRegisters.pc), \
                      static_cast<unsigned long>(eeRegisters.cycle));                \
            logPrintf(__VA_ARGS__);                                                  \
        }                                                                            \
    } while (0)
#define KORIM_DMA_TRACE(...) KORIM_TRACE(eeDmaTraceBit, 'E', 5, __VA_ARGS__)
