// Placeholder until the CDVD drive lands: the event retires without effect.
#include "iop/cdvd.h"

s32 cdvdSectorInterrupt() { return 1; }

void cdvdClockTick() {}
