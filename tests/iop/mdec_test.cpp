// MDEC: its tables against their definitions, the inverse DCT against the
// mathematical transform, run-level decoding and colour output through the
// registers and DMA channels 0 and 1 as a guest uses them, the bounds kept
// for hostile data, and the save-state record.
#include "iop/mdec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "iop/iop.h"
#include "iop/iop_hw.h"
#include "services/config.h"
#include "services/log.h"
#include "services/savestate.h"
#include "support/files.h"
#include "support/iop_guest.h"
#include "support/sinks.h"

namespace {

using Bytes = std::vector<u8>;
using Words = std::vector<u16>;

constexpr u32 mdecData = 0x1F801820, mdecControl = 0x1F801824;
// The three buffers lie far enough apart not to touch: the tables fill 128 bytes at 0x1000, the
// longest run-level stream here (six blocks of 65 halfwords, 780 bytes) starts at 0x4000, and
// output from 0x20000 stays within the 0x2000 bytes that one test prefills.
constexpr u32 tableAddress = 0x1000, rlAddress = 0x4000, outAddress = 0x20000;
// The two values differ only in bit 0, the direction: set for RAM to device, clear for device to
// RAM. Bit 24 starts the channel and reads back as busy.
constexpr u32 chcrIn = 0x01000201, chcrOut = 0x01000200;
constexpr u16 eob = mdecEndOfBlock;

// The upper six bits hold the run, or the quantiser scale in a block's first word, and the lower
// ten a two's complement level. The mask keeps a negative level out of the run bits: rl(3, -5) is
// 0xC00 | 0x3FB = 0xFFB.
u16 rl(int run, int level) { return static_cast<u16>((run << 10) | (level & 0x3FF)); }
// A block of only its DC word (with the quantiser scale) and the end code.
Words dcBlock(int dc, int scale = 1) { return {rl(scale, dc), eob}; }
// Blocks are joined without padding, since the decoder finds each start from where the block
// before it ended. Six of them make one macroblock.
Words repeat(const Words& block, int times) {
    Words out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), block.begin(), block.end());
    return out;
}

// The orthonormal 8x8 inverse DCT, in doubles.
std::vector<double> referenceIdct(const std::vector<double>& F) {
    const double pi = std::acos(-1.0);
    std::vector<double> f(64);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double sum = 0;
            for (int u = 0; u < 8; ++u)
                for (int v = 0; v < 8; ++v) {
                    // The zero-frequency factor is sqrt(1/2) in each direction, which together
                    // with the final division by 4 makes the transform orthonormal. A lone F[0] =
                    // 8 gives 8 x 0.5 / 4 = 1 in all 64 places.
                    const double cu = u ? 1 : std::sqrt(0.5), cv = v ? 1 : std::sqrt(0.5);
                    sum += cu * cv * F[u * 8 + v] * std::cos((2 * y + 1) * u * pi / 16) *
                           std::cos((2 * x + 1) * v * pi / 16);
                }
            f[y * 8 + x] = sum / 4;
        }
    return f;
}

