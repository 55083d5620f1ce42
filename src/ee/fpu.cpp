// Placeholder until the FPU lands.
#include "ee/interpreter.h"

void COP1() {}
void LWC1() {}
void SWC1() {}
