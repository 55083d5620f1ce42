// Guest programs run under the interpreter back end; each stores its results
// in order at `results`, and a table per instruction class names the expected
// doubleword of every slot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ee_guest.h"

namespace {

// Runs prebuilt guest programs and compares the doublewords they leave in memory with the lists
// below. Each test hands runAndCheck a program and its list; the helper loads the program into a
// new guest, runs it to the label done and only then reads the results. Position is the sole link
// between the two sides, so a slot added to or removed from a program needs the same change at the
// same place in its list. Results beyond the end of a list are not looked at.
struct Expected {
    // Shown in the trace of a failure; it plays no part in finding the slot.
    const char* what;
    u64 value;
};

// A failed ASSERT leaves this helper, not the calling test, so a test that did more after the call
// would carry on with it.
void runAndCheck(const std::string& program, const std::vector<Expected>& expected) {
    EeGuest guest;
    ASSERT_TRUE(guest.ready());
    ASSERT_TRUE(guest.loadElf(program));
    ASSERT_TRUE(guest.runTo("done")) << "pc stopped at 0x" << std::hex << guest.pc();
    const u32 results = guest.symbol("results");
    // Slot 3 is read at results + 24. A mismatch does not end the loop, so one run reports every
    // wrong slot.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "slot " << i << ": " << expected[i].what);
        EXPECT_EQ(guest.read64(results + 8 * static_cast<u32>(i)), expected[i].value)
            << std::hex << "expected 0x" << expected[i].value;
    }
}

}  // namespace

// 32-bit operations sign-extend their result into 64 bits, while the doubleword forms keep the
// full value: 0x7FFFFFFF + 1 is 0xFFFFFFFF80000000 as a word and 0x0000000080000000 as a
// doubleword. Doubling 0x0123456789ABCDEF separates them too: DADD expects 0x02468ACF13579BDE,
// with the carry in the upper half, and ADDU just 0x13579BDE. For MOVZ and MOVN, 0x55 is the
// destination's old value, left alone when the condition fails.
TEST(EeInterpreterGuest, ArithmeticAndLogic) {
    runAndCheck("ee/interp_alu.elf", {
        {"ADDI wraps, no trap", 0xFFFFFFFF80000000},
        {"ADDIU low word, sign-extended", 0xFFFFFFFF89ABCDEE},
        {"DADDI 64-bit", 0x0000000080000000},
        {"DADDIU 64-bit", 0x0123456789ABCDEE},
        {"ANDI zero-extends", 0xCDEF},
        {"ORI", 0xFFFFFFFF80001234},
        {"XORI", 0x0123456789AB3210},
        {"SLTI negative < 5", 1},
        {"SLTI large < 5", 0},
        {"SLTIU 1 < -1 unsigned", 1},
        {"SLTIU sign-extended immediate", 1},
        {"LUI 0x8000", 0xFFFFFFFF80000000},
        {"LUI 0x1234", 0x12340000},
        {"ADD wraps, no trap", 0xFFFFFFFF80000000},
        {"ADDU low words", 0x0000000013579BDE},
        {"SUB", 0x000000007FFFFFFF},
        {"SUBU 0 - 1", 0xFFFFFFFFFFFFFFFF},
        {"DADD", 0x02468ACF13579BDE},
        {"DADDU wraps", 0},
        {"DSUB", 0xFEDCBA9876543211},
        {"DSUBU", 0x00000000FFFFFFFF},
        {"AND", 0x0123456780000000},
        {"OR", 0x01234567FFFFFFFF},
        {"XOR", 0xFEDCBA9809ABCDEF},
        {"NOR", 0xFEDCBA9876543210},
        {"SLT signed", 1},
        {"SLTU unsigned", 0},
        {"SLT signed, reversed", 0},
        {"SLTU unsigned, reversed", 1},
        {"MOVZ rt zero moves", 0x0123456789ABCDEF},
        {"MOVZ rt nonzero keeps", 0x55},
        {"MOVN rt nonzero moves", 0x0123456789ABCDEF},
        {"MOVN rt zero keeps", 0x55},
        {"MOVZ tests all 64 bits", 0x55},
    });
}