class Mdec : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(guest.ready());
        iopHwReset();
        // The enables follow the reset so that it cannot undo them. Bits 3 and 7 switch on DMA
        // channels 0 and 1; bits 16 and 17 of the next register let their completion set flags 24
        // and 25, the second of which the output test reads.
        iopHwWrite32(0x1F8010F0, (1u << 3) | (1u << 7));
        iopHwWrite32(0x1F8010F4, (1u << 16) | (1u << 17));
    }
    // The log mask and the console switch are globals that outlive the fixture, so a test that
    // turns tracing on would otherwise leave it on for the next.
    void TearDown() override {
        varLog = 0;
        Config.Ps2Out = 0;
    }
    // Channels sit 0x10 bytes apart, with address, block count and control in that order. Control
    // must be written last, because that write starts the transfer with whatever the other two
    // hold; the tests can look at the results as soon as this returns.
    static void dma(int channel, u32 madr, u32 bcr, u32 chcr) {
        const u32 base = 0x1F801080 + 0x10 * channel;
        iopHwWrite32(base, madr);
        iopHwWrite32(base + 4, bcr);
        iopHwWrite32(base + 8, chcr);
    }
    static bool busy(int channel) { return iopHwWord(iopDmaReg(channel, iopDmaChcr)) & iopDmaChcrBusy; }
    // Both tables from the given bytes, through the table command and channel 0.
    static void uploadTables(u8 luminance, u8 chrominance) {
        std::memset(iopRam + tableAddress, luminance, 64);
        std::memset(iopRam + tableAddress + 64, chrominance, 64);
        // The command comes before the transfer because channel 0 takes its meaning from the last
        // command. The count 0x00010020 is one block of 32 words, 128 bytes, which covers both
        // tables in one go.
        iopHwWrite32(mdecData, mdecLoadTables);
        dma(0, tableAddress, 0x00010020, chcrIn);
    }
    static void putWords(u32 address, const Words& words) {
        std::memcpy(iopRam + address, words.data(), 2 * words.size());
    }
    // A decode of the run-level words into IOP RAM at outAddress.
    static void decode(const Words& words, u32 bcr, bool rgb15) {
        putWords(rlAddress, words);
        // The low half of the command counts 32-bit words, so the halfword count is halved and the
        // stream should have an even length. Six DC blocks are 12 halfwords, a count of 6.
        iopHwWrite32(mdecData, mdecDecode | (rgb15 ? mdecOutput15Bit : 0) | static_cast<u32>(words.size() / 2));
        // Channel 0 only records where the run-level data starts; the decoding happens when
        // channel 1 asks for pixels. Swapping these two calls would decode from an old position.
        dma(0, rlAddress, 0x00010000 | static_cast<u32>(words.size() / 2), chcrIn);
        dma(1, outAddress, bcr, chcrOut);
    }
    // Calls the decoder directly, without command or DMA, so the tables must have been uploaded
    // before. The address it returns is the one just after the last halfword read.
    static MdecMacroblock runLevel(const Words& words, u32* end = nullptr) {
        putWords(rlAddress, words);
        MdecMacroblock mb;
        const u32 after = mdecRunLevel(mb, rlAddress);
        if (end) *end = after;
        return mb;
    }

    IopGuest guest;
    RecordingConsole console;
};

TEST_F(Mdec, TablesFollowTheirDefinitions) {
    // The zigzag scan walks the anti-diagonals, turning at each edge.
    std::vector<int> zigzag;
    // An 8x8 block has 15 anti-diagonals. Odd ones run downwards and even ones upwards: d = 1
    // gives 1, 8 and d = 2 gives 16, 9, 2. From d = 8 on, part of each diagonal lies outside the
    // block and is skipped.
    for (int d = 0; d < 15; ++d)
        for (int i = 0; i <= d; ++i) {
            const int row = d % 2 ? i : d - i, column = d - row;
            if (row < 8 && column < 8) zigzag.push_back(row * 8 + column);
        }
    for (int i = 0; i < 64; ++i) EXPECT_EQ(mdecZigzag[i], zigzag[static_cast<std::size_t>(i)]) << i;

    const double pi = std::acos(-1.0);
    // The scale factors of the AAN fast DCT, held with 16384 standing for 1.0. The last entry is
    // the smallest: s(7) is about 0.2759, and its square times 16384 rounds to 1247.
    auto s = [pi](int k) { return k ? std::sqrt(2.0) * std::cos(k * pi / 16) : 1.0; };
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) EXPECT_EQ(mdecAanScale[u * 8 + v], std::lround(16384 * s(u) * s(v))) << u << v;
    EXPECT_EQ(mdecAanScale[63], 1247);

    // Samples are centred on zero and moved up by 128 for output, so -128 and below give 0, 127
    // and above give 255. The range runs well past both limits.
    for (int v = -600; v < 600; ++v) EXPECT_EQ(mdecClamp(v), std::clamp(v + 128, 0, 255)) << v;
}

