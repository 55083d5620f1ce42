// Register usage of each instruction group: pipe, registers read and written, latency.
#include "vector/vu_ops.h"

namespace {

// Describes what an instruction touches without executing it: each vuUsage function decodes
// vu.code and fills the caller's VuInstrUsage record. VF registers are given by number with a
// field mask, VI registers as a set of bits, so the special registers such as Q, P and the flags
// share one word with the integer ones. Everything goes through setKind, mostly by way of small
// group helpers. Latency is outside setKind and is set only for the divide, square root and EFU
// calculations; other functions leave the record's old value.
constexpr u32 viBit(u32 n) { return 1u << n; }
// Component 0 is the highest bit: 0 gives 8 and 3 gives 1, so 0xE stands for components 0 to 2.
constexpr u32 fieldMask(int component) { return 1u << (3 - component); }

// Overwrites every field listed here, so a caller that wants a mask kept passes the record's own
// value back in. The latency is not touched.
void setKind(VuInstrUsage* u, u32 pipe, u32 vfWrite, u32 vfWriteMask, u32 vfRead0, u32 vfRead0Mask, u32 vfRead1,
             u32 vfRead1Mask, u32 viWrite, u32 viRead) {
    u->pipe = pipe;
    u->vfWrite = vfWrite;
    u->vfWriteMask = vfWriteMask;
    u->vfRead0 = vfRead0;
    u->vfRead0Mask = vfRead0Mask;
    u->vfRead1 = vfRead1;
    u->vfRead1Mask = vfRead1Mask;
    u->viWrite = viWrite;
    u->viRead = viRead;
}

// Fields the group leaves alone keep what the record held: the masks beside a
// register of 0 are passed on from the record.
void fmacGroup(VectorUnitState& vu, VuInstrUsage* u, bool acc, int broadcast, u32 viRead) {
    const u32 c = vu.code, dest = vuDest(c);
    // A broadcast reads a single field of ft whatever dest says: with broadcast 0 and dest 0xF the
    // mask is 8, not 0xF. A negative broadcast means ft is read lane for lane under dest.
    const u32 readMask = broadcast < 0 ? dest : fieldMask(broadcast);
    const bool second = viRead == 0;
    // An accumulator destination is reported as VF register 0, with the record's write mask kept.
    setKind(u, vuPipeFmac, acc ? 0 : vuFd(c), acc ? u->vfWriteMask : dest, vuFs(c), dest, second ? vuFt(c) : 0,
            second ? readMask : u->vfRead1Mask, 0, viRead);
}

// The latency differs between EFU instructions, so it is a parameter; the result register is P,
// and the fields read from fs are those in dest.
void efuGroup(VectorUnitState& vu, VuInstrUsage* u, u32 latency) {
    setKind(u, vuPipeEfu, 0, u->vfWriteMask, vuFs(vu.code), vuDest(vu.code), 0, u->vfRead1Mask, viBit(vuRegP), 0);
    u->latency = latency;
}

// For instructions with no VF operand: all three VF registers become 0, while viWrite and viRead
// are bit sets, not register numbers.
void ialuGroup(VuInstrUsage* u, u32 pipe, u32 viWrite, u32 viRead) {
    setKind(u, pipe, 0, u->vfWriteMask, 0, u->vfRead0Mask, 0, u->vfRead1Mask, viWrite, viRead);
}

// The pipe is a parameter because both divide-unit and FMAC-pipe instructions have this shape.
void readOneGroup(VuInstrUsage* u, u32 pipe, u32 reg, u32 mask, u32 viWrite, u32 viRead) {
    setKind(u, pipe, 0, u->vfWriteMask, reg, mask, 0, u->vfRead1Mask, viWrite, viRead);
}

void writeOneGroup(VuInstrUsage* u, u32 reg, u32 mask, u32 viWrite, u32 viRead) {
    setKind(u, vuPipeFmac, reg, mask, 0, u->vfRead0Mask, 0, u->vfRead1Mask, viWrite, viRead);
}

}  // namespace

