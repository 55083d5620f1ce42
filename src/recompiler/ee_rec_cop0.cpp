/*
 * Emits MFC0 inline through EAX and EDX; the sign fills EDX, so 0x80000000 stores 0xFFFFFFFF high.
 */
#include "recompiler/ee_rec_cop0.h"

#include "ee/interpreter.h"
#include "ee/registers.h"
#include "recompiler/ee_rec_dispatch.h"

void eeRecMFC0() {
    const int rt = static_cast<int>(EE_RT);
    if (rt == 0) return;
    x86MovMemToReg32(EAX, &eeRegisters.CP0[EE_RD]);
    x86Cdq();
    x86MovRegToMem32(eeRecGprLow(rt), EAX);
    x86MovRegToMem32(eeRecGprHigh(rt), EDX);
}
