// Placeholder until SIO lands: the event retires without effect.
#include "iop/sio.h"

s32 sioInterrupt() { return 1; }

// Register entry points, placeholders until SIO lands: no port answers.
void sioReset() {}
u8 sioRead8() { return 0xFF; }
void sioWrite8(u8) {}
void sioWriteControl(u16) {}
u16 sioGetStatus() { return 0; }
u16 sioGetMode() { return 0; }
void sioSetMode(u16) {}
u16 sioGetCtrl() { return 0; }
u16 sioGetBaud() { return 0; }
void sioSetBaud(u16) {}
