// The plain-style IOP disassembler: lower-case assembler text with register
// names and no register values, for the debugger's IOP page.
#include <cstdio>

#include "debug/disasm.h"
#include "debug/disasm_common.h"
#include "debug/disasm_text.h"
#include "iop/iop.h"

namespace {

// Address of the instruction being decoded. Table handlers receive just an output pointer, so the
// other inputs travel through shared state: the instruction word in iopRegs.code and its address
// here. disasmR3000Text must set both before it dispatches, because the target helpers below read
// them.
u32 disasmIopPc;
constexpr int resultSize = 1024;
constexpr int targetSize = 256;
// The handler writes the bare instruction text into the first buffer, and the second receives that
// text behind its address. They must stay separate, since snprintf has undefined behaviour when
// source and destination overlap.
char disasmR3000TextBuffer[resultSize];
char disasmR3000TextResult[resultSize];
char jumpTargetText[targetSize];
char branchTargetText[targetSize];

// Formats into a static buffer and returns it, so the pointer holds good until the next call
// overwrites the text. The word comes from iopRegs.code, not from a parameter.
const char* jumpTarget() {
    std::snprintf(jumpTargetText, targetSize, "0x%08X", disasmJumpTarget(iopRegs.code, disasmIopPc));
    return jumpTargetText;
}
const char* branchTarget() {
    std::snprintf(branchTargetText, targetSize, "0x%08X", disasmBranchTarget(iopRegs.code, disasmIopPc));
    return branchTargetText;
}

// These return pointers into the name table, so several can appear in one format call without
// overwriting each other, even when two fields name the same register.
const char* rs(u32 word) { return plainGprNames[disasmRs(word)]; }
const char* rt(u32 word) { return plainGprNames[disasmRt(word)]; }
const char* rd(u32 word) { return plainGprNames[disasmRd(word)]; }

// Text forms: each member of a row prints its own mnemonic in the model's place.
using Out = char*;
using Text = const char*;
// The word argument is ignored here because jumpTarget reads iopRegs.code itself. The branch forms
// mix both sources, so the word passed to them must equal iopRegs.code or registers and target
// would come from different instructions.
void jump(Out o, Text m, u32) { disasmTextWrite(o, "%s\t%s", m, jumpTarget()); }
void rsRtBranch(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, %s, %s", m, rs(w), rt(w), branchTarget()); }
void rsBranch(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, %s", m, rs(w), branchTarget()); }
void rtRsImm(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, %s, 0x%04X", m, rt(w), rs(w), disasmImm16(w)); }
void rtImm(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, 0x%04X", m, rt(w), disasmImm16(w)); }
void loadStore(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, 0x%04X(%s)", m, rt(w), disasmImm16(w), rs(w)); }
void rdRtSa(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, %s, 0x%02X", m, rd(w), rt(w), disasmSa(w)); }
// Variable shifts take the value from rt and the shift amount from rs, so rt is printed first. The
// three-register arithmetic form, rdRsRt, uses the opposite order.
void rdRtRs(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, %s, %s", m, rd(w), rt(w), rs(w)); }
void rsOnly(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s", m, rs(w)); }
void rdOnly(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s", m, rd(w)); }
void rsRt(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, %s", m, rs(w), rt(w)); }
void rdRsRt(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, %s, %s", m, rd(w), rs(w), rt(w)); }
void rdRs(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, %s", m, rd(w), rs(w)); }
// The rd field selects a COP0 register here, so it indexes a different name table. The general
// register comes first for moves in both directions.
void rtCop0(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, %s", m, rt(w), plainCop0Names[disasmRd(w)]); }
// Prints the mnemonic without operands. The COP2 moves, lwc2 and swc2 use this form too, so their
// register and address fields do not appear in the text.
void alone(Out o, Text m, u32) { disasmTextWrite(o, "%s", m); }

// The name is both pasted into the function name and turned into the mnemonic string. The prefix
// is what allows rows such as break, and, or and xor, whose bare names are reserved in C++.
#define IOP_TEXT(name, form) \
    void disasmR3000Text_##name(char* out) { form(out, #name, iopRegs.code); }

// root
IOP_TEXT(j, jump)
IOP_TEXT(jal, jump)
IOP_TEXT(beq, rsRtBranch)
IOP_TEXT(bne, rsRtBranch)
IOP_TEXT(blez, rsBranch)
IOP_TEXT(bgtz, rsBranch)
IOP_TEXT(addi, rtRsImm)
IOP_TEXT(addiu, rtRsImm)
IOP_TEXT(slti, rtRsImm)
IOP_TEXT(sltiu, rtRsImm)
IOP_TEXT(andi, rtRsImm)
IOP_TEXT(ori, rtRsImm)
IOP_TEXT(xori, rtRsImm)
IOP_TEXT(lui, rtImm)
IOP_TEXT(lb, loadStore)
IOP_TEXT(lh, loadStore)
IOP_TEXT(lwl, loadStore)
IOP_TEXT(lw, loadStore)
IOP_TEXT(lbu, loadStore)
IOP_TEXT(lhu, loadStore)
IOP_TEXT(lwr, loadStore)
IOP_TEXT(sb, loadStore)
IOP_TEXT(sh, loadStore)
IOP_TEXT(swl, loadStore)
IOP_TEXT(sw, loadStore)
IOP_TEXT(swr, loadStore)
IOP_TEXT(lwc2, alone)
IOP_TEXT(swc2, alone)

// SPECIAL
void disasmR3000Text_sll(char* out) {
    // The all-zero word encodes a shift of register 0 by 0 into register 0, the standard MIPS nop.
    // The whole word is tested, so 0x00000040, the same shift by 1, still prints as sll.
    if (iopRegs.code == 0)
        alone(out, "nop", 0);
    else
        rdRtSa(out, "sll", iopRegs.code);
}
IOP_TEXT(srl, rdRtSa)
IOP_TEXT(sra, rdRtSa)
IOP_TEXT(sllv, rdRtRs)
IOP_TEXT(srlv, rdRtRs)
IOP_TEXT(srav, rdRtRs)
IOP_TEXT(jr, rsOnly)
void disasmR3000Text_jalr(char* out) {
    // Register 31 is the usual link register, so it is left out of the text. 0x0040F809 has rd 31
    // and prints just its rs, register 2; any other rd is printed before rs.
    if (disasmRd(iopRegs.code) == 31)
        rsOnly(out, "jalr", iopRegs.code);
    else
        rdRs(out, "jalr", iopRegs.code);
}
IOP_TEXT(syscall, alone)
IOP_TEXT(break, alone)
IOP_TEXT(mfhi, rdOnly)
IOP_TEXT(mthi, rsOnly)
IOP_TEXT(mflo, rdOnly)
IOP_TEXT(mtlo, rsOnly)
IOP_TEXT(mult, rsRt)
IOP_TEXT(multu, rsRt)
IOP_TEXT(div, rsRt)
IOP_TEXT(divu, rsRt)
IOP_TEXT(add, rdRsRt)
IOP_TEXT(addu, rdRsRt)
IOP_TEXT(sub, rdRsRt)
IOP_TEXT(subu, rdRsRt)
IOP_TEXT(and, rdRsRt)
IOP_TEXT(or, rdRsRt)
IOP_TEXT(xor, rdRsRt)
IOP_TEXT(nor, rdRsRt)
IOP_TEXT(slt, rdRsRt)
IOP_TEXT(sltu, rdRsRt)

// BCOND
IOP_TEXT(bltz, rsBranch)
IOP_TEXT(bgez, rsBranch)
IOP_TEXT(bltzal, rsBranch)
IOP_TEXT(bgezal, rsBranch)

// COP0
IOP_TEXT(mfc0, rtCop0)
IOP_TEXT(cfc0, rtCop0)
IOP_TEXT(mtc0, rtCop0)
IOP_TEXT(ctc0, rtCop0)
IOP_TEXT(rfe, alone)

// COP2 moves and GTE operations
IOP_TEXT(mfc2, alone)
IOP_TEXT(cfc2, alone)
IOP_TEXT(mtc2, alone)
IOP_TEXT(ctc2, alone)
IOP_TEXT(rtps, alone)
IOP_TEXT(nclip, alone)
IOP_TEXT(op, alone)
IOP_TEXT(dpcs, alone)
IOP_TEXT(intpl, alone)
IOP_TEXT(mvmva, alone)
IOP_TEXT(ncds, alone)
IOP_TEXT(cdp, alone)
IOP_TEXT(ncdt, alone)
IOP_TEXT(nccs, alone)
IOP_TEXT(cc, alone)
IOP_TEXT(ncs, alone)
IOP_TEXT(nct, alone)
IOP_TEXT(sqr, alone)
IOP_TEXT(dcpl, alone)
IOP_TEXT(dpct, alone)
IOP_TEXT(avsz3, alone)
IOP_TEXT(avsz4, alone)
IOP_TEXT(rtpt, alone)
IOP_TEXT(gpf, alone)
IOP_TEXT(gpl, alone)
IOP_TEXT(ncct, alone)

#undef IOP_TEXT

void disasmR3000Text_Unknown(char* out) { alone(out, "????", 0); }

// Slots not listed are meant to fall back to disasmR3000Text_Unknown, so a table need name just
// the defined encodings. N has to cover the whole range of the index field: 64 for a six-bit
// field, 32 for a five-bit one.
template <std::size_t N>
constexpr auto textTable(std::initializer_list<std::pair<int, disasmTextHandler>> slots) {
    return disasmBuildTable<N>(disasmTextHandler{disasmR3000Text_Unknown}, slots);
}

// The index argument is expanded inside the function body, so it must refer to the local called
// word. The lookup has no range check and relies on the table matching the field width.
#define IOP_TEXT_DISPATCH(name, table, index) \
    void name(char* out) {                    \
        const u32 word = iopRegs.code;        \
        table[index](out);                    \
    }

// disasmR3000TextTables: the decode tables, leaves first.
constexpr auto specialTable = textTable<64>({
    {0, disasmR3000Text_sll},     {2, disasmR3000Text_srl},     {3, disasmR3000Text_sra},
    {4, disasmR3000Text_sllv},    {6, disasmR3000Text_srlv},    {7, disasmR3000Text_srav},
    {8, disasmR3000Text_jr},      {9, disasmR3000Text_jalr},    {12, disasmR3000Text_syscall},
    {13, disasmR3000Text_break},  {16, disasmR3000Text_mfhi},   {17, disasmR3000Text_mthi},
    {18, disasmR3000Text_mflo},   {19, disasmR3000Text_mtlo},   {24, disasmR3000Text_mult},
    {25, disasmR3000Text_multu},  {26, disasmR3000Text_div},    {27, disasmR3000Text_divu},
    {32, disasmR3000Text_add},    {33, disasmR3000Text_addu},   {34, disasmR3000Text_sub},
    {35, disasmR3000Text_subu},   {36, disasmR3000Text_and},    {37, disasmR3000Text_or},
    {38, disasmR3000Text_xor},    {39, disasmR3000Text_nor},    {42, disasmR3000Text_slt},
    {43, disasmR3000Text_sltu},
});

// In this group the rt field selects the operation instead of naming a register.
constexpr auto bcondTable = textTable<32>({
    {0, disasmR3000Text_bltz}, {1, disasmR3000Text_bgez}, {16, disasmR3000Text_bltzal}, {17, disasmR3000Text_bgezal},
});

// Slot 16 is chosen by rs alone, so any COP0 word with rs 16 prints as rfe whatever its funct
// field holds.
constexpr auto cop0Table = textTable<32>({
    {0, disasmR3000Text_mfc0}, {2, disasmR3000Text_cfc0}, {4, disasmR3000Text_mtc0},
    {6, disasmR3000Text_ctc0}, {16, disasmR3000Text_rfe},
});

constexpr auto cop2MovesTable = textTable<32>({
    {0, disasmR3000Text_mfc2}, {2, disasmR3000Text_cfc2}, {4, disasmR3000Text_mtc2}, {6, disasmR3000Text_ctc2},
});

// Has to be defined before cop2Table, which stores its address in slot 0. For example, 0x48026000
// has opcode 18 and funct 0, so it passes through textCop2 to here, where rs 0 selects mfc2.
IOP_TEXT_DISPATCH(textCop2Moves, cop2MovesTable, disasmRs(word))

// The GTE operations are decoded by funct alone.
constexpr auto cop2Table = textTable<64>({
    {0, textCop2Moves},          {1, disasmR3000Text_rtps},   {6, disasmR3000Text_nclip},
    {12, disasmR3000Text_op},    {16, disasmR3000Text_dpcs},  {17, disasmR3000Text_intpl},
    {18, disasmR3000Text_mvmva}, {19, disasmR3000Text_ncds},  {20, disasmR3000Text_cdp},
    {22, disasmR3000Text_ncdt},  {27, disasmR3000Text_nccs},  {28, disasmR3000Text_cc},
    {30, disasmR3000Text_ncs},   {32, disasmR3000Text_nct},   {40, disasmR3000Text_sqr},
    {41, disasmR3000Text_dcpl},  {42, disasmR3000Text_dpct},  {45, disasmR3000Text_avsz3},
    {46, disasmR3000Text_avsz4}, {48, disasmR3000Text_rtpt},  {61, disasmR3000Text_gpf},
    {62, disasmR3000Text_gpl},   {63, disasmR3000Text_ncct},
});

IOP_TEXT_DISPATCH(textSpecial, specialTable, disasmFunct(word))
IOP_TEXT_DISPATCH(textBcond, bcondTable, disasmRt(word))
IOP_TEXT_DISPATCH(textCop0, cop0Table, disasmRs(word))
IOP_TEXT_DISPATCH(textCop2, cop2Table, disasmFunct(word))

#undef IOP_TEXT_DISPATCH

constexpr auto rootTable = textTable<64>({
    {0, textSpecial},           {1, textBcond},             {2, disasmR3000Text_j},
    {3, disasmR3000Text_jal},   {4, disasmR3000Text_beq},   {5, disasmR3000Text_bne},
    {6, disasmR3000Text_blez},  {7, disasmR3000Text_bgtz},  {8, disasmR3000Text_addi},
    {9, disasmR3000Text_addiu}, {10, disasmR3000Text_slti}, {11, disasmR3000Text_sltiu},
    {12, disasmR3000Text_andi}, {13, disasmR3000Text_ori},  {14, disasmR3000Text_xori},
    {15, disasmR3000Text_lui},  {16, textCop0},             {18, textCop2},
    {32, disasmR3000Text_lb},   {33, disasmR3000Text_lh},   {34, disasmR3000Text_lwl},
    {35, disasmR3000Text_lw},   {36, disasmR3000Text_lbu},  {37, disasmR3000Text_lhu},
    {38, disasmR3000Text_lwr},  {40, disasmR3000Text_sb},   {41, disasmR3000Text_sh},
    {42, disasmR3000Text_swl},  {43, disasmR3000Text_sw},   {46, disasmR3000Text_swr},
    {50, disasmR3000Text_lwc2}, {58, disasmR3000Text_swc2},
});

}  // namespace

// Returns a static buffer that the next call overwrites, so a caller keeping several lines must
// copy each one. The shared state also means calls must not overlap between threads.
const char* disasmR3000Text(u32 code, u32 pc) {
    // The handlers read iopRegs.code, which belongs to the emulated processor, so it is borrowed
    // for the decode and put back before returning.
    const u32 saved = iopRegs.code;
    iopRegs.code = code;
    disasmIopPc = pc;
    // Each level picks the next by one field. 0x03E00008 has opcode 0, which leads to textSpecial;
    // funct 8 then selects jr, and rs 31 supplies the operand.
    rootTable[disasmOp(code)](disasmR3000TextBuffer);
    // The precision caps how much handler text is copied. With pc 0x1000 and a zero word the
    // result is 00001000, a colon, a tab and nop.
    std::snprintf(disasmR3000TextResult, resultSize, "%08X:\t%.*s", pc, disasmTextSize, disasmR3000TextBuffer);
    iopRegs.code = saved;
    return disasmR3000TextResult;
}
