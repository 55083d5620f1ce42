// A guest program of FPU instructions run under the interpreter: every word it
// stores at `results` is checked against the table.
#include <gtest/gtest.h>

#include <cstring>

#include "ee/core.h"
#include "ee/registers.h"
#include "support/ee_guest.h"

namespace {

// The word a guest instruction should leave, with the text that names it in a failure.
struct Expected {
    const char* what;
    u32 word;
};

// Position is the only link to the guest program: entry i is compared with the word at results + 4
// * i, so the order must follow the guest's stores. Some entries build on the one before, as when
// division by zero keeps the 0x3E800000 of 1 / 4.
const Expected fpuOpsResults[] = {
    {"ADD.S 1 + 2", 0x40400000},
    {"SUB.S 1 - 2", 0xBF800000},
    {"MUL.S largest * 2 overflows to +inf", 0x7F800000},
    {"DIV.S 1 / 4", 0x3E800000},
    {"DIV.S by zero leaves fd", 0x3E800000},
    {"SQRT.S of -4", 0x40000000},
    {"RSQRT.S 1 / sqrt 4", 0x3F000000},
    {"NEG.S of +0", 0x80000000},
    {"ABS.S of -1.5", 0x3FC00000},
    {"MOV.S", 0x7F7FFFFF},
    {"ADDA.S then MADD.S", 0x40E00000},
    {"MSUBA.S then MSUB.S", 0xC0C00000},
    {"MULA.S, MADDA.S, then ACC through MADD.S", 0x41100000},
    {"SUBA.S", 0xC0400000},
    {"MAX.S", 0x3F800000},
    {"MIN.S", 0xBFC00000},
    {"CVT.W.S of -1.5 truncates", 0xFFFFFFFF},
    {"CVT.W.S of the largest single saturates", 0x7FFFFFFF},
    {"CVT.S.W of -7", 0xC0E00000},
    {"MFC1 low word", 0xBFC00000},
    {"MFC1 sign-extends", 0xFFFFFFFF},
    {"C.LT.S sets cond; CFC1 31", 0x01800001},
    {"BC1T taken runs its delay slot", 1},
    {"BC1FL not taken skips its delay slot", 7},
    {"BC1F taken", 0},
    {"BC1T not taken: the delay slot runs as the next instruction", 7},
    {"C.F.S clears cond whatever the operands; BC1FL taken", 11},
    {"C.LE.S false clears cond", 0x01000001},
    {"CTC1 to FCR0 ignored; CFC1 0", 0x2E00},
    {"CTC1 31 writes all bits", 0x0F0F},
    {"LWC1 back from memory, MUL.S", 0x41100000},
    {"an unknown S slot changes nothing", 0},
};

}  // namespace

TEST(FpuGuest, InstructionsRunThroughTheDispatchTables) {
    EeGuest guest;
    ASSERT_TRUE(guest.ready());
    // The harness sets only the EE registers to their power-on state.
    std::memset(&fpuRegisterFile, 0, sizeof fpuRegisterFile);
    // Set after the clearing, since the table depends on both: CFC1 0 expects 0x2E00, and a
    // compare that holds expects 0x01800001, which is 0x01000001 with the condition bit 0x00800000
    // added.
    fpuRegisterFile.fcr[0] = fpuResetFCR0;
    fpuRegisterFile.fcr[31] = fpuResetFCR31;
    ASSERT_TRUE(guest.loadElf("ee/fpu_ops.elf"));
    // Fatal, because the result words mean nothing unless the guest got as far as its last store.
    ASSERT_TRUE(guest.runTo("done")) << "pc stopped at 0x" << std::hex << guest.pc();
    const u32 results = guest.symbol("results");
    for (std::size_t i = 0; i < std::size(fpuOpsResults); ++i) {
        SCOPED_TRACE(testing::Message() << "slot " << i << ": " << fpuOpsResults[i].what);
        EXPECT_EQ(guest.read32(results + 4 * static_cast<u32>(i)), fpuOpsResults[i].word)
            << std::hex << "expected 0x" << fpuOpsResults[i].word;
    }
}
