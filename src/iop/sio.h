// SIO: pads and memory cards.
#pragma once

#include "types.h"

// IOP timed event 16: a byte transfer is done.
s32 sioInterrupt();
