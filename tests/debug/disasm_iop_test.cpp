/*
 * Checks the two texts made of an IOP instruction: disasmR3000Trace, which shows register values,
 * and disasmR3000Text, which shows assembler-like source with register names. The fixture gives
 * the shared iopRegs recognisable contents for the trace. Tables of cases go through the assembler
 * oracle and are compared line by line, while iopSlotWords feeds the sweeps that compare mnemonics
 * with objdump and watch iopRegs.code. The two outputs have prefixes of different lengths, so each
 * has its own helper.
 */
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "debug/disasm.h"
#include "disasm_oracle.h"
#include "iop/iop.h"

namespace {

// Gives 18 characters, with the address before the word even though the word is the first
// parameter. The objdump comparison relies on this length.
std::string tracePrefix(u32 word, u32 address) {
    char text[32];
    std::snprintf(text, sizeof text, "%8.8x %8.8x:", address, word);
    return text;
}

// Gives 10 characters: eight upper-case hex digits, a colon and a tab. The text style leaves out
// the instruction word, so the address is enough here.
std::string textPrefix(u32 address) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X:\t", address);
    return text;
}

// Every register holds a value that names it.
class IopDisasm : public ::testing::Test {
protected:
    // Starts from cleared registers, because the example tests overwrite sp, ra and the code
    // field.
    void SetUp() override {
        std::memset(&iopRegs, 0, sizeof iopRegs);
        // r0 is left at zero. The low digits are the register number, so 1000001d in a line can
        // only be register 29, sp.
        for (u32 r = 1; r < 32; ++r) iopRegs.GPR[r] = 0x10000000 + r;
        for (u32 r = 0; r < 32; ++r) iopRegs.CP0[r] = 0xC0C00000 + r;
        iopRegs.HI = 0x11110000;
        iopRegs.LO = 0x22220000;
    }
};

// The same struct serves both styles, so text holds either trace pieces or the assembler-like
// form, depending on which expect function receives it.
struct Case {
    const char* source;  // one instruction for the assembler
    const char* text;    // the line after its prefix
};

// Returns one word per case in the same order, or none at all if the assembler refuses the list.
// In that case the loops of both callers do nothing and the failure comes from the oracle.
std::vector<u32> assemble(const std::vector<Case>& cases) {
    std::vector<std::string> lines;
    for (const Case& c : cases) lines.push_back(c.source);
    return oracleAssemble(oracleIop, lines);
}

void expectTraceLines(const std::vector<Case>& cases) {
    const std::vector<u32> words = assemble(cases);
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Must match the address at which the oracle linked the word, since branch targets are
        // computed from it. Case 2, for example, sits 8 bytes after oracleBase.
        const u32 address = oracleBase + 4 * static_cast<u32>(i);
        EXPECT_EQ(disasmR3000Trace(words[i], address), tracePrefix(words[i], address) + cases[i].text)
            << cases[i].source;
    }
}

// Works like expectTraceLines but for the text style, where the expected string begins right after
// the tab of the prefix.
void expectTexts(const std::vector<Case>& cases) {
    const std::vector<u32> words = assemble(cases);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const u32 address = oracleBase + 4 * static_cast<u32>(i);
        EXPECT_EQ(disasmR3000Text(words[i], address), textPrefix(address) + cases[i].text) << cases[i].source;
    }
}

// One word for every slot of every IOP decode table.
std::vector<u32> iopSlotWords() {
    std::vector<u32> words;
    // objdump reads a word only when its unused fields are zero: each slot
    // comes with several choices of fields.
    const u32 rs = 2 << 21, rt = 3 << 16, rd = 4 << 11, sa = 5 << 6;
    // Seven choices of fields each meet 63 root opcodes and 64 SPECIAL functs. The root loop
    // starts at 1 because opcode 0 is SPECIAL, which the second loop covers.
    for (u32 fields : {rs | rt | rd | sa, rs | rt | rd, rt | rd | sa, rs, rd, rs | rt, rs | rd}) {
        for (u32 op = 1; op < 64; ++op) words.push_back(op << 26 | fields);
        for (u32 funct = 0; funct < 64; ++funct) words.push_back(fields | funct);
    }
    // Opcode 1 picks its branch by rt, so all 32 values are tried with rs fixed at 2.
    for (u32 rt = 0; rt < 32; ++rt) words.push_back(1u << 26 | 2 << 21 | rt << 16);
    // COP0 picks by rs. Bits 0 to 5 stay zero here.
    for (u32 rs = 0; rs < 32; ++rs) words.push_back(16u << 26 | rs << 21 | 3 << 16 | 4 << 11);
    // Bit 25 marks a COP2 command rather than a move, and the funct alone then chooses it.
    for (u32 funct = 1; funct < 64; ++funct) words.push_back(18u << 26 | 1 << 25 | funct);
    // The COP2 moves by rs. From 16 up, rs contains bit 25 as well, so those words are commands
    // with funct 0.
    for (u32 rs = 0; rs < 32; ++rs) words.push_back(18u << 26 | rs << 21 | 3 << 16 | 4 << 11);
    return words;
}

