// Placeholder until the CDVD drive lands: the event retires without effect.
#include "iop/cdvd.h"

s32 cdvdSectorInterrupt() { return 1; }

void cdvdClockTick() {}

// Register entry points, placeholders until the CDVD drive lands.
void cdvdResetState() {}
u8 cdvdRead04() { return 0; }
u8 cdvdRead05() { return 0; }
u8 cdvdRead06() { return 0; }
u8 cdvdRead07() { return 0; }
u8 cdvdRead08() { return 0; }
u8 cdvdRead0A() { return 0; }
u8 cdvdRead0B() { return 0; }
u8 cdvdRead0C() { return 0; }
u8 cdvdRead0D() { return 0; }
u8 cdvdRead0E() { return 0; }
u8 cdvdRead0F() { return 0; }
u8 cdvdRead13() { return 0; }
u8 cdvdRead16() { return 0; }
u8 cdvdRead17() { return 0; }
u8 cdvdRead18() { return 0; }
void cdvdWrite04(u8) {}
void cdvdWrite05(u8) {}
void cdvdWrite06(u8) {}
void cdvdWrite07(u8) {}
void cdvdWrite08(u8) {}
void cdvdWrite0A(u8) {}
void cdvdWrite0F(u8) {}
void cdvdWrite14(u8) {}
void cdvdWrite16(u8) {}
void cdvdWrite17(u8) {}
void cdvdWrite18(u8) {}
