// Placeholder until the multimedia instructions land.
#include "ee/interpreter.h"

void MMI() {}