#define V0 " 10000002 (v0),"
#define V1 " 10000003 (v1),"
#define A0 " 10000004 (a0),"

}  // namespace

// Literal words with known addresses, so these lines are checked without running the assembler.
TEST_F(IopDisasm, TraceExamples) {
    EXPECT_STREQ(disasmR3000Trace(0x00000000, 0xBFC00000), "bfc00000 00000000: NOP    ,");
    // The same sp value appears twice in the next line, once as destination and once as source:
    // the trace shows registers as they are before the instruction runs.
    iopRegs.GPR[29] = 0x001FFF00;
    EXPECT_STREQ(disasmR3000Trace(0x27BDFFF0, 0x00001000),
                 "00001000 27bdfff0: ADDIU  , 001fff00 (sp), 001fff00 (sp), fff0 (65520),");
    // The JAL line shows what ra holds now, zero, and not the return address that the jump would
    // store. Its target is 0x400 << 2 = 0x00001000.
    iopRegs.GPR[31] = 0;
    EXPECT_STREQ(disasmR3000Trace(0x0C000400, 0x00002000), "00002000 0c000400: JAL    , 00001000, 00000000 (ra),");
    EXPECT_STREQ(disasmR3000Trace(0x00001010, 0x00002000), "00002000 00001010: MFHI   ," V0 " 11110000 (hi),");
    EXPECT_STREQ(disasmR3000Trace(0x4A180001, 0x00002000), "00002000 4a180001: RTPS   ,");
    // Coprocessor 2 moves to the GTE print no operands, and opcode 17 in the line after has no
    // table on this processor.
    EXPECT_STREQ(disasmR3000Trace(0x48800000, 0x00002000), "00002000 48800000: MTC2   ,");
    EXPECT_STREQ(disasmR3000Trace(0x44000000, 0x00002000), "00002000 44000000: *** Bad OP ***,");
}

