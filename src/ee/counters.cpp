// Placeholder until the EE counters land.
#include "ee/counters.h"

void eeCounterInit() {}
