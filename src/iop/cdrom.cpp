// Placeholder until the CD-ROM controller lands: the events retire without effect.
#include "iop/cdrom.h"

s32 cdrInterrupt() { return 1; }
s32 cdrSectorInterrupt() { return 1; }
