// The scratchpad DMA channels: 8 fromSPR (scratchpad to memory, also the
// memory FIFO's feeder) and 9 toSPR (memory to scratchpad).
#pragma once

void dmaSPR0();
void dmaSPR1();
// Points the two channel references at their records; eeHwInit runs it once.
void sprBindChannels();
