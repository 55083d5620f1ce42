// The scratchpad DMA channels: 8 fromSPR (scratchpad to memory, also the
// memory FIFO's feeder) and 9 toSPR (memory to scratchpad). A start runs the
// whole transfer inside the register write that started it and ends the
// channel at once: STR cleared, the channel's D_STAT bit raised.
#pragma once

#include "ee/memory.h"
#include "types.h"

// Channel starts, called when a CHCR write sets STR.
void dmaSPR0();
void dmaSPR1();
// Points the two channel references at their records; eeHwInit runs it once.
void sprBindChannels();

// The channel that drains the memory FIFO after fromSPR filled it, by
// D_CTRL.MFD: 2 VIF1, 3 GIF; 0 and 1 drain nothing (null).
using SprMfifoDrain = void (*)(int qwc);
constexpr int sprMfifoDrainCount = 4;
extern SprMfifoDrain sprMfifoDrain[sprMfifoDrainCount];

// Trace bit of both channels (logChannel 7).
constexpr u32 sprTraceBit = 11;

// A chain start moves at most this many quadwords (all of RAM once) before it
// is stopped as endless: BEIS set and the channel ended.
constexpr u32 sprChainQwcLimit = eeRamSize / 16;