// The -1 means no broadcast, and a viRead of 0 tells fmacGroup that ft is a real source.
void vuUsageFmac(VectorUnitState& vu, VuInstrUsage* u) { fmacGroup(vu, u, false, -1, 0); }
void vuUsageFmacX(VectorUnitState& vu, VuInstrUsage* u) { fmacGroup(vu, u, false, vuX, 0); }
void vuUsageFmacY(VectorUnitState& vu, VuInstrUsage* u) { fmacGroup(vu, u, false, vuY, 0); }
void vuUsageFmacZ(VectorUnitState& vu, VuInstrUsage* u) { fmacGroup(vu, u, false, vuZ, 0); }
void vuUsageFmacW(VectorUnitState& vu, VuInstrUsage* u) { fmacGroup(vu, u, false, vuW, 0); }
void vuUsageFmacI(VectorUnitState& vu, VuInstrUsage* u) { fmacGroup(vu, u, false, -1, viBit(vuRegI)); }
void vuUsageFmacQ(VectorUnitState& vu, VuInstrUsage* u) { fmacGroup(vu, u, false, -1, viBit(vuRegQ)); }
// Same sources as the group above, but with the accumulator as destination.
void vuUsageFmacAcc(VectorUnitState& vu, VuInstrUsage* u) { fmacGroup(vu, u, true, -1, 0); }
void vuUsageFmacAccX(VectorUnitState& vu, VuInstrUsage* u) { fmacGroup(vu, u, true, vuX, 0); }
void vuUsageFmacAccY(VectorUnitState& vu, VuInstrUsage* u) { fmacGroup(vu, u, true, vuY, 0); }
void vuUsageFmacAccZ(VectorUnitState& vu, VuInstrUsage* u) { fmacGroup(vu, u, true, vuZ, 0); }
void vuUsageFmacAccW(VectorUnitState& vu, VuInstrUsage* u) { fmacGroup(vu, u, true, vuW, 0); }
void vuUsageFmacAccI(VectorUnitState& vu, VuInstrUsage* u) { fmacGroup(vu, u, true, -1, viBit(vuRegI)); }
void vuUsageFmacAccQ(VectorUnitState& vu, VuInstrUsage* u) { fmacGroup(vu, u, true, -1, viBit(vuRegQ)); }

// Both sources are read in components 0 to 2 regardless of dest, as vuOpOPMULA does.
void vuUsageOuterProduct(VectorUnitState& vu, VuInstrUsage* u) {
    setKind(u, vuPipeFmac, 0, u->vfWriteMask, vuFs(vu.code), 0xE, vuFt(vu.code), 0xE, 0, 0);
}
// One source and one destination under the same mask, the pattern that vuOpABS and the ftoi and
// itof conversions follow: ft is written, fs is read.
void vuUsageMove(VectorUnitState& vu, VuInstrUsage* u) {
    const u32 dest = vuDest(vu.code);
    setKind(u, vuPipeFmac, vuFt(vu.code), dest, vuFs(vu.code), dest, 0, u->vfRead1Mask, 0, 0);
}
// Matches vuOpCLIP, which reads X, Y and Z of fs but only W of ft, hence the mask of 1; its result
// goes to the clip register rather than to a VF register.
void vuUsageCLIP(VectorUnitState& vu, VuInstrUsage* u) {
    setKind(u, vuPipeFmac, 0, u->vfWriteMask, vuFs(vu.code), 0xE, vuFt(vu.code), 1, viBit(vuRegClip), 0);
}
// The registers are still reset to 0, so nothing from the record's previous contents looks like an
// operand.
void vuUsageNOP(VectorUnitState&, VuInstrUsage* u) { ialuGroup(u, vuPipeNone, 0, 0); }

