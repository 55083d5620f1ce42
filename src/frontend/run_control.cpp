// Placeholder until run control lands.
#include "frontend/frontend.h"
#include "frontend/run_control.h"

void messageLoop() {}
void openConsole() {}
void closeConsole() {}
void pollKeyEvents() {}

// Declared for the configuration dialog, which asks for a reset after OK.
int needsReset = 1;
