// Placeholder until the run statistics land.
#include "services/stats.h"

void statsReset() {}
void statsOnVSync() {}
void statsWrite() {}
