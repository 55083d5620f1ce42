// The MDEC picture decoder: its registers and DMA channels 0 and 1.
#pragma once

#include "types.h"

void mdecSetup();
u32 mdecDataRead();
u32 mdecStatusRead();
void mdecCmdWrite(u32 value);
void mdecCtrlWrite(u32 value);
void mdecDma0(u32 madr, u32 bcr, u32 chcr);
void mdecDma1(u32 madr, u32 bcr, u32 chcr);
