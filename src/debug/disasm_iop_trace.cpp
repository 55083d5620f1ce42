// The trace-style IOP disassembler: one line per instruction word, each operand
// shown with the current contents of the IOP register it names.
#include "debug/disasm.h"
#include "debug/disasm_common.h"
#include "debug/disasm_trace.h"
#include "iop/iop.h"

namespace {

// Indexed by the same five-bit number as iopRegs.CP0, so name and value in cop0() belong together
// only while the order here follows the register numbers. It can't be swapped for
// traceEeCop0Names: slot 20 reads XContext here and *RES* there, slot 26 PErr here and ErrCtl
// there.
const char* const traceIopCop0Names[32] = {
    "Index",    "Random", "EntryLo0", "EntryLo1", "Context", "PageMask", "Wired",    "*Check me*",
    "BadVAddr", "Count",  "EntryHi",  "Compare",  "Status",  "Cause",    "ExceptPC", "PRevID",
    "Config",   "LLAddr", "WatchLo",  "WatchHi",  "XContext", "*RES*",   "*RES*",    "*RES*",
    "*RES*",    "*RES* ", "PErr",     "CacheErr", "TagLo",   "TagHi",    "ErrorEPC", "*RES*",
};

// Operand pieces; every IOP register is 32 bits.
void gpr(u32 r) { disasmTraceAppend(" %8.8x (%s),", iopRegs.GPR[r], traceGprNames[r]); }
// HI and LO are fields of their own, outside the GPR array, so gpr() can't reach them by number.
// The format is the same, which keeps their columns like those of the other registers.
void hi() { disasmTraceAppend(" %8.8x (%s),", iopRegs.HI, "hi"); }
void lo() { disasmTraceAppend(" %8.8x (%s),", iopRegs.LO, "lo"); }
void cop0(u32 r) { disasmTraceAppend(" %8.8x (%s),", iopRegs.CP0[r], traceIopCop0Names[r]); }
// One field printed twice, in hex and then in decimal; the cast gives %d the int it requires.
void imm16(u32 word) { disasmTraceAppend(" %4.4x (%d),", disasmImm16(word), static_cast<int>(disasmImm16(word))); }
// A shift by 16 comes out as " 10 (16),": two hex digits, then the decimal value.
void shiftAmount(u32 word) { disasmTraceAppend(" %2.2x (%d),", disasmSa(word), static_cast<int>(disasmSa(word))); }
// An address worked out from the word has no register behind it, so no name follows in brackets.
void target(u32 address) { disasmTraceAppend(" %8.8x,", address); }
// Offset and base stay separate and the sum is not worked out. With offset 0x10 and sp holding
// 801fff00 the piece reads " 0010 (801fff00 (sp)),", and the reader adds the two to get the
// address accessed.
void offsetBase(u32 word) {
    const u32 rs = disasmRs(word);
    disasmTraceAppend(" %4.4x (%8.8x (%s)),", disasmImm16(word), iopRegs.GPR[rs], traceGprNames[rs]);
}

// Operand forms: the pieces that follow the mnemonic, in order.
using Word = u32;
using Address = u32;
// Takes the two arguments it ignores because IOP_TRACE calls each form as form(word, address).
void none(Word, Address) {}
// The destination rt comes first, as in assembly source. Its value is what the register holds at
// the moment of the call, so it is the result of the instruction only if the caller traces after
// executing it.
void rtRsImm(Word w, Address) { gpr(disasmRt(w)); gpr(disasmRs(w)); imm16(w); }
void rtImm(Word w, Address) { gpr(disasmRt(w)); imm16(w); }
void rdRsRt(Word w, Address) { gpr(disasmRd(w)); gpr(disasmRs(w)); gpr(disasmRt(w)); }
void rsRt(Word w, Address) { gpr(disasmRs(w)); gpr(disasmRt(w)); }
void rdRtSa(Word w, Address) { gpr(disasmRd(w)); gpr(disasmRt(w)); shiftAmount(w); }
// The variable shifts name the value (rt) before the amount (rs), the reverse of the source order
// in rdRsRt. Using that form for them would swap the two operands in the text.
void rdRtRs(Word w, Address) { gpr(disasmRd(w)); gpr(disasmRt(w)); gpr(disasmRs(w)); }
void rdHi(Word w, Address) { gpr(disasmRd(w)); hi(); }
void rdLo(Word w, Address) { gpr(disasmRd(w)); lo(); }
void hiRs(Word w, Address) { hi(); gpr(disasmRs(w)); }
void loRs(Word w, Address) { lo(); gpr(disasmRs(w)); }
// Branch offsets are relative to the instruction's own position, so this form needs the address as
// well as the word.
void rsRtBranch(Word w, Address a) { gpr(disasmRs(w)); gpr(disasmRt(w)); target(disasmBranchTarget(w, a)); }
void rsBranch(Word w, Address a) { gpr(disasmRs(w)); target(disasmBranchTarget(w, a)); }
void jump(Word w, Address a) { target(disasmJumpTarget(w, a)); }
// The link register is implied by the opcode and has no field in the word, hence the fixed number
// 31, which traceGprNames shows as ra.
void jumpAndLink(Word w, Address a) { target(disasmJumpTarget(w, a)); gpr(31); }
void rsOnly(Word w, Address) { gpr(disasmRs(w)); }
// For JALR: the register jumped to comes first, then rd, which receives the return address.
void rsRd(Word w, Address) { gpr(disasmRs(w)); gpr(disasmRd(w)); }
// Loads and stores share this form: rt is the destination of a load but the value written by a
// store, and it comes first in both.
void loadStore(Word w, Address) { gpr(disasmRt(w)); offsetBase(w); }
// The rd field holds a COP0 register number here, so it must go to cop0() and not to gpr(). The
// destination is the GPR; cop0Rt turns the order round for moves the other way.
void rtCop0(Word w, Address) { gpr(disasmRt(w)); cop0(disasmRd(w)); }
void cop0Rt(Word w, Address) { cop0(disasmRd(w)); gpr(disasmRt(w)); }
void rtOnly(Word w, Address) { gpr(disasmRt(w)); }

// One handler per instruction, named after its mnemonic.
#define IOP_TRACE(mnemonic, form)                                       \
    const char* disasmR3000Trace_##mnemonic(u32 word, u32 address) {    \
        disasmTraceStart(word, address, #mnemonic);                      \
        form(word, address);                                             \
        return disasmTraceBuffer;                                        \
    }

// root
IOP_TRACE(J, jump)
IOP_TRACE(JAL, jumpAndLink)
IOP_TRACE(BEQ, rsRtBranch)
IOP_TRACE(BNE, rsRtBranch)
IOP_TRACE(BLEZ, rsBranch)
IOP_TRACE(BGTZ, rsBranch)
IOP_TRACE(ADDI, rtRsImm)
IOP_TRACE(ADDIU, rtRsImm)
IOP_TRACE(SLTI, rtRsImm)
IOP_TRACE(SLTIU, rtRsImm)
IOP_TRACE(ANDI, rtRsImm)
IOP_TRACE(ORI, rtRsImm)
IOP_TRACE(XORI, rtRsImm)
IOP_TRACE(LUI, rtImm)
IOP_TRACE(LB, loadStore)
IOP_TRACE(LH, loadStore)
IOP_TRACE(LWL, loadStore)
IOP_TRACE(LW, loadStore)
IOP_TRACE(LBU, loadStore)
IOP_TRACE(LHU, loadStore)
IOP_TRACE(LWR, loadStore)
IOP_TRACE(SB, loadStore)
IOP_TRACE(SH, loadStore)
IOP_TRACE(SWL, loadStore)
IOP_TRACE(SW, loadStore)
IOP_TRACE(SWR, loadStore)
IOP_TRACE(LWC2, loadStore)  // rt shown as a GPR here too
IOP_TRACE(SWC2, loadStore)

// SPECIAL
const char* disasmR3000Trace_SLL(u32 word, u32 address) {
    // The whole word is compared, not just the fields: SLL r0, r0, 0 encodes as zero and is the
    // usual NOP. A word such as 0x00000040, a shift of r0 by 1, has no effect either but still
    // prints as SLL. This choice between two texts is why the handler is written out without the
    // macro.
    if (word == 0) {
        disasmTraceStart(word, address, "NOP");
        return disasmTraceBuffer;
    }
    disasmTraceStart(word, address, "SLL");
    rdRtSa(word, address);
    return disasmTraceBuffer;
}
IOP_TRACE(SRL, rdRtSa)
IOP_TRACE(SRA, rdRtSa)
IOP_TRACE(SLLV, rdRtRs)
IOP_TRACE(SRLV, rdRtRs)
IOP_TRACE(SRAV, rdRtRs)
IOP_TRACE(JR, rsOnly)
IOP_TRACE(JALR, rsRd)
IOP_TRACE(SYSCALL, none)
IOP_TRACE(BREAK, none)
IOP_TRACE(MFHI, rdHi)
IOP_TRACE(MTHI, hiRs)
IOP_TRACE(MFLO, rdLo)
IOP_TRACE(MTLO, loRs)
IOP_TRACE(MULT, rsRt)
IOP_TRACE(MULTU, rsRt)
IOP_TRACE(DIV, rsRt)
IOP_TRACE(DIVU, rsRt)
IOP_TRACE(ADD, rdRsRt)
IOP_TRACE(ADDU, rdRsRt)
IOP_TRACE(SUB, rdRsRt)
IOP_TRACE(SUBU, rdRsRt)
IOP_TRACE(AND, rdRsRt)
IOP_TRACE(OR, rdRsRt)
IOP_TRACE(XOR, rdRsRt)
IOP_TRACE(NOR, rdRsRt)
IOP_TRACE(SLT, rdRsRt)
IOP_TRACE(SLTU, rdRsRt)

// BCOND
IOP_TRACE(BLTZ, rsBranch)
IOP_TRACE(BGEZ, rsBranch)
IOP_TRACE(BLTZAL, rsBranch)
IOP_TRACE(BGEZAL, rsBranch)

// COP0
IOP_TRACE(MFC0, rtCop0)
IOP_TRACE(CFC0, rtCop0)
IOP_TRACE(MTC0, cop0Rt)
IOP_TRACE(CTC0, cop0Rt)
IOP_TRACE(RFE, none)

// COP2 moves and GTE operations
IOP_TRACE(MFC2, rtOnly)
IOP_TRACE(CFC2, rtOnly)
IOP_TRACE(MTC2, none)
IOP_TRACE(CTC2, none)
IOP_TRACE(RTPS, none)
IOP_TRACE(NCLIP, none)
IOP_TRACE(OP, none)
IOP_TRACE(DPCS, none)
IOP_TRACE(INTPL, none)
IOP_TRACE(MVMVA, none)
IOP_TRACE(NCDS, none)
IOP_TRACE(CDP, none)
IOP_TRACE(NCDT, none)
IOP_TRACE(NCCS, none)
IOP_TRACE(CC, none)
IOP_TRACE(NCS, none)
IOP_TRACE(NCT, none)
IOP_TRACE(SQR, none)
IOP_TRACE(DCPL, none)
IOP_TRACE(DPCT, none)
IOP_TRACE(AVSZ3, none)
IOP_TRACE(AVSZ4, none)
IOP_TRACE(RTPT, none)
IOP_TRACE(GPF, none)
IOP_TRACE(GPL, none)
IOP_TRACE(NCCT, none)

#undef IOP_TRACE

}  // namespace

