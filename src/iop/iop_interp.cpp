// The R3000A interpreter. Every handler reads its instruction from
// iopRegs.code; r0 is never written, so it stays 0.
#include "iop/iop_interp.h"

#include <cstdint>
#include <cstring>

#include "debug/disasm.h"
#include "ee/interpreter.h"
#include "iop/gte.h"
#include "iop/iop.h"
#include "iop/iop_bios.h"
#include "services/log.h"
#include "services/plugins.h"

namespace {

constexpr int iopCpuLogBit = 20;
constexpr u16 iopCpuLogChannel = 1;
constexpr int iopUnknownMemoryLogBit = 21;
constexpr u16 iopMemLogChannel = 6;

u32& gpr(u32 index) { return iopRegs.GPR[index]; }
u32 rsValue() { return iopRegs.GPR[IOP_RS]; }
u32 rtValue() { return iopRegs.GPR[IOP_RT]; }
void setRt(u32 value) {
    if (IOP_RT) gpr(IOP_RT) = value;
}
void setRd(u32 value) {
    if (IOP_RD) gpr(IOP_RD) = value;
}

void trace() {
    if (Log && (varLog & (1u << iopCpuLogBit))) {
        logChannel = iopCpuLogChannel;
        logCpu = 'I';
        logPrintf("%s\n", disasmR3000Trace(iopRegs.code, iopRegs.pc));
    }
}

// Where the table maps nothing the IOP has run off its memory: the word
// counts as a NOP and the block ends, so the EE side gets control back and
// the cycles still count. A word across the end of a page takes each byte
// from its own page.
[[gnu::noinline]] u32 fetchOutsidePage(u32 pc) {
    if (iopPageReadLut[pc >> 16] && iopPageReadLut[(pc + 3) >> 16]) return iopMemTableRead32(pc);
    KORIM_TRACE(iopUnknownMemoryLogBit, 'I', iopMemLogChannel, "err lw %8.8lx\n", static_cast<unsigned long>(pc));
    iopInterpBlockEnd = 1;
    return 0;
}

// The instruction word at pc through the read table, without the accessors'
// device cases (the hardware page reads as its image).
inline u32 fetch() {
    const u32 pc = iopRegs.pc;
    if (const u8* page = iopPageReadLut[pc >> 16]; page && (pc & 0xFFFF) <= iopPageSize - 4) [[likely]] {
        u32 word;
        std::memcpy(&word, page + (pc & 0xFFFF), 4);
        return word;
    }
    return fetchOutsidePage(pc);
}

// The interpreter keeps no translations, so there is nothing to forget.
void iopIntClear(u32, u32) {}

// The trace is looked at once per block: nothing the IOP runs can switch it.
bool tracing = false;

// SPECIAL only picks a handler by the function field, so the loop calls it
// at once; the two calls are two places the host predicts apart.
inline void dispatch(u32 code) {
    const u32 op = code >> 26;
    if (op == 0)
        iopOpTable.special[code & 0x3F]();
    else
        iopOpTable.primary[op]();
}

// Fetches the word at pc, traces it, steps pc and cycle and runs it.
template <bool traced>
inline void executeOne() {
    iopRegs.code = fetch();
    if constexpr (traced) trace();
    iopRegs.pc += 4;
    iopRegs.cycle += 1;
    dispatch(iopRegs.code);
}

// A taken branch or jump: its delay slot, then the target and the branch test.
void takeBranch(u32 target) {
    iopInterpBranchTarget = target;
    iopRegs.code = fetch();
    iopInterpInDelaySlot = 1;
    iopInterpBlockEnd = 1;
    if (tracing) trace();
    iopRegs.cycle += 1;
    iopRegs.pc += 4;
    iopExceptionEntered = 0;
    dispatch(iopRegs.code);
    // An exception raised by the delay slot has set pc to its vector.
    if (!iopExceptionEntered) iopRegs.pc = iopInterpBranchTarget;
    iopInterpInDelaySlot = 0;
    iopBranchTest();
}

template <bool traced>
void runBlock() {
    tracing = traced;
    iopInterpBlockEnd = 0;
    while (!iopInterpBlockEnd) executeOne<traced>();
}

bool traceOn() { return Log && (varLog & (1u << iopCpuLogBit)); }

void branchIf(bool taken) {
    if (taken) takeBranch(iopRegs.pc + (IOP_SIMM << 2));
}

s32 srs() { return static_cast<s32>(rsValue()); }

}  // namespace

