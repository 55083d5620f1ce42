// Placeholder until the IPU's DMA channels land.
#include "vector/dma_channels.h"

void dmaIPU0() {}
void dmaIPU1() {}

// Channel 4's timed-event handler: nothing queues it yet, so it retires.
int ipu1DmaDone() { return 1; }
