// Placeholder until IOP DMA and the plug-in callbacks land: the callbacks
// exist and can be handed over and called (the GS one lives with the GS
// registers, vector/gs_regs.cpp); only the new-disc callback asks
// the plug-in for the disc type, as the CDVD drive will.
#include "iop/plugin_callbacks.h"

#include "services/plugins.h"

void spu2IrqRequest() {}
void dev9IrqRequest(u32) {}
void usbIrqRequest(u32) {}
void fwIrqRequest() {}

void cdvdNewDiskCallback() {
    if (CDVDgetDiskType) CDVDgetDiskType();
}
