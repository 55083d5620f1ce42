// Placeholder until start-up and shut-down land.
#include "frontend/frontend.h"

void shutdownEmulator() {}