u32 iopInterpBranchTarget = 0;
u32 iopInterpInDelaySlot = 0;
u32 iopInterpBlockEnd = 0;

// Dispatchers.
void iopSPECIAL() { iopOpTable.special[IOP_FUNCT](); }
void iopREGIMM() { iopOpTable.regimm[IOP_RT](); }
void iopCOP0() { iopOpTable.cop0[IOP_RS](); }
void iopCOP2() { iopOpTable.cop2[IOP_FUNCT](); }
void iopCOP2MOVE() { iopOpTable.cop2move[IOP_RS](); }

void iopUNK() {
    KORIM_TRACE(iopCpuLogBit, 'I', iopCpuLogChannel, "psx: Unimplemented op %x\n", iopRegs.code);
}

// Branches and jumps; pc already holds the delay slot's address.
void iopJ() { takeBranch((iopRegs.pc & 0xF0000000) | (IOP_TARGET << 2)); }
void iopJAL() {
    gpr(31) = iopRegs.pc + 4;
    iopJ();
}
void iopJR() { takeBranch(rsValue()); }
void iopJALR() {
    // The link is written first: with rd equal to rs the jump goes to the link.
    setRd(iopRegs.pc + 4);
    takeBranch(rsValue());
}
void iopBEQ() { branchIf(rsValue() == rtValue()); }
void iopBNE() { branchIf(rsValue() != rtValue()); }
void iopBLEZ() { branchIf(srs() <= 0); }
void iopBGTZ() { branchIf(srs() > 0); }
void iopBLTZ() { branchIf(srs() < 0); }
void iopBGEZ() { branchIf(srs() >= 0); }
// The link is written whether or not the branch is taken.
void iopBLTZAL() {
    const bool taken = srs() < 0;
    gpr(31) = iopRegs.pc + 4;
    branchIf(taken);
}
void iopBGEZAL() {
    const bool taken = srs() >= 0;
    gpr(31) = iopRegs.pc + 4;
    branchIf(taken);
}

// Immediate arithmetic; nothing here raises an overflow exception.
void iopADDI() { setRt(rsValue() + IOP_SIMM); }
void iopADDIU() {
    // ADDIU to r0 is the marker of a module's import stub.
    if (IOP_RT == 0) {
        iopIrxCallTrace();
        return;
    }
    setRt(rsValue() + IOP_SIMM);
}
void iopSLTI() { setRt(srs() < static_cast<s32>(IOP_SIMM) ? 1 : 0); }
void iopSLTIU() { setRt(rsValue() < IOP_SIMM ? 1 : 0); }
void iopANDI() { setRt(rsValue() & IOP_IMM); }
void iopORI() { setRt(rsValue() | IOP_IMM); }
void iopXORI() { setRt(rsValue() ^ IOP_IMM); }
void iopLUI() { setRt(IOP_IMM << 16); }

// Register arithmetic.
void iopADD() { setRd(rsValue() + rtValue()); }
void iopSUB() { setRd(rsValue() - rtValue()); }
void iopAND() { setRd(rsValue() & rtValue()); }
void iopOR() { setRd(rsValue() | rtValue()); }
void iopXOR() { setRd(rsValue() ^ rtValue()); }
void iopNOR() { setRd(~(rsValue() | rtValue())); }
void iopSLT() { setRd(srs() < static_cast<s32>(rtValue()) ? 1 : 0); }
void iopSLTU() { setRd(rsValue() < rtValue() ? 1 : 0); }

void iopSLL() { setRd(rtValue() << IOP_SA); }
void iopSRL() { setRd(rtValue() >> IOP_SA); }
void iopSRA() { setRd(static_cast<u32>(static_cast<s32>(rtValue()) >> IOP_SA)); }
void iopSLLV() { setRd(rtValue() << (rsValue() & 31)); }
void iopSRLV() { setRd(rtValue() >> (rsValue() & 31)); }
void iopSRAV() { setRd(static_cast<u32>(static_cast<s32>(rtValue()) >> (rsValue() & 31))); }