// Covers each operand layout of the trace and one undefined slot for each of the SPECIAL, BCOND
// and COP0 tables and the two COP2 tables.
TEST_F(IopDisasm, TraceForms) {
    // Registers here are 32 bits wide, so V0, V1 and A0 serve sources and destinations alike.
    // Unnamed COP0 registers have two different texts, *Check me* for 7 and *RES* with a trailing
    // space for 25, and both must match exactly. LWC2 and SWC2 print rt as a general register, so
    // $5 shows as a1. JALR puts the target register before the link register.
    expectTraceLines({
        {"addi $29,$29,-16", " ADDI   , 1000001d (sp), 1000001d (sp), fff0 (65520),"},
        {"ori $2,$3,0x8000", " ORI    ," V0 V1 " 8000 (32768),"},
        {"sltiu $2,$3,7", " SLTIU  ," V0 V1 " 0007 (7),"},
        {"lui $4,0x1234", " LUI    ," A0 " 1234 (4660),"},
        {"addu $2,$3,$4", " ADDU   ," V0 V1 A0},
        {"sltu $2,$3,$4", " SLTU   ," V0 V1 A0},
        {"multu $3,$4", " MULTU  ," V1 A0},
        {".word 0x0064001a", " DIV    ," V1 A0},
        {"sll $2,$3,4", " SLL    ," V0 V1 " 04 (4),"},
        {"sra $2,$3,31", " SRA    ," V0 V1 " 1f (31),"},
        {"srlv $2,$3,$4", " SRLV   ," V0 V1 A0},
        {"mflo $2", " MFLO   ," V0 " 22220000 (lo),"},
        {"mthi $3", " MTHI   , 11110000 (hi)," V1},
        {"mtlo $3", " MTLO   , 22220000 (lo)," V1},
        {"beq $3,$4,far", " BEQ    ," V1 A0 " 00100100,"},
        {"bne $3,$4,_start", " BNE    ," V1 A0 " 00100000,"},
        {"blez $3,far", " BLEZ   ," V1 " 00100100,"},
        {"bgezal $3,far", " BGEZAL ," V1 " 00100100,"},
        {"j far", " J      , 00100100,"},
        {"jal far", " JAL    , 00100100, 1000001f (ra),"},
        {"jr $31", " JR     , 1000001f (ra),"},
        {"jalr $2,$4", " JALR   ," A0 V0},
        {"lw $4,-4($29)", " LW     ," A0 " fffc (1000001d (sp)),"},
        {"lhu $4,2($29)", " LHU    ," A0 " 0002 (1000001d (sp)),"},
        {"swr $4,3($29)", " SWR    ," A0 " 0003 (1000001d (sp)),"},
        {"lwc2 $5,8($4)", " LWC2   , 10000005 (a1), 0008 (10000004 (a0)),"},
        {"swc2 $5,8($4)", " SWC2   , 10000005 (a1), 0008 (10000004 (a0)),"},
        {"mfc0 $2,$12", " MFC0   ," V0 " c0c0000c (Status),"},
        {"mfc0 $2,$7", " MFC0   ," V0 " c0c00007 (*Check me*),"},
        {"mtc0 $2,$25", " MTC0   , c0c00019 (*RES* )," V0},
        {"mtc0 $2,$20", " MTC0   , c0c00014 (XContext)," V0},
        {".word 0x40421800", " CFC0   ," V0 " c0c00003 (EntryLo1),"},
        {".word 0x40c21800", " CTC0   , c0c00003 (EntryLo1)," V0},
        {"rfe", " RFE    ,"},
        {"mfc2 $2,$3", " MFC2   ," V0},
        {"cfc2 $2,$3", " CFC2   ," V0},
        {"mtc2 $2,$3", " MTC2   ,"},
        {"ctc2 $2,$3", " CTC2   ,"},
        {".word 0x4a280030", " RTPT   ,"},
        {".word 0x4bffffff", " NCCT   ,"},  // decoded by funct alone
        {"syscall", " SYSCALL,"},
        {"break", " BREAK  ,"},
        {".word 0x00000001", " *** Bad OP ***,"},  // SPECIAL 1
        {".word 0x04020000", " *** Bad OP ***,"},  // BCOND 2
        {".word 0x40200000", " *** Bad OP ***,"},  // COP0 rs 1
        {".word 0x4a000002", " *** Bad OP ***,"},  // COP2 funct 2
        {".word 0x48200000", " *** Bad OP ***,"},  // COP2 moves rs 1
    });
}

TEST_F(IopDisasm, TextExamples) {
    // A marker for the last check of this test: building text must leave the current instruction
    // word as it was.
    iopRegs.code = 0x12345678;
    EXPECT_STREQ(disasmR3000Text(0x00000000, 0x00001000), "00001000:\tnop");
    EXPECT_STREQ(disasmR3000Text(0x27BDFFF0, 0x00001000), "00001000:\taddiu\tsp, sp, 0xFFF0");
    // With rd 31, the usual link register, just the jump register is printed. The next word has rd
    // 2, so both registers appear.
    EXPECT_STREQ(disasmR3000Text(0x0040F809, 0x00001000), "00001000:\tjalr\tv0");
    EXPECT_STREQ(disasmR3000Text(0x00401009, 0x00001000), "00001000:\tjalr\tv0, v0");
    // The offset of -1 word leads back to the branch: 0x2000 + 4 - 4 = 0x2000. Targets carry 0x
    // and eight digits in this style.
    EXPECT_STREQ(disasmR3000Text(0x1485FFFF, 0x00002000), "00002000:\tbne\ta0, a1, 0x00002000");
    EXPECT_STREQ(disasmR3000Text(0x4A180001, 0x00002000), "00002000:\trtps");
    EXPECT_STREQ(disasmR3000Text(0x44000000, 0x00002000), "00002000:\t????");
    // The target field is zero, so what remains is the top digit B taken from the address
    // 0xBFC00000.
    EXPECT_STREQ(disasmR3000Text(0x08000000, 0xBFC00000), "BFC00000:\tj\t0xB0000000");
    EXPECT_EQ(iopRegs.code, 0x12345678u);
}

