// Placeholder until save states land: nothing is written or read.
#include "services/savestate.h"

int SaveState(const char*) { return -1; }
int LoadState(const char*) { return -1; }
