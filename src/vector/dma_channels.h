// The DMA channels of the vector and graphics path: VIF0, VIF1, GIF, IPU out
// and IPU in. Each start is called when a CHCR write sets the start bit.
#pragma once

#include "types.h"

void dmaVIF0();
void dmaVIF1Timed();
void dmaGIF();
void dmaIPU0();
void dmaIPU1();

// Point each channel's view at its record in eeHwRegs; eeHwInit runs them once.
void gifBindChannel();
void vif0BindChannel();
void vif1BindChannel();

// The memory FIFO drains: the scratchpad-out channel calls the one D_CTRL.MFD
// selects after writing qwc quadwords into the ring and folding its MADR into it.
void mfifoGIFtransfer(int qwc);
void mfifoVIF1transfer(int qwc);

// Handlers of the EE timed events that end these channels' transfers
// (events 0 VIF0, 1 VIF1, 2 GIF, 4 IPU in): 1 retires the event, 0 keeps it.
int vif0Interrupt();
int vif1InterruptTimed();
int gifDmaDone();
int ipu1DmaDone();

// Host time-stamp ticks spent in VIF1 DMA work this frame; the run statistics
// print and clear it at each vertical blank.
extern u64 vif1count;