// Each operand is one field, chosen by its own selector in the code word: a selector of 2 gives
// mask 2, a selector of 0 gives mask 8.
void vuUsageDIV(VectorUnitState& vu, VuInstrUsage* u) {
    const u32 c = vu.code;
    setKind(u, vuPipeFdiv, 0, u->vfWriteMask, vuFs(c), fieldMask(vuFsf(c)), vuFt(c), fieldMask(vuFtf(c)),
            viBit(vuRegQ), 0);
    u->latency = 6;
}
void vuUsageSQRT(VectorUnitState& vu, VuInstrUsage* u) {
    // The only operand is ft, yet it is reported in the first read slot.
    readOneGroup(u, vuPipeFdiv, vuFt(vu.code), fieldMask(vuFtf(vu.code)), viBit(vuRegQ), 0);
    u->latency = 6;
}
void vuUsageRSQRT(VectorUnitState& vu, VuInstrUsage* u) {
    // The operands are the same as for DIV. The call must come first, because it sets latency to
    // 6, which the next line replaces with 12.
    vuUsageDIV(vu, u);
    u->latency = 12;
}
// Names the divide pipe but no registers, and leaves the latency alone.
void vuUsageWAITQ(VectorUnitState&, VuInstrUsage* u) { ialuGroup(u, vuPipeFdiv, 0, 0); }

void vuUsageIalu(VectorUnitState& vu, VuInstrUsage* u) {
    // The two sources are merged into one set, so fs equal to ft gives a single bit. With fd = 3,
    // ft = 1 and fs = 2, viWrite is 8 and viRead is 6.
    ialuGroup(u, vuPipeIalu, viBit(vuFd(vu.code)), viBit(vuFt(vu.code)) | viBit(vuFs(vu.code)));
}
// Here ft is the destination, unlike the three-register form, which writes fd.
void vuUsageIaluImm(VectorUnitState& vu, VuInstrUsage* u) {
    ialuGroup(u, vuPipeIalu, viBit(vuFt(vu.code)), viBit(vuFs(vu.code)));
}
void vuUsageISW(VectorUnitState& vu, VuInstrUsage* u) { ialuGroup(u, vuPipeIalu, 0, viBit(vuFt(vu.code))); }
// Crosses the register files: fs is a VF number, ft a VI number.
void vuUsageMTIR(VectorUnitState& vu, VuInstrUsage* u) {
    readOneGroup(u, vuPipeFmac, vuFs(vu.code), vuDest(vu.code), viBit(vuFt(vu.code)), 0);
}
// The fs field names a VI register here, so it goes into viRead as a bit, while ft is a VF number.
void vuUsageLQ(VectorUnitState& vu, VuInstrUsage* u) {
    writeOneGroup(u, vuFt(vu.code), vuDest(vu.code), 0, viBit(vuFs(vu.code)));
}
// The VI register is both read and written, so it appears in both sets.
void vuUsageLQI(VectorUnitState& vu, VuInstrUsage* u) {
    writeOneGroup(u, vuFt(vu.code), vuDest(vu.code), viBit(vuFs(vu.code)), viBit(vuFs(vu.code)));
}
// The roles are the reverse of LQ: fs is the VF data being read and ft the VI register.
void vuUsageSQ(VectorUnitState& vu, VuInstrUsage* u) {
    readOneGroup(u, vuPipeFmac, vuFs(vu.code), vuDest(vu.code), 0, viBit(vuFt(vu.code)));
}
void vuUsageSQI(VectorUnitState& vu, VuInstrUsage* u) {
    readOneGroup(u, vuPipeFmac, vuFs(vu.code), vuDest(vu.code), viBit(vuFt(vu.code)), viBit(vuFt(vu.code)));
}
// R is only written here, whereas RNEXT and RXOR also read it and RGET only reads it.
void vuUsageRINIT(VectorUnitState& vu, VuInstrUsage* u) {
    readOneGroup(u, vuPipeFmac, vuFs(vu.code), fieldMask(vuFsf(vu.code)), viBit(vuRegR), 0);
}
void vuUsageRGET(VectorUnitState& vu, VuInstrUsage* u) {
    writeOneGroup(u, vuFt(vu.code), vuDest(vu.code), 0, viBit(vuRegR));
}
void vuUsageRNEXT(VectorUnitState& vu, VuInstrUsage* u) {
    writeOneGroup(u, vuFt(vu.code), vuDest(vu.code), viBit(vuRegR), viBit(vuRegR));
}
void vuUsageRXOR(VectorUnitState& vu, VuInstrUsage* u) {
    readOneGroup(u, vuPipeFmac, vuFs(vu.code), fieldMask(vuFsf(vu.code)), viBit(vuRegR), viBit(vuRegR));
}