TEST_F(Mdec, IdctFollowsTheMathematicalTransform) {
    // The transform takes coefficients scaled by 4 s(u) s(v) (what the tables
    // hold) and gives the plain inverse DCT, truncated.
    std::mt19937 random(1180);
    std::uniform_int_distribution<int> value(-300, 300), count(1, 12), position(0, 63);
    double worst = 0, sum = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        std::vector<double> F(64, 0);
        s32 block[64] = {};
        // Between 1 and 12 draws fill a sparse block. A position drawn twice keeps the later
        // value, which does no harm since both transforms start from the same F.
        for (int n = count(random); n > 0; --n) {
            const int p = position(random);
            F[static_cast<std::size_t>(p)] = value(random);
        }
        // Dividing by 4096 rather than 16384 leaves the factor 4 s(u) s(v), the same scale a table
        // byte of 1 produces: for the DC place 16384 / 4096 = 4.
        for (int p = 0; p < 64; ++p) block[p] = static_cast<s32>(std::lround(F[static_cast<std::size_t>(p)] * mdecAanScale[p] / 4096.0));
        const std::vector<double> f = referenceIdct(F);
        mdecIdct(block);
        for (int p = 0; p < 64; ++p) {
            const double error = block[p] - f[static_cast<std::size_t>(p)];
            worst = std::max(worst, std::fabs(error));
            sum += error;
        }
    }
    EXPECT_LT(worst, 2.0);
    // Truncation leans downwards, by less than a unit on average.
    const double mean = sum / (2000 * 64);
    EXPECT_LT(mean, 0.0);
    EXPECT_GT(mean, -1.0);
}

TEST_F(Mdec, RunLevelBlocks) {
    uploadTables(2, 16);
    // Chroma blocks take the chrominance table.
    auto table = [](int k) { return (16 * mdecAanScale[mdecZigzag[k]]) >> 12; };
    struct Level {
        // k counts in scan order, not in block order; mdecZigzag turns it into a place in the
        // block.
        int k, level;
    };
    struct Case {
        const char* name;
        Words block;  // block 0; blocks 1 to 5 are zero blocks
        int scale;
        std::vector<Level> levels;  // where the words put their levels, in scan order
    } cases[] = {
        {"zero", dcBlock(0), 1, {}},
        {"dc", dcBlock(8), 1, {{0, 8}}},
        {"negative dc", dcBlock(-8), 1, {{0, -8}}},
        {"run of 3, divided toward zero", {rl(5, 1), rl(3, -5), eob}, 5, {{0, 1}, {4, -5}}},
        {"levels in a row", {rl(8, 0), rl(0, 3), rl(0, 100), rl(0, -512), eob}, 8, {{1, 3}, {2, 100}, {3, -512}}},
        {"the last coefficient", {rl(1, 2), rl(62, 7), eob}, 1, {{0, 2}, {63, 7}}},
        {"a run past 63 ends the block", {rl(1, 2), rl(61, 7), rl(1, 9)}, 1, {{0, 2}, {62, 7}}},
        {"the end code at once", {rl(3, 5), eob, }, 3, {{0, 5}}},
    };
    // The scan index moves by run + 1 for each word. After the DC word at 0, a run of 62 lands on
    // 63, the last place. In the overrun case a run of 61 lands on 62, and a further run of 1
    // would reach 64, so that word ends the block without an end code.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Five zero blocks complete the macroblock. If the first block stopped a word early or
        // late, they would be read out of step, and both the end address and the zero checks below
        // would show it.
        Words words = c.block;
        const Words rest = repeat(dcBlock(0), 5);
        words.insert(words.end(), rest.begin(), rest.end());
        u32 end = 0;
        const MdecMacroblock mb = runLevel(words, &end);
        EXPECT_EQ(end, rlAddress + 2 * words.size()) << "every word is consumed, the end code included";
        s32 expected[64] = {};
        // The DC level is not multiplied by the quantiser scale; the others are, then divided by 8
        // toward zero. For level -5 at k = 4 with scale 5 the table holds 123, so -3075 / 8 gives
        // -384, where an arithmetic shift would give -385.
        for (const Level& l : c.levels)
            expected[mdecZigzag[l.k]] = l.k == 0 ? l.level * table(0) : l.level * table(l.k) * c.scale / 8;
        mdecIdct(expected);
        for (int p = 0; p < 64; ++p) ASSERT_EQ(mb.blocks[0][p], expected[p]) << p;
        for (int n = 1; n < 6; ++n)
            for (int p = 0; p < 64; ++p) ASSERT_EQ(mb.blocks[n][p], 0) << n << " " << p;
    }
    // Zero blocks decode to 64 zeros, and a dc of 8 with a table byte of 1
    // (table[0] = 4, so 32 before the transform) to 64 ones.
    uploadTables(1, 1);
    for (int dc : {0, 8}) {
        const MdecMacroblock mb = runLevel(repeat(dcBlock(dc), 6));
        for (int n = 0; n < 6; ++n)
            for (int p = 0; p < 64; ++p) ASSERT_EQ(mb.blocks[n][p], dc / 8) << dc;
    }
}

