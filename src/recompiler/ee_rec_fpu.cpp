#include "recompiler/ee_rec_fpu.h"

#include "recompiler/emitter/x86_emit_simd.h"

u32 eeRecFpuControlSaved = 0;
u32 eeRecHostMxcsr = 0;
u16 eeRecHostFpuCw = 0;

void eeRecRestoreFpuControl() {
    if (!eeRecFpuControlSaved) return;
    if (eeRecFpuControlSaved & eeRecFpuControlMxcsr) sseLdmxcsr(&eeRecHostMxcsr);
    if (eeRecFpuControlSaved & eeRecFpuControlX87) x87FldcwMem(&eeRecHostFpuCw);
    eeRecFpuControlSaved = 0;
}
