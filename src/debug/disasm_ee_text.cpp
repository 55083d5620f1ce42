// The plain-style EE disassembler: lower-case assembler text with register
// names and no register values, for the debugger, code dumps and log lines.
#include <cstdio>

#include "debug/disasm.h"
#include "debug/disasm_common.h"
#include "debug/disasm_text.h"
#include "debug/symbols.h"
#include "ee/registers.h"

u32 disasmEePc;

namespace {

// Room for the body text and for the finished line. The line needs at most 10 characters of
// prefix, disasmTextSize characters of body and the terminator, 267 bytes in all.
constexpr int resultSize = 1024;
constexpr int targetSize = 256;
// The body is built here and then copied behind the prefix into the result buffer. They have to be
// two arrays, because snprintf must not read from the array it writes to.
char disasmR5900TextBuffer[resultSize];
char disasmR5900TextResult[resultSize];
// Jump and branch targets have a buffer each, so one text of each kind can be held at the same
// time. A second call for the same kind overwrites the first text.
char jumpTargetText[targetSize];
char branchTargetText[targetSize];

// The text argument must point to an array of targetSize characters, since that constant and not
// the real size bounds the write. A symbol name too long for it is cut and still terminated.
const char* targetText(char* text, u32 address) {
    // A null result means that no symbol is known for exactly this address, and the number is then
    // printed without a trailing blank.
    if (const char* name = disasmFindSymbol(address))
        std::snprintf(text, targetSize, "0x%08X %s", address, name);
    else
        std::snprintf(text, targetSize, "0x%08X", address);
    // Returning the caller's buffer lets the result go straight into an argument list; it stays
    // valid until the same buffer is filled again.
    return text;
}

}  // namespace

// Reads the word and the address from the shared state, so both must belong to the same
// instruction. Word 0x0C040000 at 0x00200000 has the target field 0x40000; shifted left by two and
// joined with the top four address bits (0 here) it gives 0x00100000.
const char* disasmR5900TextJumpTarget() {
    return targetText(jumpTargetText, disasmJumpTarget(eeRegisters.code, disasmEePc));
}

// The offset is signed and counts words from the instruction after the branch. At 0x00100000 an
// immediate of 0xFFFF is -1, so the target is 0x00100000 + 4 - 4, the branch itself; an immediate
// of 3 gives 0x00100010.
const char* disasmR5900TextBranchTarget() {
    return targetText(branchTargetText, disasmBranchTarget(eeRegisters.code, disasmEePc));
}

