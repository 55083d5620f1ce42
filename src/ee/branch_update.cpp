// Placeholder until the per-branch update lands.
#include "ee/branch_update.h"

void cpuBranchUpdate() {}
void cpuTestEvents() {}
void eeScheduleEvent(int, u32) {}
void cpuTestIntcInterrupt() {}
void cpuTestDmacInterrupt() {}
void cpuTestTimerInterrupt() {}
