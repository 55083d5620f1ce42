// The trace-style EE disassembler: one line per instruction word, each operand
// shown with the current contents of the register it names.
#include <bit>

#include "debug/disasm.h"
#include "debug/disasm_common.h"
#include "debug/disasm_trace.h"
#include "debug/symbols.h"
#include "ee/registers.h"
#include "vector/vu.h"

namespace {

// Register views.
const u128& gpr(u32 r) { return eeRegisters.GPR[r]; }
// Reinterprets the bits as a float instead of converting the number, then widens to double for %f.
// 0x3F800000 gives 1.0, where a plain conversion would give 1065353216.0.
double asDouble(u32 bits) { return std::bit_cast<float>(bits); }
// The FPU register is read through its float member, so no bit cast is needed, unlike the VU
// registers that are read as raw words.
double fprValue(u32 r) { return fpuRegisterFile.fpr[r].f; }
// Returns a reference into the live VU0 state, so what is printed is the content at the time of
// the call.
const u128& vf(u32 r) { return VU0.VF[r]; }

// FPU and COP2 field names.
u32 ft(u32 word) { return disasmRt(word); }
// On the FPU and in COP2 macro words, fs lies in the bits that integer instructions use for rd,
// and fd in those used for sa.
u32 fs(u32 word) { return disasmRd(word); }
u32 fd(u32 word) { return disasmSa(word); }
// Bits 23 and 24 choose one component of ft. The result is 0 to 3, so it can index both the four
// words of a register and the component names.
u32 ftf(u32 word) { return (word >> 23) & 3; }

// Operand pieces.
void gpr32(u32 r) { disasmTraceAppend(" %8.8x (%s),", gpr(r).UL[0], traceGprNames[r]); }
// The high word comes first, so 0x0000000123456789 prints as 00000001_23456789.
void gpr64(u32 r) { disasmTraceAppend(" %8.8x_%8.8x (%s),", gpr(r).UL[1], gpr(r).UL[0], traceGprNames[r]); }
// Words 3 and 2 are the upper half of the 128-bit register, which the unpack-upper MMI
// instructions take as their source.
void gprHigh64(u32 r) { disasmTraceAppend(" %8.8x_%8.8x (%s),", gpr(r).UL[3], gpr(r).UL[2], traceGprNames[r]); }
void gpr128(u32 r) {
    // Bound by reference to avoid copying 16 bytes; nothing in this function changes the register.
    const u128& v = gpr(r);
    // The words run from most to least significant, so the line reads as one 128-bit hexadecimal
    // number.
    disasmTraceAppend(" %8.8x_%8.8x_%8.8x_%8.8x (%s),", v.UL[3], v.UL[2], v.UL[1], v.UL[0], traceGprNames[r]);
}
// Prints the low 64 bits of HI. The name is passed as an argument so that the layout matches
// gpr64.
void hi64() { disasmTraceAppend(" %8.8x_%8.8x (%s),", eeRegisters.HI.UL[1], eeRegisters.HI.UL[0], "hi"); }
void lo64() { disasmTraceAppend(" %8.8x_%8.8x (%s),", eeRegisters.LO.UL[1], eeRegisters.LO.UL[0], "lo"); }
// The same value appears twice, in hexadecimal and then in decimal. The 4.4 in the format is a
// minimum number of digits and does not cut off a longer value.
void imm16(u32 word) { disasmTraceAppend(" %4.4x (%d),", disasmImm16(word), static_cast<int>(disasmImm16(word))); }
// A shift amount of 10 prints as 0a (10).
void shiftAmount(u32 word) { disasmTraceAppend(" %2.2x (%d),", disasmSa(word), static_cast<int>(disasmSa(word))); }
// For DSLL32, DSRL32 and DSRA32 the field holds the shift amount less 32. A field value of 4
// therefore means a shift by 36 and prints as 24 (36).
void shiftAmount32(u32 word) {
    disasmTraceAppend(" %2.2x (%d),", disasmSa(word) + 32, static_cast<int>(disasmSa(word) + 32));
}
// Used for values that have no register name to show, such as branch targets.
void hex32(u32 value) { disasmTraceAppend(" %8.8x,", value); }
// Prints the offset and the base register side by side without adding them, so the effective
// address has to be worked out by the reader.
void offsetBase(u32 word) {
    const u32 rs = disasmRs(word);
    disasmTraceAppend(" %4.4x (%8.8x (%s)),", disasmImm16(word), gpr(rs).UL[0], traceGprNames[rs]);
}
// When the lookup returns null nothing is added to the line. The name has no trailing comma, so
// the forms that use it call it last.
void symbolName(u32 address) {
    if (const char* name = disasmFindSymbol(address)) disasmTraceAppend(" %s", name);
}
// The same number indexes the register array and the name table, so both must follow the hardware
// numbering.
void cop0(u32 r) { disasmTraceAppend(" %8.8x (%s),", eeRegisters.CP0[r], traceEeCop0Names[r]); }
void fpr(u32 r) { disasmTraceAppend(" %f (%s),", fprValue(r), traceFprNames[r]); }
// Control registers hold flags and not a float, so they are shown in hexadecimal.
void fcr(u32 r) { disasmTraceAppend(" %8.8x (%s),", fpuRegisterFile.fcr[r], traceFcrNames[r]); }
void facc() { disasmTraceAppend(" %f (ACC),", static_cast<double>(fpuRegisterFile.ACC.f)); }
// Word 3 is w and word 0 is x, and the printing order is w, z, y, x, from the top of the register
// down. The name is a parameter so that ACC can use the same layout as the numbered registers.
void vector(const u128& v, const char* name) {
    disasmTraceAppend(" w=%f z=%f y=%f x=%f (%s),", asDouble(v.UL[3]), asDouble(v.UL[2]), asDouble(v.UL[1]),
                      asDouble(v.UL[0]), name);
}
void vfPiece(u32 r) { vector(vf(r), traceVfNames[r]); }
void vacc() { vector(VU0.ACC, "ACC"); }
// Shows one component instead of all four. The field must be 0 to 3, since it indexes the register
// words and the component names without a check.
void vfField(u32 r, u32 field) {
    disasmTraceAppend(" %s=%f (%s),", traceComponentNames[field], asDouble(vf(r).UL[field]), traceVfNames[r]);
}
// Shows the raw value in hexadecimal, which suits integer and control registers; viFloat is for
// those that carry float bits.
void vi(u32 r) { disasmTraceAppend(" %8.8x (%s),", VU0.VI[r], traceViNames[r]); }
// Some registers in the VI numbering hold floats, so their bits go through asDouble.
void viFloat(u32 r) { disasmTraceAppend(" %f (%s),", asDouble(VU0.VI[r]), traceViNames[r]); }
void vsqrt(u32 word) {
    // The field is read once and used for both the letter and the value, so the two cannot
    // disagree.
    const u32 field = ftf(word);
    // Q is printed as plain text to name the destination; its current value is not shown. The
    // value is the one component of ft whose root is taken.
    disasmTraceAppend(" Q %s=%f (%s),", traceComponentNames[field], asDouble(vf(ft(word)).UL[field]),
                      traceVfNames[ft(word)]);
}

// Operand forms: the pieces that follow the mnemonic, in order.
using Word = u32;
using Address = u32;
// For instructions traced by mnemonic alone. The parameters are unnamed but must stay, because
// EE_TRACE passes the word and the address to each form.
void none(Word, Address) {}
// The sum of ADDI and ADDIU is formed from the low 32 bits of rs, while rt receives a
// sign-extended 64-bit result, hence the two widths. As in the other forms, the destination shows
// what it holds at the call, so tracing before execution shows the old value.
void rtRs32Imm(Word w, Address) { gpr64(disasmRt(w)); gpr32(disasmRs(w)); imm16(w); }
// These operations work on the full 64 bits of rs, so both registers are shown at that width.
void rtRsImm(Word w, Address) { gpr64(disasmRt(w)); gpr64(disasmRs(w)); imm16(w); }
void rtImm(Word w, Address) { gpr64(disasmRt(w)); imm16(w); }
// Word arithmetic reads 32-bit sources and writes a sign-extended 64-bit rd.
void rdRs32Rt32(Word w, Address) { gpr64(disasmRd(w)); gpr32(disasmRs(w)); gpr32(disasmRt(w)); }
void rdRsRt(Word w, Address) { gpr64(disasmRd(w)); gpr64(disasmRs(w)); gpr64(disasmRt(w)); }
// The shifted value is in rt, and rs is not an operand here. The amount comes from the word
// itself.
void rdRt32Sa(Word w, Address) { gpr64(disasmRd(w)); gpr32(disasmRt(w)); shiftAmount(w); }
void rdRtSa(Word w, Address) { gpr64(disasmRd(w)); gpr64(disasmRt(w)); shiftAmount(w); }
// Differs from rdRtSa in adding 32 to the printed amount, so using the wrong one of the two would
// show a shift that is off by 32.
void rdRtSa32(Word w, Address) { gpr64(disasmRd(w)); gpr64(disasmRt(w)); shiftAmount32(w); }
// For variable shifts the value in rt comes before the amount in rs, as the assembler syntax has
// it, the reverse of rdRs32Rt32.
void rdRt32Rs32(Word w, Address) { gpr64(disasmRd(w)); gpr32(disasmRt(w)); gpr32(disasmRs(w)); }
// The shifted value is 64 bits wide, but the amount needs just a few low bits, so rs is shown as
// 32 bits.
void rdRtRs32(Word w, Address) { gpr64(disasmRd(w)); gpr64(disasmRt(w)); gpr32(disasmRs(w)); }
void rs32Rt32(Word w, Address) { gpr32(disasmRs(w)); gpr32(disasmRt(w)); }
// The EE multiply can also write its low result to rd, so MULT and MULTU list a third register
// that DIV and DIVU do not have. It is printed last here, after the sources.
void rs32Rt32Rd32(Word w, Address) { gpr32(disasmRs(w)); gpr32(disasmRt(w)); gpr32(disasmRd(w)); }
void rdHi(Word w, Address) { gpr64(disasmRd(w)); hi64(); }
void rdLo(Word w, Address) { gpr64(disasmRd(w)); lo64(); }
// HI is the destination of MTHI, so it goes first. In rdHi it is the source and goes last.
void hiRs(Word w, Address) { hi64(); gpr64(disasmRs(w)); }
void loRs(Word w, Address) { lo64(); gpr64(disasmRs(w)); }
// This is the EE's shift amount register, read from the register state. It is not the sa field of
// the instruction word that disasmSa extracts.
void rdSa(Word w, Address) { gpr64(disasmRd(w)); hex32(eeRegisters.sa); }
// For MTSA the source rs is printed first and the present content of the SA register, the
// destination, second.
void rsSa(Word w, Address) { gpr64(disasmRs(w)); hex32(eeRegisters.sa); }
// Serves the trap-immediate instructions as well as MTSAB and MTSAH, none of which has a general
// register as destination.
void rsImm(Word w, Address) { gpr64(disasmRs(w)); imm16(w); }
void rsRt(Word w, Address) { gpr64(disasmRs(w)); gpr64(disasmRt(w)); }
// The target is relative to the instruction's own position, so the address passed in must be that
// of the word being traced. A wrong address gives a wrong target but leaves the register values
// right.
void rsRtBranch(Word w, Address a) { gpr64(disasmRs(w)); gpr64(disasmRt(w)); hex32(disasmBranchTarget(w, a)); }
// These branches compare rs with zero. In the REGIMM group the rt field selects the instruction,
// so it must not be printed as a register.
void rsBranch(Word w, Address a) { gpr64(disasmRs(w)); hex32(disasmBranchTarget(w, a)); }
void branch(Word w, Address a) { hex32(disasmBranchTarget(w, a)); }
// A jump word holds only part of its target, so the address is needed to complete it.
void jump(Word w, Address a) {
    hex32(disasmJumpTarget(w, a));
    symbolName(disasmJumpTarget(w, a));
}
void jumpAndLink(Word w, Address a) {
    hex32(disasmJumpTarget(w, a));
    // Register 31 is the link register. JAL implies it and has no field for it, so the number is
    // fixed here.
    gpr32(31);
    symbolName(disasmJumpTarget(w, a));
}
void jumpRegister(Word w, Address) {
    gpr32(disasmRs(w));
    // The target is whatever rs holds now. If the trace is taken after a later instruction has
    // changed rs, the symbol no longer belongs to the jump.
    symbolName(gpr(disasmRs(w)).UL[0]);
}
void jumpAndLinkRegister(Word w, Address) {
    gpr32(disasmRs(w));
    // JALR names its link register in rd, unlike JAL, which implies register 31.
    gpr32(disasmRd(w));
    symbolName(gpr(disasmRs(w)).UL[0]);
}
// Loads and stores share this form, so rt is the destination in one case and the source in the
// other. It is shown at 64 bits even for byte and halfword accesses.
void loadStore(Word w, Address) { gpr64(disasmRt(w)); offsetBase(w); }
// LQ and SQ move a whole 128-bit register, so rt is shown in full.
void loadStore128(Word w, Address) { gpr128(disasmRt(w)); offsetBase(w); }
// The register number is in the usual rt position but refers to the FPU, while the base is still a
// general register.
void loadStoreFpr(Word w, Address) { fpr(ft(w)); offsetBase(w); }
// The transferred register belongs to VU0 and the base to the EE, so the line mixes both register
// files.
void loadStoreVf(Word w, Address) { vfPiece(ft(w)); offsetBase(w); }
// SYSCALL has opcode 0, so after the shift nothing remains above the 20-bit code field. The word
// 0x0000010C gives 4.
void syscallCode(Word w, Address) { hex32((w >> 6) & 0xFFFFFF); }
// MMI
void rd128Rs64Rt64(Word w, Address) { gpr128(disasmRd(w)); gpr64(disasmRs(w)); gpr64(disasmRt(w)); }
// The sources are the upper halves of rs and rt, while the result fills all of rd. The lower-half
// counterparts PEXTLW and PEXTLH use rd128Rs64Rt64.
void rd128RsHighRtHigh(Word w, Address) { gpr128(disasmRd(w)); gprHigh64(disasmRs(w)); gprHigh64(disasmRt(w)); }
void rd128Rs128Rt128(Word w, Address) { gpr128(disasmRd(w)); gpr128(disasmRs(w)); gpr128(disasmRt(w)); }
void rd128Rt128Rs128(Word w, Address) { gpr128(disasmRd(w)); gpr128(disasmRt(w)); gpr128(disasmRs(w)); }
// PCPYH has a single source, rt, so rs is left out.
void rd128Rt128(Word w, Address) { gpr128(disasmRd(w)); gpr128(disasmRt(w)); }
// COP0
void rt32Cop0(Word w, Address) { gpr32(disasmRt(w)); cop0(disasmRd(w)); }
// The coprocessor register is the destination of MTC0 and comes first; rt32Cop0 has the opposite
// order for MFC0.
void cop0Rt32(Word w, Address) { cop0(disasmRd(w)); gpr32(disasmRt(w)); }
// FPU
void rtFs(Word w, Address) { gpr64(disasmRt(w)); fpr(fs(w)); }
// The fs field here numbers a control register, so it must go to fcr and not to fpr.
void rtFcr(Word w, Address) { gpr64(disasmRt(w)); fcr(fs(w)); }
void fsRt(Word w, Address) { fpr(fs(w)); gpr64(disasmRt(w)); }
void fcrRt(Word w, Address) { fcr(fs(w)); gpr64(disasmRt(w)); }
void fdFsFt(Word w, Address) { fpr(fd(w)); fpr(fs(w)); fpr(ft(w)); }
// The square root takes its operand from ft. The other one-source operations, such as ABS and NEG,
// use fs and therefore fdFs.
void fdFt(Word w, Address) { fpr(fd(w)); fpr(ft(w)); }
void fdFs(Word w, Address) { fpr(fd(w)); fpr(fs(w)); }
// For MADDA and MSUBA the accumulator is both an input and the destination; it is still printed
// once.
void accFsFt(Word w, Address) { facc(); fpr(fs(w)); fpr(ft(w)); }
// MADD and MSUB read the accumulator but write fd, so fd comes first and ACC is listed among the
// sources.
void fdAccFsFt(Word w, Address) { fpr(fd(w)); facc(); fpr(fs(w)); fpr(ft(w)); }
// Comparisons set the FPU condition flag and write no register, so there is no destination to
// show.
void fsFt(Word w, Address) { fpr(fs(w)); fpr(ft(w)); }
// COP2
void rt32Vi(Word w, Address) { gpr32(disasmRt(w)); vi(disasmRd(w)); }
// CTC2 writes the VU0 control register, so that one comes first and the general register follows.
void viRt32(Word w, Address) { vi(disasmRd(w)); gpr32(disasmRt(w)); }
// The broadcast additions and subtractions also use this form. They print all four components of
// ft, and the last letter of the mnemonic tells which one is applied.
void vfdVfsVft(Word w, Address) { vfPiece(fd(w)); vfPiece(fs(w)); vfPiece(ft(w)); }
// Number 22 in the VI numbering is the Q register, which holds a float.
void vfdVfsQ(Word w, Address) { vfPiece(fd(w)); vfPiece(fs(w)); viFloat(22); }
void vfdVfsI(Word w, Address) { vfPiece(fd(w)); vfPiece(fs(w)); viFloat(21); }
// The component is a template argument so that each instance keeps the two-parameter signature of
// the other forms. EE_TRACE accepts vfdAccVfsField<0> as one argument; a second template argument
// would bring in a comma and split it.
template <u32 Field>
void vfdAccVfsField(Word w, Address) { vfPiece(fd(w)); vacc(); vfPiece(fs(w)); vfField(ft(w), Field); }
// Like vfdAccVfsField but without fd, since the result goes to the accumulator.
template <u32 Field>
void accVfsField(Word w, Address) { vacc(); vfPiece(fs(w)); vfField(ft(w), Field); }
// VMOVE writes ft and reads fs, so ft comes first.
void vftVfs(Word w, Address) { vfPiece(ft(w)); vfPiece(fs(w)); }
// Adapts vsqrt, which needs just the word, to the signature that EE_TRACE expects.
void vsqrtForm(Word w, Address) { vsqrt(w); }

// One handler per instruction, named after its mnemonic.
#define EE_TRACE(mnemonic, form)                                        \
    const char* disasmR5900Trace_##mnemonic(u32 word, u32 address) {    \
        disasmTraceStart(word, address, #mnemonic);                      \
        form(word, address);                                             \
        return disasmTraceBuffer;                                        \
    }

// root
EE_TRACE(J, jump)
EE_TRACE(JAL, jumpAndLink)
EE_TRACE(BEQ, rsRtBranch)
EE_TRACE(BNE, rsRtBranch)
EE_TRACE(BLEZ, rsBranch)
EE_TRACE(BGTZ, rsBranch)
EE_TRACE(ADDI, rtRs32Imm)
EE_TRACE(ADDIU, rtRs32Imm)
EE_TRACE(SLTI, rtRsImm)
EE_TRACE(SLTIU, rtRsImm)
EE_TRACE(ANDI, rtRsImm)
EE_TRACE(ORI, rtRsImm)
EE_TRACE(XORI, rtRsImm)
EE_TRACE(LUI, rtImm)
EE_TRACE(BEQL, rsRtBranch)
EE_TRACE(BNEL, rsRtBranch)
EE_TRACE(BLEZL, rsBranch)
EE_TRACE(BGTZL, rsBranch)
EE_TRACE(DADDI, rtRsImm)
EE_TRACE(DADDIU, rtRsImm)
EE_TRACE(LDL, loadStore)
EE_TRACE(LDR, loadStore)
EE_TRACE(LQ, loadStore128)
EE_TRACE(SQ, loadStore128)
EE_TRACE(LB, loadStore)
EE_TRACE(LH, loadStore)
EE_TRACE(LWL, loadStore)
EE_TRACE(LW, loadStore)
EE_TRACE(LBU, loadStore)
EE_TRACE(LHU, loadStore)
EE_TRACE(LWR, loadStore)
EE_TRACE(LWU, loadStore)
EE_TRACE(SB, loadStore)
EE_TRACE(SH, loadStore)
EE_TRACE(SWL, loadStore)
EE_TRACE(SW, loadStore)
EE_TRACE(SDL, loadStore)
EE_TRACE(SDR, loadStore)
EE_TRACE(SWR, loadStore)
EE_TRACE(LWC1, loadStoreFpr)
EE_TRACE(PREF, none)
EE_TRACE(LQC2, loadStoreVf)
EE_TRACE(LD, loadStore)
EE_TRACE(SWC1, loadStoreFpr)
EE_TRACE(SQC2, loadStoreVf)
EE_TRACE(SD, loadStore)

// The cache operation (rt) rides in the mnemonic piece.
const char* disasmR5900Trace_CACHE(u32 word, u32 address) {
    // Follows the same steps as EE_TRACE by hand: start the line, add the operands, return the
    // shared buffer.
    disasmTraceStart(word, address, "CACHE");
    // The rt field is an operation number here, so it is printed as plain hexadecimal and must not
    // be looked up as a register.
    disasmTraceAppend(" %x,", disasmRt(word));
    offsetBase(word);
    return disasmTraceBuffer;
}

// SPECIAL
const char* disasmR5900Trace_SLL(u32 word, u32 address) {
    // The all-zero word is the standard MIPS no-operation, a shift of register 0 by 0. Just that
    // exact word becomes NOP; another shift into register 0 is still traced as SLL.
    if (word == 0) {
        disasmTraceStart(word, address, "NOP");
        return disasmTraceBuffer;
    }
    disasmTraceStart(word, address, "SLL");
    // Called directly because the handler is not generated by EE_TRACE; it is the form that SRL
    // and SRA use.
    rdRt32Sa(word, address);
    return disasmTraceBuffer;
}
EE_TRACE(SRL, rdRt32Sa)
EE_TRACE(SRA, rdRt32Sa)
EE_TRACE(SLLV, rdRt32Rs32)
EE_TRACE(SRLV, rdRt32Rs32)
EE_TRACE(SRAV, rdRt32Rs32)
EE_TRACE(JR, jumpRegister)
EE_TRACE(JALR, jumpAndLinkRegister)
EE_TRACE(MOVZ, rdRsRt)
EE_TRACE(MOVN, rdRsRt)
EE_TRACE(SYSCALL, syscallCode)
EE_TRACE(BREAK, none)
EE_TRACE(SYNC, none)
EE_TRACE(MFHI, rdHi)
EE_TRACE(MTHI, hiRs)
EE_TRACE(MFLO, rdLo)
EE_TRACE(MTLO, loRs)
EE_TRACE(DSLLV, rdRtRs32)
EE_TRACE(DSRLV, rdRtRs32)
EE_TRACE(DSRAV, rdRtRs32)
EE_TRACE(MULT, rs32Rt32Rd32)
EE_TRACE(MULTU, rs32Rt32Rd32)
EE_TRACE(DIV, rs32Rt32)
EE_TRACE(DIVU, rs32Rt32)
EE_TRACE(ADD, rdRs32Rt32)
EE_TRACE(ADDU, rdRs32Rt32)
EE_TRACE(SUB, rdRs32Rt32)
EE_TRACE(SUBU, rdRs32Rt32)
EE_TRACE(AND, rdRsRt)
EE_TRACE(OR, rdRsRt)
EE_TRACE(XOR, rdRsRt)
EE_TRACE(NOR, rdRsRt)
EE_TRACE(MFSA, rdSa)
EE_TRACE(MTSA, rsSa)
EE_TRACE(SLT, rdRsRt)
EE_TRACE(SLTU, rdRsRt)
EE_TRACE(DADD, rdRsRt)
EE_TRACE(DADDU, rdRsRt)
EE_TRACE(DSUB, rdRsRt)
EE_TRACE(DSUBU, rdRsRt)
EE_TRACE(TGE, rsRt)
EE_TRACE(TGEU, rsRt)
EE_TRACE(TLT, rsRt)
EE_TRACE(TLTU, rsRt)
EE_TRACE(TEQ, rsRt)
EE_TRACE(TNE, rsRt)
EE_TRACE(DSLL, rdRtSa)
EE_TRACE(DSRL, rdRtSa)
EE_TRACE(DSRA, rdRtSa)
EE_TRACE(DSLL32, rdRtSa32)
EE_TRACE(DSRL32, rdRtSa32)
EE_TRACE(DSRA32, rdRtSa32)

// REGIMM
EE_TRACE(BLTZ, rsBranch)
EE_TRACE(BGEZ, rsBranch)
EE_TRACE(BLTZL, rsBranch)
EE_TRACE(BGEZL, rsBranch)
EE_TRACE(TGEI, rsImm)
EE_TRACE(TGEIU, rsImm)
EE_TRACE(TLTI, rsImm)
EE_TRACE(TLTIU, rsImm)
EE_TRACE(TEQI, rsImm)
EE_TRACE(TNEI, rsImm)
EE_TRACE(BLTZAL, rsBranch)
EE_TRACE(BGEZAL, rsBranch)
EE_TRACE(BLTZALL, rsBranch)
EE_TRACE(BGEZALL, rsBranch)
EE_TRACE(MTSAB, rsImm)
EE_TRACE(MTSAH, rsImm)

// MMI
EE_TRACE(MULT1, none)
EE_TRACE(MULTU1, none)
// MMI0
EE_TRACE(PADDW, none)
EE_TRACE(PSUBW, none)
EE_TRACE(PCGTW, none)
EE_TRACE(PMAXW, none)
EE_TRACE(PADDH, none)
EE_TRACE(PSUBH, none)
EE_TRACE(PCGTH, none)
EE_TRACE(PMAXH, none)
EE_TRACE(PADDB, none)
EE_TRACE(PSUBB, none)
EE_TRACE(PCGTB, none)
EE_TRACE(PADDSW, none)
EE_TRACE(PSUBSW, none)
EE_TRACE(PEXTLW, rd128Rs64Rt64)
EE_TRACE(PPACW, none)
EE_TRACE(PADDSH, none)
EE_TRACE(PSUBSH, none)
EE_TRACE(PEXTLH, rd128Rs64Rt64)
EE_TRACE(PPACH, none)
EE_TRACE(PADDSB, none)
EE_TRACE(PSUBSB, none)
EE_TRACE(PEXTLB, none)
EE_TRACE(PPACB, none)
EE_TRACE(PEXT5, none)
EE_TRACE(PPAC5, none)
// MMI1
EE_TRACE(PABSW, none)
EE_TRACE(PCEQW, none)
EE_TRACE(PMINW, none)
EE_TRACE(PADSBH, none)
EE_TRACE(PABSH, none)
EE_TRACE(PCEQH, none)
EE_TRACE(PMINH, none)
EE_TRACE(PCEQB, none)
EE_TRACE(PADDUW, none)
EE_TRACE(PSUBUW, none)
EE_TRACE(PEXTUW, rd128RsHighRtHigh)
EE_TRACE(PADDUH, none)
EE_TRACE(PSUBUH, none)
EE_TRACE(PEXTUH, rd128RsHighRtHigh)
EE_TRACE(PADDUB, none)
EE_TRACE(PSUBUB, none)
EE_TRACE(PEXTUB, none)
EE_TRACE(QFSRV, none)
// MMI2
EE_TRACE(PMADDW, none)
EE_TRACE(PSLLVW, none)
EE_TRACE(PSRLVW, none)
EE_TRACE(PMSUBW, none)
EE_TRACE(PMFHI, none)
EE_TRACE(PMFLO, none)
EE_TRACE(PINTH, none)
EE_TRACE(PMULTW, none)
EE_TRACE(PDIVW, none)
EE_TRACE(PCPYLD, rd128Rs128Rt128)
EE_TRACE(PMADDH, none)
EE_TRACE(PHMADH, none)
EE_TRACE(PAND, rd128Rs128Rt128)
EE_TRACE(PXOR, rd128Rs128Rt128)
EE_TRACE(PMSUBH, none)
EE_TRACE(PHMSBH, none)
EE_TRACE(PEXEH, none)
EE_TRACE(PREVH, none)
EE_TRACE(PMULTH, none)
EE_TRACE(PDIVBW, none)
EE_TRACE(PEXEW, none)
EE_TRACE(PROT3W, none)
// MMI3
EE_TRACE(PMADDUW, none)
EE_TRACE(PSRAVW, none)
EE_TRACE(PMTHI, none)
EE_TRACE(PMTLO, none)
EE_TRACE(PINTEH, none)
EE_TRACE(PMULTUW, none)
EE_TRACE(PDIVUW, none)
EE_TRACE(PCPYUD, rd128Rt128Rs128)
EE_TRACE(POR, rd128Rs128Rt128)
EE_TRACE(PNOR, rd128Rs128Rt128)
EE_TRACE(PEXCH, none)
EE_TRACE(PCPYH, rd128Rt128)
EE_TRACE(PEXCW, none)

// COP0, BC0, C0
EE_TRACE(MFC0, rt32Cop0)
EE_TRACE(MTC0, cop0Rt32)
EE_TRACE(BC0F, branch)
EE_TRACE(BC0T, branch)
EE_TRACE(BC0FL, branch)
EE_TRACE(BC0TL, branch)
EE_TRACE(TLBR, none)
EE_TRACE(TLBWI, none)
EE_TRACE(TLBWR, none)
EE_TRACE(TLBP, none)
EE_TRACE(ERET, none)
EE_TRACE(EI, none)
EE_TRACE(DI, none)

// COP1, BC1, S, W
EE_TRACE(MFC1, rtFs)
EE_TRACE(CFC1, rtFcr)
EE_TRACE(MTC1, fsRt)
EE_TRACE(CTC1, fcrRt)
EE_TRACE(BC1F, none)
EE_TRACE(BC1T, none)
EE_TRACE(BC1FL, none)
EE_TRACE(BC1TL, none)
EE_TRACE(ADDs, fdFsFt)
EE_TRACE(SUBs, fdFsFt)
EE_TRACE(MULs, fdFsFt)
EE_TRACE(DIVs, fdFsFt)
EE_TRACE(SQRTs, fdFt)
EE_TRACE(ABSs, fdFs)
EE_TRACE(MOVs, fdFs)
EE_TRACE(NEGs, fdFs)
EE_TRACE(RSQRTs, fdFsFt)
EE_TRACE(ADDAs, accFsFt)
EE_TRACE(SUBAs, accFsFt)
EE_TRACE(MULAs, accFsFt)
EE_TRACE(MADDs, fdAccFsFt)
EE_TRACE(MSUBs, fdAccFsFt)
EE_TRACE(MADDAs, accFsFt)
EE_TRACE(MSUBAs, accFsFt)
EE_TRACE(CVTWs, fdFs)
EE_TRACE(MAXs, fdFsFt)
EE_TRACE(MINs, fdFsFt)
EE_TRACE(CFs, fsFt)
EE_TRACE(CEQs, fsFt)
EE_TRACE(CLTs, fsFt)
EE_TRACE(CLEs, fsFt)
EE_TRACE(CVTSw, fdFs)

// COP2, BC2
EE_TRACE(QMFC2, none)
EE_TRACE(CFC2, rt32Vi)
EE_TRACE(QMTC2, none)
EE_TRACE(CTC2, viRt32)
EE_TRACE(BC2F, none)
EE_TRACE(BC2T, none)
EE_TRACE(BC2FL, none)
EE_TRACE(BC2TL, none)

// COP2 special1
EE_TRACE(VADDx, vfdVfsVft)
EE_TRACE(VADDy, vfdVfsVft)
EE_TRACE(VADDz, vfdVfsVft)
EE_TRACE(VADDw, vfdVfsVft)
EE_TRACE(VSUBx, vfdVfsVft)
EE_TRACE(VSUBy, vfdVfsVft)
EE_TRACE(VSUBz, vfdVfsVft)
EE_TRACE(VSUBw, vfdVfsVft)
EE_TRACE(VMADDx, vfdAccVfsField<0>)
EE_TRACE(VMADDy, vfdAccVfsField<1>)
EE_TRACE(VMADDz, vfdAccVfsField<2>)
EE_TRACE(VMADDw, vfdAccVfsField<3>)
EE_TRACE(VMSUBx, none)
EE_TRACE(VMSUBy, none)
EE_TRACE(VMSUBz, none)
EE_TRACE(VMSUBw, none)
EE_TRACE(VMAXx, none)
EE_TRACE(VMAXy, none)
EE_TRACE(VMAXz, none)
EE_TRACE(VMAXw, none)
EE_TRACE(VMINIx, none)
EE_TRACE(VMINIy, none)
EE_TRACE(VMINIz, none)
EE_TRACE(VMINIw, none)
EE_TRACE(VMULx, none)
EE_TRACE(VMULy, none)
EE_TRACE(VMULz, none)
EE_TRACE(VMULw, none)
EE_TRACE(VMULq, none)
EE_TRACE(VMAXi, none)
EE_TRACE(VMULi, none)
EE_TRACE(VMINIi, none)
EE_TRACE(VADDq, vfdVfsQ)
EE_TRACE(VMADDq, none)
EE_TRACE(VADDi, vfdVfsI)
EE_TRACE(VMADDi, none)
EE_TRACE(VSUBq, none)
EE_TRACE(VMSUBq, none)
EE_TRACE(VSUBi, none)
EE_TRACE(VMSUBi, none)
EE_TRACE(VADD, none)
EE_TRACE(VMADD, none)
EE_TRACE(VMUL, none)
EE_TRACE(VMAX, none)
EE_TRACE(VSUB, none)
EE_TRACE(VMSUB, none)
EE_TRACE(VOPMSUB, none)
EE_TRACE(VMINI, none)
EE_TRACE(VIADD, none)
EE_TRACE(VISUB, none)
EE_TRACE(VIADDI, none)
EE_TRACE(VIAND, none)
EE_TRACE(VIOR, none)
EE_TRACE(VCALLMS, none)
EE_TRACE(VCALLMSR, none)

// COP2 special2
EE_TRACE(VADDAx, none)
EE_TRACE(VADDAy, none)
EE_TRACE(VADDAz, none)
EE_TRACE(VADDAw, none)
EE_TRACE(VSUBAx, none)
EE_TRACE(VSUBAy, none)
EE_TRACE(VSUBAz, none)
EE_TRACE(VSUBAw, none)
EE_TRACE(VMADDAx, accVfsField<0>)
EE_TRACE(VMADDAy, accVfsField<1>)
EE_TRACE(VMADDAz, accVfsField<2>)
EE_TRACE(VMADDAw, accVfsField<3>)
EE_TRACE(VMSUBAx, none)
EE_TRACE(VMSUBAy, none)
EE_TRACE(VMSUBAz, none)
EE_TRACE(VMSUBAw, none)
EE_TRACE(VITOF0, none)
EE_TRACE(VITOF4, none)
EE_TRACE(VITOF12, none)
EE_TRACE(VITOF15, none)
EE_TRACE(VFTOI0, none)
EE_TRACE(VFTOI4, none)
EE_TRACE(VFTOI12, none)
EE_TRACE(VFTOI15, none)
EE_TRACE(VMULAx, accVfsField<0>)
EE_TRACE(VMULAy, none)
EE_TRACE(VMULAz, none)
EE_TRACE(VMULAw, none)
EE_TRACE(VADDAq, none)
EE_TRACE(VMADDAq, none)
EE_TRACE(VADDAi, none)
EE_TRACE(VMADDAi, none)
EE_TRACE(VADDA, none)
EE_TRACE(VMADDA, none)
EE_TRACE(VMULA, none)
EE_TRACE(VMOVE, vftVfs)
EE_TRACE(VMR32, none)
EE_TRACE(VDIV, none)
EE_TRACE(VSQRT, vsqrtForm)
EE_TRACE(VRSQRT, none)
EE_TRACE(VWAITQ, none)
EE_TRACE(VRNEXT, none)
EE_TRACE(VRGET, none)
EE_TRACE(VRINIT, none)
EE_TRACE(VRXOR, none)

#undef EE_TRACE

template <std::size_t N>
constexpr auto traceTable(std::initializer_list<std::pair<int, disasmTraceHandler>> slots) {
    // disasmR5900Trace_Unknown is handed over for the numbers a list leaves out, which lets the
    // dispatchers call a slot without testing it first.
    return disasmBuildTable<N>(disasmTraceHandler{disasmR5900Trace_Unknown}, slots);
}

// Dispatchers: index the next table with another field of the same word.
#define EE_TRACE_DISPATCH(name, table, index) \
    const char* name(u32 word, u32 address) { return table[index](word, address); }

}  // namespace