namespace {

// There is no range check here: rs, rt and rd pass fields already masked to five bits, so the
// index stays within 0 to 31. A new caller has to keep to that range.
const char* gpr(u32 r) { return plainGprNames[r]; }
const char* rs(u32 word) { return gpr(disasmRs(word)); }
const char* rt(u32 word) { return gpr(disasmRt(word)); }
const char* rd(u32 word) { return gpr(disasmRd(word)); }
// The immediate stays unsigned, so negative values appear as their raw 16 bits: an addiu of -16
// prints 0xFFF0, and so does a load offset of -16.
u32 imm(u32 word) { return disasmImm16(word); }
u32 sa(u32 word) { return disasmSa(word); }
// FPU field names
const char* ft(u32 word) { return plainFprNames[disasmRt(word)]; }
// The FPU operands lie in the same bits as the integer ones: ft in the rt field, fs in rd and fd
// in sa. That is why the integer extractors serve here with another name table.
const char* fs(u32 word) { return plainFprNames[disasmRd(word)]; }
const char* fd(u32 word) { return plainFprNames[disasmSa(word)]; }

// Text forms: each member of a row prints its own mnemonic in the model's place.
using Out = char*;
using Text = const char*;
// The word parameter is ignored because the target helper reads eeRegisters.code itself. The
// generated handlers pass that same field, so the two agree; a call with any other word would
// still print the target of the current instruction.
void jump(Out o, Text m, u32) { disasmTextWrite(o, "%s\t%s", m, disasmR5900TextJumpTarget()); }
// As in jump, the target comes from the shared word while the registers come from w, so w must be
// the current instruction word.
void rsRtBranch(Out o, Text m, u32 w) {
    const char* target = disasmR5900TextBranchTarget();
    disasmTextWrite(o, "%s\t%s, %s, %s", m, rs(w), rt(w), target);
}
// For branches that compare one register with zero. The rt field is left out of the text, since it
// holds no operand: in the REGIMM group it selects the instruction.
void rsBranch(Out o, Text m, u32 w) {
    const char* target = disasmR5900TextBranchTarget();
    disasmTextWrite(o, "%s\t%s, %s", m, rs(w), target);
}
// For coprocessor condition branches, which test a flag and so name no register.
void branch(Out o, Text m, u32) { disasmTextWrite(o, "%s\t%s", m, disasmR5900TextBranchTarget()); }
// The destination rt is printed first although rs comes first in the word. For example, 0x24420010
// splits into opcode 9, rs 2, rt 2 and immediate 0x0010, and prints as addiu with register 2 twice
// and 0x0010.
void rtRsImm(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, %s, 0x%04X", m, rt(w), rs(w), imm(w)); }
void rtImm(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, 0x%04X", m, rt(w), imm(w)); }
// Stores use the same operand order as loads, so the first register is the source for sw and the
// destination for lw.
void loadStore(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, 0x%04X(%s)", m, rt(w), imm(w), rs(w)); }
// Only the data register comes from the FPU names; the base address is still a general register.
// loadStoreVf makes the same split with the vector registers.
void loadStoreFpr(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, 0x%04X(%s)", m, ft(w), imm(w), rs(w)); }
void loadStoreVf(Out o, Text m, u32 w) {
    disasmTextWrite(o, "%s\t%s, 0x%04X(%s)", m, plainVfNames[disasmRt(w)], imm(w), rs(w));
}
// The shift amount is the raw five-bit field. The dsll32, dsrl32 and dsra32 forms shift by 32 more
// than it says, so a dsll32 by 36 prints 0x04.
void rdRtSa(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, %s, 0x%02X", m, rd(w), rt(w), sa(w)); }
// Differs from rdRtSa only in the three blanks before the tab, which widen the mnemonic column for
// the parallel shifts.
void parallelShift(Out o, Text m, u32 w) { disasmTextWrite(o, "%s   \t%s, %s, 0x%02X", m, rd(w), rt(w), sa(w)); }
// For variable shifts, where rt is the value and rs the count; the order follows the assembler
// syntax and not the order of the fields in the word.
void rdRtRs(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, %s, %s", m, rd(w), rt(w), rs(w)); }
void rdRsRt(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, %s, %s", m, rd(w), rs(w), rt(w)); }
void multiplyAdd(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, %s %s", m, rd(w), rs(w), rt(w)); }
// For instructions without a printed destination: divisions, whose results go to HI and LO, and
// traps, which only compare.
void rsRt(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, %s", m, rs(w), rt(w)); }
void rdRt(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, %s", m, rd(w), rt(w)); }
void rdRs(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, %s", m, rd(w), rs(w)); }
void rdOnly(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s", m, rd(w)); }
void rsOnly(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s", m, rs(w)); }
void rsImm(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, 0x%04X", m, rs(w), imm(w)); }
// The same operands as rsImm, but with no blank after the comma; tgeiu and tltiu use it. Merging
// the two would change the printed text.
void rsImmTight(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s,0x%04X", m, rs(w), imm(w)); }
// Used for both directions of the move. The general register comes first in mfc0 and in mtc0, so
// only the mnemonic tells which side is written. The other coprocessor moves below follow the same
// rule.
void rtCop0(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, %s", m, rt(w), plainCop0Names[disasmRd(w)]); }
void rtFs(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, %s", m, rt(w), fs(w)); }
// Control registers have names of their own, so cfc1 and ctc1 cannot share rtFs even though the
// number is in the same field.
void rtFcr(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, %s", m, rt(w), plainFcrNames[disasmRd(w)]); }
void fdFsFt(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, %s, %s", m, fd(w), fs(w), ft(w)); }
// For sqrt.s, whose single source is in the ft field; the other one-source FPU instructions keep
// theirs in fs and use fdFs.
void fdFt(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, %s", m, fd(w), ft(w)); }
void fdFs(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, %s", m, fd(w), fs(w)); }
// No destination is printed: comparisons set the condition flag, and adda.s and its relatives
// write the accumulator.
void fsFt(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, %s", m, fs(w), ft(w)); }
void rtVf(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, %s", m, rt(w), plainVfNames[disasmRd(w)]); }
void rtVi(Out o, Text m, u32 w) { disasmTextWrite(o, "%s\t%s, %s", m, rt(w), plainViNames[disasmRd(w)]); }
// The text is passed as an argument and not as the format, so a percent sign in it would be
// printed literally. Any operand bits in the word are dropped; the dashes in entries such as
// syscall and cache are fixed text.
void alone(Out o, Text m, u32) { disasmTextWrite(o, "%s", m); }

// One handler per instruction, named after its printed mnemonic.
#define EE_TEXT(name, mnemonic, form) \
    void disasmR5900Text_##name(char* out) { form(out, mnemonic, eeRegisters.code); }

// root
EE_TEXT(j, "j", jump)
EE_TEXT(jal, "jal", jump)
EE_TEXT(beq, "beq", rsRtBranch)
EE_TEXT(bne, "bne", rsRtBranch)
EE_TEXT(blez, "blez", rsBranch)
EE_TEXT(bgtz, "bgtz", rsBranch)
EE_TEXT(addi, "addi", rtRsImm)
EE_TEXT(addiu, "addiu", rtRsImm)
EE_TEXT(slti, "slti", rtRsImm)
EE_TEXT(sltiu, "sltiu", rtRsImm)
EE_TEXT(andi, "andi", rtRsImm)
EE_TEXT(ori, "ori", rtRsImm)
EE_TEXT(xori, "xori", rtRsImm)
EE_TEXT(lui, "lui", rtImm)
EE_TEXT(beql, "beql", rsRtBranch)
EE_TEXT(bnel, "bnel", rsRtBranch)
EE_TEXT(blezl, "blezl", rsBranch)
EE_TEXT(bgtzl, "bgtzl", rsBranch)
EE_TEXT(daddi, "daddi", rtRsImm)
EE_TEXT(daddiu, "daddiu", rtRsImm)
EE_TEXT(ldl, "ldl", loadStore)
EE_TEXT(ldr, "ldr", loadStore)
EE_TEXT(lq, "lq", loadStore)
EE_TEXT(sq, "sq", loadStore)
EE_TEXT(lb, "lb", loadStore)
EE_TEXT(lh, "lh", loadStore)
EE_TEXT(lwl, "lwl", loadStore)
EE_TEXT(lw, "lw", loadStore)
EE_TEXT(lbu, "lbu", loadStore)
EE_TEXT(lhu, "lhu", loadStore)
EE_TEXT(lwr, "lwr", loadStore)
EE_TEXT(lwu, "lwu", loadStore)
EE_TEXT(sb, "sb", loadStore)
EE_TEXT(sh, "sh", loadStore)
EE_TEXT(swl, "swl", loadStore)
EE_TEXT(sw, "sw", loadStore)
EE_TEXT(sdl, "sdl", loadStore)
EE_TEXT(sdr, "sdr", loadStore)
EE_TEXT(swr, "swr", loadStore)
EE_TEXT(cache, "cache   ---", alone)
EE_TEXT(lwc1, "lwc1", loadStoreFpr)
EE_TEXT(pref, "pref ---", alone)
EE_TEXT(lqc2, "lqc2", loadStoreVf)
EE_TEXT(ld, "ld", loadStore)
EE_TEXT(swc1, "swc1", loadStoreFpr)
EE_TEXT(sqc2, "sqc2", loadStoreVf)
EE_TEXT(sd, "sd", loadStore)

// SPECIAL
void disasmR5900Text_sll(char* out) {
    // The whole word is tested, not just the function field, because an all-zero word is the
    // standard MIPS no-operation. Other sll words that write register 0, such as 0x00000040, still
    // print as sll with their operands.
    if (eeRegisters.code == 0)
        alone(out, "nop", 0);
    else
        rdRtSa(out, "sll", eeRegisters.code);
}
// The generated handlers read eeRegisters.code when they run, so a handler in a table is tied to
// no particular word and can be called again once the field has changed.
EE_TEXT(srl, "srl", rdRtSa)
EE_TEXT(sra, "sra", rdRtSa)
EE_TEXT(sllv, "sllv", rdRtRs)
EE_TEXT(srlv, "srlv", rdRtRs)
EE_TEXT(srav, "srav", rdRtRs)
EE_TEXT(jr, "jr", rsOnly)
void disasmR5900Text_jalr(char* out) {
    // Register 31 is the default link register, so it is left out: rd 31 prints only the rs
    // operand, while any other rd, including 0, prints both registers.
    const u32 word = eeRegisters.code;
    if (disasmRd(word) == 31)
        rsOnly(out, "jalr", word);
    else
        rdRs(out, "jalr", word);
}
// The pasted prefix is what makes names such as break, and, or and xor usable below; on their own
// they are reserved in C++ and could not name functions.
EE_TEXT(movz, "movz", rdRsRt)
EE_TEXT(movn, "movn", rdRsRt)
EE_TEXT(syscall, "syscall ---", alone)
EE_TEXT(break, "break   ---", alone)
EE_TEXT(sync, "SYNC", alone)
EE_TEXT(mfhi, "mfhi", rdOnly)
EE_TEXT(mthi, "mthi", rsOnly)
EE_TEXT(mflo, "mflo", rdOnly)
EE_TEXT(mtlo, "mtlo", rsOnly)
EE_TEXT(dsllv, "dsllv", rdRtRs)
EE_TEXT(dsrlv, "dsrlv", rdRtRs)
EE_TEXT(dsrav, "dsrav", rdRtRs)
EE_TEXT(mult, "mult", rdRsRt)
EE_TEXT(multu, "multu", rdRsRt)
EE_TEXT(div, "div", rsRt)
EE_TEXT(divu, "divu", rsRt)
EE_TEXT(add, "add", rdRsRt)
EE_TEXT(addu, "addu", rdRsRt)
EE_TEXT(sub, "sub", rdRsRt)
EE_TEXT(subu, "subu", rdRsRt)
EE_TEXT(and, "and", rdRsRt)
EE_TEXT(or, "or", rdRsRt)
EE_TEXT(xor, "xor", rdRsRt)
EE_TEXT(nor, "nor", rdRsRt)
EE_TEXT(mfsa, "mfsa", rdOnly)
EE_TEXT(mtsa, "mtsa", rsOnly)
EE_TEXT(slt, "slt", rdRsRt)
EE_TEXT(sltu, "sltu", rdRsRt)
EE_TEXT(dadd, "dadd", rdRsRt)
EE_TEXT(daddu, "daddu", rdRsRt)
EE_TEXT(dsub, "dsub", rdRsRt)
EE_TEXT(dsubu, "dsubu", rdRsRt)
EE_TEXT(tge, "tge", rsRt)
EE_TEXT(tgeu, "tgeu", rsRt)
EE_TEXT(tlt, "tlt", rsRt)
EE_TEXT(tltu, "tltu", rsRt)
EE_TEXT(teq, "teq", rsRt)
EE_TEXT(tne, "tne", rsRt)
EE_TEXT(dsll, "dsll", rdRtSa)
EE_TEXT(dsrl, "dsrl", rdRtSa)
EE_TEXT(dsra, "dsra", rdRtSa)
EE_TEXT(dsll32, "dsll32", rdRtSa)
EE_TEXT(dsrl32, "dsrl32", rdRtSa)
EE_TEXT(dsra32, "dsra32", rdRtSa)

// REGIMM
EE_TEXT(bltz, "bltz", rsBranch)
EE_TEXT(bgez, "bgez", rsBranch)
EE_TEXT(bltzl, "bltzl", rsBranch)
EE_TEXT(bgezl, "bgezl", rsBranch)
EE_TEXT(tgei, "tgei", rsImm)
EE_TEXT(tgeiu, "tgeiu", rsImmTight)
EE_TEXT(tlti, "tlti", rsImm)
EE_TEXT(tltiu, "tltiu", rsImmTight)
EE_TEXT(teqi, "teqi", rsImm)
EE_TEXT(tnei, "tnei", rsImm)
EE_TEXT(bltzal, "bltzal", rsBranch)
EE_TEXT(bgezal, "bgezal", rsBranch)
EE_TEXT(bltzall, "bltzall", rsBranch)
EE_TEXT(bgezall, "bgezall", rsBranch)
EE_TEXT(mtsab, "mtsab", rsImm)
EE_TEXT(mtsah, "mtsah", rsImm)

// MMI
EE_TEXT(madd, "madd", multiplyAdd)
EE_TEXT(maddu, "maddu", multiplyAdd)
EE_TEXT(plzcw, "plzcw", rdRs)
EE_TEXT(mfhi1, "mfhi1", rdOnly)
EE_TEXT(mthi1, "mthi1", rsOnly)
EE_TEXT(mflo1, "mflo1", rdOnly)
EE_TEXT(mtlo1, "mtlo1", rsOnly)
EE_TEXT(mult1, "mult1", rdRsRt)
EE_TEXT(multu1, "multu1", rdRsRt)
EE_TEXT(div1, "div1", rsRt)
EE_TEXT(divu1, "divu1", rsRt)
EE_TEXT(madd1, "madd1", multiplyAdd)
EE_TEXT(maddu1, "maddu1", multiplyAdd)
// The format field in sa is not shown.
EE_TEXT(pmfhl, "pmfhl.? ", rdOnly)
EE_TEXT(pmthl, "pmthl.? ", rsOnly)
EE_TEXT(psllh, "psllh", parallelShift)
EE_TEXT(psrlh, "psrlh", parallelShift)
EE_TEXT(psrah, "psrah", parallelShift)
EE_TEXT(psllw, "psllw", parallelShift)
EE_TEXT(psrlw, "psrlw", parallelShift)
EE_TEXT(psraw, "psraw", parallelShift)
// MMI0
EE_TEXT(paddw, "paddw", rdRsRt)
EE_TEXT(psubw, "psubw", rdRsRt)
EE_TEXT(pcgtw, "pcgtw", rdRsRt)
EE_TEXT(pmaxw, "pmaxw", rdRsRt)
EE_TEXT(paddh, "paddh", rdRsRt)
EE_TEXT(psubh, "psubh", rdRsRt)
EE_TEXT(pcgth, "pcgth", rdRsRt)
EE_TEXT(pmaxh, "pmaxh", rdRsRt)
EE_TEXT(paddb, "paddb", rdRsRt)
EE_TEXT(psubb, "psubb", rdRsRt)
EE_TEXT(pcgtb, "pcgtb", rdRsRt)
EE_TEXT(paddsw, "paddsw", rdRsRt)
EE_TEXT(psubsw, "psubsw", rdRsRt)
EE_TEXT(pextlw, "pextlw", rdRsRt)
EE_TEXT(ppacw, "ppacw", rdRsRt)
EE_TEXT(paddsh, "paddsh", rdRsRt)
EE_TEXT(psubsh, "psubsh", rdRsRt)
EE_TEXT(pextlh, "pextlh", rdRsRt)
EE_TEXT(ppach, "ppach", rdRsRt)
EE_TEXT(paddsb, "paddsb", rdRsRt)
EE_TEXT(psubsb, "psubsb", rdRsRt)
EE_TEXT(pextlb, "pextlb", rdRsRt)
EE_TEXT(ppacb, "ppacb", rdRsRt)
EE_TEXT(pext5, "pext5", rdRt)
EE_TEXT(ppac5, "ppac5", rdRt)
// MMI1
EE_TEXT(pabsw, "pabsw", rdRt)
EE_TEXT(pceqw, "pceqw", rdRsRt)
EE_TEXT(pminw, "pminw", rdRsRt)
EE_TEXT(padsbh, "padsbh", rdRsRt)
EE_TEXT(pabsh, "pabsh", rdRt)
EE_TEXT(pceqh, "pceqh", rdRsRt)
EE_TEXT(pminh, "pminh", rdRsRt)
EE_TEXT(pceqb, "pceqb", rdRsRt)
EE_TEXT(padduw, "padduw", rdRsRt)
EE_TEXT(psubuw, "psubuw", rdRsRt)
EE_TEXT(pextuw, "pextuw", rdRsRt)
EE_TEXT(padduh, "padduh", rdRsRt)
EE_TEXT(psubuh, "psubuh", rdRsRt)
EE_TEXT(pextuh, "pextuh", rdRsRt)
EE_TEXT(paddub, "paddub", rdRsRt)
EE_TEXT(psubub, "psubub", rdRsRt)
EE_TEXT(pextub, "pextub", rdRsRt)
EE_TEXT(qfsrv, "qfsrv", rdRsRt)
// MMI2
EE_TEXT(pmaddw, "pmaddw", rdRsRt)
EE_TEXT(psllvw, "psllvw", rdRsRt)
EE_TEXT(psrlvw, "psrlvw", rdRsRt)
EE_TEXT(pmsubw, "pmsubw", rdRsRt)
EE_TEXT(pmfhi, "pmfhi", rdOnly)
EE_TEXT(pmflo, "pmflo", rdOnly)
EE_TEXT(pinth, "pinth", rdRsRt)
EE_TEXT(pmultw, "pmultw", rdRsRt)
EE_TEXT(pdivw, "pdivw", rsRt)
EE_TEXT(pcpyld, "pcpyld", rdRsRt)
EE_TEXT(pmaddh, "pmaddh", rdRsRt)
EE_TEXT(phmadh, "phmadh", rdRsRt)
EE_TEXT(pand, "pand", rdRsRt)
EE_TEXT(pxor, "pxor", rdRsRt)
EE_TEXT(pmsubh, "pmsubh", rdRsRt)
EE_TEXT(phmsbh, "phmsbh", rdRsRt)
EE_TEXT(pexeh, "pexeh", rdRt)
EE_TEXT(prevh, "prevh", rdRt)
EE_TEXT(pmulth, "pmulth", rdRsRt)
EE_TEXT(pdivbw, "pdivbw", rsRt)
EE_TEXT(pexew, "pexew", rdRt)
EE_TEXT(prot3w, "prot3w", rdRt)
// MMI3
EE_TEXT(pmadduw, "pmadduw", rdRtRs)
EE_TEXT(psravw, "psravw", rdRtRs)
EE_TEXT(pmthi, "pmthi", rsOnly)
EE_TEXT(pmtlo, "pmtlo", rsOnly)
EE_TEXT(pinteh, "pinteh", rdRsRt)
EE_TEXT(pmultuw, "pmultuw", rdRsRt)
EE_TEXT(pdivuw, "pdivuw", rsRt)
EE_TEXT(pcpyud, "pcpyud", rdRsRt)
EE_TEXT(por, "por", rdRsRt)
EE_TEXT(pnor, "pnor", rdRsRt)
EE_TEXT(pexch, "pexch", rdRt)
EE_TEXT(pcpyh, "pcpyh", rdRt)
EE_TEXT(pexcw, "pexcw", rdRt)

// COP0, BC0, C0
EE_TEXT(mfc0, "mfc0", rtCop0)
EE_TEXT(mtc0, "mtc0", rtCop0)
EE_TEXT(bc0f, "bc0f", branch)
EE_TEXT(bc0t, "bc0t", branch)
EE_TEXT(bc0fl, "bc0fl", branch)
EE_TEXT(bc0tl, "bc0tl", branch)
EE_TEXT(tlbr, "tlbr", alone)
EE_TEXT(tlbwi, "tlbwi", alone)
EE_TEXT(tlbwr, "tlbwr", alone)
EE_TEXT(tlbp, "tlbp", alone)
EE_TEXT(eret, "eret", alone)
EE_TEXT(ei, "ei", alone)
EE_TEXT(di, "di", alone)

// COP1, BC1, S, W
EE_TEXT(mfc1, "mfc1", rtFs)
EE_TEXT(cfc1, "cfc1", rtFcr)
EE_TEXT(mtc1, "mtc1", rtFs)
EE_TEXT(ctc1, "ctc1", rtFcr)
EE_TEXT(bc1f, "bc1f", branch)
EE_TEXT(bc1t, "bc1t", branch)
EE_TEXT(bc1fl, "bc1fl", branch)
EE_TEXT(bc1tl, "bc1tl", branch)
EE_TEXT(add_s, "add.s", fdFsFt)
EE_TEXT(sub_s, "sub.s", fdFsFt)
EE_TEXT(mul_s, "mul.s", fdFsFt)
EE_TEXT(div_s, "div.s", fdFsFt)
EE_TEXT(sqrt_s, "sqrt.s", fdFt)
EE_TEXT(abs_s, "abs.s", fdFs)
EE_TEXT(mov_s, "mov.s", fdFs)
EE_TEXT(neg_s, "neg.s", fdFs)
EE_TEXT(rsqrt_s, "rsqrt.s", fdFsFt)
EE_TEXT(adda_s, "adda.s", fsFt)
EE_TEXT(suba_s, "suba.s", fsFt)
EE_TEXT(mula_s, "mula.s", fsFt)
EE_TEXT(madd_s, "madd.s", fdFsFt)
EE_TEXT(msub_s, "msub.s", fdFsFt)
EE_TEXT(madda_s, "madda.s", fsFt)
EE_TEXT(msuba_s, "msuba.s", fsFt)
EE_TEXT(cvt_w_s, "cvt.w.s", fdFs)
EE_TEXT(max_s, "max.s", fdFsFt)
EE_TEXT(min_s, "min.s", fdFsFt)
EE_TEXT(c_f_s, "c.f.s", fsFt)
EE_TEXT(c_eq_s, "c.eq.s", fsFt)
EE_TEXT(c_lt_s, "c.lt.s", fsFt)
EE_TEXT(c_le_s, "c.le.s", fsFt)
EE_TEXT(cvt_s_w, "cvt.s.w", fdFs)

// COP2 moves and branches
EE_TEXT(qmfc2, "qmfc2", rtVf)
EE_TEXT(cfc2, "cfc2", rtVi)
EE_TEXT(qmtc2, "qmtc2", rtVf)
EE_TEXT(ctc2, "ctc2", rtVi)
EE_TEXT(bc2f, "bc2f", branch)
EE_TEXT(bc2t, "bc2t", branch)
EE_TEXT(bc2fl, "bc2fl", branch)
EE_TEXT(bc2tl, "bc2tl", branch)

#undef EE_TEXT

// Empty slots: each unit has its own text.
void textUnknown(char* out) { alone(out, "?????", 0); }
// Each unit has its own text, so an undecoded word shows how far decoding got. The MMI function
// table and its four subtables share this one, so the text does not tell which of them had the
// empty slot.
void textMmiUnknown(char* out) { alone(out, "MMI ??", 0); }
// Used for an empty rs slot and also for an unlisted function code of the C0 group.
void textCop0Unknown(char* out) { alone(out, "COP0 ??", 0); }
// Shared by the COP1 table and its S and W subtables, so an unlisted format and an unlisted
// function print alike.
void textCop1Unknown(char* out) { alone(out, "COP1 ??", 0); }
// Reached only for rs values below 16, since the table sends all higher ones to the macro
// disassembler.
void textCop2Unknown(char* out) { alone(out, "COP2 ??", 0); }

// Fixing the handler type here lets the tables list bare function names in braces;
// disasmBuildTable alone could not deduce its type from such a list.
template <std::size_t N>
constexpr auto textTable(disasmTextHandler empty, std::initializer_list<std::pair<int, disasmTextHandler>> slots) {
    // The tables are constexpr, so an index outside N makes at() fail during compilation. An index
    // listed twice is not caught: the later entry replaces the earlier one.
    return disasmBuildTable<N>(empty, slots);
}

// Dispatchers: index the next table with another field of the current word.
#define EE_TEXT_DISPATCH(name, table, index)  \
    void name(char* out) {                    \
        const u32 word = eeRegisters.code;    \
        table[index](out);                    \
    }

}  // namespace

// disasmR5900TextTables: the decode tables, leaves first.
namespace {

// Indexed by the six function bits, so every value has a slot. The gaps, for example 1, 5 and 14,
// print the unknown text.
constexpr auto specialTable = textTable<64>(textUnknown, {
    {0, disasmR5900Text_sll},     {2, disasmR5900Text_srl},      {3, disasmR5900Text_sra},
    {4, disasmR5900Text_sllv},    {6, disasmR5900Text_srlv},     {7, disasmR5900Text_srav},
    {8, disasmR5900Text_jr},      {9, disasmR5900Text_jalr},     {10, disasmR5900Text_movz},
    {11, disasmR5900Text_movn},   {12, disasmR5900Text_syscall}, {13, disasmR5900Text_break},
    {15, disasmR5900Text_sync},   {16, disasmR5900Text_mfhi},    {17, disasmR5900Text_mthi},
    {18, disasmR5900Text_mflo},   {19, disasmR5900Text_mtlo},    {20, disasmR5900Text_dsllv},
    {22, disasmR5900Text_dsrlv},  {23, disasmR5900Text_dsrav},   {24, disasmR5900Text_mult},
    {25, disasmR5900Text_multu},  {26, disasmR5900Text_div},     {27, disasmR5900Text_divu},
    {32, disasmR5900Text_add},    {33, disasmR5900Text_addu},    {34, disasmR5900Text_sub},
    {35, disasmR5900Text_subu},   {36, disasmR5900Text_and},     {37, disasmR5900Text_or},
    {38, disasmR5900Text_xor},    {39, disasmR5900Text_nor},     {40, disasmR5900Text_mfsa},
    {41, disasmR5900Text_mtsa},   {42, disasmR5900Text_slt},     {43, disasmR5900Text_sltu},
    {44, disasmR5900Text_dadd},   {45, disasmR5900Text_daddu},   {46, disasmR5900Text_dsub},
    {47, disasmR5900Text_dsubu},  {48, disasmR5900Text_tge},     {49, disasmR5900Text_tgeu},
    {50, disasmR5900Text_tlt},    {51, disasmR5900Text_tltu},    {52, disasmR5900Text_teq},
    {54, disasmR5900Text_tne},    {56, disasmR5900Text_dsll},    {58, disasmR5900Text_dsrl},
    {59, disasmR5900Text_dsra},   {60, disasmR5900Text_dsll32},  {62, disasmR5900Text_dsrl32},
    {63, disasmR5900Text_dsra32},
});

// Indexed by the rt field, which selects the instruction here. With rt 17 and rs 4, for instance,
// the word prints as bgezal with register 4 and the target.
constexpr auto regimmTable = textTable<32>(textUnknown, {
    {0, disasmR5900Text_bltz},     {1, disasmR5900Text_bgez},     {2, disasmR5900Text_bltzl},
    {3, disasmR5900Text_bgezl},    {8, disasmR5900Text_tgei},     {9, disasmR5900Text_tgeiu},
    {10, disasmR5900Text_tlti},    {11, disasmR5900Text_tltiu},   {12, disasmR5900Text_teqi},
    {14, disasmR5900Text_tnei},    {16, disasmR5900Text_bltzal},  {17, disasmR5900Text_bgezal},
    {18, disasmR5900Text_bltzall}, {19, disasmR5900Text_bgezall}, {24, disasmR5900Text_mtsab},
    {25, disasmR5900Text_mtsah},
});

// The four MMI subtables are indexed by the sa field, which selects the operation because these
// instructions have no shift amount.
constexpr auto mmi0Table = textTable<32>(textMmiUnknown, {
    {0, disasmR5900Text_paddw},   {1, disasmR5900Text_psubw},   {2, disasmR5900Text_pcgtw},
    {3, disasmR5900Text_pmaxw},   {4, disasmR5900Text_paddh},   {5, disasmR5900Text_psubh},
    {6, disasmR5900Text_pcgth},   {7, disasmR5900Text_pmaxh},   {8, disasmR5900Text_paddb},
    {9, disasmR5900Text_psubb},   {10, disasmR5900Text_pcgtb},  {16, disasmR5900Text_paddsw},
    {17, disasmR5900Text_psubsw}, {18, disasmR5900Text_pextlw}, {19, disasmR5900Text_ppacw},
    {20, disasmR5900Text_paddsh}, {21, disasmR5900Text_psubsh}, {22, disasmR5900Text_pextlh},
    {23, disasmR5900Text_ppach},  {24, disasmR5900Text_paddsb}, {25, disasmR5900Text_psubsb},
    {26, disasmR5900Text_pextlb}, {27, disasmR5900Text_ppacb},  {30, disasmR5900Text_pext5},
    {31, disasmR5900Text_ppac5},
});

// The same sa value means different things in the four subtables: 18 is pextlw in MMI0, pextuw
// here, pand in MMI2 and por in MMI3. An entry therefore has to go into the table of its function
// code.
constexpr auto mmi1Table = textTable<32>(textMmiUnknown, {
    {1, disasmR5900Text_pabsw},   {2, disasmR5900Text_pceqw},   {3, disasmR5900Text_pminw},
    {4, disasmR5900Text_padsbh},  {5, disasmR5900Text_pabsh},   {6, disasmR5900Text_pceqh},
    {7, disasmR5900Text_pminh},   {10, disasmR5900Text_pceqb},  {16, disasmR5900Text_padduw},
    {17, disasmR5900Text_psubuw}, {18, disasmR5900Text_pextuw}, {20, disasmR5900Text_padduh},
    {21, disasmR5900Text_psubuh}, {22, disasmR5900Text_pextuh}, {24, disasmR5900Text_paddub},
    {25, disasmR5900Text_psubub}, {26, disasmR5900Text_pextub}, {27, disasmR5900Text_qfsrv},
});

// Slots are not consecutive; 1, 5 to 7, 11, 15 and 22 to 25 have no entry and fall back to the MMI
// text.
constexpr auto mmi2Table = textTable<32>(textMmiUnknown, {
    {0, disasmR5900Text_pmaddw},  {2, disasmR5900Text_psllvw},  {3, disasmR5900Text_psrlvw},
    {4, disasmR5900Text_pmsubw},  {8, disasmR5900Text_pmfhi},   {9, disasmR5900Text_pmflo},
    {10, disasmR5900Text_pinth},  {12, disasmR5900Text_pmultw}, {13, disasmR5900Text_pdivw},
    {14, disasmR5900Text_pcpyld}, {16, disasmR5900Text_pmaddh}, {17, disasmR5900Text_phmadh},
    {18, disasmR5900Text_pand},   {19, disasmR5900Text_pxor},   {20, disasmR5900Text_pmsubh},
    {21, disasmR5900Text_phmsbh}, {26, disasmR5900Text_pexeh},  {27, disasmR5900Text_prevh},
    {28, disasmR5900Text_pmulth}, {29, disasmR5900Text_pdivbw}, {30, disasmR5900Text_pexew},
    {31, disasmR5900Text_prot3w},
});

// Entries often mirror the slot numbers of MMI2, such as pmthi at 8 opposite pmfhi, but the
// operand form can differ: the moves to HI and LO print rs, those from them rd.
constexpr auto mmi3Table = textTable<32>(textMmiUnknown, {
    {0, disasmR5900Text_pmadduw}, {3, disasmR5900Text_psravw},  {8, disasmR5900Text_pmthi},
    {9, disasmR5900Text_pmtlo},   {10, disasmR5900Text_pinteh}, {12, disasmR5900Text_pmultuw},
    {13, disasmR5900Text_pdivuw}, {14, disasmR5900Text_pcpyud}, {18, disasmR5900Text_por},
    {19, disasmR5900Text_pnor},   {26, disasmR5900Text_pexch},  {27, disasmR5900Text_pcpyh},
    {30, disasmR5900Text_pexcw},
});

// These stand between the subtables and the MMI table because each body names its subtable and the
// MMI table takes their addresses. Word 0x700004A9 shows the path: opcode 28 leads to the MMI
// table, function 41 to textMmi3, and sa 18 to por.
EE_TEXT_DISPATCH(textMmi0, mmi0Table, disasmSa(word))
EE_TEXT_DISPATCH(textMmi1, mmi1Table, disasmSa(word))
EE_TEXT_DISPATCH(textMmi2, mmi2Table, disasmSa(word))
EE_TEXT_DISPATCH(textMmi3, mmi3Table, disasmSa(word))

constexpr auto mmiTable = textTable<64>(textMmiUnknown, {
    {0, disasmR5900Text_madd},   {1, disasmR5900Text_maddu},  {4, disasmR5900Text_plzcw},
    {8, textMmi0},               {9, textMmi2},               {16, disasmR5900Text_mfhi1},
    {17, disasmR5900Text_mthi1}, {18, disasmR5900Text_mflo1}, {19, disasmR5900Text_mtlo1},
    {24, disasmR5900Text_mult1}, {25, disasmR5900Text_multu1}, {26, disasmR5900Text_div1},
    {27, disasmR5900Text_divu1}, {32, disasmR5900Text_madd1}, {33, disasmR5900Text_maddu1},
    {40, textMmi1},              {41, textMmi3},              {48, disasmR5900Text_pmfhl},
    {49, disasmR5900Text_pmthl}, {52, disasmR5900Text_psllh}, {54, disasmR5900Text_psrlh},
    {55, disasmR5900Text_psrah}, {60, disasmR5900Text_psllw}, {62, disasmR5900Text_psrlw},
    {63, disasmR5900Text_psraw},
});

// The BC tables are indexed by bits 16-17 alone.
constexpr disasmTextHandler bc0Table[4] = {disasmR5900Text_bc0f, disasmR5900Text_bc0t, disasmR5900Text_bc0fl,
                                           disasmR5900Text_bc0tl};
// Bit 16 selects branch on true and bit 17 the likely form, so index 3, with both set, is bc1tl.
// The order of the entries must follow these two bits.
constexpr disasmTextHandler bc1Table[4] = {disasmR5900Text_bc1f, disasmR5900Text_bc1t, disasmR5900Text_bc1fl,
                                           disasmR5900Text_bc1tl};
// The same bit order as the other two BC tables; only the mnemonics differ, since all of them
// print just the target.
constexpr disasmTextHandler bc2Table[4] = {disasmR5900Text_bc2f, disasmR5900Text_bc2t, disasmR5900Text_bc2fl,
                                           disasmR5900Text_bc2tl};

// Consulted only when the rs field is 16, and indexed by the function bits; eret, for example, is
// rs 16 with function 24.
constexpr auto c0Table = textTable<64>(textCop0Unknown, {
    {1, disasmR5900Text_tlbr},  {2, disasmR5900Text_tlbwi}, {6, disasmR5900Text_tlbwr}, {8, disasmR5900Text_tlbp},
    {24, disasmR5900Text_eret}, {56, disasmR5900Text_ei},   {57, disasmR5900Text_di},
});

// The mask keeps the index within the four entries of the plain array. The upper three bits of the
// rt field are ignored, so rt 5 selects entry 1 just as rt 1 does.
EE_TEXT_DISPATCH(textBc0, bc0Table, (word >> 16) & 3)
EE_TEXT_DISPATCH(textC0, c0Table, disasmFunct(word))

constexpr auto cop0Table = textTable<32>(textCop0Unknown, {
    {0, disasmR5900Text_mfc0},
    {4, disasmR5900Text_mtc0},
    {8, textBc0},
    {16, textC0},
});

// Holds the single-precision format, which is rs 16 in the COP1 table. Function codes have a
// meaning only within one format, so this table and the W table must stay separate.
constexpr auto sTable = textTable<64>(textCop1Unknown, {
    {0, disasmR5900Text_add_s},    {1, disasmR5900Text_sub_s},   {2, disasmR5900Text_mul_s},
    {3, disasmR5900Text_div_s},    {4, disasmR5900Text_sqrt_s},  {5, disasmR5900Text_abs_s},
    {6, disasmR5900Text_mov_s},    {7, disasmR5900Text_neg_s},   {22, disasmR5900Text_rsqrt_s},
    {24, disasmR5900Text_adda_s},  {25, disasmR5900Text_suba_s}, {26, disasmR5900Text_mula_s},
    {28, disasmR5900Text_madd_s},  {29, disasmR5900Text_msub_s}, {30, disasmR5900Text_madda_s},
    {31, disasmR5900Text_msuba_s}, {36, disasmR5900Text_cvt_w_s}, {40, disasmR5900Text_max_s},
    {41, disasmR5900Text_min_s},   {48, disasmR5900Text_c_f_s},  {50, disasmR5900Text_c_eq_s},
    {52, disasmR5900Text_c_lt_s},  {54, disasmR5900Text_c_le_s},
});

// The word format has one listed function. Word 0x46800020 has opcode 17, rs 20 and function 32,
// and so arrives at cvt.s.w; function 32 under rs 16 prints the COP1 unknown text.
constexpr auto wTable = textTable<64>(textCop1Unknown, {{32, disasmR5900Text_cvt_s_w}});

// The COP1 table picks one of these three by rs: 8 for branches, 16 for S and 20 for W. Only then
// is the second field of the word looked at.
EE_TEXT_DISPATCH(textBc1, bc1Table, (word >> 16) & 3)
EE_TEXT_DISPATCH(textS, sTable, disasmFunct(word))
EE_TEXT_DISPATCH(textW, wTable, disasmFunct(word))

constexpr auto cop1Table = textTable<32>(textCop1Unknown, {
    {0, disasmR5900Text_mfc1}, {2, disasmR5900Text_cfc1}, {4, disasmR5900Text_mtc1}, {6, disasmR5900Text_ctc1},
    {8, textBc1},              {16, textS},               {20, textW},
});

// Must come before the COP2 table, whose slot 8 takes its address.
EE_TEXT_DISPATCH(textBc2, bc2Table, (word >> 16) & 3)

// Every rs from 16 up is a VU0 macro operation; bits 21-24 are its dest mask.
constexpr auto cop2Table = [] {
    // Fills the lower half first: 0, 3, 4, 7 and 9 to 15 keep the COP2 unknown text.
    auto table = textTable<32>(textCop2Unknown, {
        {1, disasmR5900Text_qmfc2}, {2, disasmR5900Text_cfc2}, {5, disasmR5900Text_qmtc2},
        {6, disasmR5900Text_ctc2},  {8, textBc2},
    });
    // With bit 25 set the remaining four rs bits are operand data, not a selector, so all sixteen
    // values need the same handler. Leaving one out would lose the macro operations with that dest
    // mask.
    for (int rs = 16; rs < 32; ++rs) table[rs] = disasmR5900TextMacro;
    return table;
}();

// The second level below the root. Which field comes next depends on the opcode: the function bits
// for SPECIAL and MMI, rt for REGIMM and rs for the coprocessors. Each extractor masks its field
// to the size of the table it indexes, so no lookup needs a range check.
EE_TEXT_DISPATCH(textSpecial, specialTable, disasmFunct(word))
EE_TEXT_DISPATCH(textRegimm, regimmTable, disasmRt(word))
EE_TEXT_DISPATCH(textMmi, mmiTable, disasmFunct(word))
EE_TEXT_DISPATCH(textCop0, cop0Table, disasmRs(word))
EE_TEXT_DISPATCH(textCop1, cop1Table, disasmRs(word))
EE_TEXT_DISPATCH(textCop2, cop2Table, disasmRs(word))

#undef EE_TEXT_DISPATCH

}  // namespace

// The extern declaration in the header gives this table external linkage, which constexpr alone
// would not. Its 64 slots cover every value of the top six bits; opcodes without an entry, such as
// 19, 29 and 48, print the unknown text.
constexpr std::array<disasmTextHandler, 64> disasmR5900TextRoot = textTable<64>(textUnknown, {
    {0, textSpecial},             {1, textRegimm},             {2, disasmR5900Text_j},
    {3, disasmR5900Text_jal},     {4, disasmR5900Text_beq},    {5, disasmR5900Text_bne},
    {6, disasmR5900Text_blez},    {7, disasmR5900Text_bgtz},   {8, disasmR5900Text_addi},
    {9, disasmR5900Text_addiu},   {10, disasmR5900Text_slti},  {11, disasmR5900Text_sltiu},
    {12, disasmR5900Text_andi},   {13, disasmR5900Text_ori},   {14, disasmR5900Text_xori},
    {15, disasmR5900Text_lui},    {16, textCop0},              {17, textCop1},
    {18, textCop2},               {20, disasmR5900Text_beql},  {21, disasmR5900Text_bnel},
    {22, disasmR5900Text_blezl},  {23, disasmR5900Text_bgtzl}, {24, disasmR5900Text_daddi},
    {25, disasmR5900Text_daddiu}, {26, disasmR5900Text_ldl},   {27, disasmR5900Text_ldr},
    {28, textMmi},                {30, disasmR5900Text_lq},    {31, disasmR5900Text_sq},
    {32, disasmR5900Text_lb},     {33, disasmR5900Text_lh},    {34, disasmR5900Text_lwl},
    {35, disasmR5900Text_lw},     {36, disasmR5900Text_lbu},   {37, disasmR5900Text_lhu},
    {38, disasmR5900Text_lwr},    {39, disasmR5900Text_lwu},   {40, disasmR5900Text_sb},
    {41, disasmR5900Text_sh},     {42, disasmR5900Text_swl},   {43, disasmR5900Text_sw},
    {44, disasmR5900Text_sdl},    {45, disasmR5900Text_sdr},   {46, disasmR5900Text_swr},
    {47, disasmR5900Text_cache},  {49, disasmR5900Text_lwc1},  {51, disasmR5900Text_pref},
    {54, disasmR5900Text_lqc2},   {55, disasmR5900Text_ld},    {57, disasmR5900Text_swc1},
    {62, disasmR5900Text_sqc2},   {63, disasmR5900Text_sd},
});

// The returned line is static, so a caller that needs two lines at once must copy the first before
// asking for the second.
const char* disasmR5900Text(u32 code, u32 pc) {
    // The interpreter's and recompilers' COP2 and FPU dispatch read this field again after logging.
    const u32 saved = eeRegisters.code;
    // Has to happen before the dispatch, because the tables and handlers take the word from this
    // field and not from the parameter.
    eeRegisters.code = code;
    // Unlike the instruction word this is not restored afterwards: it keeps the last address
    // disassembled here, so code that uses the root table directly must set it for each word.
    disasmEePc = pc;
    // The opcode is the word shifted right by 26, at most 63, so the index always fits. Empty
    // slots hold a handler too, so there is no null pointer to test for.
    disasmR5900TextRoot[disasmOp(code)](disasmR5900TextBuffer);
    // The precision stops the copy after disasmTextSize characters even if the body is longer.
    // Word 0 at 0x00100000 gives "00100000:", a tab and "nop".
    std::snprintf(disasmR5900TextResult, resultSize, "%08X:\t%.*s", pc, disasmTextSize, disasmR5900TextBuffer);
    // Put back only after the handlers have run, since they read the field while printing. A
    // return added above this line would leave the processor with the disassembled word in place
    // of its own.
    eeRegisters.code = saved;
    return disasmR5900TextResult;
}
