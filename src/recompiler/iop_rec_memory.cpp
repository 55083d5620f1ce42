// IOP translators of the loads and stores and of the COP0 moves and RFE.
//
// Every access goes through the IOP memory routines, called with their
// arguments in the block's frame ([ESP] the address, [ESP + 4] the value).
// A load is made also when its destination is register 0: reading a device
// register can have effects.
#include "iop/iop.h"
#include "recompiler/iop_rec.h"
#include "recompiler/iop_rec_ops.h"

namespace {

using Extend = void (*)(int, int);

// EAX = rs + simm.
void effectiveAddress() {
    const u32 rs = IOP_RS;
    if (rs == 0) {
        x86MovImmToReg32(EAX, IOP_SIMM);
        return;
    }
    x86MovMemToReg32(EAX, iopRecGpr(rs));
    if (IOP_IMM) x86AddImmToReg32(EAX, IOP_SIMM);
}

template <typename Read>
void load(Read* read, Extend extend) {
    effectiveAddress();
    x86MovRegToEsp32(0, EAX);
    x86CallFunc(read);
    const u32 rt = IOP_RT;
    if (rt == 0) return;
    // The routine leaves the bits above its result undefined.
    if (extend) extend(EAX, EAX);
    x86MovRegToMem32(iopRecGpr(rt), EAX);
}

// The value is passed zero-extended to a whole argument word.
template <typename Write>
void store(Write* write, void (*loadValue)(int, x86Mem)) {
    loadValue(EAX, iopRecGpr(IOP_RT));
    x86MovRegToEsp32(4, EAX);
    effectiveAddress();
    x86MovRegToEsp32(0, EAX);
    x86CallFunc(write);
}

}  // namespace

void iopRecLB() { load(iopMemRead8, x86MovsxReg8ToReg32); }
void iopRecLBU() { load(iopMemRead8, x86MovzxReg8ToReg32); }
void iopRecLH() { load(iopMemRead16, x86MovsxReg16ToReg32); }
void iopRecLHU() { load(iopMemRead16, x86MovzxReg16ToReg32); }
void iopRecLW() { load(iopMemRead32, nullptr); }

void iopRecSB() { store(iopMemWrite8, x86MovzxMem8ToReg32); }
void iopRecSH() { store(iopMemWrite16, x86MovzxMem16ToReg32); }
void iopRecSW() { store(iopMemWrite32, x86MovMemToReg32); }

void iopRecMFC0() {
    const u32 rt = IOP_RT;
    if (rt == 0) return;
    x86MovMemToReg32(EAX, iopRecCp0(IOP_RD));
    x86MovRegToMem32(iopRecGpr(rt), EAX);
}

// No side effect of the write is emulated.
void iopRecMTC0() {
    x86MovMemToReg32(EAX, iopRecGpr(IOP_RT));
    x86MovRegToMem32(iopRecCp0(IOP_RD), EAX);
}

// Status bits 0-3 take bits 2-5: the interrupt-enable and mode stack is
// popped, bits 4 and 5 stay.
void iopRecRFE() {
    x86MovMemToReg32(EAX, iopRecCp0(iopCp0Status));
    x86MovRegToReg32(ECX, EAX);
    x86AndImmToReg32(EAX, ~0xFu);
    x86AndImmToReg32(ECX, 0x3C);
    x86ShrImmReg32(ECX, 2);
    x86OrRegToReg32(EAX, ECX);
    x86MovRegToMem32(iopRecCp0(iopCp0Status), EAX);
}
