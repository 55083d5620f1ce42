// Placeholder until the scratchpad DMA lands.
#include "ee/spr_dma.h"

void dmaSPR0() {}
void dmaSPR1() {}
void sprBindChannels() {}