TEST_F(Mdec, LuminanceBlocksTakeTheLuminanceTable) {
    uploadTables(1, 3);  // table[0]: luminance 4, chrominance 12
    const Words words = repeat(dcBlock(8), 6);
    const MdecMacroblock mb = runLevel(words);
    // Blocks 0 and 1 are chroma, 2 to 5 luminance. A DC level of 8 becomes 96 or 32 before the
    // transform, and a 32nd of that, 3 or 1, in each place.
    for (int n = 0; n < 6; ++n) EXPECT_EQ(mb.blocks[n][0], n < 2 ? 3 : 1) << n;
}

TEST_F(Mdec, ColourOutput) {
    MdecMacroblock mb{};
    // Luminance: each quarter its own level; chroma: a blue term on the left
    // half, a red term on the right.
    const s32 levels[4] = {-100, -20, 20, 100};
    // Luminance blocks follow in the order top left, top right, bottom left, bottom right.
    for (int n = 0; n < 4; ++n)
        for (s32& y : mb.blocks[2 + n]) y = levels[n];
    for (int p = 0; p < 64; ++p) {
        // A chroma sample covers 2x2 pixels, so columns 0 to 3 of the 8x8 block colour the left 8
        // columns of the 16x16 macroblock.
        const bool left = p % 8 < 4;
        mb.blocks[0][p] = left ? 40 : 0;
        mb.blocks[1][p] = left ? 0 : 60;
    }
    // blue term (40 x 1814) >> 10 = 70; green terms (40 x -351) >> 10 = -14, (60 x -731) >> 10 = -43;
    // red term (60 x 1435) >> 10 = 84.
    struct Pixel {
        // The points are the four corners and two pixels beside the centre, where a misplaced
        // quarter boundary would show. At (15, 15) the third component would be 128 + 100 + 84 =
        // 312 and is held at 255.
        int x, y;
        u8 first, second, third;
    } pixels[] = {
        {0, 0, 128 - 100 + 70, 128 - 100 - 14, 128 - 100},
        {15, 0, 128 - 20, 128 - 20 - 43, 128 - 20 + 84},
        {0, 15, 128 + 20 + 70, 128 + 20 - 14, 128 + 20},
        {15, 15, 128 + 100, 128 + 100 - 43, 255},
        {7, 8, 128 + 20 + 70, 128 + 20 - 14, 128 + 20},
        {8, 7, 128 - 20, 128 - 20 - 43, 128 - 20 + 84},
    };
    u8 rgb24[768], rgb15[512];
    mdecYuvToRgb24(mb, rgb24);
    mdecYuvToRgb15(mb, rgb15);
    for (const Pixel& p : pixels) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        const int i = p.y * 16 + p.x;
        EXPECT_EQ(rgb24[3 * i], p.first);
        EXPECT_EQ(rgb24[3 * i + 1], p.second);
        EXPECT_EQ(rgb24[3 * i + 2], p.third);
        // The 15-bit pixel is stored low byte first, with the first component in the lowest five
        // bits. Pixel (0, 0) is 98, 14, 28, which packs to 12 | 1 << 5 | 3 << 10 = 0xC2C.
        const u16 packed = static_cast<u16>(rgb15[2 * i] | rgb15[2 * i + 1] << 8);
        EXPECT_EQ(packed, (p.third >> 3) << 10 | (p.second >> 3) << 5 | (p.first >> 3));
    }
}

