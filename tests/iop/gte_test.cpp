// The GTE: register moves with their special registers, and each command
// against values worked out independently (python3, double and single
// precision as the commands use them) for ordinary and saturating inputs.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "iop/gte.h"
#include "iop/iop.h"
#include "iop/iop_memory.h"
#include "services/log.h"
#include "support/files.h"
#include "support/iop_guest.h"

namespace {

using Writes = std::vector<std::pair<int, u32>>;

// Names starting with d index the data registers CP2D and those starting with c index the control
// registers CP2C. The two sets overlap in number, so dIr0 and cL are both 8 and must not be
// swapped.
constexpr int dRgb = 6, dOtz = 7, dIr0 = 8, dIr1 = 9, dIr2 = 10, dIr3 = 11, dSxy0 = 12, dSxy1 = 13, dSxy2 = 14;
constexpr int dSz0 = 16, dSz1 = 17, dSz2 = 18, dSz3 = 19, dRgb0 = 20, dRgb1 = 21, dRgb2 = 22, dMac0 = 24;
constexpr int dMac1 = 25, dMac2 = 26, dMac3 = 27;
// A matrix takes five consecutive control registers and a vector three, and each constant is the
// first of its group: R is 0-4, TR 5-7, L 8-12, BK 13-15, LC 16-20 and FC 21-23.
constexpr int cR = 0, cTr = 5, cL = 8, cBk = 13, cLc = 16, cFc = 21, cOfx = 24, cOfy = 25, cH = 26, cDqa = 27;
constexpr int cDqb = 28, cZsf3 = 29, cZsf4 = 30;

// This is the coprocessor 2 opcode with bit 25 set, which marks a command rather than a register
// move. The command number is ORed into the low six bits.
constexpr u32 cop2 = 0x4A000000;
// With sf set, results are shifted right by 12 to drop the fraction bits. With lm set, IR1 to IR3
// are clamped at 0 instead of -0x8000.
constexpr u32 sfBit = 1u << 19;
constexpr u32 lmBit = 1u << 10;

// Only lo needs a mask, since a negative value would otherwise spill ones into the upper half; the
// shift drops hi's extra bits. pair16(20, -10) is 0xFFF60014.
u32 pair16(s32 lo, s32 hi) { return (static_cast<u32>(lo) & 0xFFFF) | (static_cast<u32>(hi) << 16); }
// The parts are not masked, so each must be 0-255 or it runs into the next byte. The code byte on
// top is the one that commands copy into their results.
u32 rgb(u32 r, u32 g, u32 b, u32 code = 0) { return r | (g << 8) | (b << 16) | (code << 24); }

// A 3x3 matrix, row-major, as its five control words from base.
Writes matrix(int base, std::initializer_list<s32> m) {
    const std::vector<s32> e(m);
    return {{base, pair16(e[0], e[1])},     {base + 1, pair16(e[2], e[3])}, {base + 2, pair16(e[4], e[5])},
            {base + 3, pair16(e[6], e[7])}, {base + 4, pair16(e[8], 0)}};
}
Writes triple(int base, s32 a, s32 b, s32 c) {
    return {{base, static_cast<u32>(a)}, {base + 1, static_cast<u32>(b)}, {base + 2, static_cast<u32>(c)}};
}
// Vector n takes data registers 2n and 2n+1: x and y share the first word and z is alone in the
// second. vec(1, ...) therefore writes registers 2 and 3.
Writes vec(int n, s32 x, s32 y, s32 z) { return {{2 * n, pair16(x, y)}, {2 * n + 1, pair16(z, 0)}}; }
// Order is kept, and load applies the writes in turn, so a later part wins if two parts name the
// same register.
Writes join(std::initializer_list<Writes> parts) {
    Writes all;
    for (const Writes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

class Gte : public ::testing::Test {
protected:
    void SetUp() override {
        // Every register starts at 0, which lets a case list only the inputs that matter. A
        // missing H, for example, means a projection distance of 0.
        std::memset(&iopRegs, 0, sizeof iopRegs);
        varLog = 0;
    }
    void TearDown() override { varLog = 0; }
    // Values go straight into the arrays, past gteWriteData, so nothing is sign-extended and
    // register 15 does not push the screen FIFO. Cases use this to give IR registers whole 32-bit
    // values.
    static void load(const Writes& data, const Writes& control) {
        for (auto [n, v] : data) iopRegs.CP2D[n] = v;
        for (auto [n, v] : control) iopRegs.CP2C[n] = v;
    }
};

// ---- register moves --------------------------------------------------------

TEST_F(Gte, WriteDataSpecialRegisters) {
    // The checked register can differ from the written one: writing LZCS (30) puts a count in LZCR
    // (31). The count is of leading bits equal to the sign bit, so 0xFFF00000 gives 12 ones,
    // 0x00012345 gives 15 zeros, and both 0 and 0xFFFFFFFF give 32.
    struct Case {
        const char* name;
        u32 reg, value;
        int checked;
        u32 expected;
    };
    const Case cases[] = {
        {"IR1 sign-extends, positive", 9, 0x00012345, 9, 0x00002345},
        {"IR1 sign-extends, negative", 9, 0x00018000, 9, 0xFFFF8000},
        {"IR0 sign-extends", 8, 0x1234FFFF, 8, 0xFFFFFFFF},
        {"IR3 sign-extends", 11, 0xABCD7FFF, 11, 0x00007FFF},
        {"SZ1 zero-extends", 17, 0x12348000, 17, 0x00008000},
        {"SZ3 zero-extends", 19, 0xFFFFFFFF, 19, 0x0000FFFF},
        {"LZCS 0", 30, 0x00000000, 31, 32},
        {"LZCS 1", 30, 0x00000001, 31, 31},
        {"LZCS 0x80000000", 30, 0x80000000, 31, 1},
        {"LZCS 0xFFFFFFFF", 30, 0xFFFFFFFF, 31, 32},
        {"LZCS 0xFFF00000", 30, 0xFFF00000, 31, 12},
        {"LZCS 0x00012345", 30, 0x00012345, 31, 15},
        {"LZCS keeps the value", 30, 0x00012345, 30, 0x00012345},
        {"plain register", 23, 0xDEADBEEF, 23, 0xDEADBEEF},
        {"MAC1 plain", 25, 0x80000000, 25, 0x80000000},
    };
    for (const Case& c : cases) {
        // The cases share one fixture, so the registers are cleared again to keep one case's
        // result from passing for the next one's.
        std::memset(&iopRegs, 0, sizeof iopRegs);
        // The value comes first and the register number second. Both are u32, so the compiler
        // would not notice a swap.
        gteWriteData(c.value, c.reg);
        EXPECT_EQ(iopRegs.CP2D[c.checked], c.expected) << c.name;
    }
}

TEST_F(Gte, IrgbSetsUnscaledIrAndOrgbReadsThemBack) {
    // Register 28 takes a 5:5:5 colour and spreads it over IR1, IR2 and IR3 as plain values of
    // 0-31.
    gteWriteData(0x7FFF, 28);
    EXPECT_EQ(iopRegs.CP2D[28], 0x7FFFu);
    EXPECT_EQ(iopRegs.CP2D[dIr1], 0x1Fu);
    EXPECT_EQ(iopRegs.CP2D[dIr2], 0x1Fu);
    EXPECT_EQ(iopRegs.CP2D[dIr3], 0x1Fu);
    iopRegs.code = 0x48000000 | (4u << 16) | (29u << 11);  // mfc2 $4, $29
    iopMFC2();
    EXPECT_EQ(iopRegs.GPR[4], 0x7FFFu);
    // The move from register 29 builds the colour out of IR1 to IR3 and stores it in the register
    // as well as in the CPU's.
    EXPECT_EQ(iopRegs.CP2D[29], 0x7FFFu);

    // 0x1234 alone holds 0x14, 0x11 and 4 in its three fields. ORing 0x15 into the top field,
    // which already has 4, gives 0x15, so all three differ and a swapped field would show.
    gteWriteData(0x1234 | (0x15u << 10), 28);
    EXPECT_EQ(iopRegs.CP2D[dIr1], 0x14u);
    EXPECT_EQ(iopRegs.CP2D[dIr2], 0x11u);
    EXPECT_EQ(iopRegs.CP2D[dIr3], 0x15u);
}

TEST_F(Gte, OrgbOrsTheWholeIrWords) {
    iopRegs.CP2D[dIr1] = 0x21;  // wider than five bits: not masked
    iopRegs.CP2D[dIr2] = 0x1;
    iopRegs.CP2D[dIr3] = 0x2;
    iopRegs.code = 0x48000000 | (4u << 16) | (29u << 11);
    iopMFC2();
    // IR1's bit 5 falls on IR2's lowest bit. ORing gives 0x821, where adding would give 0x841.
    EXPECT_EQ(iopRegs.GPR[4], (0x2u << 10) | (0x1u << 5) | 0x21u);
}

TEST_F(Gte, SxypPushesTheScreenFifo) {
    // Three different values show the direction of the shift: the oldest entry, 1, drops out and
    // the new word enters at SXY2.
    iopRegs.CP2D[dSxy0] = 1, iopRegs.CP2D[dSxy1] = 2, iopRegs.CP2D[dSxy2] = 3;
    gteWriteData(0x00400080, 15);
    EXPECT_EQ(iopRegs.CP2D[dSxy0], 2u);
    EXPECT_EQ(iopRegs.CP2D[dSxy1], 3u);
    EXPECT_EQ(iopRegs.CP2D[dSxy2], 0x00400080u);
    EXPECT_EQ(iopRegs.CP2D[15], 0x00400080u);
}

// The CPU register is in bits 16-20 of the instruction and the coprocessor register in bits 11-15.
// Data moves follow the special register rules, while control moves copy the word unchanged.
TEST_F(Gte, RegisterMovesUseTheirFields) {
    iopRegs.GPR[5] = 0x00018000;
    iopRegs.code = 0x48800000 | (5u << 16) | (9u << 11);  // mtc2 $5, $9
    iopMTC2();
    EXPECT_EQ(iopRegs.CP2D[dIr1], 0xFFFF8000u);
    iopRegs.GPR[6] = 0xFFFFFFFF;
    iopRegs.code = 0x48C00000 | (6u << 16) | (31u << 11);  // ctc2 $6, $31: FLAG stored plainly
    iopCTC2();
    EXPECT_EQ(iopRegs.CP2C[31], 0xFFFFFFFFu);
    iopRegs.code = 0x48400000 | (7u << 16) | (31u << 11);  // cfc2 $7, $31
    iopCFC2();
    EXPECT_EQ(iopRegs.GPR[7], 0xFFFFFFFFu);
    iopRegs.code = 0x48000000 | (8u << 16) | (9u << 11);  // mfc2 $8, $9
    iopMFC2();
    EXPECT_EQ(iopRegs.GPR[8], 0xFFFF8000u);
    // r0 stays 0.
    iopRegs.code = 0x48000000 | (0u << 16) | (9u << 11);
    iopMFC2();
    iopRegs.code = 0x48400000 | (0u << 16) | (31u << 11);
    iopCFC2();
    EXPECT_EQ(iopRegs.GPR[0], 0u);
}

// This is outside the Gte fixture because loads and stores need a guest with memory behind the
// addresses.
TEST(GteMemory, Lwc2AndSwc2MoveThroughIopMemory) {
    IopGuest guest;
    ASSERT_TRUE(guest.ready());
    iopMemWrite32(0x2010, 0x0001C000);
    iopRegs.GPR[4] = 0x2020;
    // The 16-bit offset is signed: 0xFFF0 is -16, so the address is 0x2020 - 16 = 0x2010. The
    // loaded word then goes through the IR2 rule, and 0x0001C000 arrives as 0xFFFFC000.
    iopRegs.code = 0xC8000000 | (4u << 21) | (10u << 16) | 0xFFF0;  // lwc2 $10, -16($4)
    iopLWC2();
    EXPECT_EQ(iopRegs.CP2D[dIr2], 0xFFFFC000u);

    iopRegs.CP2D[dIr1] = 3, iopRegs.CP2D[dIr2] = 4, iopRegs.CP2D[dIr3] = 5;
    // Storing register 29 has to build the colour from the IR registers first, as mfc2 does. Its
    // own slot has not been written in this test, so a plain store would not give 0x1483.
    iopRegs.code = 0xE8000000 | (4u << 21) | (29u << 16) | 0x0008;  // swc2 $29, 8($4)
    iopSWC2();
    EXPECT_EQ(iopMemRead32(0x2028), (5u << 10) | (4u << 5) | 3u);

    iopRegs.CP2D[17] = 0xABCD;
    iopRegs.code = 0xE8000000 | (4u << 21) | (17u << 16) | 0x0000;  // swc2 $17, 0($4)
    iopSWC2();
    EXPECT_EQ(iopMemRead32(0x2020), 0xABCDu);
}

// ---- commands --------------------------------------------------------------

struct CommandCase {
    const char* name;
    void (*handler)();
    // The whole instruction word. It matters beyond the command number, because handlers read sf,
    // lm and the MVMVA selectors from it.
    u32 code;
    Writes data, control;
    // Registers not listed here are not compared, so a side effect on another register goes
    // unnoticed unless the case names it.
    Writes expected;  // data registers
    // The whole FLAG register is compared. Bit 31 sums up the errors but not all of them:
    // saturation of IR0 (bit 12), IR3 (bit 22) or the colour bytes (bits 19-21) leaves it clear,
    // as in GPF's 0x00380000.
    u32 flag;
};

// GoogleTest finds this by argument lookup and prints the case's name in messages instead of the
// struct's raw bytes.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class GteCommands : public Gte, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(GteCommands, GiveTheWorkedResults) {
    const CommandCase& c = GetParam();
    load(c.data, c.control);
    // The leftover value has bits set that no case expects, so a handler that only ORs its own
    // flags in would fail.
    iopRegs.CP2C[31] = 0x12345678;  // every command starts from FLAG 0
    // This has to come before the call, since the handlers take no arguments and find their
    // options in iopRegs.code.
    iopRegs.code = c.code;
    c.handler();
    for (auto [n, v] : c.expected)
        EXPECT_EQ(iopRegs.CP2D[n], v) << "data register " << n << std::hex << " got 0x" << iopRegs.CP2D[n];
    EXPECT_EQ(iopRegs.CP2C[31], c.flag) << std::hex << "FLAG 0x" << iopRegs.CP2C[31];
}

// 4096 is 1.0 with 12 fraction bits, so this matrix passes a vector through unchanged when the
// result is shifted. These tables are built at startup from top to bottom and have to stay above
// commandCases, which copies them.
const Writes identity = matrix(cR, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096});
// With V0 = (1000, 2000, -3000), the rows give 1000, 2000 * 0.5 = 1000 and -1000 - 3000 = -4000.
// The lighting commands clamp the last one to 0 even though their code words leave lm clear.
const Writes lightL = matrix(cL, {4096, 0, 0, 0, 2048, 0, -4096, 0, 4096});
// For those intensities (1000, 1000, 0), red gets 1000 + 500 and green 1000. Blue's 1000 and -1000
// cancel, leaving only the background colour.
const Writes lightLC = matrix(cLc, {4096, 2048, 0, 0, 4096, 0, 1000, -1000, 4096});
// Added to the sums above, this gives MAC values 1600, 800 and 65536, as NCS expects. The large
// blue part pushes IR3 to its limit of 0x7FFF, and the colour bytes become 1600 / 16 = 100, 50 and
// 255.
const Writes lightBK = triple(cBk, 100, -200, 0x10000);
// In DPCS with IR0 2048, one half, red 200 * 16 = 3200 moves halfway to 4096 and gives 3648.
// Blue's distance is far too large and is clamped to 0x7FFF first, so 800 + 16383 = 17183.
const Writes farFC = triple(cFc, 0x1000, -0x800, 0x7FFFFF);
// V0 is the ordinary input worked through above, V1 drives every component to its maximum, and V2
// gives small and negative sums. Single commands use V0 alone, while the triple ones leave the MAC
// and IR values of V2 behind.
const Writes lightVectors = join({vec(0, 1000, 2000, -3000), vec(1, 0x7FFF, 0x7FFF, 0x7FFF), vec(2, -100, 300, 500)});
const Writes lightControl = join({lightL, lightLC, lightBK, farFC});
// The code byte 0x2C is there to be found again in the top byte of each colour the lighting
// commands push.
const u32 colour = rgb(200, 100, 50, 0x2C);

// Brace initialisation rejects a negative constant for a u32, so negative register values go
// through this cast.
constexpr u32 m(s32 v) { return static_cast<u32>(v); }

// The RTPS case shows how the numbers arise. V0 plus TR is (110, -30, 1030), and q is 1000 / 1030,
// about 0.971. SX is 160 + 106.8, cut to 266, and SY is 120 - 29.1, cut to 90, together
// 0x005A010A. The depth cue gives MAC0 0x01788B2F, and its top part, 6024, is clamped to 4095 in
// IR0. NCLIP is 10 * 350 - 200 * 70 - 300 * 420 = -136500. AVSZ3 is 0x555 * 6000 / 4096 = 1999,
// leaving out SZ0.
const CommandCase commandCases[] = {
    // Projection.
    {"RTPS", GTE_RTPS, cop2 | 1,
     join({vec(0, 100, -50, 1000), {{dSz1, 1}, {dSz2, 2}, {dSz3, 3}, {dSxy1, 11}, {dSxy2, 12}, {15, 0x99}}}),
     join({identity, triple(cTr, 10, 20, 30),
           {{cOfx, 160u << 16}, {cOfy, 120u << 16}, {cH, 1000}, {cDqa, 256}, {cDqb, 0x800000}}}),
     {{dMac1, 0x6E}, {dMac2, 0xFFFFFFE2}, {dMac3, 0x406}, {dIr1, 0x6E}, {dIr2, 0xFFFFFFE2}, {dIr3, 0x406},
      {dSz0, 1}, {dSz1, 2}, {dSz2, 3}, {dSz3, 1030}, {dSxy0, 11}, {dSxy1, 12}, {dSxy2, 0x005A010A}, {15, 0x99},
      {dMac0, 0x01788B2F}, {dIr0, 4095}},
     0x00001000},  // IR0 saturated: bit 12 alone does not set bit 31
    {"RTPS depth 0 gives q 2.0", GTE_RTPS, cop2 | 1, vec(0, 100, -50, 0), join({identity, {{cH, 1000}}}),
     {{dSz3, 0}, {dSxy2, 0xFF9C00C8}, {dMac0, 0}, {dIr0, 0}}, 0x80020000},
    {"RTPS 0 / 0 counts as q 0", GTE_RTPS, cop2 | 1, vec(0, 100, -50, 0),
     join({identity, {{cOfx, 5u << 16}, {cOfy, m(-(3 << 16))}, {cDqa, 0x7FFF}, {cDqb, 0x400000}}}),
     {{dSz3, 0}, {dSxy2, pair16(5, -3)}, {dMac0, 0x400000}, {dIr0, 1024}}, 0},
    {"RTPS negative depth saturates SZ3", GTE_RTPS, cop2 | 1, vec(0, 100, -50, -10), join({identity, {{cH, 1000}}}),
     {{dMac3, 0xFFFFFFF6}, {dSz3, 0}, {dSxy2, 0xFF9C00C8}, {dIr3, 0xFFFFFFF6}}, 0x80060000},
    {"RTPS saturates x, y, SX, SY and IR0", GTE_RTPS, cop2 | 1, vec(0, 0x7FFF, -0x8000, 100),
     join({identity, triple(cTr, 0x10000, -0x10000, 0), {{cH, 200}, {cDqa, pair16(-256, 0)}, {cDqb, 0x1000000}}}),
     {{dMac1, 0x17FFF}, {dMac2, 0xFFFE8000}, {dIr1, 0x7FFF}, {dIr2, 0xFFFF8000}, {dSz3, 100},
      {dSxy2, 0xFC0003FF}, {dMac0, 0xFF000000}, {dIr0, 0}},
     0x81807000},
    {"RTPT", GTE_RTPT, cop2 | 48,
     join({vec(0, 100, -50, 1000), vec(1, 100, -50, 0), vec(2, 0x7FFF, -0x8000, 100), {{dSz3, 77}}}),
     join({identity, {{cH, 200}, {cDqa, pair16(-256, 0)}, {cDqb, 0x1000000}}}),
     // V0: q 0.2 gives (20, -10); V1: depth 0, q 2; V2: q 2, x and y saturate.
     {{dSz0, 77}, {dSz1, 1000}, {dSz2, 0}, {dSz3, 100}, {dSxy0, pair16(20, -10)}, {dSxy1, pair16(200, -100)},
      {dSxy2, 0xFC0003FF}, {dMac1, 0x7FFF}, {dMac2, 0xFFFF8000}, {dMac3, 100}, {dIr1, 0x7FFF}, {dIr2, 0xFFFF8000},
      {dMac0, 0xFF000000}, {dIr0, 0}},
     0x80027000},
    // Screen-space helpers.
    {"NCLIP", GTE_NCLIP, cop2 | 6, {{dSxy0, pair16(10, -20)}, {dSxy1, pair16(-200, 400)}, {dSxy2, pair16(300, 50)}},
     {}, {{dMac0, 0xFFFDEACC}}, 0},
    {"NCLIP wraps and sets no flag", GTE_NCLIP, cop2 | 6,
     {{dSxy0, pair16(0x7FFF, -0x8000)}, {dSxy1, pair16(-0x8000, 0x7FFF)}, {dSxy2, pair16(0x7FFF, 0x1234)}}, {},
     {{dMac0, 0x6DCC9234}}, 0},
    {"AVSZ3", GTE_AVSZ3, cop2 | 45, {{dSz0, 50000}, {dSz1, 1000}, {dSz2, 2000}, {dSz3, 3000}, {dOtz, 0xABCD0000}},
     {{cZsf3, 0x555}}, {{dMac0, 0x7CF}, {dOtz, 0xABCD07CF}}, 0},
    {"AVSZ3 negative factor", GTE_AVSZ3, cop2 | 45, {{dSz1, 1000}, {dSz2, 2000}, {dSz3, 3000}},
     {{cZsf3, 0xFFFF}}, {{dMac0, 0xFFFFFFFE}, {dOtz, 0}}, 0x80040000},
    {"AVSZ4 wraps", GTE_AVSZ4, cop2 | 46, {{dSz0, 0xFFFF}, {dSz1, 0xFFFF}, {dSz2, 0xFFFF}, {dSz3, 0xFFFF}},
     {{cZsf4, 0x7FFF}}, {{dMac0, 0xFFFFFFA0}, {dOtz, 0}}, 0x80040000},
    // MVMVA: matrix bits 17-18, vector 15-16, addend 13-14.
    {"MVMVA R.V1+TR sf", GTE_MVMVA, cop2 | 18 | sfBit | (0u << 17) | (1u << 15) | (0u << 13),
     vec(1, 1000, 2000, -3000), join({matrix(cR, {4096, -4096, 2048, 100, 200, 300, -32768, -32768, -32768}),
                                      triple(cTr, 5, 6, 7)}),
     {{dMac1, m(-2495)}, {dMac2, m(-91)}, {dMac3, 7}, {dIr1, m(-2495)}, {dIr2, m(-91)}, {dIr3, 7}}, 0},
    {"MVMVA no matrix gives the addend", GTE_MVMVA, cop2 | 18 | (3u << 17) | (0u << 13), vec(0, 1, 2, 3),
     triple(cTr, 0x12345678, -5, 0x7FFF),
     {{dMac1, 0x12345678}, {dMac2, m(-5)}, {dMac3, 0x7FFF}, {dIr1, 0x7FFF}, {dIr2, m(-5)}, {dIr3, 0x7FFF}},
     0x81000000},
    {"MVMVA sf truncates -1/4096 to 0", GTE_MVMVA, cop2 | 18 | sfBit | (3u << 13), vec(0, 1, 1, 1),
     matrix(cR, {-1, 0, 0, 0, 0, 0, 0, 0, 0}), {{dMac1, 0}, {dMac2, 0}, {dMac3, 0}}, 0},
    {"MVMVA L.IR lm, IR as low halves", GTE_MVMVA, cop2 | 18 | lmBit | (1u << 17) | (3u << 15) | (3u << 13),
     {{dIr1, 0x00018000}, {dIr2, 5}, {dIr3, m(-7)}}, matrix(cL, {1, 0, 0, 0, 1, 0, 0, 0, 1}),
     {{dMac1, 0xFFFF8000}, {dMac2, 5}, {dMac3, m(-7)}, {dIr1, 0}, {dIr2, 5}, {dIr3, 0}}, 0x81400000},
    {"MVMVA LC.V2+BK", GTE_MVMVA, cop2 | 18 | (2u << 17) | (2u << 15) | (1u << 13), vec(2, 10, 20, 30),
     join({matrix(cLc, {1, 1, 1, 2, 0, 0, 0, 0, -1}), triple(cBk, 1, 2, 3)}),
     {{dMac1, 61}, {dMac2, 22}, {dMac3, m(-27)}}, 0},
    {"MVMVA MAC overflow", GTE_MVMVA, cop2 | 18 | (0u << 17) | (0u << 15) | (2u << 13),
     vec(0, -32768, -32768, -32768),
     join({matrix(cR, {-32768, -32768, -32768, 32767, 32767, 32767, 0, 0, 0}), triple(cFc, 0, 0x7FFFFFFF, 0)}),
     {{dMac1, 0xC0000000}, {dMac2, 0x80000000}, {dMac3, 0}, {dIr1, 0xFFFF8000}, {dIr2, 0xFFFF8000}}, 0x83800000},
    // SQR, OP.
    {"SQR", GTE_SQR, cop2 | 40, {{dIr1, 100}, {dIr2, m(-200)}, {dIr3, 0x7FFF}}, {},
     {{dMac1, 10000}, {dMac2, 40000}, {dMac3, 0x3FFF0001}, {dIr1, 10000}, {dIr2, 0x7FFF}, {dIr3, 0x7FFF}},
     0x80C00000},
    {"SQR sf, whole IR words", GTE_SQR, cop2 | 40 | sfBit, {{dIr1, 100}, {dIr2, m(-200)}, {dIr3, 0x12345}}, {},
     {{dMac1, 2}, {dMac2, 9}, {dMac3, 308831}, {dIr3, 0x7FFF}}, 0x00400000},
    {"OP", GTE_OP, cop2 | 12, {{dIr1, 10}, {dIr2, 20}, {dIr3, 30}},
     matrix(cR, {4096, 0, 0, 0, -2048, 0, 0, 0, 1000}),
     {{dMac1, m(-81440)}, {dMac2, m(-112880)}, {dMac3, 102400}, {dIr1, 0xFFFF8000}, {dIr2, 0xFFFF8000},
      {dIr3, 0x7FFF}},
     0x81C00000},
    {"OP sf", GTE_OP, cop2 | 12 | sfBit, {{dIr1, 10000}, {dIr2, 20000}, {dIr3, m(-30000)}},
     matrix(cR, {4096, 0, 0, 0, -2048, 0, 0, 0, 1000}),
     {{dMac1, 10117}, {dMac2, 32441}, {dMac3, 25000}, {dIr1, 10117}, {dIr2, 32441}, {dIr3, 25000}}, 0},
    // GPF, GPL.
    {"GPF", GTE_GPF, cop2 | 61,
     {{dIr0, 50}, {dIr1, 100}, {dIr2, m(-200)}, {dIr3, 300}, {dRgb, rgb(1, 2, 3, 0x7E)}, {dRgb1, 0x11}, {dRgb2, 0x22}},
     {},
     {{dMac1, 5000}, {dMac2, m(-10000)}, {dMac3, 15000}, {dRgb0, 0x11}, {dRgb1, 0x22},
      {dRgb2, rgb(255, 0, 255, 0x7E)}},
     0x00380000},
    {"GPF sf", GTE_GPF, cop2 | 61 | sfBit, {{dIr0, 4096}, {dIr1, 0x7FFF}, {dIr2, 2000}, {dIr3, m(-300)}}, {},
     {{dMac1, 32767}, {dMac2, 2000}, {dMac3, m(-300)}, {dRgb2, rgb(255, 125, 0)}}, 0x00280000},
    {"GPL", GTE_GPL, cop2 | 62,
     {{dIr0, 50}, {dIr1, 100}, {dIr2, m(-200)}, {dIr3, 300}, {dMac1, 1000}, {dMac2, 2000}, {dMac3, m(-3000)}}, {},
     {{dMac1, 6000}, {dMac2, m(-8000)}, {dMac3, 12000}, {dRgb2, rgb(255, 0, 255)}}, 0x00380000},
    {"GPL sf overflow", GTE_GPL, cop2 | 62 | sfBit,
     {{dIr0, 4096}, {dIr1, 0}, {dIr2, 0}, {dIr3, 16}, {dMac1, 0x7FFFFFFF}, {dMac2, m(-16)}, {dMac3, 32}}, {},
     {{dMac1, 0x80000000}, {dMac2, m(-16)}, {dMac3, 48}, {dIr1, 0xFFFF8000}, {dIr2, m(-16)}, {dIr3, 48},
      {dRgb2, rgb(0, 0, 3)}},
     0x85300000},  // 26 and 24 from MAC1, 21 and 20 from the negative R and G
    // Lighting.
    {"NCS", GTE_NCS, cop2 | 30, join({lightVectors, {{dRgb, colour}}}), lightControl,
     {{dMac1, 1600}, {dMac2, 800}, {dMac3, 65536}, {dIr1, 1600}, {dIr2, 800}, {dIr3, 0x7FFF},
      {dRgb2, rgb(100, 50, 255, 0x2C)}},
     0x00480000},
    {"NCT", GTE_NCT, cop2 | 32, join({lightVectors, {{dRgb, colour}}}), lightControl,
     {{dMac1, 175}, {dMac2, m(-50)}, {dMac3, 66099}, {dIr1, 175}, {dIr2, 0}, {dIr3, 0x7FFF},
      {dRgb0, rgb(100, 50, 255, 0x2C)}, {dRgb1, rgb(255, 255, 255, 0x2C)}, {dRgb2, rgb(10, 0, 255, 0x2C)}},
     0x80F80000},
    {"NCCS", GTE_NCCS, cop2 | 27, join({lightVectors, {{dRgb, colour}}}), lightControl,
     {{dMac1, 1250}, {dMac2, 312}, {dMac3, 12800}, {dIr1, 1250}, {dIr2, 312}, {dIr3, 12800},
      {dRgb2, rgb(78, 19, 255, 0x2C)}},
     0x00480000},
    {"NCCT", GTE_NCCT, cop2 | 63, join({lightVectors, {{dRgb, colour}}}), lightControl,
     {{dMac1, 136}, {dMac2, 0}, {dMac3, 12910}, {dIr1, 136}, {dIr2, 0}, {dIr3, 12910},
      {dRgb0, rgb(78, 19, 255, 0x2C)}, {dRgb1, rgb(255, 255, 255, 0x2C)}, {dRgb2, rgb(8, 0, 255, 0x2C)}},
     0x81F80000},
    {"NCDS", GTE_NCDS, cop2 | 19, join({lightVectors, {{dRgb, colour}, {dIr0, 2048}}}), lightControl,
     {{dMac1, 2673}, {dMac2, m(-867)}, {dMac3, 274936}, {dIr1, 2673}, {dIr2, 0}, {dIr3, 0x7FFF},
      {dRgb2, rgb(167, 0, 255, 0x2C)}},
     0x80D80000},
    {"NCDT", GTE_NCDT, cop2 | 22, join({lightVectors, {{dRgb, colour}, {dIr0, m(-1000)}}}), lightControl,
     {{dMac1, m(-829)}, {dMac2, 500}, {dMac3, m(-115086)}, {dIr1, 0}, {dIr2, 500}, {dIr3, 0},
      {dRgb0, rgb(34, 55, 0, 0x2C)}, {dRgb1, rgb(255, 255, 0, 0x2C)}, {dRgb2, rgb(0, 31, 0, 0x2C)}},
     0x81F80000},
    {"CC", GTE_CC, cop2 | 28, {{dIr1, 1000}, {dIr2, m(-2000)}, {dIr3, 300}, {dRgb, colour}}, lightControl,
     {{dMac1, 78}, {dMac2, m(-859)}, {dMac3, 13001}, {dIr1, 78}, {dIr2, 0}, {dIr3, 13001},
      {dRgb2, rgb(4, 0, 255, 0x2C)}},
     0x80980000},
    {"CDP", GTE_CDP, cop2 | 20, {{dIr0, 100}, {dIr1, 10}, {dIr2, m(-20)}, {dIr3, 3}, {dRgb, colour}}, lightControl,
     {{dMac1, m(-1570400)}, {dMac2, m(-4935300)}, {dMac3, 8667900}, {dIr1, 0}, {dIr2, 0}, {dIr3, 0x7FFF},
      {dRgb2, rgb(0, 0, 255, 0x2C)}},
     0x81F80000},
    // Depth cueing and interpolation.
    {"DPCS", GTE_DPCS, cop2 | 16, {{dIr0, 2048}, {dRgb, colour}}, farFC,
     {{dMac1, 3648}, {dMac2, m(-224)}, {dMac3, 17183}, {dIr1, 3648}, {dIr2, m(-224)}, {dIr3, 17183},
      {dRgb2, rgb(228, 0, 255, 0x2C)}},
     0x00180000},
    {"DPCT", GTE_DPCT, cop2 | 42,
     {{dIr0, 1000}, {dRgb, rgb(0, 0, 0, 0x2C)}, {dRgb0, rgb(10, 20, 30, 0x55)}, {dRgb1, rgb(40, 50, 60)},
      {dRgb2, rgb(250, 0, 128)}},
     farFC,
     {{dMac1, 4023}, {dMac2, m(-500)}, {dMac3, 10047}, {dIr1, 4023}, {dIr2, m(-500)}, {dIr3, 10047},
      {dRgb0, rgb(70, 0, 255, 0x2C)}, {dRgb1, rgb(92, 6, 255, 0x2C)}, {dRgb2, rgb(251, 0, 255, 0x2C)}},
     0x00180000},
    {"INTP", GTE_INTP, cop2 | 17, {{dIr0, 3000}, {dIr1, 100}, {dIr2, m(-100)}, {dIr3, 0x7000}}, farFC,
     {{dMac1, 3026}, {dMac2, m(-1527)}, {dMac3, 52671}, {dIr1, 3026}, {dIr2, m(-1527)}, {dIr3, 0x7FFF},
      {dRgb2, rgb(189, 0, 255)}},
     0x00580000},  // bit 22 (IR3) is not one of those that set bit 31
    {"DCPL", GTE_DCPL, cop2 | 41, {{dIr0, 1000}, {dIr1, 4096}, {dIr2, m(-4096)}, {dIr3, 0x7FFF}, {dRgb, colour}},
     farFC,
     {{dMac1, 18418}, {dMac2, m(-9210)}, {dMac3, 134395}, {dIr1, 18418}, {dIr2, m(-9210)}, {dIr3, 0x7FFF},
      {dRgb2, rgb(255, 0, 255, 0x2C)}},
     0x00780000},
};

// GoogleTest allows only letters, digits and underscores in a test name and requires each to be
// unique, while the case names contain spaces, signs and dots.
INSTANTIATE_TEST_SUITE_P(All, GteCommands, ::testing::ValuesIn(commandCases),
                         [](const ::testing::TestParamInfo<CommandCase>& info) {
                             std::string name;
                             // The cast matters because isalnum is undefined for a negative char.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             // The index keeps names apart that become equal once their
                             // punctuation is replaced. It is the row's position, so inserting a
                             // row renames the tests after it.
                             return name + "_" + std::to_string(info.index);
                         });

// Trace lines go to the log file with the IOP's letter on the GTE's channel.
TEST_F(Gte, CommandsTraceTheirNamesWhenTheGteBitIsSet) {
    TempDir dir;
    const std::string path = dir.file("emuLog.txt");
    emuLogFile = std::fopen(path.c_str(), "w");
    ASSERT_NE(emuLogFile, nullptr);
    // Without buffering, each line reaches the file at once, so the file can be read while it is
    // still open.
    std::setvbuf(emuLogFile, nullptr, _IONBF, 0);

    iopRegs.code = cop2 | 18 | sfBit;  // the whole word has bit 25 set: it is not logged
    // With varLog 0 the handler still runs but must write nothing.
    GTE_MVMVA();
    EXPECT_EQ(readFileText(path), "");

    // Bit 26 alone switches on the trace lines of the GTE handlers.
    varLog = 1u << 26;
    GTE_MVMVA();
    EXPECT_EQ(logCpu, 'I');
    EXPECT_EQ(logChannel, 3);
    GTE_NCLIP();
    iopRegs.code = cop2 | 40;
    GTE_SQR();
    GTE_RTPT();
    // The file is closed before dir goes out of scope, so the directory is not removed while the
    // log is still open.
    closeEmuLog();
    // MVMVA and SQR add the low bits of the instruction in hex: 0x4A080012 is logged as 80012.
    // NCLIP and RTPT log their name alone, whatever iopRegs.code holds.
    EXPECT_EQ(readFileText(path), "GTE_MVMVA 80012\nGTE_NCLIP\nGTE_SQR 28\nGTE_RTPT\n");
}

}  // namespace
