// The IOP recompiler's back end, until the recompiler lands: its init fails;
// the other operations are harmless.
#include "iop/iop.h"
#include "services/log.h"

namespace {
int iopRecInit() { return -1; }
void iopRecNoClear(u32, u32) {}
}  // namespace

iopCpuOps iopRecOps = {iopRecInit, emptyFunction, emptyFunction, emptyFunction, iopRecNoClear,
                       emptyFunction};