// Word shifts sign-extend from bit 31 of the shifted word, even the logical ones: SRL of
// 0x80000000 by 0 gives 0xFFFFFFFF80000000, but by 1 it clears bit 31 and gives 0x40000000. The
// DSLL32 group adds 32 to the encoded count, so a count of 4 moves 0x0123456789ABCDEF left by 36
// and leaves 0x9ABCDEF000000000.
TEST(EeInterpreterGuest, Shifts) {
    runAndCheck("ee/interp_shift.elf", {
        {"SLL by 0 sign-extends", 0xFFFFFFFF80000000},
        {"SRL by 0 sign-extends too", 0xFFFFFFFF80000000},
        {"SLL 4", 0xFFFFFFFF9ABCDEF0},
        {"SRL 4", 0x00000000089ABCDE},
        {"SRA 4", 0xFFFFFFFFF89ABCDE},
        {"SRL 1 of 0x80000000", 0x0000000040000000},
        {"SLLV count & 31", 0xFFFFFFFF9ABCDEF0},
        {"SRLV count & 31", 0x0000000044D5E6F7},
        {"SRAV 31", 0xFFFFFFFFFFFFFFFF},
        {"DSLL", 0x123456789ABCDEF0},
        {"DSRL", 0x00123456789ABCDE},
        {"DSRA", 0xFFFFFFFFF8000000},
        {"DSLL32", 0x9ABCDEF000000000},
        {"DSRL32", 0x0000000000123456},
        {"DSRA32 negative", 0xFFFFFFFFFFFFFFFF},
        {"DSRA32 positive", 0x0000000001234567},
        {"DSLLV count & 63", 0x123456789ABCDEF0},
        {"DSRLV count & 63", 0x01},
        {"DSRAV 63", 0xFFFFFFFFFFFFFFFF},
        {"DSRL by 0", 0xFFFFFFFF80000000},
    });
}

// Slots come in threes: LO, HI, then rd or, in the last rows, the shift amount; divisions have no
// rd and expect 0 there. DIV truncates toward zero and the remainder takes the dividend's sign, so
// -7/2 gives -3 and -1. 0x80000000/-1 has no 32-bit quotient and would overflow a C++ int
// division, yet LO must be 0x80000000 and HI 0. Division by zero keeps both registers. MTSAB
// expects (5 ^ 0) * 8 = 40, and MTSAH (5 ^ 2) * 16 = 112.
TEST(EeInterpreterGuest, MultiplyDivideAndShiftAmount) {
    runAndCheck("ee/interp_muldiv.elf", {
        {"MULT LO", 1}, {"MULT HI", 0x3FFFFFFF}, {"MULT rd = LO", 1},
        {"MULT negative LO", 0}, {"MULT negative HI", 0xFFFFFFFFFFFFFFFF}, {"MULT negative rd", 0},
        {"MULTU LO", 1}, {"MULTU HI sign-extended", 0xFFFFFFFFFFFFFFFE}, {"MULTU rd", 1},
        {"MULTU LO sign-extended", 0xFFFFFFFF80000000}, {"MULTU HI", 0},
        {"MULTU rd", 0xFFFFFFFF80000000},
        {"MULT rd 0: LO", 0xFFFFFFFFFFFFFFFE}, {"MULT rd 0: HI", 0}, {"MULT rd 0: r3 kept", 0x77},
        {"DIV -7/2 LO", 0xFFFFFFFFFFFFFFFD}, {"DIV -7/2 HI", 0xFFFFFFFFFFFFFFFF}, {"-", 0},
        {"DIV 0xFFFFFFFE/1 LO", 0xFFFFFFFFFFFFFFFE}, {"DIV HI", 0}, {"-", 0},
        {"DIVU 0xFFFFFFFE/1 LO sign-extended", 0xFFFFFFFFFFFFFFFE}, {"DIVU HI", 0}, {"-", 0},
        {"DIVU /16 LO", 0x0FFFFFFF}, {"DIVU /16 HI", 0xF}, {"-", 0},
        {"DIVU /2 LO", 0x40000003}, {"DIVU /2 HI", 1}, {"-", 0},
        {"DIV 0x80000000/-1 LO", 0xFFFFFFFF80000000}, {"DIV 0x80000000/-1 HI", 0}, {"-", 0},
        {"DIV by 0 keeps LO", 0x1111}, {"DIV by 0 keeps HI", 0x2222}, {"-", 0},
        {"DIVU by 0 keeps LO", 0x1111}, {"DIVU by 0 keeps HI", 0x2222}, {"-", 0},
        {"MTLO 64-bit", 0x12345678FFFFFFF9}, {"MTHI 64-bit", 0xABCDEF0000000002}, {"-", 0},
        {"-", 0x12345678FFFFFFF9}, {"-", 0xABCDEF0000000002}, {"MTSAB 5, 0", 40},
        {"-", 0x12345678FFFFFFF9}, {"-", 0xABCDEF0000000002}, {"MTSAH 5, 2", 112},
        {"-", 0x12345678FFFFFFF9}, {"-", 0xABCDEF0000000002}, {"MTSAB -1, 0x13", 96},
        {"-", 0x12345678FFFFFFF9}, {"-", 0xABCDEF0000000002}, {"MTSA unmasked", 0x00000000FFFFFFFF},
    });
}

