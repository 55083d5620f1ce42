/*
 * Checks how UNPACK expands packed vectors into VU data memory: element formats, sign extension,
 * write cycles, row and column modes, masks, address wrapping and delivery in pieces. A test sets
 * the cycle, mode, row, column and mask by feeding VIF commands, then feeds an UNPACK code with
 * its data and reads the resulting quadwords back. These settings persist from one feed to the
 * next, so they must come before the UNPACK and be set again wherever a loop needs a known start.
 * A MARK after the data proves that exactly the right number of words was consumed.
 */
#include <algorithm>
#include <array>
#include <string>

#include "vif_fixture.h"

namespace {

using VifUnpack = VifFixture;

constexpr u32 unpackCmd(u32 format, bool masked = false) { return 0x60 | format | (masked ? vifCmdUnpackMask : 0); }
// Bits 2 and 3 hold the element count less one, and the low two bits the width as 32 >> n. So V3_8
// is 2 << 2 | 2 = 10. V4_5 breaks the pattern by packing its four elements into 16 bits.
constexpr u32 fmtS32 = 0, fmtS16 = 1, fmtS8 = 2, fmtV2_32 = 4, fmtV2_16 = 5, fmtV2_8 = 6, fmtV3_16 = 9, fmtV3_8 = 10,
              fmtV4_32 = 12, fmtV4_16 = 13, fmtV4_8 = 14, fmtV4_5 = 15;

std::vector<u32> unpackCode(u32 format, u32 num, u32 qwAddress, bool usn = false, bool masked = false) {
    // A num of 256 is encoded as 0. Bit 14 asks for zero extension; bit 15, which adds TOPS, is
    // not set here, so the test that needs it builds its own code.
    return {VifFixture::code(unpackCmd(format, masked), num & 0xFF, (qwAddress & 0x3FF) | (usn ? 0x4000 : 0))};
}

std::vector<u32> operator+(std::vector<u32> a, const std::vector<u32>& b) {
    // The left operand arrives by value, so it can be extended and returned without touching the
    // caller's vector.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Packs 16- or 8-bit elements little-endian into words.
template <typename T>
std::vector<u32> pack(std::initializer_list<T> elements) {
    std::vector<u8> bytes;
    for (T e : elements)
        for (size_t i = 0; i < sizeof(T); ++i) bytes.push_back(static_cast<u8>(e >> (8 * i)));
    // VIF data comes in whole words, so the tail is padded with zeros: 3 bytes become 4, and 6
    // become 8.
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    std::vector<u32> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

using Quad = std::array<u32, 4>;

// The setters go through feed, so they work only while no data phase is pending on that unit;
// otherwise their words would be taken as data.
class VifUnpackQ : public VifUnpack {
protected:
    Quad quad(int unit, u32 qw) const {
        Quad q;
        std::memcpy(q.data(), vuOf(unit).Mem + qw * 16, 16);
        return q;
    }
    void setCycle(int unit, u32 cl, u32 wl) { feed(unit, {code(vifSTCYCL, 0, wl << 8 | cl)}); }
    void setMode(int unit, u32 mode) { feed(unit, {code(vifSTMOD, 0, mode)}); }
    void setRow(int unit, Quad r) { feed(unit, std::vector<u32>{code(vifSTROW, 0, 0), r[0], r[1], r[2], r[3]}); }
    void setCol(int unit, Quad c) { feed(unit, std::vector<u32>{code(vifSTCOL, 0, 0), c[0], c[1], c[2], c[3]}); }
    void fillPattern(int unit) {
        // Word i becomes i with 0xEE in its top byte, so word 5 reads 0xEE000005. The 64 words
        // cover quadwords 0 to 15, and a word left unwritten can be told from its neighbours.
        for (u32 i = 0; i < 64; ++i) std::memcpy(vuOf(unit).Mem + 4 * i, &(i), 4), vuOf(unit).Mem[4 * i + 3] = 0xEE;
    }
    u32 pattern(u32 wordIndex) const { return wordIndex | 0xEE000000; }
};

TEST_F(VifUnpackQ, V4_32PlainIsAVerbatimCopy) {
    setCycle(1, 4, 4);
    std::vector<u32> data;
    for (u32 i = 0; i < 64; ++i) data.push_back(0xC0DE0000 + i);
    // Sixteen vectors from quadword 0x20 fill bytes 0x200 to 0x2FF. The words on either side are
    // checked below to have stayed zero.
    EXPECT_EQ(feed(1, unpackCode(fmtV4_32, 16, 0x20) + data), 0);
    EXPECT_EQ(std::memcmp(VU1.Mem + 0x200, data.data(), 256), 0);
    EXPECT_EQ(vif1.cmd, 0u);
    EXPECT_EQ(vif1.tag.size, 0);
    EXPECT_EQ(memWord(1, 0x1FC), 0u);
    EXPECT_EQ(memWord(1, 0x300), 0u);
}

TEST_F(VifUnpackQ, TagSizesFollowFormatAndCycle) {
    struct Case {
        u32 format, num, cl, wl;
        s32 size;
    };
    // Bits are rounded up to words: five S8 elements are 40 bits, so 2 words. In a filling write
    // with CL 2, WL 4 and num 7, the first four vectors take 2 inputs and the last three take 2
    // more, giving 4 * 4 = 16 words.
    const Case cases[] = {
        {fmtS32, 4, 1, 1, 4},  {fmtS16, 3, 1, 1, 2},  {fmtS8, 5, 1, 1, 2},    {fmtV2_16, 3, 1, 1, 3},
        {fmtV3_8, 3, 1, 1, 3}, {fmtV4_5, 3, 1, 1, 2}, {fmtV4_32, 0, 1, 1, 1024},
        // Filling write: of every WL vectors only CL come from the data.
        {fmtV4_32, 8, 1, 4, 8}, {fmtV4_32, 7, 2, 4, 16}, {fmtV4_32, 6, 2, 4, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " num " << c.num);
        // The last case left an UNPACK waiting for data that never came; without this the STCYCL
        // word would be swallowed as part of it.
        vif1 = {};
        setCycle(1, c.cl, c.wl);
        feed(1, unpackCode(c.format, c.num, 0));
        EXPECT_EQ(vif1.tag.size, c.size);
        EXPECT_EQ(vif1.tag.cmd, unpackCmd(c.format));
    }
}

TEST_F(VifUnpackQ, Vif1AddsTopsWhenAsked) {
    feed(1, {code(vifBASE, 0, 0x30), code(vifOFFSET, 0, 0)});
    // Bit 15 adds TOPS, which the OFFSET command has just loaded from BASE: (0x30 + 2) * 16 =
    // 0x320.
    feed(1, {code(unpackCmd(fmtV4_32), 1, 0x8002)});
    EXPECT_EQ(vif1.tag.addr, 0x320u);
    feed(0, {code(unpackCmd(fmtV4_32), 1, 0x8002)});
    EXPECT_EQ(vif0.tag.addr, 0x20u);  // VIF0 has no double buffer
}

TEST_F(VifUnpackQ, SignednessOfNarrowElements) {
    struct Case {
        u32 format;
        std::vector<u32> data;
        bool usn;
        Quad expected;
    };
    // S formats copy their element to all four fields, and V2 clears Z and W. V4_5 ignores the
    // sign choice: its 5-bit fields are shifted left by 3, 31 becoming 0xF8, and its top bit
    // becomes 0x80.
    const Case cases[] = {
        {fmtS16, pack<u16>({0x8000}), false, {0xFFFF8000, 0xFFFF8000, 0xFFFF8000, 0xFFFF8000}},
        {fmtS16, pack<u16>({0x8000}), true, {0x8000, 0x8000, 0x8000, 0x8000}},
        {fmtS8, pack<u8>({0x80}), false, {0xFFFFFF80, 0xFFFFFF80, 0xFFFFFF80, 0xFFFFFF80}},
        {fmtS8, pack<u8>({0x80}), true, {0x80, 0x80, 0x80, 0x80}},
        {fmtV4_16, pack<u16>({0x7FFF, 0x8001, 1, 0xFFFF}), false, {0x7FFF, 0xFFFF8001, 1, 0xFFFFFFFF}},
        {fmtV4_8, pack<u8>({0x7F, 0x81, 1, 0xFF}), true, {0x7F, 0x81, 1, 0xFF}},
        {fmtV2_16, pack<u16>({0xFFFE, 2}), false, {0xFFFFFFFE, 2, 0, 0}},
        {fmtV4_5, pack<u16>({0xFFFF}), false, {0xF8, 0xF8, 0xF8, 0x80}},
        {fmtV4_5, pack<u16>({0x8001}), true, {8, 0, 0, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << (c.usn ? " usn" : ""));
        setCycle(0, 1, 1);
        std::memset(VU0.Mem, 0xCC, 32);
        feed(0, unpackCode(c.format, 1, 0, c.usn) + c.data);
        EXPECT_EQ(quad(0, 0), c.expected);
        EXPECT_EQ(vif0.cmd, 0u);
    }
}

// V3 has no W, so a zero stands in and still gets the row added: 0 + 40 = 40. Mode 1 leaves the
// row registers alone; had it stored its sums, the mode 2 pass would give 21 in X and not 11.
TEST_F(VifUnpackQ, ZeroFilledElementsGoThroughMode) {
    setCycle(0, 1, 1);
    setRow(0, {10, 20, 30, 40});
    const std::vector<u32> data = pack<u8>({1, 2, 3});
    setMode(0, 0);
    feed(0, unpackCode(fmtV3_8, 1, 0) + data);
    EXPECT_EQ(quad(0, 0), (Quad{1, 2, 3, 0}));
    setMode(0, 1);
    feed(0, unpackCode(fmtV3_8, 1, 0) + data);
    EXPECT_EQ(quad(0, 0), (Quad{11, 22, 33, 40}));
    setMode(0, 2);
    feed(0, unpackCode(fmtV3_8, 1, 0) + data);
    EXPECT_EQ(quad(0, 0), (Quad{11, 22, 33, 40}));
    EXPECT_EQ(vif0Registers->row[3].value, 40u);
    EXPECT_EQ(vif0Registers->row[0].value, 11u);
}

TEST_F(VifUnpackQ, DifferenceModeAccumulatesTheRow) {
    setCycle(1, 1, 1);
    setRow(1, {100, 200, 7, 8});
    setMode(1, 2);
    // Each sum becomes the row for the next vector: 100 + 1 = 101, then 101 + 3 = 104. Z and W add
    // zero, so their rows stay at 7 and 8.
    feed(1, unpackCode(fmtV2_32, 2, 0) + std::vector<u32>{1, 2, 3, 4});
    EXPECT_EQ(quad(1, 0), (Quad{101, 202, 7, 8}));
    EXPECT_EQ(quad(1, 1), (Quad{104, 206, 7, 8}));
    EXPECT_EQ(vif1Registers->row[0].value, 104u);
    EXPECT_EQ(vif1Registers->row[1].value, 206u);
}

TEST_F(VifUnpackQ, SkippingWriteLeavesTheGaps) {
    fillPattern(1);
    // With CL 4 and WL 2, two quadwords are written and two skipped in each group of four, so
    // input vector 2 lands in quadword 4.
    setCycle(1, 4, 2);
    setMode(1, 1);
    setRow(1, {0x1000, 0x2000, 0x3000, 0x4000});
    std::vector<u32> data;
    for (u32 i = 0; i < 24; ++i) data.push_back(i);
    feed(1, unpackCode(fmtV4_32, 6, 0) + data);
    const u32 written[] = {0, 1, 4, 5, 8, 9};
    for (u32 v = 0; v < 6; ++v) {
        const u32 base = 4 * v;
        EXPECT_EQ(quad(1, written[v]), (Quad{0x1000 + base, 0x2001 + base, 0x3002 + base, 0x4003 + base})) << v;
    }
    for (u32 qw : {2u, 3u, 6u, 7u})
        for (u32 e = 0; e < 4; ++e) EXPECT_EQ(quad(1, qw)[e], pattern(qw * 4 + e)) << qw;
}

// CL < WL: of every WL vectors the first CL take input; the rest show the
// next input vector without taking it, or the last one once the input is spent.
TEST_F(VifUnpackQ, FillingWriteTakesClOfEveryWlVectors) {
    struct Case {
        u32 cl, wl, num;
        std::vector<u32> shown;  // input vector of each quadword written
    };
    // For CL 1, WL 2 and num 5, quadword 0 takes input 0, quadword 1 previews input 1, quadword 2
    // takes it, quadword 3 previews input 2 and quadword 4 takes that. With num 6 the last fill
    // finds no further input and repeats 2.
    const Case cases[] = {
        {1, 2, 1, {0}},
        {1, 2, 2, {0, 0}},
        {1, 2, 5, {0, 1, 1, 2, 2}},
        {1, 2, 6, {0, 1, 1, 2, 2, 2}},
        {2, 3, 7, {0, 1, 2, 2, 3, 4, 4}},
        {1, 4, 6, {0, 1, 1, 1, 1, 1}},
        {3, 4, 4, {0, 1, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "CL " << c.cl << " WL " << c.wl << " num " << c.num);
        std::memset(VU0.Mem, 0, vu0MemSize);
        setCycle(0, c.cl, c.wl);
        setMode(0, 1);
        setRow(0, {0x1000, 0x2000, 0x3000, 0x4000});
        const u32 inputs = *std::max_element(c.shown.begin(), c.shown.end()) + 1;
        std::vector<u32> data;
        for (u32 i = 0; i < inputs * 4; ++i) data.push_back(i);
        feed(0, unpackCode(fmtV4_32, c.num, 0) + data + std::vector<u32>{code(vifMARK, 0, c.num)});
        // The data words are exactly the inputs: the word after them is a VIFcode again.
        EXPECT_EQ(vif0Registers->mark.value, c.num);
        for (u32 qw = 0; qw < c.num; ++qw) {
            const u32 k = 4 * c.shown[qw];
            EXPECT_EQ(quad(0, qw), (Quad{0x1000 + k, 0x2001 + k, 0x3002 + k, 0x4003 + k})) << qw;
        }
        // The quadword after the last one must stay clear, so fills count towards num.
        EXPECT_EQ(quad(0, c.num), (Quad{0, 0, 0, 0}));
    }
}

TEST_F(VifUnpackQ, WriteMaskFields) {
    setCycle(1, 1, 1);
    setRow(1, {0xA0, 0xA1, 0xA2, 0xA3});
    setCol(1, {0xC0, 0xC1, 0xC2, 0xC3});
    // Row 0 of the mask: X data, Y row, Z column, W protected.
    feed(1, {code(vifSTMASK, 0, 0), 0b11100100});
    std::memset(VU1.Mem, 0x77, 16);
    feed(1, {code(unpackCmd(fmtV4_32, true), 1, 0), 1, 2, 3, 4});
    // The low bit pair belongs to X. The row register is chosen by element, so Y gets 0xA1, but
    // the column register is chosen by the place in the cycle, so Z gets 0xC0 and not 0xC2.
    EXPECT_EQ(quad(1, 0), (Quad{1, 0xA1, 0xC0, 0x77777777}));
    // The mask bit also travels in CODE; without it the mask is not used.
    feed(1, unpackCode(fmtV4_32, 1, 0) + std::vector<u32>{5, 6, 7, 8});
    EXPECT_EQ(quad(1, 0), (Quad{5, 6, 7, 8}));

    // The mask's row is the vector's place in the write cycle, fills included.
    // X: row 0 data, row 1 the row register, row 2 column, row 3 protected.
    setCycle(1, 1, 4);
    // Each byte of the mask serves one place in the cycle, the lowest byte the first. With CL 1
    // and WL 4 a single input vector feeds all four quadwords, so only X differs between them.
    feed(1, {code(vifSTMASK, 0, 0), 0x03020100});
    std::memset(VU1.Mem, 0x77, 64);
    feed(1, {code(unpackCmd(fmtV4_32, true), 4, 0), 1, 2, 3, 4});
    EXPECT_EQ(quad(1, 0), (Quad{1, 2, 3, 4}));
    EXPECT_EQ(quad(1, 1), (Quad{0xA0, 2, 3, 4}));
    EXPECT_EQ(quad(1, 2), (Quad{0xC2, 2, 3, 4}));
    EXPECT_EQ(quad(1, 3), (Quad{0x77777777, 2, 3, 4}));
}

TEST_F(VifUnpackQ, MaskRowFollowsTheWriteCycle) {
    setCycle(0, 4, 4);
    setCol(0, {0xC0, 0xC1, 0xC2, 0xC3});
    // Every row's X takes its column register.
    feed(0, {code(vifSTMASK, 0, 0), 0x02020202});
    feed(0, std::vector<u32>{code(unpackCmd(fmtS32, true), 5, 0), 1, 2, 3, 4, 5});
    // The fifth vector starts a new cycle, so it uses the first mask row and column register 0xC0
    // again.
    for (u32 qw = 0; qw < 5; ++qw) EXPECT_EQ(quad(0, qw)[0], 0xC0 + qw % 4) << qw;
    EXPECT_EQ(quad(0, 1)[1], 2u);
}

TEST_F(VifUnpackQ, Vif0AddressWrapsAndOverflowStaysInside) {
    setCycle(0, 1, 1);
    const u32 beyond = 0xABCDEF01;
    std::memcpy(VU0.Mem + vu0MemSize, &beyond, 4);  // VU0's block goes on with VU1's registers
    const std::vector<u32> data = {1, 2, 3, 4, 5, 6, 7, 8};
    // 0x3FF * 16 = 0x3FF0 wraps to 0xFF0 in 4 KB, leaving room for one quadword; the second must
    // go to address 0 and not over the word planted behind the memory.
    feed(0, unpackCode(fmtV4_32, 2, 0x3FF) + data);
    EXPECT_EQ(console.output,
              "*KORIM*: fixme unpack overflow\n"
              "VIF0 UNPACK: Mode=c, v->size=8, size=8, v->addr=ff0\n");
    EXPECT_EQ(quad(0, 0xFF), (Quad{1, 2, 3, 4}));
    EXPECT_EQ(quad(0, 0), (Quad{5, 6, 7, 8}));
    u32 after;
    std::memcpy(&after, VU0.Mem + vu0MemSize, 4);
    EXPECT_EQ(after, beyond);
}

TEST_F(VifUnpackQ, OverflowOutsideTheFastPathWrapsToo) {
    setCycle(1, 1, 1);
    // Mode 1 rules out a plain copy, while the row registers are still zero from the reset and
    // leave the values as they are.
    setMode(1, 1);
    feed(1, unpackCode(fmtS16, 4, 0x3FE) + pack<u16>({1, 2, 3, 4}));
    // 0x3FE quadwords is 0x3FE0 in VIF1's 16 KB: two vectors fit, two wrap.
    EXPECT_EQ(quad(1, 0x3FE), (Quad{1, 1, 1, 1}));
    EXPECT_EQ(quad(1, 0x3FF), (Quad{2, 2, 2, 2}));
    EXPECT_EQ(quad(1, 0), (Quad{3, 3, 3, 3}));
    EXPECT_EQ(quad(1, 1), (Quad{4, 4, 4, 4}));
}

TEST_F(VifUnpackQ, ShortInputLeavesTheElementPosition) {
    setCycle(0, 1, 1);
    vif0.usn = 0;
    // The direct call passes one and a half vectors. The second gets its X only: its other
    // elements keep 0x55 until more data comes, the offset register remembers element 1, and the
    // address stops four bytes into the quadword, at 0x14.
    vifTag tag{0, 3, unpackCmd(fmtV2_32)};
    const u32 data[3] = {0x11, 0x22, 0x33};
    std::memset(VU0.Mem, 0x55, 32);
    vifUnpack(tag, data, 3, 0);
    EXPECT_EQ(quad(0, 0), (Quad{0x11, 0x22, 0, 0}));
    EXPECT_EQ(quad(0, 1), (Quad{0x33, 0x55555555, 0x55555555, 0x55555555}));
    EXPECT_EQ(vif0Registers->offset.value, 1u);
    EXPECT_EQ(tag.addr, 0x14u);
}

TEST_F(VifUnpackQ, UnhandledFormatsConsumeTheirData) {
    for (u32 format : {3u, 7u, 11u}) {
        SCOPED_TRACE(format);
        console.output.clear();
        std::memset(VU0.Mem, 0, 64);
        setCycle(0, 1, 1);
        // The width code 3 counts as 4 bits per element here, so eight vectors need 1, 2 or 3
        // words for formats 3, 7 and 11.
        const u32 size = (32u >> 3) * (format / 4 + 1) * 8 / 32;
        feed(0, unpackCode(format, 8, 1) + std::vector<u32>(size, 0x12345678) + std::vector<u32>{code(vifMARK, 0, format)});
        EXPECT_EQ(vif0Registers->mark.value, format);
        char expected[64];
        std::snprintf(expected, sizeof expected, "UNPACK 10, %x, UNHANDLED %x\n", size, format);
        EXPECT_EQ(console.output.substr(0, std::strlen(expected)), expected);
        for (u32 i = 0; i < 16; ++i) EXPECT_EQ(memWord(0, 4 * i), 0u);
    }
}

TEST_F(VifUnpackQ, CycleWithoutLengthWritesNothingAndEnds) {
    // The low byte is CL and the high byte WL, so the passes have both zero, only WL zero and only
    // CL zero. The MARK value of cycle + 1 differs in each pass, so one left from the pass before
    // cannot satisfy the check.
    for (u32 cycle : {0x0000u, 0x0002u, 0x0200u}) {
        SCOPED_TRACE(cycle);
        feed(1, {code(vifSTCYCL, 0, cycle), code(vifSTMOD, 0, 1)});
        feed(1, unpackCode(fmtV3_16, 4, 0) + pack<u16>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) +
                    std::vector<u32>{code(vifMARK, 0, cycle + 1)});
        EXPECT_EQ(vif1Registers->mark.value, cycle + 1);
        EXPECT_EQ(quad(1, 0), (Quad{0, 0, 0, 0}));
    }
}

// An UNPACK delivered in two calls, split at every word, matches one call.
TEST_F(VifUnpackQ, PiecesGiveTheSingleCallResult) {
    struct Case {
        u32 format, num, cl, wl, mode;
        bool masked = false;
    };
    const Case cases[] = {
        {fmtV4_32, 6, 4, 4, 0}, {fmtV4_32, 6, 4, 2, 1}, {fmtV3_16, 7, 1, 1, 0},
        {fmtV2_16, 5, 3, 2, 2}, {fmtS8, 9, 1, 1, 1},    {fmtV4_16, 4, 2, 1, 0},
        // Filling writes: a piece may end inside a vector that later fills show again.
        {fmtV4_32, 5, 1, 2, 2}, {fmtV4_32, 7, 2, 3, 1, true}, {fmtV3_16, 7, 2, 3, 2},
        {fmtV2_8, 9, 1, 3, 2},  {fmtS16, 6, 1, 2, 2},          {fmtV4_5, 5, 1, 4, 1, true},
        {fmtV3_8, 4, 3, 4, 0},
    };
    for (const Case& c : cases) {
        const u32 vl = c.format & 3, vn = c.format >> 2;
        // A filling write takes CL inputs per full cycle plus at most CL from the rest: num 7 with
        // CL 2 and WL 3 gives 2 * 2 + 1 = 5.
        const u32 inputs = c.wl <= c.cl ? c.num : c.num / c.wl * c.cl + std::min(c.num % c.wl, c.cl);
        // The bits are rounded up to whole words: five V3_16 vectors are 240 bits, so 8 words.
        const u32 words = ((32u >> vl) * (vn + 1) * inputs + 31) / 32;
        std::vector<u32> stream = unpackCode(c.format, c.num, 2, false, c.masked);
        for (u32 i = 0; i < words; ++i) stream.push_back(0x01020304u * (i + 1));
        stream.push_back(code(vifMARK, 0, 0x99));
        std::vector<u8> whole;
        // Pass 0 has to come first, since it delivers the stream in one call and its memory is the
        // reference for the later passes.
        for (size_t at = 0; at <= stream.size(); ++at) {
            SCOPED_TRACE(testing::Message() << "format " << c.format << " cycle " << c.cl << "/" << c.wl << " split " << at);
            fillPattern(1);
            vif1 = {};
            // The element position between pieces is held in this register, not in vif1, so
            // clearing the state alone would not reset it.
            vif1Registers->offset.value = 0;
            setCycle(1, c.cl, c.wl);
            setMode(1, c.mode);
            // Mode 2 changes the row registers as it runs, so they need the same start in every
            // pass.
            setRow(1, {1, 2, 3, 4});
            setCol(1, {5, 6, 7, 8});
            feed(1, {code(vifSTMASK, 0, 0), 0x1B6C90E4});
            // The cast gives both arms the type void, as feedSplit returns nothing.
            at == 0 ? (void)feed(1, stream) : feedSplit(1, stream, at);
            EXPECT_EQ(vif1Registers->mark.value, 0x99u);
            std::vector<u8> mem(VU1.Mem, VU1.Mem + 256);
            if (at == 0)
                whole = mem;
            else
                EXPECT_EQ(mem, whole);
        }
    }
}

TEST_F(VifUnpackQ, UnpackDataAddsToTheDmaDelay) {
    setCycle(1, 1, 1);
    // Twelve data words make three quadwords and add 3; the STCYCL and UNPACK code words add
    // nothing.
    feed(1, unpackCode(fmtV4_32, 3, 0) + std::vector<u32>(12, 1));
    EXPECT_EQ(vifDmaCycles, 3);
}

TEST_F(VifUnpackQ, UnpackWaitsForTheRunningProgram) {
    loadEndingProgram(VU1);
    feed(1, {code(vifMSCAL, 0, 0)});
    ASSERT_NE(VU0.VI[vpuStatRegister] & vpuStatVu1Running, 0u);
    // No data follows, so the UNPACK code alone must run the program to its end, before any word
    // could overwrite memory the program still uses.
    feed(1, unpackCode(fmtV4_32, 1, 0));
    EXPECT_EQ(VU0.VI[vpuStatRegister] & vpuStatVu1Running, 0u);
}

}  // namespace