// This style shows names and never values, so the fixture's registers have no influence on the
// expected strings.
TEST_F(IopDisasm, TextForms) {
    // Negative immediates and offsets print as their 16 bits, so -4 is 0xFFFC and -1(sp) is
    // 0xFFFF(sp). MTC0 keeps the assembler's order, general register first, while the trace puts
    // the destination first. The coprocessor 2 moves, loads and stores end after the mnemonic, and
    // an undefined word gives four question marks.
    expectTexts({
        {"j far", "j\t0x00100100"},
        {"jal _start", "jal\t0x00100000"},
        {"beq $3,$4,far", "beq\tv1, a0, 0x00100100"},
        {"bgtz $3,far", "bgtz\tv1, 0x00100100"},
        {"bltzal $3,_start", "bltzal\tv1, 0x00100000"},
        {"addi $2,$3,-4", "addi\tv0, v1, 0xFFFC"},
        {"andi $2,$3,0xabcd", "andi\tv0, v1, 0xABCD"},
        {"lui $2,0x8000", "lui\tv0, 0x8000"},
        {"lb $4,-1($29)", "lb\ta0, 0xFFFF(sp)"},
        {"swl $4,0($29)", "swl\ta0, 0x0000(sp)"},
        {"sll $2,$3,1", "sll\tv0, v1, 0x01"},
        {"srl $2,$3,31", "srl\tv0, v1, 0x1F"},
        {"srav $2,$3,$4", "srav\tv0, v1, a0"},
        {"jr $31", "jr\tra"},
        {"mthi $3", "mthi\tv1"},
        {"mflo $2", "mflo\tv0"},
        {"mult $3,$4", "mult\tv1, a0"},
        {".word 0x0064001b", "divu\tv1, a0"},
        {"subu $2,$3,$4", "subu\tv0, v1, a0"},
        {"nor $2,$3,$4", "nor\tv0, v1, a0"},
        {"mfc0 $2,$14", "mfc0\tv0, EPC"},
        {"mtc0 $2,$12", "mtc0\tv0, Status"},
        {".word 0x40421800", "cfc0\tv0, EntryLo1"},
        {"rfe", "rfe"},
        {"lwc2 $5,8($4)", "lwc2"},
        {"swc2 $5,8($4)", "swc2"},
        {"syscall", "syscall"},
        {"break", "break"},
        {"mfc2 $2,$3", "mfc2"},
        {"ctc2 $2,$3", "ctc2"},
        {".word 0x4a00003f", "ncct"},
        {".word 0x4a00002d", "avsz3"},
        {".word 0x00000001", "????"},
        {".word 0x04020000", "????"},
        {".word 0x40200000", "????"},
        {".word 0x4a000002", "????"},
        {".word 0x48200000", "????"},
    });
}

TEST_F(IopDisasm, TextGivesTheInstructionWordBack) {
    // The marker is nonzero and equals none of the swept words, so both a cleared field and a
    // leftover instruction word would be noticed.
    iopRegs.code = 0xCAFEF00D;
    for (u32 word : iopSlotWords()) {
        // The returned line is ignored, since only the side effect matters. Words that decode to
        // nothing are in the sweep too, so that path must also restore the field.
        disasmR3000Text(word, 0x00001000);
        ASSERT_EQ(iopRegs.code, 0xCAFEF00Du) << std::hex << word;
    }
}

// objdump's mnemonic for every word we know, compared with ours, in both styles.
TEST_F(IopDisasm, MnemonicsAgreeWithObjdump) {
    const std::vector<u32> words = iopSlotWords();
    const std::vector<std::string> theirs = oracleMnemonics(oracleIop, words);
    int compared = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Words without an objdump name are left out. They include undefined encodings and choices
        // of fields that objdump does not accept.
        if (theirs[i].empty()) continue;
        const u32 address = oracleBase + 4 * static_cast<u32>(i);
        // Drops the 10-character prefix, so the mnemonic is at the front.
        std::string text = std::string(disasmR3000Text(words[i], address)).substr(10);
        // Instructions without operands have no second tab. find then returns npos and substr
        // keeps the whole text, as in "rfe".
        text = text.substr(0, text.find('\t'));
        const std::string line = disasmR3000Trace(words[i], address);
        std::string trace = line.substr(19, line.find(',', 19) - 19);
        while (!trace.empty() && trace.back() == ' ') trace.pop_back();
        for (char& c : trace) c = static_cast<char>(std::tolower(c));
        // A word unknown to the text style must be unknown to the trace as well. The opposite
        // mismatch is caught further down, where the trace must equal objdump's name.
        if (text == "????") {
            EXPECT_EQ(trace, "*** bad op ***") << std::hex << words[i];
            continue;
        }
        std::string expected = theirs[i];
        if (expected == "sll" && words[i] == 0) expected = "nop";
        EXPECT_EQ(text, expected) << std::hex << words[i];
        EXPECT_EQ(trace, expected) << std::hex << words[i];
        ++compared;
    }
    // Words that were skipped or unknown are not counted, so an empty answer from objdump fails
    // here instead of passing unnoticed.
    EXPECT_GT(compared, 80);  // the comparison did run
}
