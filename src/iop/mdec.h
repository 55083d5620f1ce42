// The MDEC picture decoder: its command and control registers, quantisation
// tables uploaded through DMA channel 0, and run-level coded macroblocks
// decoded into 15- or 24-bit pixels when DMA channel 1 starts.
#pragma once

#include <cstddef>

#include "types.h"

// The decoder's state; save states hold it as a raw image.
struct MdecState {
    u32 command;     // the last word written to the command register
    u32 status;      // 0, never changed
    u32 rlPosition;  // where the next run-level word is read: an offset into IOP RAM
    u32 rlSize;      // the low half of the last decode command (kept, not used)
    s32 lumTable[64];    // in zigzag order
    s32 chromTable[64];
};
static_assert(sizeof(MdecState) == 528);
static_assert(offsetof(MdecState, lumTable) == 16);
static_assert(offsetof(MdecState, chromTable) == 272);
extern MdecState mdecState;

// Command words.
constexpr u32 mdecDecodeMask = 0xF5FF0000;
constexpr u32 mdecDecode = 0x30000000;
constexpr u32 mdecRlSizeMask = 0xFFFF;
constexpr u32 mdecLoadTables = 0x40000001;
constexpr u32 mdecOutput15Bit = 1u << 27;
// A control word with this bit rebuilds the clamp table.
constexpr u32 mdecCtrlReset = 1u << 31;

constexpr u32 mdecResetPosition = 0x100000;
constexpr u16 mdecEndOfBlock = 0xFE00;

// A macroblock: blocks 0 and 1 chroma (each sample covers 2x2 pixels), 2 to 5
// luminance (top left, top right, bottom left, bottom right of 16x16 pixels).
using MdecBlock = s32[64];
struct MdecMacroblock {
    MdecBlock blocks[6];
};
constexpr u32 mdecMacroblock15Size = 512;
constexpr u32 mdecMacroblock24Size = 768;

extern const u8 mdecZigzag[64];
extern const s32 mdecAanScale[64];
// 256 zeros, 0 to 255, 256 times 255.
extern u8 mdecClampTable[768];

void mdecSetup();
u32 mdecDataRead();
u32 mdecStatusRead();
void mdecCmdWrite(u32 value);
void mdecCtrlWrite(u32 value);
void mdecDma0(u32 madr, u32 bcr, u32 chcr);
void mdecDma1(u32 madr, u32 bcr, u32 chcr);

void mdecIqInit(s32* table, const u8* source);
// Decodes a macroblock from IOP RAM at the offset; the offset after the last
// word read. The data wraps at the end of IOP RAM.
u32 mdecRunLevel(MdecMacroblock& macroblock, u32 position);
void mdecIdct(s32* block);
void mdecRoundInit();
// v + 128 clamped to 0..255, for any v.
u8 mdecClamp(s64 v);
void mdecYuvToRgb15(const MdecMacroblock& macroblock, u8* destination);
void mdecYuvToRgb24(const MdecMacroblock& macroblock, u8* destination);
