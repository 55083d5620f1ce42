// The IOP recompiler's back end, until IOP code is translated: its operations
// are the interpreter's, so that Cpu 0 runs the IOP on its interpreter.
#include "iop/iop.h"

namespace {
int iopRecInit() { return iopIntOps.init(); }
void iopRecReset() { iopIntOps.reset(); }
void iopRecExecute() { iopIntOps.execute(); }
void iopRecExecuteBlock() { iopIntOps.executeBlock(); }
void iopRecClear(u32 address, u32 words) { iopIntOps.clear(address, words); }
void iopRecShutdown() { iopIntOps.shutdown(); }
}  // namespace

iopCpuOps iopRecOps = {iopRecInit, iopRecReset, iopRecExecute, iopRecExecuteBlock, iopRecClear, iopRecShutdown};
