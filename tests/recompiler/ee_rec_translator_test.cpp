// The integer, branch, jump, load and store translators on their special
// cases, each block checked against the interpreter by the lockstep harness
// and against the expected values; exceptions raised by accesses in the
// middle of a block and in delay slots.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ee/core.h"
#include "ee/exceptions.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "lockstep.h"
#include "recompiler/ee_rec.h"
#include "support/files.h"
#include "vector/vu.h"

namespace {

// The expected addresses in the case tables are written out for code at 0x00100000: the label far
// is 0x00100040, and a branch in the first word falls through to 0x00100008.
constexpr u32 code = streamCodeAddress;
// Has to be 16-byte aligned, since the quadword cases expect data + 8 to align down to data
// itself, and low enough that OR with 0x80000000 gives its KSEG0 view.
constexpr u32 data = streamDataWindow;

// The GNU assembler's words for the lines, linked at base, so that branch and
// jump targets are those of the place the code runs; branches go to far.
std::vector<u32> assemble(const std::vector<std::string>& lines, u32 base = code) {
    TempDir dir;
    // With noreorder the assembler leaves each delay slot as the case wrote it, and noat lets the
    // cases use $1 as an ordinary register.
    std::string source = "\t.set noreorder\n\t.set noat\n\t.text\n\t.globl _start\n_start:\n";
    // No more than 16 instructions fit ahead of far at 0x40: .org cannot move backwards, so a
    // longer list makes the assembler fail.
    for (const std::string& line : lines) source += "\t" + line + "\n";
    // Branch targets: the label far, 0x40 bytes after the start.
    source += "\t.org 0x40\nfar:\n\tnop\n";
    writeFileText(dir.file("code.s"), source);
    char address[16];
    std::snprintf(address, sizeof address, "0x%08x", base);
    std::string output;
    // The link step resolves JAL targets and fixes them to base; objcopy then keeps .text alone,
    // so the first byte of the output is the first instruction. The && chain turns a failure of
    // any tool into a nonzero result.
    const std::string command = "mipsel-linux-gnu-as -march=r5900 -mabi=eabi -EL " + dir.file("code.s") + " -o " +
                                dir.file("code.o") + " && mipsel-linux-gnu-ld -Ttext=" + address + " -e _start " +
                                dir.file("code.o") + " -o " + dir.file("code.elf") +
                                " && mipsel-linux-gnu-objcopy -O binary -j .text " + dir.file("code.elf") + " " +
                                dir.file("code.bin");
    // A refusal is a nonfatal failure with the tools' output, and the empty list lets the caller
    // go on: prepare then writes just its padding.
    if (runCommand(command, &output) != 0) {
        ADD_FAILURE() << "the assembler refused:\n" << output;
        return {};
    }
    const std::vector<u8> bytes = readFileBytes(dir.file("code.bin"));
    // At least 17 words come back, since the output reaches past far at 0x40. The bytes are copied
    // as they lie, which is right for -EL code on a little-endian host.
    std::vector<u32> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// An access that reports nonzero fails the test but still returns, with whatever value then holds,
// 0 unless the read changed it.
u64 read64(u32 address) {
    u64 value = 0;
    EXPECT_EQ(eeMemRead64(address, &value), 0);
    return value;
}

// One register's value in a case's lists: index is 0 to 31 for a general register, or hiReg or
// loReg.
struct Register {
    int index;
    u64 value;
};

// One block and its outcome. A register missing from before keeps the value prepare gave it, and
// one missing from after is not compared with a table value, though the lockstep run still covers
// the block.
struct TranslatorCase {
    const char* name;
    std::vector<std::string> lines;
    std::vector<Register> before;
    std::vector<Register> after;  // the low 64 bits
    // Since 0 means no check, a case cannot expect the block to end at address 0.
    u32 pc = 0;                   // when nonzero, eeRegisters.pc after the block
};

// HI and LO in the register lists.
constexpr int hiReg = 100;
// Both numbers lie outside 0 to 31, so they cannot be mistaken for a general register.
constexpr int loReg = 101;

// Returns a reference so that the same mapping writes the before values and reads the after
// values. It reaches the low 64 bits alone; the upper half of the register stays as prepare left
// it.
u64& slot(int index) {
    if (index == hiReg) return eeRegisters.HI.UD[0];
    if (index == loReg) return eeRegisters.LO.UD[0];
    return eeRegisters.GPR[index].UD[0];
}

// The usual order in a test is prepare, then the test's own register values, then
// machine.runOneBlock, then the checks. GoogleTest builds a new fixture for each test, so the
// machine is shared by the cases of one test but not between tests.
class EeRecTranslators : public ::testing::Test {
protected:
    // GTEST_SKIP leaves SetUp at once and the test body does not run, so no test uses a machine
    // that is not ready. The ranges watched are the ones the tests work in: the data window, the
    // code, and the exception vectors seen through KSEG0.
    void SetUp() override {
        if (!machine.ready()) GTEST_SKIP() << machine.whyNot();
        machine.watch({streamDataWindow, streamDataWindowSize});
        machine.watch({code, 0x100});
        machine.watch({0x80000000, 0x400});
    }
    // Puts registers and code in a known state; registers a test sets itself must be written
    // afterwards, or the random state replaces them. The fixed seed gives each case the same
    // starting registers. Memory outside the code is not reset here, which lets LoadsAndStores
    // fill the data window before its cases.
    void prepare(const std::vector<u32>& words, u32 at = code) {
        EeStreamRandom random(11);
        randomRegisterState(random);
        eeRegisters.CP0[cop0Status] = eeResetStatus;
        // Cause and EPC start at 0, so what a test finds there afterwards came from the block it
        // ran.
        eeRegisters.CP0[cop0Cause] = 0;
        eeRegisters.CP0[cop0EPC] = 0;
        std::vector<u32> padded = words;
        // Word 0 is a NOP, so four harmless instructions follow the given words.
        padded.insert(padded.end(), 4, 0);
        machine.writeCode(at, padded);
        eeRegisters.pc = at;
    }
    void runCases(const std::vector<TranslatorCase>& cases) {
        for (const TranslatorCase& c : cases) {
            SCOPED_TRACE(c.name);
            prepare(assemble(c.lines));
            for (const Register& r : c.before) slot(r.index) = r.value;
            // An empty string means that the recompiled block and the interpreter agreed; any
            // other text describes the difference and is printed by the failure.
            EXPECT_EQ(machine.runOneBlock(), "");
            for (const Register& r : c.after) EXPECT_EQ(slot(r.index), r.value) << "register " << r.index;
            if (c.pc) {
                EXPECT_EQ(eeRegisters.pc, c.pc);
            }
        }
    }
    EeLockstep machine;
};

}  // namespace

// The values are picked where a 32-bit and a 64-bit reading differ. SLLV by 33 uses five bits of
// the count: 0x40000001 shifted by 1 is 0x80000002, sign-extended. DSLLV by 65 uses six, so it
// also shifts by 1, but keeps the high word 0. MOVZ and MOVN test 0x100000000, whose low word is 0
// but which is not zero. MULTU of 0xFFFFFFFF by itself is 0xFFFFFFFE00000001, and each half is
// sign-extended into HI and LO.
TEST_F(EeRecTranslators, IntegerSpecialCases) {
    // JR $31 is there to end the block. These cases leave pc at 0, so where the jump goes is not
    // compared with a table value.
    runCases({
        {"ADD to r0 writes nothing; r0 reads 0", {"add $0, $2, $3", "addu $4, $0, $0", "jr $31", "nop"},
         {{2, 1}, {3, 2}}, {{4, 0}}},
        {"ADDU with rt 0 sign-extends rs's low word", {"addu $1, $2, $0", "jr $31", "nop"},
         {{2, 0x1234567880000000}}, {{1, 0xFFFFFFFF80000000}}},
        {"OR and NOR of r0 and r0", {"or $1, $0, $0", "nor $2, $0, $0", "jr $31", "nop"}, {{1, 5}, {2, 5}},
         {{1, 0}, {2, 0xFFFFFFFFFFFFFFFF}}},
        {"XOR, AND with one source 0, NOR with one", {"xor $1, $0, $2", "and $3, $2, $0", "nor $4, $2, $0", "jr $31", "nop"},
         {{2, 0x00FF00FF00FF00FF}}, {{1, 0x00FF00FF00FF00FF}, {3, 0}, {4, 0xFF00FF00FF00FF00}}},
        {"SLT across the sign", {"slt $1, $2, $3", "slt $4, $3, $2", "jr $31", "nop"},
         {{2, 0x7FFFFFFFFFFFFFFF}, {3, 0x8000000000000000}}, {{1, 0}, {4, 1}}},
        {"SLTI and SLTIU with the immediate sign-extended", {"slti $1, $2, 5", "sltiu $3, $4, -1", "sltiu $5, $6, -1", "jr $31", "nop"},
         {{2, 0x0000000080000000}, {4, 0xFFFFFFFFFFFFFFFF}, {6, 0xFFFFFFFFFFFFFFFE}}, {{1, 0}, {3, 0}, {5, 1}}},
        {"SLTU against r0 and from r0", {"sltu $1, $2, $0", "sltu $3, $0, $2", "jr $31", "nop"}, {{2, 7}},
         {{1, 0}, {3, 1}}},
        {"LUI to r0 and a negative LUI", {"lui $0, 0x1234", "lui $1, 0x8001", "jr $31", "nop"}, {},
         {{0, 0}, {1, 0xFFFFFFFF80010000}}},
        {"ANDI, ORI, XORI with zero immediates", {"andi $1, $2, 0", "ori $3, $2, 0", "xori $4, $2, 0xFFFF", "jr $31", "nop"},
         {{2, 0x123456789ABCDEF0}}, {{1, 0}, {3, 0x123456789ABCDEF0}, {4, 0x123456789ABC210F}}},
        {"DADDIU carries into the high word; ADDIU does not", {"daddiu $1, $2, 1", "addiu $3, $2, 1", "daddiu $4, $2, -2", "jr $31", "nop"},
         {{2, 0x00000000FFFFFFFF}}, {{1, 0x0000000100000000}, {3, 0}, {4, 0x00000000FFFFFFFD}}},
        {"DSRA by 0 and by 4", {"dsra $1, $2, 0", "dsra $3, $2, 4", "jr $31", "nop"}, {{2, 0x8000000000000010}},
         {{1, 0x8000000000000010}, {3, 0xF800000000000001}}},
        {"DSLL32 and DSRL32 by 0; DSRA32 by 31", {"dsll32 $1, $2, 0", "dsrl32 $3, $2, 0", "dsra32 $4, $2, 31", "jr $31", "nop"},
         {{2, 0x8765432112345678}}, {{1, 0x1234567800000000}, {3, 0x87654321}, {4, 0xFFFFFFFFFFFFFFFF}}},
        {"shifts in place", {"dsra $2, $2, 8", "dsll $3, $3, 63", "sra $4, $4, 31", "jr $31", "nop"},
         {{2, 0x8000000000000000}, {3, 1}, {4, 0x80000000}},
         {{2, 0xFF80000000000000}, {3, 0x8000000000000000}, {4, 0xFFFFFFFFFFFFFFFF}}},
        {"SLLV with rs 0 and with 33; DSLLV with 65", {"sllv $1, $2, $0", "sllv $3, $2, $4", "dsllv $5, $2, $6", "jr $31", "nop"},
         {{2, 0x40000001}, {4, 33}, {6, 65}}, {{1, 0x40000001}, {3, 0xFFFFFFFF80000002}, {5, 0x80000002}}},
        {"MULT writes LO, HI and rd; MULT to r0 only HI and LO", {"mult $3, $1, $2", "mult $0, $2, $2", "mflo $4", "jr $31", "nop"},
         {{1, 0x7FFFFFFF}, {2, 0xFFFFFFFE}, {3, 9}}, {{3, 2}, {4, 4}, {hiReg, 0}}},
        {"MULTU sign-extends its halves", {"multu $3, $1, $1", "jr $31", "nop"}, {{1, 0xFFFFFFFF}},
         {{loReg, 1}, {hiReg, 0xFFFFFFFFFFFFFFFE}, {3, 1}}},
        {"DIV by zero keeps HI and LO", {"div $0, $1, $0", "divu $0, $1, $0", "jr $31", "nop"},
         {{1, 5}, {hiReg, 0x1111}, {loReg, 0x2222}}, {{hiReg, 0x1111}, {loReg, 0x2222}}},
        {"DIV of 0x80000000 by -1", {"div $0, $1, $2", "jr $31", "nop"}, {{1, 0x80000000}, {2, 0xFFFFFFFF}},
         {{loReg, 0xFFFFFFFF80000000}, {hiReg, 0}}},
        {"DIV by -1 and by 2 toward zero", {"div $0, $1, $2", "mflo $3", "mfhi $4", "div $0, $5, $6", "jr $31", "nop"},
         {{1, 7}, {2, 0xFFFFFFFF}, {5, 0xFFFFFFF9}, {6, 2}},
         {{3, 0xFFFFFFFFFFFFFFF9}, {4, 0}, {loReg, 0xFFFFFFFFFFFFFFFD}, {hiReg, 0xFFFFFFFFFFFFFFFF}}},
        {"DIVU of 0xFFFFFFFF by 1 sign-extends", {"divu $0, $1, $2", "jr $31", "nop"}, {{1, 0xFFFFFFFF}, {2, 1}},
         {{loReg, 0xFFFFFFFFFFFFFFFF}, {hiReg, 0}}},
        {"MOVZ and MOVN on 64-bit tests", {"movz $1, $2, $3", "movn $4, $2, $3", "movz $5, $2, $0", "jr $31", "nop"},
         {{1, 1}, {2, 0xAB}, {3, 0x100000000}, {4, 4}, {5, 5}}, {{1, 1}, {4, 0xAB}, {5, 0xAB}}},
        {"the moves to and from HI and LO", {"mthi $1", "mtlo $2", "mfhi $3", "mflo $4", "mfhi $0", "jr $31", "nop"},
         {{1, 0x1122334455667788}, {2, 0x99AABBCCDDEEFF00}}, {{3, 0x1122334455667788}, {4, 0x99AABBCCDDEEFF00}}},
    });
}

// Comparisons take all 64 bits: 0x80000000 is positive for BLTZ, and 0x100000005 differs from 5
// for BEQ. The condition and the jump target are fixed before the delay slot runs: with $1 = $2 =
// 3 the slot makes $1 4 and the branch is still taken, and JR goes to 0x00100080 though its slot
// leaves 0x00100090 in $31.
TEST_F(EeRecTranslators, BranchesAndJumps) {
    runCases({
        {"BEQ of a register with itself is always taken", {"beq $5, $5, far", "nop"}, {}, {}, 0x00100040},
        {"BNE of a register with itself is nothing: the block goes on",
         {"bne $5, $5, far", "addiu $1, $1, 1", "addiu $1, $1, 1", "jr $31", "nop"}, {{1, 0}, {31, 0x00100080}},
         {{1, 2}}, 0x00100080},
        {"BEQ with equal low and different high words is not taken", {"beq $1, $2, far", "nop"},
         {{1, 0x100000005}, {2, 5}}, {}, 0x00100008},
        {"BLEZ on 0", {"blez $1, far", "nop"}, {{1, 0}}, {}, 0x00100040},
        {"BLEZ on 0x00000001_00000000", {"blez $1, far", "nop"}, {{1, 0x100000000}}, {}, 0x00100008},
        {"BLEZ on 0xFFFFFFFF_00000000", {"blez $1, far", "nop"}, {{1, 0xFFFFFFFF00000000}}, {}, 0x00100040},
        {"BGTZ on a low word alone", {"bgtz $1, far", "nop"}, {{1, 1}}, {}, 0x00100040},
        {"BLTZ and BGEZ look at the high word", {"bltz $1, far", "nop"}, {{1, 0x80000000}}, {}, 0x00100008},
        {"BGEZ taken on 0", {"bgez $0, far", "nop"}, {}, {}, 0x00100040},
        {"a delay slot that writes the compared register", {"beq $1, $2, far", "addiu $1, $1, 1"},
         {{1, 3}, {2, 3}}, {{1, 4}}, 0x00100040},
        {"BEQL not taken skips its delay slot", {"beql $1, $2, far", "addiu $3, $3, 1"},
         {{1, 1}, {2, 2}, {3, 0}}, {{3, 0}}, 0x00100008},
        {"BNEL taken runs it", {"bnel $1, $2, far", "addiu $3, $3, 1"}, {{1, 1}, {2, 2}, {3, 0}},
         {{3, 1}}, 0x00100040},
        {"JAL links with the high word 0", {"jal 0x00100040", "nop"}, {}, {{31, 0x00100008}}, 0x00100040},
        {"JALR with rd = rs jumps to the old value", {".word 0x03e0f809  # jalr $31, $31", "nop"}, {{31, 0x00100080}},
         {{31, 0x00100008}}, 0x00100080},
        {"JALR to r0 links nothing", {"jalr $0, $4", "nop"}, {{4, 0x00100040}}, {{0, 0}}, 0x00100040},
        {"JR whose delay slot writes the register", {"jr $31", "addiu $31, $31, 16"}, {{31, 0x00100080}},
         {{31, 0x00100090}}, 0x00100080},
    });
}

// A not-taken branch-likely: no delay slot, no update, only its own word counted.
TEST_F(EeRecTranslators, ANotTakenBranchLikelyLeavesWithoutTheUpdate) {
    prepare(assemble({"addiu $3, $3, 1", "beql $1, $2, far", "addiu $3, $3, 1"}));
    eeRegisters.GPR[1].UD[0] = 1;
    eeRegisters.GPR[2].UD[0] = 2;
    // Read after prepare, so that the difference below belongs to the block alone.
    const u32 cycle = eeRegisters.cycle;
    EXPECT_EQ(machine.runOneBlock(), "");
    // Two words count, the ADDIU and the BEQL; the skipped slot does not.
    EXPECT_EQ(eeRegisters.cycle, cycle + 2);
    EXPECT_TRUE(machine.recompiledUpdates().empty());
    // The branch is the second word, so going on past its slot means the fourth, at offset 12.
    EXPECT_EQ(eeRegisters.pc, code + 12);
}

// JAL through KSEG0 builds the link of the view it was compiled through.
TEST_F(EeRecTranslators, JumpAndLinkInKseg0) {
    // The base is given twice because linking and running must agree: JAL encodes 26 bits of its
    // target and takes the top four from the address it runs at.
    prepare(assemble({"jal 0x80100040", "nop"}, 0x80100000), 0x80100000);
    EXPECT_EQ(machine.runOneBlock(), "");
    // The link is 0x80100000 + 8 with a high word of 0, not sign-extended to 0xFFFFFFFF80100008.
    EXPECT_EQ(eeRegisters.GPR[31].UD[0], 0x80100008u);
    EXPECT_EQ(eeRegisters.pc, 0x80100040u);
}

TEST_F(EeRecTranslators, LoadsAndStores) {
    // The top byte of each width has its sign bit set, so signed and unsigned loads differ.
    // Little-endian order puts 0x88 at offset 7, 0x8877 at 6 and 0x88776655 at 4.
    const u64 pattern = 0x8877665544332211;
    eeMemWrite64(data, pattern);
    eeMemWrite64(data + 8, 0xFFEEDDCCBBAA9988);
    // In the last case SB, SH and SW leave the byte at 0x41 unwritten; the expected doubleword
    // 0x0506070807080008 has 0 there, so that byte must be 0 beforehand.
    runCases({
        {"signed and unsigned narrow loads", {"lb $1, 7($28)", "lbu $2, 7($28)", "lh $3, 6($28)", "lhu $4, 6($28)",
                                                "lw $5, 4($28)", "lwu $6, 4($28)", "jr $31", "nop"},
         {{28, data}}, {{1, 0xFFFFFFFFFFFFFF88}, {2, 0x88}, {3, 0xFFFFFFFFFFFF8877}, {4, 0x8877},
                        {5, 0xFFFFFFFF88776655}, {6, 0x88776655}}},
        {"LD and loads to r0 through KSEG0", {"ld $1, 0($29)", "lw $0, 0($29)", "ld $0, 0($29)", "jr $31", "nop"},
         {{29, 0x80000000 | data}}, {{1, pattern}, {0, 0}}},
        {"stores of every width", {"sb $1, 0x40($28)", "sh $1, 0x42($28)", "sw $1, 0x44($28)", "sd $1, 0x48($28)",
                                    "sq $2, 0x58($28)", "ld $3, 0x40($28)", "ld $4, 0x48($28)", "jr $31", "nop"},
         {{28, data}, {1, 0x0102030405060708}},
         {{3, 0x0506070807080008}, {4, 0x0102030405060708}}},
    });
    // SQ to 0x58 drops the low four address bits and stores at 0x50. $2 still holds the last
    // case's random value, since the block does not write it.
    EXPECT_EQ(read64(data + 0x50), eeRegisters.GPR[2].UD[0]);
}

TEST_F(EeRecTranslators, QuadwordLoadsAlignOnlyForLq) {
    // Each byte holds its own offset, so a loaded value shows the address it came from: LQ at 8
    // reads bytes 0 to 15, LQC2 at 8 reads bytes 8 to 23.
    for (u32 i = 0; i < 32; ++i) eeMemWrite8(data + i, static_cast<u8>(i));
    prepare(assemble({"lq $1, 8($28)", "lqc2 $vf1, 8($28)", "sqc2 $vf1, 0x80($28)", "lqc2 $vf0, 8($28)", "jr $31", "nop"}));
    eeRegisters.GPR[28].UD[0] = data;
    EXPECT_EQ(machine.runOneBlock(), "");
    EXPECT_EQ(eeRegisters.GPR[1].UD[0], 0x0706050403020100u);
    EXPECT_EQ(eeRegisters.GPR[1].UD[1], 0x0F0E0D0C0B0A0908u);
    EXPECT_EQ(VU0.VF[1].UD[0], 0x0F0E0D0C0B0A0908u);
    EXPECT_EQ(VU0.VF[1].UD[1], 0x1716151413121110u);
    // SQC2 stored at 0x80, so the upper half of $vf1 is at 0x88.
    EXPECT_EQ(read64(data + 0x88), 0x1716151413121110u);
}

namespace {

// Where an exception left the machine, for one case.
struct ExceptionCase {
    const char* name;
    std::vector<std::string> lines;
    u32 epc;       // offset from the code
    bool bd;       // Cause.BD
    // In the test below, plain code is still the start address of the block; this field is reached
    // as c.code.
    u32 code;      // Cause's exception code: 2 TLB load, 3 TLB store
    // The word that raised the exception counts too, and so does the branch before a delay slot.
    u32 cycles;    // words the block counted
};

}  // namespace

// An access without memory in the middle of a block: the block stops there,
// with EPC, Cause and the vector as the interpreter has them. In the slot of
// a taken branch EPC names the branch and BD is set; in the slot of one not
// taken it is an ordinary instruction.
TEST_F(EeRecTranslators, AccessExceptionsArePrecise) {
    // EPC alone does not tell the slot cases apart. With ADDIU, JR, SW the store is at 8, but EPC
    // is 4, the JR, with BD set; after a BNE not taken the LH at 4 also gives EPC 4, with BD
    // clear. The accesses through $27 use the value prepare leaves there, so the random state has
    // to give it an address without memory.
    const ExceptionCase cases[] = {
        {"load", {"addiu $1, $1, 1", "lw $2, 0($27)", "addiu $1, $1, 1", "jr $31", "nop"}, 4, false, 2, 2},
        {"store", {"sw $2, 0($27)", "addiu $1, $1, 1", "jr $31", "nop"}, 0, false, 3, 1},
        {"64-bit store", {"addiu $1, $1, 1", "sd $2, 8($27)", "jr $31", "nop"}, 4, false, 3, 2},
        {"quadword load", {"lq $2, 0($27)", "jr $31", "nop"}, 0, false, 2, 1},
        {"load to r0", {"lb $0, 0($27)", "addiu $1, $1, 1", "jr $31", "nop"}, 0, false, 2, 1},
        {"in a jump's delay slot", {"addiu $1, $1, 1", "jr $31", "sw $2, 0($27)"}, 4, true, 3, 3},
        {"in a taken branch's delay slot", {"beq $0, $0, far", "lh $2, 0($27)"}, 0, true, 2, 2},
        {"in the delay slot of a branch not taken", {"bne $0, $0, far", "lh $2, 0($27)"}, 4, false, 2, 2},
        {"in a conditional branch's delay slot, taken", {"bgez $0, far", "sb $2, 0($27)"}, 0, true, 3, 2},
        {"in a conditional branch's delay slot, not taken", {"bltz $0, far", "sb $2, 0($27)"}, 4, false, 3, 2},
        {"in a branch-likely's delay slot", {"beql $0, $0, far", "ld $2, 0($27)"}, 0, true, 2, 2},
        {"the second half of SQC2", {"sqc2 $vf1, 0($26)", "jr $31", "nop"}, 0, false, 3, 1},
    };
    for (const ExceptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(assemble(c.lines));
        // The 16 bytes from 0x01FFFFF8 cross the end of RAM at 0x02000000, so the store of the
        // second 8 bytes is the one that raises.
        eeRegisters.GPR[26].UD[0] = 0x01FFFFF8;  // the first half fits RAM, the second does not
        const u64 r1 = eeRegisters.GPR[1].UD[0];
        const u32 cycle = eeRegisters.cycle;
        EXPECT_EQ(machine.runOneBlock(), "");
        EXPECT_EQ(eeRegisters.CP0[cop0EPC], code + c.epc);
        EXPECT_EQ((eeRegisters.CP0[cop0Cause] & cop0CauseBD) != 0, c.bd);
        // The exception code is the five bits from bit 2 up.
        EXPECT_EQ((eeRegisters.CP0[cop0Cause] >> 2) & 0x1F, c.code);
        EXPECT_EQ(eeRegisters.pc, 0x80000000u);  // the refill vector
        EXPECT_EQ(eeRegisters.cycle - cycle, c.cycles);
        // An exception raised in a delay slot must clear this as well, or the handler's first
        // instruction would start out marked as a slot.
        EXPECT_EQ(eeRegisters.inDelaySlot, 0u);
        // In the load case one ADDIU stands before the access and one after it, so running on
        // would give 2.
        EXPECT_LE(eeRegisters.GPR[1].UD[0] - r1, 1u);  // nothing after the access ran
    }
}

// The refill vector is in RAM: the next block is the handler.
TEST_F(EeRecTranslators, TheHandlerOfAnAccessExceptionRunsNext) {
    // Linked at 0x80000000 but written to address 0, the RAM that KSEG0 shows there. This comes
    // before prepare, which points pc at the faulting code.
    machine.writeCode(0x00000000, assemble({"addiu $26, $26, 1", "jr $31", "nop"}, 0x80000000));
    prepare(assemble({"lw $2, 0($27)", "addiu $1, $1, 1", "jr $31", "nop"}));
    eeRegisters.CP0[cop0Status] = 0x10000000;
    eeRegisters.GPR[26].UD[0] = 0;
    // The handler's JR uses this value; the first block stops at its LW and does not reach its own
    // JR.
    eeRegisters.GPR[31].UD[0] = 0x00100040;
    EXPECT_EQ(machine.runOneBlock(), "");
    EXPECT_EQ(eeRegisters.pc, 0x80000000u);
    // No prepare in between: the second block starts from the pc and registers the exception left.
    EXPECT_EQ(machine.runOneBlock(), "");
    EXPECT_EQ(eeRegisters.GPR[26].UD[0], 1u);
    EXPECT_EQ(eeRegisters.pc, 0x00100040u);
}
