// SIO2: the registers and DMA channels 11 and 12.
#pragma once

#include "types.h"

u32 sio2GetParam(int index);
void sio2SetParam(int index, u32 value);
u32 sio2GetSend1(int index);
void sio2SetSend1(int index, u32 value);
u32 sio2GetSend2(int index);
void sio2SetSend2(int index, u32 value);
void sio2_fifoIn(u8 value);
u8 sio2ReadDataOut();
u32 sio2GetCtrl();
void sio2SetCtrl(u32 value);
u32 sio2GetRecv1();
u32 sio2GetRecv2();
u32 sio2GetRecv3();
u32 sio2Get8278();
void sio2Set8278(u32 value);
u32 sio2Get827C();
void sio2Set827C(u32 value);
u32 sio2GetIntr();
void sio2SetIntr(u32 value);
void sio2Dma11(u32 madr, u32 bcr, u32 chcr);
void sio2Dma12(u32 madr, u32 bcr, u32 chcr);