void iopMULT() {
    const s64 product = s64{static_cast<s32>(rsValue())} * s64{static_cast<s32>(rtValue())};
    iopRegs.LO = static_cast<u32>(product);
    iopRegs.HI = static_cast<u32>(static_cast<u64>(product) >> 32);
}
void iopMULTU() {
    const u64 product = u64{rsValue()} * u64{rtValue()};
    iopRegs.LO = static_cast<u32>(product);
    iopRegs.HI = static_cast<u32>(product >> 32);
}
// Division by 0 leaves LO and HI as they were.
void iopDIV() {
    const s32 dividend = static_cast<s32>(rsValue()), divisor = static_cast<s32>(rtValue());
    if (divisor == 0) return;
    if (dividend == INT32_MIN && divisor == -1) {
        // No representable quotient: the hardware's answer, which does not trap.
        iopRegs.LO = 0x80000000;
        iopRegs.HI = 0;
        return;
    }
    iopRegs.LO = static_cast<u32>(dividend / divisor);
    iopRegs.HI = static_cast<u32>(dividend % divisor);
}
void iopDIVU() {
    const u32 divisor = rtValue();
    if (divisor == 0) return;
    iopRegs.LO = rsValue() / divisor;
    iopRegs.HI = rsValue() % divisor;
}
void iopMFHI() { setRd(iopRegs.HI); }
void iopMTHI() { iopRegs.HI = rsValue(); }
void iopMFLO() { setRd(iopRegs.LO); }
void iopMTLO() { iopRegs.LO = rsValue(); }

void iopSYSCALL() {
    iopRegs.pc -= 4;
    iopException(iopExceptionSyscall, iopInterpInDelaySlot);
}

// COP0: plain moves without side effects, and the return from exception.
void iopMFC0() { setRt(iopRegs.CP0[IOP_RD]); }
void iopMTC0() { iopRegs.CP0[IOP_RD] = rtValue(); }
void iopRFE() {
    u32& status = iopRegs.CP0[iopCp0Status];
    status = (status & ~0xFu) | ((status >> 2) & 0xF);
}

// Loads and stores: no alignment check, no load-delay slot. A load into r0
// still reads, so device reads keep their side effects.
namespace {
u32 effectiveAddress() { return rsValue() + IOP_SIMM; }

// RAM and ROM at once, everything else through the accessor named.
template <typename T, T (*accessor)(u32)>
inline T load(u32 address) {
    if (const u8* host = iopMemReadHost(address, sizeof(T))) [[likely]] {
        T value;
        std::memcpy(&value, host, sizeof(T));
        return value;
    }
    return accessor(address);
}

// A store the write table serves forgets the word's translation, as the
// accessor's would; with this interpreter in use there is none to forget.
template <typename T, void (*accessor)(u32, T)>
inline void store(u32 address, T value) {
    if (u8* host = iopMemWriteHost(address, sizeof(T))) [[likely]] {
        std::memcpy(host, &value, sizeof(T));
        if (const auto clear = iopCpuOpsActive->clear; clear != iopIntClear) clear(address, 1);
        return;
    }
    accessor(address, value);
}

}  // namespace
void iopLB() {
    setRt(static_cast<u32>(static_cast<s32>(static_cast<s8>(load<u8, iopMemRead8>(effectiveAddress())))));
}
void iopLBU() { setRt(load<u8, iopMemRead8>(effectiveAddress())); }
void iopLH() {
    setRt(static_cast<u32>(static_cast<s32>(static_cast<s16>(load<u16, iopMemRead16>(effectiveAddress())))));
}
void iopLHU() { setRt(load<u16, iopMemRead16>(effectiveAddress())); }
void iopLW() { setRt(load<u32, iopMemRead32>(effectiveAddress())); }
void iopSB() { store<u8, iopMemWrite8>(effectiveAddress(), static_cast<u8>(rtValue())); }
void iopSH() { store<u16, iopMemWrite16>(effectiveAddress(), static_cast<u16>(rtValue())); }
void iopSW() { store<u32, iopMemWrite32>(effectiveAddress(), rtValue()); }

// The unaligned pairs work on the aligned word that holds the address.
void iopLWL() {
    const u32 address = effectiveAddress(), s = (address & 3) * 8;
    const u32 m = iopMemRead32(address & ~3u);
    setRt((rtValue() & (0x00FFFFFFu >> s)) | (m << (24 - s)));
}
void iopLWR() {
    const u32 address = effectiveAddress(), s = (address & 3) * 8;
    const u32 m = iopMemRead32(address & ~3u);
    const u32 keep = s == 0 ? 0 : 0xFFFFFF00u << (24 - s);
    setRt((rtValue() & keep) | (m >> s));
}
void iopSWL() {
    const u32 address = effectiveAddress(), s = (address & 3) * 8;
    const u32 m = iopMemRead32(address & ~3u);
    iopMemWrite32(address & ~3u, (rtValue() >> (24 - s)) | (m & (0xFFFFFF00u << s)));
}
void iopSWR() {
    const u32 address = effectiveAddress(), s = (address & 3) * 8;
    const u32 m = iopMemRead32(address & ~3u);
    iopMemWrite32(address & ~3u, (rtValue() << s) | (m & (0x00FFFFFFu >> (24 - s))));
}