// disasmR5900TraceTables: the decode tables, leaves first.
namespace {

// Indexed by the six-bit funct field. The zero word has opcode 0 and funct 0, so it arrives at
// slot 0 and is printed as NOP by the SLL handler.
constexpr auto specialTable = traceTable<64>({
    {0, disasmR5900Trace_SLL},     {2, disasmR5900Trace_SRL},      {3, disasmR5900Trace_SRA},
    {4, disasmR5900Trace_SLLV},    {6, disasmR5900Trace_SRLV},     {7, disasmR5900Trace_SRAV},
    {8, disasmR5900Trace_JR},      {9, disasmR5900Trace_JALR},     {10, disasmR5900Trace_MOVZ},
    {11, disasmR5900Trace_MOVN},   {12, disasmR5900Trace_SYSCALL}, {13, disasmR5900Trace_BREAK},
    {15, disasmR5900Trace_SYNC},   {16, disasmR5900Trace_MFHI},    {17, disasmR5900Trace_MTHI},
    {18, disasmR5900Trace_MFLO},   {19, disasmR5900Trace_MTLO},    {20, disasmR5900Trace_DSLLV},
    {22, disasmR5900Trace_DSRLV},  {23, disasmR5900Trace_DSRAV},   {24, disasmR5900Trace_MULT},
    {25, disasmR5900Trace_MULTU},  {26, disasmR5900Trace_DIV},     {27, disasmR5900Trace_DIVU},
    {32, disasmR5900Trace_ADD},    {33, disasmR5900Trace_ADDU},    {34, disasmR5900Trace_SUB},
    {35, disasmR5900Trace_SUBU},   {36, disasmR5900Trace_AND},     {37, disasmR5900Trace_OR},
    {38, disasmR5900Trace_XOR},    {39, disasmR5900Trace_NOR},     {40, disasmR5900Trace_MFSA},
    {41, disasmR5900Trace_MTSA},   {42, disasmR5900Trace_SLT},     {43, disasmR5900Trace_SLTU},
    {44, disasmR5900Trace_DADD},   {45, disasmR5900Trace_DADDU},   {46, disasmR5900Trace_DSUB},
    {47, disasmR5900Trace_DSUBU},  {48, disasmR5900Trace_TGE},     {49, disasmR5900Trace_TGEU},
    {50, disasmR5900Trace_TLT},    {51, disasmR5900Trace_TLTU},    {52, disasmR5900Trace_TEQ},
    {54, disasmR5900Trace_TNE},    {56, disasmR5900Trace_DSLL},    {58, disasmR5900Trace_DSRL},
    {59, disasmR5900Trace_DSRA},   {60, disasmR5900Trace_DSLL32},  {62, disasmR5900Trace_DSRL32},
    {63, disasmR5900Trace_DSRA32},
});

// Indexed by rt, which has five bits. For opcode 1 that field selects the instruction and is not a
// register number.
constexpr auto regimmTable = traceTable<32>({
    {0, disasmR5900Trace_BLTZ},     {1, disasmR5900Trace_BGEZ},     {2, disasmR5900Trace_BLTZL},
    {3, disasmR5900Trace_BGEZL},    {8, disasmR5900Trace_TGEI},     {9, disasmR5900Trace_TGEIU},
    {10, disasmR5900Trace_TLTI},    {11, disasmR5900Trace_TLTIU},   {12, disasmR5900Trace_TEQI},
    {14, disasmR5900Trace_TNEI},    {16, disasmR5900Trace_BLTZAL},  {17, disasmR5900Trace_BGEZAL},
    {18, disasmR5900Trace_BLTZALL}, {19, disasmR5900Trace_BGEZALL}, {24, disasmR5900Trace_MTSAB},
    {25, disasmR5900Trace_MTSAH},
});

// Indexed by the sa field, which selects the operation within this MMI group. PEXTLW, for example,
// is funct 8 with sa 18.
constexpr auto mmi0Table = traceTable<32>({
    {0, disasmR5900Trace_PADDW},   {1, disasmR5900Trace_PSUBW},   {2, disasmR5900Trace_PCGTW},
    {3, disasmR5900Trace_PMAXW},   {4, disasmR5900Trace_PADDH},   {5, disasmR5900Trace_PSUBH},
    {6, disasmR5900Trace_PCGTH},   {7, disasmR5900Trace_PMAXH},   {8, disasmR5900Trace_PADDB},
    {9, disasmR5900Trace_PSUBB},   {10, disasmR5900Trace_PCGTB},  {16, disasmR5900Trace_PADDSW},
    {17, disasmR5900Trace_PSUBSW}, {18, disasmR5900Trace_PEXTLW}, {19, disasmR5900Trace_PPACW},
    {20, disasmR5900Trace_PADDSH}, {21, disasmR5900Trace_PSUBSH}, {22, disasmR5900Trace_PEXTLH},
    {23, disasmR5900Trace_PPACH},  {24, disasmR5900Trace_PADDSB}, {25, disasmR5900Trace_PSUBSB},
    {26, disasmR5900Trace_PEXTLB}, {27, disasmR5900Trace_PPACB},  {30, disasmR5900Trace_PEXT5},
    {31, disasmR5900Trace_PPAC5},
});

// Reached from funct 40. Slot 18 here is PEXTUW, while the same sa value in mmi0Table is PEXTLW,
// so the funct step must pick the right table first.
constexpr auto mmi1Table = traceTable<32>({
    {1, disasmR5900Trace_PABSW},   {2, disasmR5900Trace_PCEQW},   {3, disasmR5900Trace_PMINW},
    {4, disasmR5900Trace_PADSBH},  {5, disasmR5900Trace_PABSH},   {6, disasmR5900Trace_PCEQH},
    {7, disasmR5900Trace_PMINH},   {10, disasmR5900Trace_PCEQB},  {16, disasmR5900Trace_PADDUW},
    {17, disasmR5900Trace_PSUBUW}, {18, disasmR5900Trace_PEXTUW}, {20, disasmR5900Trace_PADDUH},
    {21, disasmR5900Trace_PSUBUH}, {22, disasmR5900Trace_PEXTUH}, {24, disasmR5900Trace_PADDUB},
    {25, disasmR5900Trace_PSUBUB}, {26, disasmR5900Trace_PEXTUB}, {27, disasmR5900Trace_QFSRV},
});

// Reached from funct 9, with the operation again in sa. A word with sa 14 is PCPYLD.
constexpr auto mmi2Table = traceTable<32>({
    {0, disasmR5900Trace_PMADDW},  {2, disasmR5900Trace_PSLLVW},  {3, disasmR5900Trace_PSRLVW},
    {4, disasmR5900Trace_PMSUBW},  {8, disasmR5900Trace_PMFHI},   {9, disasmR5900Trace_PMFLO},
    {10, disasmR5900Trace_PINTH},  {12, disasmR5900Trace_PMULTW}, {13, disasmR5900Trace_PDIVW},
    {14, disasmR5900Trace_PCPYLD}, {16, disasmR5900Trace_PMADDH}, {17, disasmR5900Trace_PHMADH},
    {18, disasmR5900Trace_PAND},   {19, disasmR5900Trace_PXOR},   {20, disasmR5900Trace_PMSUBH},
    {21, disasmR5900Trace_PHMSBH}, {26, disasmR5900Trace_PEXEH},  {27, disasmR5900Trace_PREVH},
    {28, disasmR5900Trace_PMULTH}, {29, disasmR5900Trace_PDIVBW}, {30, disasmR5900Trace_PEXEW},
    {31, disasmR5900Trace_PROT3W},
});

// Reached from funct 41. With sa 18 it gives POR, where mmi2Table gives PAND.
constexpr auto mmi3Table = traceTable<32>({
    {0, disasmR5900Trace_PMADDUW}, {3, disasmR5900Trace_PSRAVW},  {8, disasmR5900Trace_PMTHI},
    {9, disasmR5900Trace_PMTLO},   {10, disasmR5900Trace_PINTEH}, {12, disasmR5900Trace_PMULTUW},
    {13, disasmR5900Trace_PDIVUW}, {14, disasmR5900Trace_PCPYUD}, {18, disasmR5900Trace_POR},
    {19, disasmR5900Trace_PNOR},   {26, disasmR5900Trace_PEXCH},  {27, disasmR5900Trace_PCPYH},
    {30, disasmR5900Trace_PEXCW},
});

// The index argument is pasted into the generated function, so word there means that function's
// parameter. The four groups do not follow funct order: 8 leads to the first table, 40 to the
// second, 9 to the third and 41 to the fourth.
EE_TRACE_DISPATCH(traceMmi0, mmi0Table, disasmSa(word))
EE_TRACE_DISPATCH(traceMmi1, mmi1Table, disasmSa(word))
EE_TRACE_DISPATCH(traceMmi2, mmi2Table, disasmSa(word))
EE_TRACE_DISPATCH(traceMmi3, mmi3Table, disasmSa(word))

constexpr auto mmiTable = traceTable<64>({
    {8, traceMmi0},
    {9, traceMmi2},
    {24, disasmR5900Trace_MULT1},
    {25, disasmR5900Trace_MULTU1},
    {40, traceMmi1},
    {41, traceMmi3},
});

// Indexed by rt: bit 0 chooses between branch on false and on true, and bit 1 selects the likely
// variant, so 3 is BC0TL.
constexpr auto bc0Table = traceTable<32>({
    {0, disasmR5900Trace_BC0F}, {1, disasmR5900Trace_BC0T}, {2, disasmR5900Trace_BC0FL}, {3, disasmR5900Trace_BC0TL},
});

// Indexed by funct, as these instructions share one rs value and have no register operands to tell
// them apart.
constexpr auto c0Table = traceTable<64>({
    {1, disasmR5900Trace_TLBR}, {2, disasmR5900Trace_TLBWI}, {6, disasmR5900Trace_TLBWR}, {8, disasmR5900Trace_TLBP},
    {24, disasmR5900Trace_ERET}, {56, disasmR5900Trace_EI},  {57, disasmR5900Trace_DI},
});

// Used by cop0Table for rs 8. The dispatcher has to follow the table it reads and come before the
// one that points to it, which is why the tables run from the leaves to the root.
EE_TRACE_DISPATCH(traceBc0, bc0Table, disasmRt(word))
EE_TRACE_DISPATCH(traceC0, c0Table, disasmFunct(word))

constexpr auto cop0Table = traceTable<32>({
    {0, disasmR5900Trace_MFC0},
    {4, disasmR5900Trace_MTC0},
    {8, traceBc0},
    {16, traceC0},
});

// The layout matches bc0Table, with rt selecting the condition and the likely variant.
constexpr auto bc1Table = traceTable<32>({
    {0, disasmR5900Trace_BC1F}, {1, disasmR5900Trace_BC1T}, {2, disasmR5900Trace_BC1FL}, {3, disasmR5900Trace_BC1TL},
});

// Single-precision operations, indexed by funct once rs is 16. Slot 36 converts to a word, and the
// way back is in wTable.
constexpr auto sTable = traceTable<64>({
    {0, disasmR5900Trace_ADDs},    {1, disasmR5900Trace_SUBs},   {2, disasmR5900Trace_MULs},
    {3, disasmR5900Trace_DIVs},    {4, disasmR5900Trace_SQRTs},  {5, disasmR5900Trace_ABSs},
    {6, disasmR5900Trace_MOVs},    {7, disasmR5900Trace_NEGs},   {22, disasmR5900Trace_RSQRTs},
    {24, disasmR5900Trace_ADDAs},  {25, disasmR5900Trace_SUBAs}, {26, disasmR5900Trace_MULAs},
    {28, disasmR5900Trace_MADDs},  {29, disasmR5900Trace_MSUBs}, {30, disasmR5900Trace_MADDAs},
    {31, disasmR5900Trace_MSUBAs}, {36, disasmR5900Trace_CVTWs}, {40, disasmR5900Trace_MAXs},
    {41, disasmR5900Trace_MINs},   {48, disasmR5900Trace_CFs},   {50, disasmR5900Trace_CEQs},
    {52, disasmR5900Trace_CLTs},   {54, disasmR5900Trace_CLEs},
});

// For rs 20, where the source is a word integer. The one listed entry, funct 32, converts it to
// single precision.
constexpr auto wTable = traceTable<64>({{32, disasmR5900Trace_CVTSw}});

// All three are reached through rs in cop1Table: 8 for the branches, 16 for single-precision and
// 20 for word operations. The word passes on unchanged, so each step can read another field of it.
EE_TRACE_DISPATCH(traceBc1, bc1Table, disasmRt(word))
EE_TRACE_DISPATCH(traceS, sTable, disasmFunct(word))
EE_TRACE_DISPATCH(traceW, wTable, disasmFunct(word))

constexpr auto cop1Table = traceTable<32>({
    {0, disasmR5900Trace_MFC1}, {2, disasmR5900Trace_CFC1}, {4, disasmR5900Trace_MTC1}, {6, disasmR5900Trace_CTC1},
    {8, traceBc1},              {16, traceS},               {20, traceW},
});

// Same arrangement as the branch tables of the other two coprocessors, reached when rs is 8.
constexpr auto bc2Table = traceTable<32>({
    {0, disasmR5900Trace_BC2F}, {1, disasmR5900Trace_BC2T}, {2, disasmR5900Trace_BC2FL}, {3, disasmR5900Trace_BC2TL},
});

// The seven-bit index runs up to 127, hence 128 slots. With 14 in bits 6-10 and 1 in bits 0-1 it
// is 14 * 4 + 1 = 57, which is VSQRT.
constexpr auto cop2Special2Table = traceTable<128>({
    {0, disasmR5900Trace_VADDAx},   {1, disasmR5900Trace_VADDAy},   {2, disasmR5900Trace_VADDAz},
    {3, disasmR5900Trace_VADDAw},   {4, disasmR5900Trace_VSUBAx},   {5, disasmR5900Trace_VSUBAy},
    {6, disasmR5900Trace_VSUBAz},   {7, disasmR5900Trace_VSUBAw},   {8, disasmR5900Trace_VMADDAx},
    {9, disasmR5900Trace_VMADDAy},  {10, disasmR5900Trace_VMADDAz}, {11, disasmR5900Trace_VMADDAw},
    {12, disasmR5900Trace_VMSUBAx}, {13, disasmR5900Trace_VMSUBAy}, {14, disasmR5900Trace_VMSUBAz},
    {15, disasmR5900Trace_VMSUBAw}, {16, disasmR5900Trace_VITOF0},  {17, disasmR5900Trace_VITOF4},
    {18, disasmR5900Trace_VITOF12}, {19, disasmR5900Trace_VITOF15}, {20, disasmR5900Trace_VFTOI0},
    {21, disasmR5900Trace_VFTOI4},  {22, disasmR5900Trace_VFTOI12}, {23, disasmR5900Trace_VFTOI15},
    {24, disasmR5900Trace_VMULAx},  {25, disasmR5900Trace_VMULAy},  {26, disasmR5900Trace_VMULAz},
    {27, disasmR5900Trace_VMULAw},  {32, disasmR5900Trace_VADDAq},  {33, disasmR5900Trace_VMADDAq},
    {34, disasmR5900Trace_VADDAi},  {35, disasmR5900Trace_VMADDAi}, {40, disasmR5900Trace_VADDA},
    {41, disasmR5900Trace_VMADDA},  {42, disasmR5900Trace_VMULA},   {48, disasmR5900Trace_VMOVE},
    {49, disasmR5900Trace_VMR32},   {56, disasmR5900Trace_VDIV},    {57, disasmR5900Trace_VSQRT},
    {58, disasmR5900Trace_VRSQRT},  {59, disasmR5900Trace_VWAITQ},  {64, disasmR5900Trace_VRNEXT},
    {65, disasmR5900Trace_VRGET},   {66, disasmR5900Trace_VRINIT},  {67, disasmR5900Trace_VRXOR},
});

// Bits 6-10 times 4 plus bits 0-1.
EE_TRACE_DISPATCH(traceCop2Special2, cop2Special2Table, ((word >> 4) & 0x7C) | (word & 3))

constexpr auto cop2Special1Table = traceTable<64>({
    {0, disasmR5900Trace_VADDx},     {1, disasmR5900Trace_VADDy},    {2, disasmR5900Trace_VADDz},
    {3, disasmR5900Trace_VADDw},     {4, disasmR5900Trace_VSUBx},    {5, disasmR5900Trace_VSUBy},
    {6, disasmR5900Trace_VSUBz},     {7, disasmR5900Trace_VSUBw},    {8, disasmR5900Trace_VMADDx},
    {9, disasmR5900Trace_VMADDy},    {10, disasmR5900Trace_VMADDz},  {11, disasmR5900Trace_VMADDw},
    {12, disasmR5900Trace_VMSUBx},   {13, disasmR5900Trace_VMSUBy},  {14, disasmR5900Trace_VMSUBz},
    {15, disasmR5900Trace_VMSUBw},   {16, disasmR5900Trace_VMAXx},   {17, disasmR5900Trace_VMAXy},
    {18, disasmR5900Trace_VMAXz},    {19, disasmR5900Trace_VMAXw},   {20, disasmR5900Trace_VMINIx},
    {21, disasmR5900Trace_VMINIy},   {22, disasmR5900Trace_VMINIz},  {23, disasmR5900Trace_VMINIw},
    {24, disasmR5900Trace_VMULx},    {25, disasmR5900Trace_VMULy},   {26, disasmR5900Trace_VMULz},
    {27, disasmR5900Trace_VMULw},    {28, disasmR5900Trace_VMULq},   {29, disasmR5900Trace_VMAXi},
    {30, disasmR5900Trace_VMULi},    {31, disasmR5900Trace_VMINIi},  {32, disasmR5900Trace_VADDq},
    {33, disasmR5900Trace_VMADDq},   {34, disasmR5900Trace_VADDi},   {35, disasmR5900Trace_VMADDi},
    {36, disasmR5900Trace_VSUBq},    {37, disasmR5900Trace_VMSUBq},  {38, disasmR5900Trace_VSUBi},
    {39, disasmR5900Trace_VMSUBi},   {40, disasmR5900Trace_VADD},    {41, disasmR5900Trace_VMADD},
    {42, disasmR5900Trace_VMUL},     {43, disasmR5900Trace_VMAX},    {44, disasmR5900Trace_VSUB},
    {45, disasmR5900Trace_VMSUB},    {46, disasmR5900Trace_VOPMSUB}, {47, disasmR5900Trace_VMINI},
    {48, disasmR5900Trace_VIADD},    {49, disasmR5900Trace_VISUB},   {50, disasmR5900Trace_VIADDI},
    {52, disasmR5900Trace_VIAND},    {53, disasmR5900Trace_VIOR},    {56, disasmR5900Trace_VCALLMS},
    {57, disasmR5900Trace_VCALLMSR}, {60, traceCop2Special2},        {61, traceCop2Special2},
    {62, traceCop2Special2},         {63, traceCop2Special2},
});

// Reached from rs 8 in cop2Table, below the macro range that starts at 16.
EE_TRACE_DISPATCH(traceBc2, bc2Table, disasmRt(word))
EE_TRACE_DISPATCH(traceCop2Special1, cop2Special1Table, disasmFunct(word))

// Every rs from 16 up is a VU0 macro operation; bits 21-24 are its dest mask.
constexpr auto cop2Table = [] {
    // Starts with the transfers and the branch group, whose rs values are below 16. The table is a
    // local variable so that the loop can still change it while it is built at compile time.
    auto table = traceTable<32>({
        {1, disasmR5900Trace_QMFC2}, {2, disasmR5900Trace_CFC2}, {5, disasmR5900Trace_QMTC2},
        {6, disasmR5900Trace_CTC2},  {8, traceBc2},
    });
    // The low four bits of rs are the mask, so one operation appears under 16 values of rs. A mask
    // of x, y and z is 8 + 4 + 2 = 14, which gives rs 30, and it must reach the same handler as rs
    // 16.
    for (int rs = 16; rs < 32; ++rs) table[rs] = traceCop2Special1;
    return table;
}();

// These six lead from rootTable to the groups, each by the field that separates its members: funct
// for SPECIAL and MMI, rt for REGIMM, and rs for the coprocessors.
EE_TRACE_DISPATCH(traceSpecial, specialTable, disasmFunct(word))
EE_TRACE_DISPATCH(traceRegimm, regimmTable, disasmRt(word))
EE_TRACE_DISPATCH(traceMmi, mmiTable, disasmFunct(word))
EE_TRACE_DISPATCH(traceCop0, cop0Table, disasmRs(word))
EE_TRACE_DISPATCH(traceCop1, cop1Table, disasmRs(word))
EE_TRACE_DISPATCH(traceCop2, cop2Table, disasmRs(word))

constexpr auto rootTable = traceTable<64>({
    {0, traceSpecial},              {1, traceRegimm},             {2, disasmR5900Trace_J},
    {3, disasmR5900Trace_JAL},      {4, disasmR5900Trace_BEQ},    {5, disasmR5900Trace_BNE},
    {6, disasmR5900Trace_BLEZ},     {7, disasmR5900Trace_BGTZ},   {8, disasmR5900Trace_ADDI},
    {9, disasmR5900Trace_ADDIU},    {10, disasmR5900Trace_SLTI},  {11, disasmR5900Trace_SLTIU},
    {12, disasmR5900Trace_ANDI},    {13, disasmR5900Trace_ORI},   {14, disasmR5900Trace_XORI},
    {15, disasmR5900Trace_LUI},     {16, traceCop0},              {17, traceCop1},
    {18, traceCop2},                {20, disasmR5900Trace_BEQL},  {21, disasmR5900Trace_BNEL},
    {22, disasmR5900Trace_BLEZL},   {23, disasmR5900Trace_BGTZL}, {24, disasmR5900Trace_DADDI},
    {25, disasmR5900Trace_DADDIU},  {26, disasmR5900Trace_LDL},   {27, disasmR5900Trace_LDR},
    {28, traceMmi},                 {30, disasmR5900Trace_LQ},    {31, disasmR5900Trace_SQ},
    {32, disasmR5900Trace_LB},      {33, disasmR5900Trace_LH},    {34, disasmR5900Trace_LWL},
    {35, disasmR5900Trace_LW},      {36, disasmR5900Trace_LBU},   {37, disasmR5900Trace_LHU},
    {38, disasmR5900Trace_LWR},     {39, disasmR5900Trace_LWU},   {40, disasmR5900Trace_SB},
    {41, disasmR5900Trace_SH},      {42, disasmR5900Trace_SWL},   {43, disasmR5900Trace_SW},
    {44, disasmR5900Trace_SDL},     {45, disasmR5900Trace_SDR},   {46, disasmR5900Trace_SWR},
    {47, disasmR5900Trace_CACHE},   {49, disasmR5900Trace_LWC1},  {51, disasmR5900Trace_PREF},
    {54, disasmR5900Trace_LQC2},    {55, disasmR5900Trace_LD},    {57, disasmR5900Trace_SWC1},
    {62, disasmR5900Trace_SQC2},    {63, disasmR5900Trace_SD},
});

#undef EE_TRACE_DISPATCH

}  // namespace

// Entry point of the trace: the opcode selects the first slot, and the dispatchers narrow the
// choice down to one handler. 0x8FBF0010 has opcode 35, so it goes to LW and prints register 31,
// offset 0010 and base register 29. Operand values are read from the live register state, so the
// call must be made while that state belongs to this instruction. The known handlers return the
// shared trace buffer; copy the text if it must outlast the next call.
const char* disasmR5900Trace(u32 code, u32 pc) { return rootTable[disasmOp(code)](code, pc); }
