// Placeholders until start-up and run control land.
#include "frontend/frontend.h"

void shutdownEmulator() {}
void pollKeyEvents() {}