// The IOP's empty slots read like the EE's.
const char* disasmR3000Trace_Unknown(u32 word, u32 address) { return disasmR5900Trace_Unknown(word, address); }

namespace {

// N has to match the width of the field that will index the table: 64 for six bits, 32 for five.
// Slots not listed get the Unknown handler, so a dispatcher can call its entry without testing for
// null.
template <std::size_t N>
constexpr auto traceTable(std::initializer_list<std::pair<int, disasmTraceHandler>> slots) {
    return disasmBuildTable<N>(disasmTraceHandler{disasmR3000Trace_Unknown}, slots);
}

// A dispatcher has the same signature as an instruction handler, so it can sit in a slot of the
// table above. It prints nothing itself; the handler at the end of the chain writes the whole
// line. The index expression is pasted into the body, so it must use the parameter name word, and
// nothing checks its range.
#define IOP_TRACE_DISPATCH(name, table, index) \
    const char* name(u32 word, u32 address) { return table[index](word, address); }

// disasmR3000TraceTables: the decode tables, leaves first.
constexpr auto specialTable = traceTable<64>({
    {0, disasmR3000Trace_SLL},     {2, disasmR3000Trace_SRL},      {3, disasmR3000Trace_SRA},
    {4, disasmR3000Trace_SLLV},    {6, disasmR3000Trace_SRLV},     {7, disasmR3000Trace_SRAV},
    {8, disasmR3000Trace_JR},      {9, disasmR3000Trace_JALR},     {12, disasmR3000Trace_SYSCALL},
    {13, disasmR3000Trace_BREAK},  {16, disasmR3000Trace_MFHI},    {17, disasmR3000Trace_MTHI},
    {18, disasmR3000Trace_MFLO},   {19, disasmR3000Trace_MTLO},    {24, disasmR3000Trace_MULT},
    {25, disasmR3000Trace_MULTU},  {26, disasmR3000Trace_DIV},     {27, disasmR3000Trace_DIVU},
    {32, disasmR3000Trace_ADD},    {33, disasmR3000Trace_ADDU},    {34, disasmR3000Trace_SUB},
    {35, disasmR3000Trace_SUBU},   {36, disasmR3000Trace_AND},     {37, disasmR3000Trace_OR},
    {38, disasmR3000Trace_XOR},    {39, disasmR3000Trace_NOR},     {42, disasmR3000Trace_SLT},
    {43, disasmR3000Trace_SLTU},
});

// In this group rt extends the opcode and names no register. Bit 4 marks the linking forms: 1 is
// BGEZ and 17, which is 16 + 1, is BGEZAL.
constexpr auto bcondTable = traceTable<32>({
    {0, disasmR3000Trace_BLTZ}, {1, disasmR3000Trace_BGEZ}, {16, disasmR3000Trace_BLTZAL}, {17, disasmR3000Trace_BGEZAL},
});

// Selected by rs alone, so a COP0 word with rs 16 reads as RFE whatever its low bits hold.
constexpr auto cop0Table = traceTable<32>({
    {0, disasmR3000Trace_MFC0}, {2, disasmR3000Trace_CFC0}, {4, disasmR3000Trace_MTC0},
    {6, disasmR3000Trace_CTC0}, {16, disasmR3000Trace_RFE},
});

constexpr auto cop2MovesTable = traceTable<32>({
    {0, disasmR3000Trace_MFC2}, {2, disasmR3000Trace_CFC2}, {4, disasmR3000Trace_MTC2}, {6, disasmR3000Trace_CTC2},
});

// Defined ahead of the other dispatchers because cop2Table below stores it in slot 0. An MFC2 word
// has funct 0 and rs 0, so it passes through rootTable[18], cop2Table[0] and cop2MovesTable[0].
IOP_TRACE_DISPATCH(traceCop2Moves, cop2MovesTable, disasmRs(word))

// The GTE operations are decoded by funct alone.
constexpr auto cop2Table = traceTable<64>({
    {0, traceCop2Moves},          {1, disasmR3000Trace_RTPS},   {6, disasmR3000Trace_NCLIP},
    {12, disasmR3000Trace_OP},    {16, disasmR3000Trace_DPCS},  {17, disasmR3000Trace_INTPL},
    {18, disasmR3000Trace_MVMVA}, {19, disasmR3000Trace_NCDS},  {20, disasmR3000Trace_CDP},
    {22, disasmR3000Trace_NCDT},  {27, disasmR3000Trace_NCCS},  {28, disasmR3000Trace_CC},
    {30, disasmR3000Trace_NCS},   {32, disasmR3000Trace_NCT},   {40, disasmR3000Trace_SQR},
    {41, disasmR3000Trace_DCPL},  {42, disasmR3000Trace_DPCT},  {45, disasmR3000Trace_AVSZ3},
    {46, disasmR3000Trace_AVSZ4}, {48, disasmR3000Trace_RTPT},  {61, disasmR3000Trace_GPF},
    {62, disasmR3000Trace_GPL},   {63, disasmR3000Trace_NCCT},
});

// These four stand between the tables they read and rootTable, which takes their addresses. For
// example, 0x00851021 has opcode 0 and funct 33, so it goes through traceSpecial to ADDU and shows
// v0, a0 and a1.
IOP_TRACE_DISPATCH(traceSpecial, specialTable, disasmFunct(word))
IOP_TRACE_DISPATCH(traceBcond, bcondTable, disasmRt(word))
IOP_TRACE_DISPATCH(traceCop0, cop0Table, disasmRs(word))
IOP_TRACE_DISPATCH(traceCop2, cop2Table, disasmFunct(word))

#undef IOP_TRACE_DISPATCH

constexpr auto rootTable = traceTable<64>({
    {0, traceSpecial},           {1, traceBcond},             {2, disasmR3000Trace_J},
    {3, disasmR3000Trace_JAL},   {4, disasmR3000Trace_BEQ},   {5, disasmR3000Trace_BNE},
    {6, disasmR3000Trace_BLEZ},  {7, disasmR3000Trace_BGTZ},  {8, disasmR3000Trace_ADDI},
    {9, disasmR3000Trace_ADDIU}, {10, disasmR3000Trace_SLTI}, {11, disasmR3000Trace_SLTIU},
    {12, disasmR3000Trace_ANDI}, {13, disasmR3000Trace_ORI},  {14, disasmR3000Trace_XORI},
    {15, disasmR3000Trace_LUI},  {16, traceCop0},             {18, traceCop2},
    {32, disasmR3000Trace_LB},   {33, disasmR3000Trace_LH},   {34, disasmR3000Trace_LWL},
    {35, disasmR3000Trace_LW},   {36, disasmR3000Trace_LBU},  {37, disasmR3000Trace_LHU},
    {38, disasmR3000Trace_LWR},  {40, disasmR3000Trace_SB},   {41, disasmR3000Trace_SH},
    {42, disasmR3000Trace_SWL},  {43, disasmR3000Trace_SW},   {46, disasmR3000Trace_SWR},
    {50, disasmR3000Trace_LWC2}, {58, disasmR3000Trace_SWC2},
});

}  // namespace

// The six opcode bits cover exactly the 64 slots of rootTable. 0x8fbf0010 has opcode 35, so LW
// runs and shows ra, then offset 0010 with the base sp. The returned pointer is the buffer shared
// by the trace families: use or copy the text before the next trace call.
const char* disasmR3000Trace(u32 code, u32 pc) { return rootTable[disasmOp(code)](code, pc); }
