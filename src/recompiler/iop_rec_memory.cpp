// IOP translators of the loads and stores and of the COP0 moves and RFE.
//
// An aligned access to IOP RAM (through any of its views) is made in line:
// the accessors would serve it from their page table, and a store would
// forget the translation of its word, so the code does both itself. Every
// other access goes through the IOP memory routines, called with their
// arguments in the block's frame ([ESP] the address, [ESP + 4] the value).
// A load is made also when its destination is register 0: reading a device
// register can have effects.
#include "iop/iop.h"
#include "recompiler/iop_rec.h"
#include "recompiler/iop_rec_ops.h"

namespace {

// The guest address bits that must be 0 for RAM: bit 30, and bits 23-28
// (the 8 MB window in which the 2 MB repeat). Of the segments left, the one
// at 0x20000000 (bit 29 without bit 31) has no memory; the others
// (0x00000000, 0x80000000, 0xA0000000) are views of RAM.
constexpr u32 ramWindowMask = 0x5F800000;
constexpr u32 segmentBit29 = 0x20000000;
constexpr u32 ramOffsetMask = iopRamSize - 1;

// EAX = rs + simm.
void effectiveAddress() {
    const u32 rs = IOP_RS;
    if (rs == 0) {
        x86MovImmToReg32(EAX, IOP_SIMM);
        iopRecEaxChanged();
        return;
    }
    iopRecLoadEax(rs);
    if (IOP_IMM) {
        x86AddImmToReg32(EAX, IOP_SIMM);
        iopRecEaxChanged();
    }
}

// With the address a in EAX: jumps (to be patched to the routine's call)
// unless it is an aligned access to RAM; then ECX = the RAM offset, EAX
// unchanged. One test: ((~a >> 2) | mask) & a keeps a's bits of the mask
// and, at bit 29, bit 29 of a without bit 31.
u8* checkRam(u32 size) {
    const u32 mask = ramWindowMask | (size - 1);
    x86MovRegToReg32(ECX, EAX);
    x86NotReg32(ECX);
    x86ShrImmReg32(ECX, 2);
    x86OrImmToReg32(ECX, mask);
    x86AndRegToReg32(ECX, EAX);
    x86TestImmToReg32(ECX, mask | segmentBit29);
    u8* const notRam = x86Jne8(0);
    x86MovRegToReg32(ECX, EAX);
    x86AndImmToReg32(ECX, ramOffsetMask);
    return notRam;
}

template <typename Read>
void load(Read* read, u32 size, bool signExtend) {
    effectiveAddress();
    u8* const notRam = checkRam(size);
    x86AddMemToReg32(ECX, &iopRam);
    switch (size) {
    case 1: signExtend ? x86MovsxInd8ToReg32(EAX, ECX) : x86MovzxInd8ToReg32(EAX, ECX); break;
    case 2: signExtend ? x86MovsxInd16ToReg32(EAX, ECX) : x86MovzxInd16ToReg32(EAX, ECX); break;
    default: x86MovIndToReg32(EAX, ECX); break;
    }
    u8* const done = x86Jmp8(0);
    x86PatchJump8(notRam);
    x86MovRegToEsp32(0, EAX);
    x86CallFunc(read);
    // The routine leaves the bits above its result undefined.
    if (size == 1) signExtend ? x86MovsxReg8ToReg32(EAX, EAX) : x86MovzxReg8ToReg32(EAX, EAX);
    if (size == 2) signExtend ? x86MovsxReg16ToReg32(EAX, EAX) : x86MovzxReg16ToReg32(EAX, EAX);
    x86PatchJump8(done);
    iopRecEaxChanged();
    if (IOP_RT) iopRecStoreEax(IOP_RT);
}

// The value in EDX; the routine gets it zero-extended to a whole argument
// word. A RAM store also forgets the translation of its word, as the
// routine would through the clear.
template <typename Write>
void store(Write* write, u32 size) {
    iopRecLoadEax(IOP_RT);
    x86MovRegToReg32(EDX, EAX);
    effectiveAddress();
    u8* const notRam = checkRam(size);
    // While RAM writes are off, the routine decides.
    x86CmpImmToMem32(&iopRamWritable, 0);
    u8* const writesOff = x86Je8(0);
    x86AddMemToReg32(ECX, &iopRam);
    switch (size) {
    case 1: x86MovRegToInd8(ECX, EDX); break;
    case 2: x86MovRegToInd16(ECX, EDX); break;
    default: x86MovRegToInd32(ECX, EDX); break;
    }
    // The word's slot: one 4-byte pointer per 4-byte word of RAM.
    x86AndImmToReg32(EAX, ramOffsetMask & ~3u);
    x86AddMemToReg32(EAX, &iopRecRamBlocks);
    x86XorRegToReg32(EDX, EDX);
    x86MovRegToInd32(EAX, EDX);
    u8* const done = x86Jmp8(0);
    x86PatchJump8(notRam);
    x86PatchJump8(writesOff);
    x86MovRegToEsp32(0, EAX);
    if (size == 1) x86MovzxReg8ToReg32(EDX, EDX);
    if (size == 2) x86MovzxReg16ToReg32(EDX, EDX);
    x86MovRegToEsp32(4, EDX);
    x86CallFunc(write);
    x86PatchJump8(done);
    iopRecEaxChanged();
}

}  // namespace

void iopRecLB() { load(iopMemRead8, 1, true); }
void iopRecLBU() { load(iopMemRead8, 1, false); }
void iopRecLH() { load(iopMemRead16, 2, true); }
void iopRecLHU() { load(iopMemRead16, 2, false); }
void iopRecLW() { load(iopMemRead32, 4, false); }

void iopRecSB() { store(iopMemWrite8, 1); }
void iopRecSH() { store(iopMemWrite16, 2); }
void iopRecSW() { store(iopMemWrite32, 4); }

void iopRecMFC0() {
    const u32 rt = IOP_RT;
    if (rt == 0) return;
    x86MovMemToReg32(EAX, iopRecCp0(IOP_RD));
    iopRecEaxChanged();
    iopRecStoreEax(rt);
}

// No side effect of the write is emulated.
void iopRecMTC0() {
    iopRecLoadEax(IOP_RT);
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
    iopRecEaxChanged();
}
