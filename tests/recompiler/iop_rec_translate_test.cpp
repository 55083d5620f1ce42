// IOP translations whose outcome the interpreter alone does not settle: the
// decided cases, the edges of the arithmetic and the effects beside the
// registers. Each block also runs through the lockstep harness, so the
// interpreter agrees.
#include <gtest/gtest.h>

#include <functional>

#include "iop/iop.h"
#include "iop_lockstep.h"
#include "recompiler/iop_rec.h"
#include "services/config.h"
#include "services/log.h"
#include "support/mips_asm.h"
#include "support/sinks.h"

namespace {

constexpr u32 code = 0x00100000;

class IopRecTranslate : public ::testing::Test {
protected:
    void SetUp() override {
        if (!machine.ready()) GTEST_SKIP() << machine.whyNot();
        machine.watch({code, 0x100});
    }
    void TearDown() override { varLog = 0; }
    // One block of source at code, run by both back ends.
    void runBlock(const std::string& source) {
        machine.writeCode(code, assembleMips(source));
        iopRegs.pc = code;
        EXPECT_EQ(machine.runOneBlock(), "");
    }
    IopLockstep machine;
};

}  // namespace

TEST_F(IopRecTranslate, RegisterResults) {
    struct Case {
        const char* name;
        const char* source;
        std::function<void()> setup;
        std::function<void()> check;
    };
    auto& r = iopRegs.GPR;
    const Case cases[] = {
        {"bltzal not taken still links", "bltzal $5, 1f\n nop\n nop\n 1: nop\n", [&] { r[5] = 1; },
         [&] {
             EXPECT_EQ(r[31], code + 8);
             EXPECT_EQ(iopRegs.pc, code + 8);
         }},
        {"bltzal taken links", "bltzal $5, 1f\n nop\n nop\n 1: nop\n", [&] { r[5] = 0x80000000; },
         [&] {
             EXPECT_EQ(r[31], code + 8);
             EXPECT_EQ(iopRegs.pc, code + 12);
         }},
        {"bgezal on its own link register tests the old value", ".word 0x07F10002  # bgezal $31, +2 (the assembler refuses it)\n nop\n nop\n nop\n",
         [&] { r[31] = 0xFFFFFFFF; },
         [&] {
             EXPECT_EQ(r[31], code + 8);
             EXPECT_EQ(iopRegs.pc, code + 8);
         }},
        {"bgezal $0 is a call", "bgezal $0, 1f\n nop\n nop\n 1: nop\n", [] {},
         [&] {
             EXPECT_EQ(r[31], code + 8);
             EXPECT_EQ(iopRegs.pc, code + 12);
         }},
        {"jalr with rd = rs jumps to the link", ".word 0x00401009  # jalr $2, $2 (the assembler refuses it)\n nop\n", [&] { r[2] = 0x00200000; },
         [&] {
             EXPECT_EQ(r[2], code + 8);
             EXPECT_EQ(iopRegs.pc, code + 8);
         }},
        {"jalr with rd = 0 links nowhere", "jalr $0, $2\n nop\n", [&] { r[2] = 0x00200000; },
         [&] {
             EXPECT_EQ(r[0], 0u);
             EXPECT_EQ(iopRegs.pc, 0x00200000u);
         }},
        {"jal links past its delay slot", "jal 0x100040\n addiu $2, $31, 0\n", [] {},
         [&] {
             EXPECT_EQ(r[31], code + 8);
             EXPECT_EQ(r[2], code + 8);
             EXPECT_EQ(iopRegs.pc, 0x00100040u);
         }},
        {"a branch tests the registers before its delay slot", "beq $2, $0, 1f\n addiu $2, $2, 1\n nop\n 1: nop\n",
         [&] { r[2] = 0; }, [&] { EXPECT_EQ(iopRegs.pc, code + 12); }},
        {"jr reads its register before the delay slot", "jr $2\n addiu $2, $0, 8\n", [&] { r[2] = 0x00100040; },
         [&] { EXPECT_EQ(iopRegs.pc, 0x00100040u); }},
        {"div of the smallest by -1", "div $0, $2, $3\n b 1f\n nop\n 1: nop\n",
         [&] { r[2] = 0x80000000, r[3] = 0xFFFFFFFF; },
         [&] {
             EXPECT_EQ(iopRegs.LO, 0x80000000u);
             EXPECT_EQ(iopRegs.HI, 0u);
         }},
        {"div by -1", "div $0, $2, $3\n b 1f\n nop\n 1: nop\n", [&] { r[2] = 7, r[3] = 0xFFFFFFFF; },
         [&] {
             EXPECT_EQ(iopRegs.LO, 0xFFFFFFF9u);
             EXPECT_EQ(iopRegs.HI, 0u);
         }},
        {"div and divu by 0 leave lo and hi", "div $0, $2, $0\n divu $0, $2, $0\n b 1f\n nop\n 1: nop\n",
         [&] { r[2] = 5, iopRegs.LO = 0x1234, iopRegs.HI = 0x5678; },
         [&] {
             EXPECT_EQ(iopRegs.LO, 0x1234u);
             EXPECT_EQ(iopRegs.HI, 0x5678u);
         }},
        {"sltiu compares the sign-extended immediate unsigned", "sltiu $3, $2, 0xFFFF\n sltiu $4, $5, 0xFFFF\n b 1f\n nop\n 1: nop\n",
         [&] { r[2] = 0xFFFFFFFE, r[5] = 0xFFFFFFFF; },
         [&] {
             EXPECT_EQ(r[3], 1u);
             EXPECT_EQ(r[4], 0u);
         }},
        {"zero operands", "xor $3, $2, $0\n nor $4, $0, $0\n sllv $5, $0, $2\n srav $6, $2, $0\n b 1f\n nop\n 1: nop\n",
         [&] { r[2] = 0x80000021; },
         [&] {
             EXPECT_EQ(r[3], 0x80000021u);
             EXPECT_EQ(r[4], 0xFFFFFFFFu);
             EXPECT_EQ(r[5], 0u);
             EXPECT_EQ(r[6], 0x80000021u);
         }},
        {"rfe pops the mode stack and keeps bits 4 and 5", "rfe\n b 1f\n nop\n 1: nop\n",
         [&] { iopRegs.CP0[iopCp0Status] = 0x3C; }, [&] { EXPECT_EQ(iopRegs.CP0[iopCp0Status], 0x3Fu); }},
        {"register 0 is never written", "addiu $0, $2, 1\n lui $0, 1\n addu $0, $2, $2\n lw $0, 0($0)\n b 1f\n nop\n 1: nop\n",
         [&] { r[2] = 5; }, [&] { EXPECT_EQ(r[0], 0u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        iopRegs.CP0[iopCp0Status] = 0;
        c.setup();
        runBlock(c.source);
        c.check();
    }
}

// A load into register 0 still reads: the read of an address without memory
// is reported, which shows it happened.
TEST_F(IopRecTranslate, LoadsIntoRegisterZeroStillRead) {
    RecordingConsole console;
    Config.Ps2Out = 1;
    varLog = (1u << 21) | varLogToConsole;
    iopRegs.GPR[2] = 0x30000000;
    runBlock("lw $0, 0($2)\n lb $0, 4($2)\n b 1f\n nop\n 1: nop\n");
    EXPECT_NE(console.output.find("err lw 30000000"), std::string::npos) << console.output;
    EXPECT_NE(console.output.find("err lb 30000004"), std::string::npos) << console.output;
    Config.Ps2Out = 0;
}

// Unassigned words print their line when translated and do nothing when run.
TEST_F(IopRecTranslate, UnassignedWordsAreSkippedWithALine) {
    RecordingConsole console;
    Config.Ps2Out = 1;
    iopRegs.GPR[2] = 7;
    const std::vector<u32> block = {0x44000000, 0xFC000000, 0x00000001, 0x24420001, 0x10000001, 0, 0, 0};
    machine.writeCode(code, block);
    iopRegs.pc = code;
    EXPECT_EQ(machine.runOneBlock(), "");
    EXPECT_EQ(console.output, "recUNK: 44000000\nrecUNK: fc000000\nrecUNK: 00000001\n");
    EXPECT_EQ(iopRegs.GPR[2], 8u);
    // Run again: the translation stands, no line.
    console.output.clear();
    iopRegs.pc = code;
    iopRecExecuteBlock();
    EXPECT_EQ(console.output, "");
    EXPECT_EQ(iopRegs.GPR[2], 9u);
    Config.Ps2Out = 0;
}

// The import-stub marker outside a delay slot: a captured kernel printf
// returns to ra at once, and the block leaves there with the words so far.
TEST_F(IopRecTranslate, ACapturedPrintfLeavesTheBlockAtRa) {
    RecordingConsole console;
    Config.Ps2Out = 1;
    // The import table of sysmem, then the marker of Kprintf (14) and more.
    const std::vector<u32> block = {0x41E00000, 0, 0, 0x6D737973, 0x00006D65,  // header, "sysmem"
                                    0x2400000E,                                 // addiu $0, $0, 14
                                    0x24420001,                                 // addiu $2, $2, 1
                                    0x10000001, 0, 0, 0};
    machine.writeCode(code, block);
    const u32 format = 0x00001000;
    machine.writeCode(format, {0x0A216968});  // "hi!\n"
    iopRegs.GPR[2] = 0;
    iopRegs.GPR[4] = format;
    iopRegs.GPR[29] = 0x1F0000;
    iopRegs.GPR[31] = 0x00100200;
    iopRegs.pc = code + 20;
    const u32 before = iopRegs.cycle;
    EXPECT_EQ(machine.runOneBlock(), "");
    EXPECT_EQ(iopRegs.pc, 0x00100200u);
    EXPECT_EQ(iopRegs.cycle - before, 1u);
    EXPECT_EQ(iopRegs.GPR[2], 0u);
    EXPECT_NE(console.output.find("hi!"), std::string::npos) << console.output;
    Config.Ps2Out = 0;
}

// Loads and stores at the edges of the views of RAM, where the translation
// decides between its own RAM access and the memory routines: each address
// once through every width, both back ends alike. Values read where no
// memory is are 0.
TEST_F(IopRecTranslate, AccessesAtTheEdgesOfRamAndBeyond) {
    struct Case {
        u32 address;
        u32 word;  // what a word load finds there, after the store of the case
    };
    const Case cases[] = {
        {0x00000000, 0x44332211}, {0x001FFFFC, 0x44332211}, {0x00200010, 0x44332211}, {0x807FFFFC, 0x44332211},
        {0xA0000020, 0x44332211}, {0x00000002, 0x44332211}, {0x0000FFFE, 0x44332211}, {0x20000000, 0},
        {0x207FFFFC, 0},          {0x00800000, 0},          {0x40000000, 0},          {0xE0000000, 0},
        {0x1F800100, 0x44332211}, {0x1F000010, 0x44332211},
    };
    machine.watch({0x00000000, 0x40});
    machine.watch({0x0000FFF0, 0x20});
    machine.watch({0x001FFFF0, 0x10});
    machine.watch({0x1F800100, 0x10});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        iopRegs.GPR[2] = c.address;
        iopRegs.GPR[3] = 0x44332211;
        runBlock("sw $3, 0($2)\n lw $4, 0($2)\n lbu $5, 1($2)\n lb $6, 3($2)\n lhu $7, 2($2)\n lh $8, 0($2)\n"
                 " sh $3, 4($2)\n sb $3, 6($2)\n lw $9, 4($2)\n b 1f\n nop\n 1: nop\n");
        EXPECT_EQ(iopRegs.GPR[4], c.word);
        EXPECT_EQ(iopRegs.GPR[5], c.word >> 8 & 0xFF);
    }
    // The ROM reads as it stands and keeps its bytes; the SIF page reads through its table.
    iopRegs.GPR[2] = 0xBFC00000;
    runBlock("lw $4, 0($2)\n sw $2, 0($2)\n lw $5, 0($2)\n b 1f\n nop\n 1: nop\n");
    EXPECT_EQ(iopRegs.GPR[4], iopRegs.GPR[5]);
}

// With RAM writes switched off by the cache-control register, stores to RAM
// change nothing; switched on again, they land.
TEST_F(IopRecTranslate, StoresWhileRamWritesAreOff) {
    machine.watch({0x00002000, 0x10});
    iopMemWrite32(0x00002000, 0x11111111);
    iopRegs.GPR[2] = 0x00002000;
    iopRegs.GPR[3] = 0x22222222;
    iopMemWrite32(iopCacheControlAddress, 0x800);
    runBlock("sw $3, 0($2)\n sb $3, 4($2)\n b 1f\n nop\n 1: nop\n");
    EXPECT_EQ(iopMemRead32(0x00002000), 0x11111111u);
    iopMemWrite32(iopCacheControlAddress, 0x1E988);
    runBlock("sw $3, 0($2)\n b 1f\n nop\n 1: nop\n");
    EXPECT_EQ(iopMemRead32(0x00002000), 0x22222222u);
}

// A translated store to the first word of another translated block makes
// that block compile again.
TEST_F(IopRecTranslate, AStoreForgetsTheBlockAtItsWord) {
    const u32 other = 0x00100080;
    machine.writeCode(other, assembleMips("addiu $2, $2, 1\n b 1f\n nop\n 1: nop\n"));
    iopRegs.pc = other;
    iopRecExecuteBlock();
    ASSERT_NE(*iopRecBlockSlot(other), nullptr);
    iopRegs.GPR[4] = 0x80000000 | other;  // through another view
    iopRegs.GPR[5] = 0x24420010;          // addiu $2, $2, 0x10
    runBlock("sw $5, 0($4)\n sw $5, 8($4)\n b 1f\n nop\n 1: nop\n");
    EXPECT_EQ(*iopRecBlockSlot(other), nullptr);
    EXPECT_EQ(*iopRecBlockSlot(other + 8), nullptr);
    // Compiled again, with both new words (the second in the delay slot).
    iopRegs.GPR[2] = 0;
    iopRegs.pc = other;
    iopRecExecuteBlock();
    EXPECT_EQ(iopRegs.GPR[2], 0x20u);
}
