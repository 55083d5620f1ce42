// The dispatch tables against the MIPS assembler: one instance of every
// mnemonic of the base tables, assembled for the R5900, must reach the
// handler of that name, and every slot no mnemonic reaches must hold the
// unknown-instruction handler.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ee/interpreter.h"
#include "support/files.h"

namespace {

// Checks decoding without executing a single guest instruction: each case is assembled by the
// external MIPS assembler and the resulting word is looked up in the interpreter's tables.
// assembleCases returns the words in the order of decodeCases, so one index ties a word to its
// source line and expected handler. resolve follows a word through one or two tables. One test
// compares the handlers found with those expected; the other derives the used slots from the same
// words and expects eeUnknownOp in the rest, so a mnemonic newly added to the tables also needs a
// case here.
struct DecodeCase {
    const char* source;
    EeHandler handler;
    // Used just for the failure message; the comparison is made on handler.
    const char* name;
};

// The handler argument is also turned into its own text, so the name printed on a failure cannot
// drift from the handler compared.
#define CASE(source, handler) {source, handler, #handler}

// Mnemonics may share a handler: addi and addiu both expect ADDI. Coprocessor and MMI words are
// followed no further than their primary entry, so mtc0 expects COP0. Branches and jumps target
// themselves with ".", which needs no labels and keeps each case to one word.
const DecodeCase decodeCases[] = {
    // Primary table.
    CASE("j .", J), CASE("jal .", JAL), CASE("beq $4, $5, .", BEQ), CASE("bne $4, $5, .", BNE),
    CASE("blez $4, .", BLEZ), CASE("bgtz $4, .", BGTZ), CASE("addi $4, $5, 1", ADDI),
    CASE("addiu $4, $5, 1", ADDI), CASE("slti $4, $5, 1", SLTI), CASE("sltiu $4, $5, 1", SLTIU),
    CASE("andi $4, $5, 1", ANDI), CASE("ori $4, $5, 1", ORI), CASE("xori $4, $5, 1", XORI),
    CASE("lui $4, 1", LUI), CASE("beql $4, $5, .", BEQL), CASE("bnel $4, $5, .", BNEL),
    CASE("blezl $4, .", BLEZL), CASE("bgtzl $4, .", BGTZL), CASE("daddi $4, $5, 1", DADDI),
    CASE("daddiu $4, $5, 1", DADDI), CASE("ldl $4, 1($5)", LDL), CASE("ldr $4, 1($5)", LDR),
    CASE("lq $4, 16($5)", LQ), CASE("sq $4, 16($5)", SQ), CASE("lb $4, 1($5)", LB),
    CASE("lh $4, 2($5)", LH), CASE("lwl $4, 1($5)", LWL), CASE("lw $4, 4($5)", LW),
    CASE("lbu $4, 1($5)", LBU), CASE("lhu $4, 2($5)", LHU), CASE("lwr $4, 1($5)", LWR),
    CASE("lwu $4, 4($5)", LWU), CASE("sb $4, 1($5)", SB), CASE("sh $4, 2($5)", SH),
    CASE("swl $4, 1($5)", SWL), CASE("sw $4, 4($5)", SW), CASE("sdl $4, 1($5)", SDL),
    CASE("sdr $4, 1($5)", SDR), CASE("swr $4, 1($5)", SWR), CASE("cache 0, 0($4)", CACHE),
    CASE("pref 0, 0($4)", PREF), CASE("ld $4, 8($5)", LD), CASE("sd $4, 8($5)", SD),
    // Group and coprocessor entries.
    CASE("mtc0 $4, $12", COP0), CASE("add.s $f1, $f2, $f3", COP1), CASE("qmfc2 $4, $vf1", COP2),
    CASE("paddw $4, $5, $6", MMI), CASE("lwc1 $f1, 0($4)", LWC1), CASE("swc1 $f1, 0($4)", SWC1),
    CASE("lqc2 $vf1, 16($4)", LQC2), CASE("sqc2 $vf1, 16($4)", SQC2),
    // SPECIAL.
    CASE("sll $4, $5, 3", SLL), CASE("srl $4, $5, 3", SRL), CASE("sra $4, $5, 3", SRA),
    CASE("sllv $4, $5, $6", SLLV), CASE("srlv $4, $5, $6", SRLV), CASE("srav $4, $5, $6", SRAV),
    CASE("jr $4", JR), CASE("jalr $4", JALR), CASE("jalr $5, $4", JALR),
    CASE("movz $4, $5, $6", MOVZ), CASE("movn $4, $5, $6", MOVN), CASE("syscall", SYSCALL),
    CASE("break", BREAK), CASE("sync", SYNC), CASE("sync.p", SYNC), CASE("mfhi $4", MFHI),
    CASE("mthi $4", MTHI), CASE("mflo $4", MFLO), CASE("mtlo $4", MTLO),
    CASE("dsllv $4, $5, $6", DSLLV), CASE("dsrlv $4, $5, $6", DSRLV),
    CASE("dsrav $4, $5, $6", DSRAV), CASE("mult $4, $5", MULT), CASE("mult $3, $4, $5", MULT),
    CASE("multu $3, $4, $5", MULTU), CASE("div $0, $4, $5", DIV), CASE("divu $0, $4, $5", DIVU),
    CASE("add $4, $5, $6", ADD), CASE("addu $4, $5, $6", ADD), CASE("sub $4, $5, $6", SUB),
    CASE("subu $4, $5, $6", SUB), CASE("and $4, $5, $6", AND), CASE("or $4, $5, $6", OR),
    CASE("xor $4, $5, $6", XOR), CASE("nor $4, $5, $6", NOR), CASE("mfsa $4", MFSA),
    CASE("mtsa $4", MTSA), CASE("slt $4, $5, $6", SLT), CASE("sltu $4, $5, $6", SLTU),
    CASE("dadd $4, $5, $6", DADD), CASE("daddu $4, $5, $6", DADD), CASE("dsub $4, $5, $6", DSUB),
    CASE("dsubu $4, $5, $6", DSUB), CASE("tge $4, $5", TGE), CASE("tgeu $4, $5", TGEU),
    CASE("tlt $4, $5", TLT), CASE("tltu $4, $5", TLTU), CASE("teq $4, $5", TEQ),
    CASE("tne $4, $5", TNE), CASE("dsll $4, $5, 3", DSLL), CASE("dsrl $4, $5, 3", DSRL),
    CASE("dsra $4, $5, 3", DSRA), CASE("dsll32 $4, $5, 3", DSLL32),
    CASE("dsrl32 $4, $5, 3", DSRL32), CASE("dsra32 $4, $5, 3", DSRA32),
    // REGIMM.
    CASE("bltz $4, .", BLTZ), CASE("bgez $4, .", BGEZ), CASE("bltzl $4, .", BLTZL),
    CASE("bgezl $4, .", BGEZL), CASE("tgei $4, 3", TGEI), CASE("tgeiu $4, 3", TGEIU),
    CASE("tlti $4, 3", TLTI), CASE("tltiu $4, 3", TLTIU), CASE("teqi $4, 3", TEQI),
    CASE("tnei $4, 3", TNEI), CASE("bltzal $4, .", BLTZAL), CASE("bgezal $4, .", BGEZAL),
    CASE("bltzall $4, .", BLTZALL), CASE("bgezall $4, .", BGEZALL),
    CASE("mtsab $4, 5", MTSAB), CASE("mtsah $4, 3", MTSAH),
};

#undef CASE

// Assembles every case, one word each, in order.
std::vector<u32> assembleCases() {
    TempDir dir;
    // With noreorder the assembler adds no nop after a branch, and noat keeps $1 from serving as a
    // macro's scratch register. An extra word would shift every later case against its index.
    std::string source = "    .set noreorder\n    .set noat\n    .text\n";
    for (const DecodeCase& c : decodeCases) source += std::string("    ") + c.source + "\n";
    writeFileText(dir.file("cases.s"), source);
    std::string output;
    // The -EL byte order must match the way the words are put together below. objcopy leaves the
    // bare contents of .text, so the first byte of the file belongs to the first case.
    const std::string command =
        "mipsel-linux-gnu-as -march=r5900 -mabi=eabi -EL -o " + dir.file("cases.o") + " " +
        dir.file("cases.s") + " && mipsel-linux-gnu-objcopy -O binary -j .text " +
        dir.file("cases.o") + " " + dir.file("cases.bin");
    // An ASSERT cannot be used in a function that returns a value, so a failed command is recorded
    // here and the word count asserted by the callers ends the test.
    EXPECT_EQ(runCommand(command, &output), 0) << output;
    const std::vector<u8> bytes = readFileBytes(dir.file("cases.bin"));
    std::vector<u32> words(bytes.size() / 4);
    // Little-endian bytes 01 00 A4 24 give 0x24A40001, addiu $4, $5, 1. The top byte is widened to
    // u32 first because a set bit 7 shifted by 24 would not fit a signed int.
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 | u32{bytes[4 * i + 3]} << 24;
    // The section is padded to its alignment with zero words.
    while (words.size() > std::size(decodeCases) && words.back() == 0) words.pop_back();
    // Surplus words that are not trailing zeros stay in, so a case that expands to several
    // instructions shows up as a wrong count.
    return words;
}

// The handler a word reaches through the base tables.
EeHandler resolve(u32 word) {
    // The top six bits pick the primary entry; 0x24A40001 >> 26 is slot 9.
    const EeHandler primary = eeOpTable[word >> 26];
    if (primary == SPECIAL) return eeSpecialTable[word & 0x3F];
    // REGIMM instructions are told apart by bits 16 to 20: bgez $4, . is 0x0481FFFF, which has
    // primary slot 1 and REGIMM slot 1.
    if (primary == REGIMM) return eeRegimmTable[(word >> 16) & 0x1F];
    return primary;
}

}  // namespace