// k is the byte offset of the address inside its word or doubleword. With bytes 11 22 33 44 in
// memory and 0x9ABCDEF0 in the register, LWL k=1 puts bytes 0 and 1 at the top and keeps DEF0,
// giving 0x2211DEF0; LWR k=1 puts bytes 1 to 3 at the bottom and keeps 9A, giving 0x9A443322.
// Halfword accesses at odd addresses go through unaligned, whereas LQ and SQ drop the low address
// bits.
TEST(EeInterpreterGuest, LoadsAndStores) {
    runAndCheck("ee/interp_mem.elf", {
        {"LB", 0x11},
        {"LB sign-extends", 0xFFFFFFFFFFFFFF88},
        {"LBU", 0x88},
        {"LH sign-extends", 0xFFFFFFFFFFFF8877},
        {"LHU", 0x8877},
        {"LW sign-extends", 0xFFFFFFFF88776655},
        {"LWU", 0x0000000088776655},
        {"LD", 0xFFEEDDCCBBAA9988},
        {"LH at an odd address", 0x3322},
        {"LQ aligned down, low", 0x8877665544332211},
        {"LQ aligned down, high", 0xFFEEDDCCBBAA9988},
        {"LWL k=0", 0x0000000011BCDEF0},
        {"LWL k=1", 0x000000002211DEF0},
        {"LWL k=2", 0x00000000332211F0},
        {"LWL k=3 whole word", 0x0000000044332211},
        {"LWR k=0 whole word", 0x0000000044332211},
        {"LWR k=1", 0x000000009A443322},
        {"LWR k=2", 0x000000009ABC4433},
        {"LWR k=3", 0x000000009ABCDE44},
        {"LDL k=0", 0x113456789ABCDEF0},
        {"LDL k=3", 0x443322119ABCDEF0},
        {"LDL k=7", 0x8877665544332211},
        {"LDR k=0", 0x8877665544332211},
        {"LDR k=1", 0x1288776655443322},
        {"LDR k=7", 0x123456789ABCDE88},
        {"SWL k=0", 0xAABBCC11},
        {"SWL k=1", 0xAABB1122},
        {"SWL k=2", 0xAA112233},
        {"SWL k=3", 0x11223344},
        {"SWR k=0", 0x11223344},
        {"SWR k=1", 0x223344DD},
        {"SWR k=2", 0x3344CCDD},
        {"SWR k=3", 0x44BBCCDD},
        {"SDL k=0", 0x8877665544332201},
        {"SDL k=3", 0x8877665501234567},
        {"SDL k=7", 0x0123456789ABCDEF},
        {"SDR k=0", 0x0123456789ABCDEF},
        {"SDR k=1", 0x23456789ABCDEF11},
        {"SDR k=5", 0xABCDEF5544332211},
        {"SB, SH, SW", 0x89ABCDEFCDEF00EF},
        {"SD", 0x0123456789ABCDEF},
        {"SH at an odd address", 0x0123456789CDEFEF},
        {"SQ aligned down, low", 0x8877665544332211},
        {"SQ aligned down, high", 0xFFEEDDCCBBAA9988},
    });
}