void vuUsageFlagStatus(VectorUnitState& vu, VuInstrUsage* u) {
    ialuGroup(u, vuPipeIalu, viBit(vuFt(vu.code)), viBit(vuRegStatus));
}
// Status is listed as read as well as written, so this depends on whatever set the status before
// it.
void vuUsageFSSET(VectorUnitState&, VuInstrUsage* u) { ialuGroup(u, vuPipeIalu, viBit(vuRegStatus), viBit(vuRegStatus)); }
void vuUsageFlagMac(VectorUnitState& vu, VuInstrUsage* u) {
    ialuGroup(u, vuPipeIalu, viBit(vuFt(vu.code)), viBit(vuFs(vu.code)) | viBit(vuRegMac));
}
// The destination is always VI register 1; it is not decoded from the instruction, unlike in
// FCGET.
void vuUsageFlagClip(VectorUnitState&, VuInstrUsage* u) { ialuGroup(u, vuPipeIalu, viBit(1), viBit(vuRegClip)); }
void vuUsageFCSET(VectorUnitState&, VuInstrUsage* u) { ialuGroup(u, vuPipeIalu, viBit(vuRegClip), 0); }
void vuUsageFCGET(VectorUnitState& vu, VuInstrUsage* u) {
    ialuGroup(u, vuPipeIalu, viBit(vuFt(vu.code)), viBit(vuRegClip));
}

void vuUsageBranchOne(VectorUnitState& vu, VuInstrUsage* u) { ialuGroup(u, vuPipeBranch, 0, viBit(vuFs(vu.code))); }
void vuUsageIBNE(VectorUnitState& vu, VuInstrUsage* u) { ialuGroup(u, vuPipeBranch, 0, viBit(vuFt(vu.code))); }
void vuUsageB(VectorUnitState&, VuInstrUsage* u) { ialuGroup(u, vuPipeBranch, 0, 0); }
// The only register effect is the write to ft; JALR also reads fs.
void vuUsageBAL(VectorUnitState& vu, VuInstrUsage* u) { ialuGroup(u, vuPipeBranch, viBit(vuFt(vu.code)), 0); }
void vuUsageJALR(VectorUnitState& vu, VuInstrUsage* u) {
    ialuGroup(u, vuPipeBranch, viBit(vuFt(vu.code)), viBit(vuFs(vu.code)));
}

// Reading P is what ties this to an earlier EFU instruction, since efuGroup reports P as written.
void vuUsageMFP(VectorUnitState& vu, VuInstrUsage* u) {
    writeOneGroup(u, vuFt(vu.code), vuDest(vu.code), 0, viBit(vuRegP));
}
// The EFU counterpart of WAITQ: a pipe with no registers.
void vuUsageWAITP(VectorUnitState&, VuInstrUsage* u) { ialuGroup(u, vuPipeEfu, 0, 0); }
// These differ only in latency, from 10 up to 53.
void vuUsageESADD(VectorUnitState& vu, VuInstrUsage* u) { efuGroup(vu, u, 10); }
void vuUsageESQRT(VectorUnitState& vu, VuInstrUsage* u) { efuGroup(vu, u, 11); }
void vuUsageELENG(VectorUnitState& vu, VuInstrUsage* u) { efuGroup(vu, u, 17); }
void vuUsageERLENG(VectorUnitState& vu, VuInstrUsage* u) { efuGroup(vu, u, 23); }
void vuUsageESIN(VectorUnitState& vu, VuInstrUsage* u) { efuGroup(vu, u, 28); }
void vuUsageEEXP(VectorUnitState& vu, VuInstrUsage* u) { efuGroup(vu, u, 43); }
void vuUsageEATAN(VectorUnitState& vu, VuInstrUsage* u) { efuGroup(vu, u, 53); }

// Has a pipe of its own, and reads one VI register without writing any.
void vuUsageXGKICK(VectorUnitState& vu, VuInstrUsage* u) { ialuGroup(u, vuPipeXgkick, 0, viBit(vuFs(vu.code))); }
void vuUsageXTOP(VectorUnitState& vu, VuInstrUsage* u) { ialuGroup(u, vuPipeIalu, viBit(vuFt(vu.code)), 0); }