TEST_F(Mdec, OutputDmaDecodesWholeMacroblocks) {
    struct Case {
        // Words per block in the low half, times blocks in the high half, rounded up to whole
        // macroblocks. 0x81 words is one more than a 15-bit macroblock's 128 and gives two; 3 x
        // 0x100 words are 3072 bytes, four 24-bit macroblocks; zero blocks give none.
        u32 bcr;
        bool rgb15;
        u32 macroblocks;
    } cases[] = {
        {0x00010080, true, 1}, {0x000100C0, false, 1}, {0x00010081, true, 2},
        {0x00020080, true, 2}, {0x00000080, true, 0}, {0x00030100, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.bcr << (c.rgb15 ? " 15" : " 24"));
        std::memset(iopRam + outAddress, 0xEE, 0x2000);
        uploadTables(1, 1);
        // Five macroblocks of input are more than any case takes, so the requested output size,
        // not the end of the data, decides where decoding stops.
        decode(repeat(dcBlock(0), 6 * 5), c.bcr, c.rgb15);
        const u32 size = c.rgb15 ? 512 : 768;
        const u32 written = c.macroblocks * size;
        // Zero blocks are mid-grey: 128 in each component.
        for (u32 i = 0; i < written; i += 2) {
            // 128 >> 3 is 16 in each five-bit field: 0x4000 + 0x200 + 0x10 = 0x4210.
            if (c.rgb15) {
                ASSERT_EQ(iopRam[outAddress + i] | iopRam[outAddress + i + 1] << 8, 0x4210) << i;
            } else {
                ASSERT_EQ(iopRam[outAddress + i], 128) << i;
            }
        }
        EXPECT_EQ(iopRam[outAddress + written], 0xEE);
        // Each DC block is two halfwords, so a macroblock uses up 24 bytes of input. The channel
        // must also end and set its flag when the count asks for nothing.
        EXPECT_EQ(mdecState.rlPosition, rlAddress + c.macroblocks * 6 * 4);
        EXPECT_FALSE(busy(1));
        EXPECT_TRUE(iopHwWord(iopHwDICR) & (1u << 25));
    }
}

TEST_F(Mdec, OnlyTheirOwnChannelControlsStartTheChannels) {
    Config.Ps2Out = 1;
    varLog = (1u << 27) | varLogToConsole;
    iopRegs.pc = 0x1230;
    iopRegs.cycle = 0x40;
    iopHwWrite32(mdecData, mdecLoadTables);
    std::memset(iopRam + tableAddress, 9, 128);
    // Taken after the command, which changes the state itself, so that the comparison sees only
    // what the two transfers do. The control values are swapped between the channels: both writes
    // are logged, nothing moves, and the busy bits stay set because no transfer ends.
    const MdecState before = mdecState;
    dma(0, tableAddress, 0x00010020, 0x01000200);
    dma(1, outAddress, 0x00010080, 0x01000201);
    EXPECT_EQ(std::memcmp(&before, &mdecState, sizeof before), 0);
    EXPECT_TRUE(busy(0));
    EXPECT_TRUE(busy(1));
    EXPECT_EQ(console.output,
              "00001230 00000040: mdec0 write 40000001\n"
              "00001230 00000040: DMA0 1000 10020 1000200\n"
              "00001230 00000040: DMA1 20000 10080 1000201 (cmd = 40000001)\n");
}