TEST(EeInterpreterDecode, EveryMnemonicReachesItsHandler) {
    const std::vector<u32> words = assembleCases();
    // Must be fatal: the loop indexes decodeCases by word position, and a longer list would read
    // past its end.
    ASSERT_EQ(words.size(), std::size(decodeCases)) << "one word per case expected";
    for (std::size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(decodeCases[i].source);
        EXPECT_EQ(resolve(words[i]), decodeCases[i].handler)
            << std::hex << "word 0x" << words[i] << " should reach " << decodeCases[i].name;
    }
}

TEST(EeInterpreterDecode, EverySlotNoMnemonicReachesIsUnknown) {
    const std::vector<u32> words = assembleCases();
    ASSERT_EQ(words.size(), std::size(decodeCases));
    std::set<u32> primary, special, regimm;
    for (u32 word : words) {
        primary.insert(word >> 26);
        // The low six bits are a function code just for SPECIAL words. Without this test the
        // immediate 1 of addiu $4, $5, 1 would mark SPECIAL slot 1 as used.
        if (eeOpTable[word >> 26] == SPECIAL) special.insert(word & 0x3F);
        if (eeOpTable[word >> 26] == REGIMM) regimm.insert((word >> 16) & 0x1F);
    }
    for (u32 i = 0; i < 64; ++i) {
        // Slots 0 and 1 hold the group entries and are checked by name at the end.
        if (!primary.count(i) && i != 0 && i != 1) {
            EXPECT_EQ(eeOpTable[i], eeUnknownOp) << "primary slot " << i;
        }
        if (!special.count(i)) {
            EXPECT_EQ(eeSpecialTable[i], eeUnknownOp) << "SPECIAL slot " << i;
        }
    }
    for (u32 i = 0; i < 32; ++i) {
        if (!regimm.count(i)) {
            EXPECT_EQ(eeRegimmTable[i], eeUnknownOp) << "REGIMM slot " << i;
        }
    }
    // If slot 0 lost SPECIAL, the special set would stay empty and the loop above would expect
    // eeUnknownOp in all 64 slots; this check points at the cause.
    EXPECT_EQ(eeOpTable[0], SPECIAL);
    EXPECT_EQ(eeOpTable[1], REGIMM);
}
