// Placeholder until the VIF command interpreter lands.
#include "vector/vif.h"

vifRegisterBlock* vif0Registers = nullptr;
vifRegisterBlock* vif1Registers = nullptr;

void vif0RegWrite32(u32, u32) {}
void vif1RegWrite32(u32, u32) {}
