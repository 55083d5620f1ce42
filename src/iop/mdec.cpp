// Placeholder until MDEC lands: the registers read 0 and drop writes.
#include "iop/mdec.h"

void mdecSetup() {}
u32 mdecDataRead() { return 0; }
u32 mdecStatusRead() { return 0; }
void mdecCmdWrite(u32) {}
void mdecCtrlWrite(u32) {}
void mdecDma0(u32, u32, u32) {}
void mdecDma1(u32, u32, u32) {}