void iopIntExecute() {
    for (;;) iopIntExecuteBlock();
}

void iopIntExecuteBlock() {
    if (traceOn())
        runBlock<true>();
    else
        runBlock<false>();
}

namespace {

constexpr IopOpTable buildIopOpTable() {
    IopOpTable t{};
    for (auto& e : t.primary) e = iopUNK;
    for (auto& e : t.special) e = iopUNK;
    for (auto& e : t.regimm) e = iopUNK;
    for (auto& e : t.cop0) e = iopUNK;
    for (auto& e : t.cop2) e = iopUNK;
    for (auto& e : t.cop2move) e = iopUNK;

    IopHandler* p = t.primary;
    p[0] = iopSPECIAL, p[1] = iopREGIMM, p[2] = iopJ, p[3] = iopJAL, p[4] = iopBEQ, p[5] = iopBNE;
    p[6] = iopBLEZ, p[7] = iopBGTZ, p[8] = iopADDI, p[9] = iopADDIU, p[10] = iopSLTI, p[11] = iopSLTIU;
    p[12] = iopANDI, p[13] = iopORI, p[14] = iopXORI, p[15] = iopLUI, p[16] = iopCOP0, p[18] = iopCOP2;
    p[32] = iopLB, p[33] = iopLH, p[34] = iopLWL, p[35] = iopLW, p[36] = iopLBU, p[37] = iopLHU;
    p[38] = iopLWR, p[40] = iopSB, p[41] = iopSH, p[42] = iopSWL, p[43] = iopSW, p[46] = iopSWR;
    p[50] = iopLWC2, p[58] = iopSWC2;

    IopHandler* s = t.special;
    s[0] = iopSLL, s[2] = iopSRL, s[3] = iopSRA, s[4] = iopSLLV, s[6] = iopSRLV, s[7] = iopSRAV;
    s[8] = iopJR, s[9] = iopJALR, s[12] = iopSYSCALL, s[13] = emptyFunction;  // BREAK does nothing
    s[16] = iopMFHI, s[17] = iopMTHI, s[18] = iopMFLO, s[19] = iopMTLO;
    s[24] = iopMULT, s[25] = iopMULTU, s[26] = iopDIV, s[27] = iopDIVU;
    s[32] = iopADD, s[33] = iopADD, s[34] = iopSUB, s[35] = iopSUB;
    s[36] = iopAND, s[37] = iopOR, s[38] = iopXOR, s[39] = iopNOR, s[42] = iopSLT, s[43] = iopSLTU;

    t.regimm[0] = iopBLTZ, t.regimm[1] = iopBGEZ, t.regimm[16] = iopBLTZAL, t.regimm[17] = iopBGEZAL;

    t.cop0[0] = iopMFC0, t.cop0[2] = iopMFC0, t.cop0[4] = iopMTC0, t.cop0[6] = iopMTC0;
    t.cop0[16] = iopRFE;  // whatever the function field

    IopHandler* c = t.cop2;
    c[0] = iopCOP2MOVE;
    c[1] = iopRTPS, c[6] = iopNCLIP, c[12] = iopOP, c[16] = iopDPCS, c[17] = iopINTP;
    c[18] = iopMVMVA, c[19] = iopNCDS, c[20] = iopCDP, c[22] = iopNCDT, c[27] = iopNCCS;
    c[28] = iopCC, c[30] = iopNCS, c[32] = iopNCT, c[40] = iopSQR, c[41] = iopDCPL;
    c[42] = iopDPCT, c[45] = iopAVSZ3, c[46] = iopAVSZ4, c[48] = iopRTPT, c[61] = iopGPF;
    c[62] = iopGPL, c[63] = iopNCCT;

    t.cop2move[0] = iopMFC2, t.cop2move[2] = iopCFC2, t.cop2move[4] = iopMTC2, t.cop2move[6] = iopCTC2;
    return t;
}

}  // namespace

constexpr IopOpTable iopOpTable = buildIopOpTable();


iopCpuOps iopIntOps = {returnZero, emptyFunction, iopIntExecute, iopIntExecuteBlock, iopIntClear,
                       emptyFunction};
