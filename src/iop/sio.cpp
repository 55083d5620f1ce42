// Placeholder until SIO lands: the event retires without effect.
#include "iop/sio.h"

s32 sioInterrupt() { return 1; }
