// The interrupt callbacks handed to the SPU2, DEV9, USB and FireWire plug-ins
// (the GS one lives with the GS registers, vector/gs_regs.cpp; the new-disc
// callback with the CDVD drive). They run on the emulation thread inside
// plug-in calls.
#include "iop/plugin_callbacks.h"

#include "iop/iop.h"
#include "iop/iop_hw.h"
#include "services/plugins.h"

void spu2IrqRequest() { iopHwRaiseIrq(iopIntSpu); }
void fwIrqRequest() { iopHwRaiseIrq(iopIntFwre); }
// DEV9 and USB ask for their interrupt later; the timed event tests whether
// the plug-in still wants it (dev9IrqEvent, usbIrqEvent).
void dev9IrqRequest(u32 cycles) { iopScheduleEvent(iopEventDev9, cycles); }
void usbIrqRequest(u32 cycles) { iopScheduleEvent(iopEventUsb, cycles); }
