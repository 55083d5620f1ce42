// The earlier console's CD-ROM controller.
#pragma once

#include "types.h"

s32 cdrInterrupt();        // IOP timed event 17: a command stage
s32 cdrSectorInterrupt();  // IOP timed event 18: a sector is ready
