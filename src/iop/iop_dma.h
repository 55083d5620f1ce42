// IOP DMA: the timed-event handlers of the SPU2 channels and of the DEV9 and
// USB plug-in interrupts.
#pragma once

#include "types.h"

s32 iopDma4Interrupt();  // event 4
s32 iopDma7Interrupt();  // event 7
s32 dev9IrqEvent();      // event 20
s32 usbIrqEvent();       // event 21
