// The program's callbacks handed to the plug-ins when they open (cdecl).
#pragma once

#include "types.h"

// GS plug-in interrupt: raises INTC line 0 (defined in vector/gs_regs.cpp).
void KORIM_CDECL gsIrqRequest();
// SPU2 interrupt: IOP interrupt bit 9.
void KORIM_CDECL spu2IrqRequest();
// DEV9 interrupt: IOP timed event 20 after the given IOP cycles.
void KORIM_CDECL dev9IrqRequest(u32 cycles);
// USB interrupt: IOP timed event 21 after the given IOP cycles.
void KORIM_CDECL usbIrqRequest(u32 cycles);
// FireWire interrupt: IOP interrupt bit 24.
void KORIM_CDECL fwIrqRequest();
// A disc was inserted or changed: the CDVD drive reads the disc type.
void KORIM_CDECL cdvdNewDiskCallback();
