// The DMA channels of the vector path: VIF0, VIF1, IPU out and IPU in (the
// GIF channel is vector/gif.h). Each start is called when a CHCR write sets
// the start bit.
#pragma once

#include "types.h"

void dmaVIF0();
void dmaVIF1Timed();
void dmaIPU0();
void dmaIPU1();

// Point each channel's view at its record in eeHwRegs; eeHwInit runs them once.
void vif0BindChannel();
void vif1BindChannel();

// The memory FIFO drain into VIF1: the scratchpad-out channel calls it, when
// D_CTRL.MFD selects VIF1, after writing qwc quadwords into the ring and
// folding its MADR into it. No event: D_STAT bit 1 is raised at every drain,
// STR cleared only by an end or refe tag.
void mfifoVIF1transfer(int qwc);

// Handlers of the EE timed events that end these channels' transfers
// (events 0 VIF0, 1 VIF1, 4 IPU in): 1 retires the event, 0 keeps it.
int vif0Interrupt();
int vif1InterruptTimed();
int ipu1DmaDone();

// Host time-stamp ticks spent in VIF1 DMA work this frame; the run statistics
// print and clear it at each vertical blank.
extern u64 vif1count;

// The VIF DMA delay accumulator (EE cycles), shared by both VIFs: the VIFs
// add their UNPACK data and VU1 waits to it; its value becomes the delay of
// the next completion event.
extern s32 vifDmaCycles;