// Several rows hold a full-width comparison to account: 2^32 has a zero low word, so a BLEZ that
// looked at 32 bits would wrongly be taken. The linking branches write their link even when not
// taken. JALR with rd equal to rs has to read its target before writing the link, or it would jump
// to the link address.
TEST(EeInterpreterGuest, BranchesAndJumps) {
    // The path values add up: 2 for a delay slot that ran and 4 for the fall-through code. A taken
    // branch gives 2, one not taken 2 + 4 = 6, and a likely branch not taken 4, since its slot is
    // skipped. Link slots expect 0. The 6 in the loop row is written out because it is not a path
    // value.
    constexpr u64 taken = 2, notTaken = 6, likelySkipped = 4, linkRight = 0;
    runAndCheck("ee/interp_branch.elf", {
        {"BEQ equal", taken},
        {"BEQ unequal", notTaken},
        {"BEQ compares 64 bits", notTaken},
        {"BNE unequal", taken},
        {"BNE equal", notTaken},
        {"BNE compares 64 bits", taken},
        {"BLEZ 0", taken},
        {"BLEZ -1", taken},
        {"BLEZ 2^32", notTaken},
        {"BGTZ 1", taken},
        {"BGTZ 0", notTaken},
        {"BGTZ negative, low word 0", notTaken},
        {"BLTZ negative, low word 0", taken},
        {"BLTZ 0", notTaken},
        {"BGEZ 0", taken},
        {"BGEZ -1", notTaken},
        {"BEQL taken", taken},
        {"BEQL not taken skips the slot", likelySkipped},
        {"BNEL taken", taken},
        {"BNEL not taken", likelySkipped},
        {"BLEZL taken", taken},
        {"BLEZL not taken", likelySkipped},
        {"BGTZL taken", taken},
        {"BGTZL not taken", likelySkipped},
        {"BLTZL taken", taken},
        {"BLTZL not taken", likelySkipped},
        {"BGEZL taken", taken},
        {"BGEZL not taken", likelySkipped},
        {"BLTZAL taken", taken}, {"BLTZAL link", linkRight},
        {"BLTZAL not taken", notTaken}, {"BLTZAL links anyway", linkRight},
        {"BGEZAL taken", taken}, {"BGEZAL link", linkRight},
        {"BGEZAL not taken", notTaken}, {"BGEZAL links anyway", linkRight},
        {"BLTZALL taken", taken}, {"BLTZALL link", linkRight},
        {"BLTZALL not taken", likelySkipped}, {"BLTZALL links anyway", linkRight},
        {"BGEZALL taken", taken}, {"BGEZALL link", linkRight},
        {"BGEZALL not taken", likelySkipped}, {"BGEZALL links anyway", linkRight},
        {"J", taken},
        {"JAL", taken}, {"JAL link", linkRight},
        {"JR", taken},
        {"JALR rd = rs jumps to the old value", taken}, {"JALR rd = rs link", linkRight},
        {"JALR", taken}, {"JALR link in r31", linkRight},
        {"link keeps the upper 64 bits", 0x5555AAAA5555AAAA},
        {"loop: the slot runs on every pass and after the fall-through", 6},
    });
}
