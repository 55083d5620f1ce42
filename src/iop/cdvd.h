// The CDVD drive.
#pragma once

#include "types.h"

// IOP timed event 19: a sector is ready.
s32 cdvdSectorInterrupt();

// The drive's real-time clock tick, once per vertical blank.
void cdvdClockTick();

// Entry points of the CDVD register window, called by the IOP hardware page.
void cdvdResetState();
u8 cdvdRead04();
u8 cdvdRead05();
u8 cdvdRead06();
u8 cdvdRead07();
u8 cdvdRead08();
u8 cdvdRead0A();
u8 cdvdRead0B();
u8 cdvdRead0C();
u8 cdvdRead0D();
u8 cdvdRead0E();
u8 cdvdRead0F();
u8 cdvdRead13();
u8 cdvdRead16();
u8 cdvdRead17();
u8 cdvdRead18();
void cdvdWrite04(u8 value);
void cdvdWrite05(u8 value);
void cdvdWrite06(u8 value);
void cdvdWrite07(u8 value);
void cdvdWrite08(u8 value);
void cdvdWrite0A(u8 value);
void cdvdWrite0F(u8 value);
void cdvdWrite14(u8 value);
void cdvdWrite16(u8 value);
void cdvdWrite17(u8 value);
void cdvdWrite18(u8 value);
