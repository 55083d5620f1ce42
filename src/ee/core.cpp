#include "ee/core.h"

#include <cstdlib>
#include <cstring>

#include "debug/symbols.h"
#include "ee/backend.h"
#include "ee/counters.h"
#include "ee/hw.h"
#include "ee/interpreter.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "services/config.h"
#include "services/frontend_hooks.h"
#include "iop/iop.h"
#include "platform/i18n.h"
#include "recompiler/emitter/cpu_detect.h"
#include "services/log.h"
#include "services/plugins.h"
#include "vector/vu.h"

// The interpreter until eeCoreInit chooses, so that nothing meets a null table.
cpuBackend* cpuBackendActive = &eeInterpBackend;

namespace {

// Cpu nonzero: the interpreter; 0: the recompiler.
cpuBackend* eeChosenBackend() {
    return Config.Cpu ? &eeInterpBackend : &eeRecBackend;
}

// The chosen back end, or the interpreter when the recompiler cannot start:
// its init result.
int eeStartBackend() {
    cpuBackendActive = eeChosenBackend();
    int result = cpuBackendActive->init();
    if (result == -1 && cpuBackendActive != &eeInterpBackend) {
        configRecompilerFailed();
        cpuBackendActive = &eeInterpBackend;
        result = cpuBackendActive->init();
    }
    return result;
}

}  // namespace

int eeCoreInit() {
    consolePrintf("KORIM v0.9\n");
    consolePrintf("Color Legend: White - KORIM message\n");
    consolePrintf("\x1b[32m              Green - EE sio2 printf\n\x1b[0m");
    consolePrintf("\x1b[31m              Red   - IOP printf\n\x1b[0m");

    x86DetectCpu();

    int result = eeStartBackend();

    if (eeHwInit() == -1) return -1;
    if (vu0Create() == -1) return -1;
    if (vu1Create() == -1) return -1;
    if (eeMemInit() == -1) return -1;  // starts the IOP side too

    Log = 0;
    return result;
}

void eeCoreReset() {
    cpuBackendActive->reset();
    eeMemReset();

    std::memset(&eeRegisters, 0, sizeof eeRegisters);
    std::memset(&fpuRegisterFile, 0, sizeof fpuRegisterFile);
    std::memset(tlb, 0, sizeof tlb);
    eeRegisters.pc = eeResetPc;
    eeRegisters.CP0[cop0Status] = eeResetStatus;
    eeRegisters.CP0[cop0PRId] = eeResetPRId;
    fpuRegisterFile.fcr[0] = fpuResetFCR0;
    fpuRegisterFile.fcr[31] = fpuResetFCR31;

    vu0ResetUnit();
    vu1ResetUnit();
    vif0ResetUnit();
    vif1ResetUnit();
    eeHwReset();
    eeCounterInit();
    iopCpuReset();
}

void eeCoreShutdown() {
    eeMemShutdown();
    eeHwShutdown();
    iopCpuShutdown();
    vu0Destroy();
    vu1Destroy();
    disasmClearSymbols();
    cpuBackendActive->shutdown();
}

void ExecuteBios() {
    consolePrintf("* KORIM *: ExecuteBios\n");
    while (eeRegisters.pc != eeBiosDoneAddress1 && eeRegisters.pc != eeBiosDoneAddress2)
        cpuBackendActive->executeBlock();
    consolePrintf("* KORIM *: ExecuteBios Complete\n");
    // The loader always binds GSprintf (a default when the plug-in lacks it);
    // before any plug-in is loaded there is nobody to tell.
    if (GSprintf) GSprintf(5, "KORIM v0.9\nExecuteBios Complete\n");
}

void cpuRestartBackends() {
    cpuBackendActive->shutdown();
    // Only an interpreter that cannot start leaves nothing to run on.
    if (eeStartBackend() == -1) {
        shutdownEmulator();
        std::exit(1);
    }
    cpuBackendActive->reset();
    iopCpuRestart();
}
