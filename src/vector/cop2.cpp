// Placeholder until COP2 macro mode lands.
#include "ee/interpreter.h"

void COP2() {}
void LQC2() {}
void SQC2() {}
