// The four EE counters with the scan-line and vertical-blank timing.
#pragma once

#include "types.h"

void eeCounterInit();