TEST_F(Mdec, Registers) {
    EXPECT_EQ(mdecState.rlPosition, mdecResetPosition);
    iopHwWrite32(mdecData, 0x38001234);  // a decode command with bit 27
    EXPECT_EQ(mdecState.rlSize, 0x1234u);
    // A word that is neither a decode nor a table command leaves the size alone, yet still reads
    // back from the data register.
    iopHwWrite32(mdecData, 0x60000000);
    EXPECT_EQ(mdecState.rlSize, 0x1234u);
    EXPECT_EQ(iopHwRead32(mdecData), 0x60000000u);
    EXPECT_EQ(iopHwRead32(mdecControl), 0u);

    // The fill value shows whether the table was rebuilt: a control write without bit 31 leaves
    // it, one with bit 31 builds it again. Entry i stands for i - 256 held within 0 to 255, so
    // entry 300 is 44.
    std::memset(mdecClampTable, 7, sizeof mdecClampTable);
    iopHwWrite32(mdecControl, 0x00000001);
    EXPECT_EQ(mdecClampTable[0], 7);
    iopHwWrite32(mdecControl, 0x80000000);
    EXPECT_EQ(mdecClampTable[0], 0);
    EXPECT_EQ(mdecClampTable[300], 44);
    EXPECT_EQ(mdecClampTable[767], 255);
}

// --- hostile data ---

TEST_F(Mdec, CraftedCoefficientsStayInsideTheClamp) {
    uploadTables(255, 255);
    // The first word carries the largest scale, 63, and the 63 words after it fill the remaining
    // places with levels at both ends of the ten-bit range.
    Words block = {rl(63, 511)};
    for (int k = 0; k < 63; ++k) block.push_back(rl(0, k % 2 ? 511 : -512));
    block.push_back(eob);
    decode(repeat(block, 6), 0x00010080, true);
    decode(repeat(block, 6), 0x000100C0, false);
    // Every value is 0 or 255 or between; the point is that nothing read
    // outside the clamp table, which the sanitizer build checks.
    EXPECT_FALSE(busy(1));

    // Tables from a state file can hold anything.
    for (s32& t : mdecState.lumTable) t = 0x7FFFFFFF;
    // Written as a subtraction because the literal 0x80000000 is unsigned. decode() does not
    // upload tables, so these extreme values are the ones used next.
    for (s32& t : mdecState.chromTable) t = -0x7FFFFFFF - 1;
    decode(repeat(block, 6), 0x000100C0, false);
    EXPECT_FALSE(busy(1));
}

TEST_F(Mdec, RunLevelDataWrapsAtTheEndOfIopRam) {
    uploadTables(1, 1);
    // Two words at the very end, the rest from the start of RAM.
    const Words words = repeat(dcBlock(8), 6);
    // The first block is exactly the last four bytes of RAM. The returned address is therefore an
    // offset after the wrap: the ten remaining halfwords end at 20.
    std::memcpy(iopRam + iopRamSize - 4, words.data(), 4);
    std::memcpy(iopRam, words.data() + 2, 2 * (words.size() - 2));
    MdecMacroblock mb;
    EXPECT_EQ(mdecRunLevel(mb, iopRamSize - 4), 2 * (words.size() - 2));
    for (int n = 0; n < 6; ++n) EXPECT_EQ(mb.blocks[n][0], 1) << n;

    // A decode address above the RAM is its mirror.
    iopHwWrite32(mdecData, mdecDecode);
    // The top bit is dropped and the rest is reduced to the RAM size, which leaves rlAddress.
    dma(0, 0x80000000 | (iopRamSize + rlAddress), 0x00010001, chcrIn);
    EXPECT_EQ(mdecState.rlPosition, rlAddress);
}

