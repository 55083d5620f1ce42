// The EE recompiler's block table: which guest words start a translated block.
#pragma once

#include "types.h"

// One entry per 64 KB guest page (index = address >> 16); each entry is null
// or the page's stretch of 16384 block pointers, one per 4-byte guest word.
constexpr u32 eeRecLUTPages = 0x10000;
constexpr u32 eeRecLUTPageWords = 0x4000;

// Host address of the translated block that starts at a guest word; null
// when no block starts there.
using EeRecBlockPointer = u8*;

// Null until the recompiler allocates it; the recompiler builds and fills it.
extern EeRecBlockPointer** eeRecLUT;

// Forgets the block that starts at the guest word holding address, if any.
inline void eeRecLUTClearWord(u32 address) {
    if (!eeRecLUT) return;
    EeRecBlockPointer* stretch = eeRecLUT[address >> 16];
    if (stretch) stretch[(address & 0xFFFF) >> 2] = nullptr;
}
