// The IPU's decoder in pieces: the code tables as codes (prefix-free, their
// values where the standard gives a set), the scans, inverse quantisation of
// single coefficients in each coding, mismatch control, the flat results of
// DC-only blocks, and decoding that runs out of stream.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vector/ipu_decoder.h"
#include "vector/ipu_guest.h"
#include "vector/ipu_vlc.h"

namespace {

// ---------------------------------------------------------------------------
// Code tables

struct CodeBits {
    u32 pattern;
    u32 length;
};
CodeBits bitsOf(const char* text) {
    CodeBits c = {0, 0};
    for (; *text; ++text)
        if (*text == '0' || *text == '1') {
            c.pattern = (c.pattern << 1) | static_cast<u32>(*text - '0');
            ++c.length;
        }
    return c;
}

struct TableCase {
    const char* name;
    const VlcCode* codes;
    std::size_t count;
    double kraft;  // the sum of 2^-length: the share of the code space the codes take
};

// A sign bit after a code splits its share of the code space, so it counts
// as the code alone.
double weight(const VlcCode& code) { return std::ldexp(1.0, -static_cast<int>(bitsOf(code.bits).length)); }

template <std::size_t N>
TableCase table(const char* name, const VlcCode (&codes)[N], double kraft) {
    return {name, codes, N, kraft};
}

class IpuVlcTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(IpuVlcTable, IsPrefixFreeWithItsCodeSpace) {
    const TableCase t = GetParam();
    double sum = 0;
    for (std::size_t i = 0; i < t.count; ++i) {
        const CodeBits a = bitsOf(t.codes[i].bits);
        ASSERT_GT(a.length, 0u);
        ASSERT_LE(a.length, 16u) << t.codes[i].bits;
        sum += weight(t.codes[i]);
        for (std::size_t j = 0; j < t.count; ++j) {
            if (i == j) continue;
            const CodeBits b = bitsOf(t.codes[j].bits);
            if (b.length < a.length) continue;
            EXPECT_NE(b.pattern >> (b.length - a.length), a.pattern)
                << t.name << ": " << t.codes[i].bits << " is a prefix of " << t.codes[j].bits;
        }
    }
    EXPECT_DOUBLE_EQ(sum, t.kraft) << t.name;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, IpuVlcTable,
    ::testing::Values(
        // B.1 leaves out 0000 0000 xxx, 0000 0010 xxx and 0000 0001 001 to 110.
        table("macroblock_address_increment", vlcMacroblockAddressIncrement, 1.0 - 22.0 / 2048),
        table("macroblock_type P", vlcMacroblockTypeP, 1.0 - 1.0 / 64),
        table("macroblock_type B", vlcMacroblockTypeB, 1.0 - 1.0 / 64),
        table("coded_block_pattern", vlcCodedBlockPattern, 1.0 - 1.0 / 512),
        // B.10 leaves out 0000 0000, 0000 0001 and 0000 0010.
        table("motion_code", vlcMotionCode, 1.0 - 3.0 / 256),
        table("dct_dc_size_luminance", vlcDctDcSizeLuminance, 1.0),
        table("dct_dc_size_chrominance", vlcDctDcSizeChrominance, 1.0),
        // B.14 leaves out only the codes that start with twelve zeros.
        table("DCT coefficients table zero", vlcDctCoefficientsZero, 1.0 - 1.0 / 4096)),
    [](const ::testing::TestParamInfo<TableCase>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// B.15 holds the same run/level pairs as B.14 in other codes, prefix-free.
TEST(IpuVlcTables, TableOneCodesTheSamePairsAsTableZero) {
    std::set<int> zero, one;
    for (const VlcCode& c : vlcDctCoefficientsZero) EXPECT_TRUE(zero.insert(c.value).second) << c.bits;
    for (const VlcCode& c : vlcDctCoefficientsOne) EXPECT_TRUE(one.insert(c.value).second) << c.bits;
    EXPECT_EQ(zero, one);
    // Besides the twelve zeros, B.15 frees six 12-bit and four 13-bit codes of B.14.
    double sum = 0;
    for (const VlcCode& c : vlcDctCoefficientsOne) sum += weight(c);
    EXPECT_DOUBLE_EQ(sum, 1.0 - 9.0 / 4096);
    for (const VlcCode& a : vlcDctCoefficientsOne)
        for (const VlcCode& b : vlcDctCoefficientsOne) {
            if (&a == &b) continue;
            const CodeBits x = bitsOf(a.bits), y = bitsOf(b.bits);
            if (y.length >= x.length) {
                EXPECT_NE(y.pattern >> (y.length - x.length), x.pattern) << a.bits << " " << b.bits;
            }
        }
}

TEST(IpuVlcTables, ValueSetsAreTheStandardOnes) {
    std::vector<int> cbp, mbai, motion;
    for (const VlcCode& c : vlcCodedBlockPattern) cbp.push_back(c.value);
    for (const VlcCode& c : vlcMacroblockAddressIncrement) mbai.push_back(c.value);
    for (const VlcCode& c : vlcMotionCode) motion.push_back(c.value);
    std::sort(cbp.begin(), cbp.end());
    std::sort(mbai.begin(), mbai.end());
    for (int i = 0; i < 64; ++i) EXPECT_EQ(cbp[i], i);
    for (int i = 0; i < 35; ++i) EXPECT_EQ(mbai[i], i + 1);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(motion[i], i);
    // Shorter codes for smaller values where the standard orders them so.
    for (int i = 1; i < 17; ++i) EXPECT_GE(bitsOf(vlcMotionCode[i].bits).length, bitsOf(vlcMotionCode[i - 1].bits).length);
}

// The decoders on short bit strings: each code, its value and its length.
TEST(IpuVlcTables, LookupsFindEveryCodeWithItsLength) {
    const std::pair<const VlcLookup*, const VlcCode*> lookups[] = {
        {&vlcMbaiLookup, vlcMacroblockAddressIncrement}, {&vlcCbpLookup, vlcCodedBlockPattern},
        {&vlcDcLumaLookup, vlcDctDcSizeLuminance},     {&vlcDcChromaLookup, vlcDctDcSizeChrominance},
        {&vlcDctZeroLookup, vlcDctCoefficientsZero},   {&vlcDctOneLookup, vlcDctCoefficientsOne},
        {&vlcMotionLookup, vlcMotionCode}};
    const std::size_t counts[] = {35, 64, 12, 12, 113, 113, 17};
    for (std::size_t t = 0; t < std::size(lookups); ++t)
        for (std::size_t i = 0; i < counts[t]; ++i) {
            const VlcCode& code = lookups[t].second[i];
            const CodeBits c = bitsOf(code.bits);
            // Any bits may follow the code.
            for (u32 tail : {0u, 0xFFFFu, 0x5555u}) {
                const u32 window = (c.pattern << (16 - c.length)) | (tail & ((1u << (16 - c.length)) - 1));
                const VlcEntry e = lookups[t].first->find(window);
                EXPECT_EQ(e.length, c.length) << code.bits;
                EXPECT_EQ(e.value, code.value) << code.bits;
            }
        }
}

TEST(IpuScans, ZigzagWalksTheAntiDiagonalsAndAlternateIsAPermutation) {
    // Zig-zag: diagonal by diagonal, direction alternating, starting to the right.
    std::vector<int> zigzag;
    for (int s = 0; s < 15; ++s)
        for (int i = 0; i <= s; ++i) {
            const int row = s % 2 ? i : s - i;
            const int column = s - row;
            if (row < 8 && column < 8) zigzag.push_back(row * 8 + column);
        }
    std::vector<int> alternate(ipuAlternateScan, ipuAlternateScan + 64);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(ipuZigzagScan[i], zigzag[i]) << i;
    std::sort(alternate.begin(), alternate.end());
    for (int i = 0; i < 64; ++i) EXPECT_EQ(alternate[i], i);
    // The permuted tables follow the IDCT's order: frequencies 0, 2, 4, 6, 1, 3, 5, 7.
    ipuIdctInit();
    const int order[8] = {0, 4, 1, 5, 2, 6, 3, 7};  // storage position of each frequency
    for (int i = 0; i < 64; ++i) {
        const int natural = ipuZigzagScan[i];
        EXPECT_EQ(ipuZigzagScanPermuted[i], order[natural / 8] * 8 + order[natural % 8]);
    }
}

// ---------------------------------------------------------------------------
// Coefficients

class BitString {
public:
    BitString& operator<<(const char* bits) {
        for (; *bits; ++bits)
            if (*bits == '0' || *bits == '1') push(*bits == '1');
        return *this;
    }
    // Pads to whole quadwords with the given fill bit.
    std::vector<u8> quadwords(bool fill = false) const {
        BitString copy = *this;
        while (copy.count % 128) copy.push(fill);
        return copy.bytes;
    }

private:
    void push(bool bit) {
        if (count % 8 == 0) bytes.push_back(0);
        if (bit) bytes.back() |= static_cast<u8>(0x80 >> (count % 8));
        ++count;
    }
    std::vector<u8> bytes;
    u32 count = 0;
};

class IpuDecoderTest : public IpuGuest {
protected:
    // Blocks decoded here skip the transform, which would have cleared them.
    void TearDown() override {
        std::fill(std::begin(ipuDec.block), std::end(ipuDec.block), 0);
        IpuGuest::TearDown();
    }
    // The bits into the input FIFO from the start, nothing to pull after them.
    void feed(const BitString& bits, bool fill = false) {
        command(0);  // BCLR
        const std::vector<u8> bytes = bits.quadwords(fill);
        ASSERT_LE(bytes.size(), 128u);
        writeInputFifo(bytes.data(), static_cast<u32>(bytes.size() / 16));
    }
    ipuDecoder& decoder(bool mpeg1, int scale, u8 weight, bool alternate = false) {
        ipuDecoder& d = ipuDec;
        std::fill(std::begin(matrix), std::end(matrix), weight);
        d.intraMatrix = d.nonIntraMatrix = matrix;
        d.quantiserScale = scale;
        d.mpeg1 = mpeg1;
        d.intraVlcFormat = 0;
        d.intraDcPrecision = 0;
        d.scan = alternate ? ipuAlternateScanPermuted : ipuZigzagScanPermuted;
        std::fill(std::begin(d.block), std::end(d.block), 0);
        ipuBitWordInit(d);
        return d;
    }
    u8 matrix[64];
};

struct CoefficientCase {
    const char* name;
    bool mpeg1;
    bool intra;
    const char* bits;  // the block's codes up to and with its end of block
    int weight;
    int scale;
    int position;  // natural position of the coefficient
    int value;
};

class IpuCoefficient : public IpuDecoderTest, public ::testing::WithParamInterface<CoefficientCase> {};

TEST_P(IpuCoefficient, DequantisesAsItsCodingSays) {
    const CoefficientCase c = GetParam();
    BitString bits;
    bits << c.bits;
    feed(bits);
    ipuDecoder& d = decoder(c.mpeg1, c.scale, static_cast<u8>(c.weight));
    if (c.intra) {
        if (c.mpeg1)
            ipuGetMpeg1IntraBlock(d);
        else
            ipuGetIntraBlockB14(d);
    } else if (c.mpeg1) {
        ipuGetMpeg1NonIntraBlock(d);
    } else {
        ipuGetNonIntraBlock(d);
    }
    EXPECT_EQ(d.block[ipuIdctPermute(c.position)], c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Codings, IpuCoefficient,
    ::testing::Values(
        // run 0 level 1, positive, then EOB
        CoefficientCase{"mpeg2_intra_table", false, true, "110 10", 16, 2, 1, 2},
        CoefficientCase{"mpeg1_intra_table_stays_odd", true, true, "110 10", 16, 2, 1, 1},
        CoefficientCase{"mpeg2_intra_table_negative", false, true, "0100 1 10", 16, 6, 1, -12},
        // escape, run 0, 12-bit level -2048: (-2048 * 16 * 2) / 16 saturates
        CoefficientCase{"mpeg2_intra_escape_saturates", false, true, "000001 000000 100000000000 10", 16, 2, 1, -2048},
        CoefficientCase{"mpeg2_intra_escape", false, true, "000001 000010 000001100100 10", 20, 3, 16, 375},
        // escape, 8-bit level -1 with W 17: mirrors +1 (truncated toward zero, then odd)
        CoefficientCase{"mpeg1_intra_escape_negative", true, true, "000001 000000 11111111 10", 17, 2, 1, -1},
        CoefficientCase{"mpeg1_intra_escape_positive", true, true, "000001 000000 00000001 10", 17, 2, 1, 1},
        // the 16-bit forms: 0x00 then 200, 0x80 then 56 (-200)
        CoefficientCase{"mpeg1_escape_long_positive", true, true, "000001 000000 00000000 11001000 10", 16, 2, 1, 399},
        CoefficientCase{"mpeg1_escape_long_negative", true, true, "000001 000000 10000000 00111000 10", 16, 2, 1,
                        -399},
        // non-intra first coefficient '1s': ((2 + 1) * 16 * 2) >> 5
        CoefficientCase{"mpeg2_nonintra_first", false, false, "10 10", 16, 2, 0, 3},
        CoefficientCase{"mpeg1_nonintra_first", true, false, "11 10", 16, 2, 0, -3},
        CoefficientCase{"mpeg2_nonintra_escape", false, false, "000001 000001 111111111101 10", 16, 4, 1, -14}),
    [](const ::testing::TestParamInfo<CoefficientCase>& info) { return std::string(info.param.name); });

TEST_F(IpuDecoderTest, MismatchControlTogglesTheLastCoefficientOfAnEvenMpeg2Sum) {
    for (const bool mpeg1 : {false, true}) {
        BitString bits;
        bits << "10";  // EOB at once: the DC alone
        feed(bits);
        ipuDecoder& d = decoder(mpeg1, 2, 16);
        d.block[0] = 1024;
        if (mpeg1)
            ipuGetMpeg1IntraBlock(d);
        else
            ipuGetIntraBlockB14(d);
        EXPECT_EQ(d.block[63], mpeg1 ? 0 : 1) << (mpeg1 ? "MPEG-1" : "MPEG-2");
    }
}

TEST_F(IpuDecoderTest, AlternateScanPutsTheFirstCoefficientInTheSecondRow) {
    BitString bits;
    bits << "110 10";
    feed(bits);
    ipuDecoder& d = decoder(false, 2, 16, true);
    ipuGetIntraBlockB14(d);
    EXPECT_EQ(d.block[ipuIdctPermute(8)], 2);
    EXPECT_EQ(d.block[ipuIdctPermute(1)], 0);
}

TEST_F(IpuDecoderTest, ARunPastTheBlockEndsIt) {
    // escape run 63 from position 1 leaves the block; the coefficient before stays.
    BitString bits;
    bits << "110 000001 111111 000000000001 110 10";
    feed(bits);
    ipuDecoder& d = decoder(false, 2, 16);
    ipuGetIntraBlockB14(d);
    EXPECT_EQ(d.block[ipuIdctPermute(1)], 2);
    int coded = 0;
    for (int i = 1; i < 63; ++i) coded += d.block[i] != 0;
    EXPECT_EQ(coded, 1);
}

TEST_F(IpuDecoderTest, NonIntraBlockWithOnlyItsFirstCoefficientTakesTheShortcut) {
    BitString bits;
    bits << "10 10";
    feed(bits);
    ipuDecoder& d = decoder(true, 2, 16);  // MPEG-1: no mismatch toggle
    EXPECT_EQ(ipuGetMpeg1NonIntraBlock(d), ipuDcOnlyPosition);
    // The shortcut against the full transform: (16 + 4) >> 3 for a DC of 16.
    alignas(16) s16 block[64] = {16};
    s16 out[64];
    ipuIdctStore16(ipuDcOnlyPosition, block, out, 8);
    for (s16 v : out) EXPECT_EQ(v, 2);
    for (s16 v : block) EXPECT_EQ(v, 0);
    for (const s16 dc : {-21, -20, 3, 12, 13, 100, -2048, 2047}) {
        alignas(16) s16 single[64] = {dc};
        s16 fast[64], full[64];
        ipuIdct(single, full, 8);
        ipuIdctStore16(ipuDcOnlyPosition, single, fast, 8);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(fast[i], full[i]) << "DC " << dc;
    }
}

TEST_F(IpuDecoderTest, DcOnlyIntraMacroblockIsFlatMidGrey) {
    // Six blocks: luma DC size 0 ('100'), chroma DC size 0 ('00'), each ended at once.
    BitString bits;
    bits << "100 10 100 10 100 10 100 10 00 10 00 10";
    feed(bits);
    ipuWrite32(IPU_CTRL, 0);  // MPEG-2, DC precision 0
    startOutput(outputBase, 48);
    command((ipuCmdBdec << ipuCmdCodeShift) | ipuCmdBdecIntra | ipuCmdBdecDcReset | (1 << ipuCmdQscShift));
    EXPECT_FALSE(busy());
    const s16* mb = guestHalfwords(outputBase);
    for (int i = 0; i < 384; ++i) ASSERT_EQ(mb[i], 128) << i;
}

// The largest DC either way clamps the 8-bit output; the block is used up.
TEST_F(IpuDecoderTest, SaturatedDcClampsTo8Bits) {
    for (const auto& [dc, pixel] : {std::pair<s16, u8>{2047, 255}, std::pair<s16, u8>{-2048, 0}}) {
        alignas(16) s16 block[64] = {dc};
        u8 out[64];
        ipuIdctCopy(block, out, 8);
        for (u8 v : out) EXPECT_EQ(v, pixel);
        for (s16 v : block) EXPECT_EQ(v, 0);
    }
}

// A stream cut short: decoding goes on with zero bits, says so, and every
// position stays inside the bit buffer.
TEST_F(IpuDecoderTest, TruncatedStreamDecodesOnWithinItsBuffers) {
    BitString bits;
    bits << "1 000001";  // an intra block's DC size code, then the start of an escape
    feed(bits, true);
    startOutput(outputBase, 64 * 8);
    command((ipuCmdIdec << ipuCmdCodeShift) | (1 << ipuCmdQscShift));
    EXPECT_FALSE(busy());
    EXPECT_NE(console.output.find("Out of Fifo's!!!!\n"), std::string::npos);
    for (u32 word : {(ipuCmdBdec << ipuCmdCodeShift) | ipuCmdBdecIntra, (ipuCmdBdec << ipuCmdCodeShift) | 0u,
                     (ipuCmdCsc << ipuCmdCodeShift) | 3u, (ipuCmdVdec << ipuCmdCodeShift) | 63u}) {
        feed(bits, true);
        startOutput(outputBase, 64 * 8);
        command(word);
        EXPECT_GE(ipuRegs.bitPointer, -32);
        EXPECT_LE(ipuRegs.bitPointer, 255);
    }
}

}  // namespace
