// Placeholder until SIO2 lands: only the receive words the SIO sets.
#include "iop/sio.h"

namespace {
u32 sio2Recv1 = 0;
u32 sio2Recv3 = 0;
}  // namespace

void sio2SetRecv1(u32 value) { sio2Recv1 = value; }
void sio2SetRecv3(u32 value) { sio2Recv3 = value; }
u32 sio2GetRecv1() { return sio2Recv1; }
u32 sio2GetRecv3() { return sio2Recv3; }
