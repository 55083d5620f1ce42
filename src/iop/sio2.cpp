// Placeholder until SIO2 lands: the receive words the SIO sets are kept; the
// other registers read 0 and drop writes.
#include "iop/sio2.h"

#include "iop/sio.h"

namespace {
u32 sio2Recv1 = 0;
u32 sio2Recv3 = 0;
}  // namespace

void sio2SetRecv1(u32 value) { sio2Recv1 = value; }
void sio2SetRecv3(u32 value) { sio2Recv3 = value; }
u32 sio2GetRecv1() { return sio2Recv1; }
u32 sio2GetRecv3() { return sio2Recv3; }

u32 sio2GetParam(int) { return 0; }
void sio2SetParam(int, u32) {}
u32 sio2GetSend1(int) { return 0; }
void sio2SetSend1(int, u32) {}
u32 sio2GetSend2(int) { return 0; }
void sio2SetSend2(int, u32) {}
void sio2_fifoIn(u8) {}
u8 sio2ReadDataOut() { return 0; }
u32 sio2GetCtrl() { return 0; }
void sio2SetCtrl(u32) {}
u32 sio2GetRecv2() { return 0; }
u32 sio2Get8278() { return 0; }
void sio2Set8278(u32) {}
u32 sio2Get827C() { return 0; }
void sio2Set827C(u32) {}
u32 sio2GetIntr() { return 0; }
void sio2SetIntr(u32) {}
void sio2Dma11(u32, u32, u32) {}
void sio2Dma12(u32, u32, u32) {}
