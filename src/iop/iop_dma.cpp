// Placeholder until IOP DMA lands: the events retire without effect.
#include "iop/iop_dma.h"

s32 iopDma4Interrupt() { return 1; }
s32 iopDma7Interrupt() { return 1; }
s32 dev9IrqEvent() { return 1; }
s32 usbIrqEvent() { return 1; }