TEST_F(Mdec, TransfersOutsideIopRamMoveNothing) {
    uploadTables(1, 1);
    struct Case {
        const char* name;
        int channel;
        // The first and third cases begin inside RAM and run over its end, so even the part that
        // would fit must not be copied. The last asks for 0xFFFF x 0xFFFF words, whose byte count
        // does not fit in 32 bits.
        u32 madr, bcr;
    } cases[] = {
        {"tables past the end", 0, iopRamSize - 64, 0x00010020},
        {"tables unmapped", 0, 0x00900000, 0x00010020},
        {"pixels past the end", 1, iopRamSize - 256, 0x00010080},
        {"pixels into the hardware page", 1, 0x1F801000, 0x00010080},
        {"pixels of an enormous count", 1, 0x1000, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(iopRam + iopRamSize - 0x1000, 0xEE, 0x1000);
        std::memset(iopRam, 0xEE, 0x1000);
        putWords(rlAddress, repeat(dcBlock(0), 6));
        const MdecState before = mdecState;
        iopHwWrite32(mdecData, c.channel == 0 ? mdecLoadTables : mdecDecode | mdecOutput15Bit);
        // Set by hand so that channel 1 has good input waiting; the bad output address is then the
        // only reason for it to do nothing, and the position must not advance.
        mdecState.rlPosition = rlAddress;
        dma(c.channel, c.madr, c.bcr, c.channel == 0 ? chcrIn : chcrOut);
        EXPECT_EQ(std::memcmp(before.lumTable, mdecState.lumTable, sizeof before.lumTable), 0);
        EXPECT_EQ(mdecState.rlPosition, rlAddress);
        EXPECT_EQ(Bytes(iopRam + iopRamSize - 0x1000, iopRam + iopRamSize), Bytes(0x1000, 0xEE));
        EXPECT_EQ(Bytes(iopRam, iopRam + 0x1000), Bytes(0x1000, 0xEE));
        EXPECT_FALSE(busy(c.channel)) << "the channel still ends";
    }
}

// --- the save-state record ---

TEST_F(Mdec, StateRecord) {
    TempDir dir;
    uploadTables(3, 5);
    iopHwWrite32(mdecData, 0x30000040);
    dma(0, 0x00012344, 0x00010040, chcrIn);
    const MdecState saved = mdecState;
    const std::string path = dir.file("mdec.gz");
    gzFile out = gzopen(path.c_str(), "wb");
    EXPECT_EQ(mdecStateFreeze(out, freezeModeWrite), 0);
    gzclose(out);

    // One byte larger than the record, so a longer record would change the count gzread returns.
    Bytes record(mdecStateRecordSize + 1);
    gzFile in = gzopen(path.c_str(), "rb");
    ASSERT_EQ(gzread(in, record.data(), static_cast<unsigned>(record.size())), static_cast<int>(mdecStateRecordSize));
    gzclose(in);
    u32 position;
    std::memcpy(&position, record.data() + 8, 4);
    EXPECT_EQ(position, 0x12344u) << "an offset into IOP RAM, not a host address";

    // The live state is changed first, or a load that did nothing would pass the comparison.
    mdecSetup();
    std::memset(mdecState.lumTable, 0, sizeof mdecState.lumTable);
    in = gzopen(path.c_str(), "rb");
    EXPECT_EQ(mdecStateFreeze(in, freezeModeRead), 0);
    gzclose(in);
    EXPECT_EQ(std::memcmp(&saved, &mdecState, sizeof saved), 0);

    // A position outside IOP RAM cannot come from a save.
    EXPECT_TRUE(mdecStateRecordSound(record.data()));
    // The first offset past RAM, the largest value, and a mirrored address: a channel accepts such
    // a mirror but stores it reduced. A refused record must leave the live state as it was.
    for (u32 bad : {iopRamSize, 0xFFFFFFFFu, 0x80012344u}) {
        SCOPED_TRACE(bad);
        std::memcpy(record.data() + 8, &bad, 4);
        EXPECT_FALSE(mdecStateRecordSound(record.data()));
        const std::string damaged = dir.file("bad.gz");
        out = gzopen(damaged.c_str(), "wb");
        gzwrite(out, record.data(), mdecStateRecordSize);
        gzclose(out);
        in = gzopen(damaged.c_str(), "rb");
        EXPECT_EQ(mdecStateFreeze(in, freezeModeRead), -1);
        gzclose(in);
        EXPECT_EQ(std::memcmp(&saved, &mdecState, sizeof saved), 0);
    }
}

}  // namespace
