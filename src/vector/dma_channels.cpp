// Placeholder until the VIF DMA channels land.
#include "vector/dma_channels.h"

void dmaVIF0() {}
void dmaVIF1Timed() {}
void vif0BindChannel() {}
void vif1BindChannel() {}

// Entry point the scratchpad-out channel calls; the channel unit replaces it.
void mfifoVIF1transfer(int) {}

// The channels' timed-event handlers: nothing queues them yet, so they retire.
int vif0Interrupt() { return 1; }
int vif1InterruptTimed() { return 1; }

// The VIF1 timing the run statistics read.
u64 vif1count = 0;

// The delay accumulator the VIF command interpreter adds to.
s32 vifDmaCycles = 0;
