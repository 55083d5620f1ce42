// SIO: pads and memory cards.
#pragma once

#include "types.h"

// IOP timed event 16: a byte transfer is done.
s32 sioInterrupt();

// Entry points of the SIO registers, called by the IOP hardware page.
void sioReset();
u8 sioRead8();
void sioWrite8(u8 value);
void sioWriteControl(u16 value);
u16 sioGetStatus();
u16 sioGetMode();
void sioSetMode(u16 value);
u16 sioGetCtrl();
u16 sioGetBaud();
void sioSetBaud(u16 value);
