// The upper instructions: reading VU floats, FMAC forms, MAX/MINI, conversions, CLIP.
#include <cstdio>
#include <random>
#include <sstream>
#include <string>

#include "support/files.h"
#include "vu_fixture.h"

using namespace vuenc;

namespace {

using VuUpper = VuFixture;

// Pins down the arithmetic rules of the upper instructions with hand-picked bit patterns and, for
// the basic FMAC forms, with random inputs recomputed by a Python script. The first two tests call
// the float helpers directly; the others load VU0 registers, execute one routine on an encoded
// word, and read back the destination, the accumulator or the flags. Expected values are often
// given as raw patterns because ordinary float comparison would hide signed zeros and unusual
// exponents.
TEST(VuFloat, ToDoubleReadsZeroExponentAsSignedZeroAndExponent255As254) {
    struct Case {
        u32 bits;
        double value;
    } cases[] = {
        {0x00000000, 0.0},           {0x00000001, 0.0},           {0x007FFFFF, 0.0},
        {0x3F800000, 1.0},           {0xC0400000, -3.0},          {0x7F800000, 0x1p127},
        {0xFF800000, -0x1p127},      {0x7FFFFFFF, 0x1.fffffep127}, {0x00800000, 0x1p-126},
    };
    // Exponent 255 counts as 254, so 0x7F800000 is 1.0 * 2^(254-127) = 2^127 and not infinity.
    // 0x00800000 has exponent 1 and is the smallest magnitude that does not read as zero.
    for (const Case& c : cases) EXPECT_EQ(vuToDouble(c.bits), c.value) << std::hex << c.bits;
    // Equality treats -0.0 and 0.0 as the same, so the sign needs a check of its own.
    EXPECT_TRUE(std::signbit(vuToDouble(0x80000001)));
    EXPECT_EQ(vuToDouble(0x80000001), 0.0);
}

// The order is that of sign and magnitude: -0 lies below +0, -2 below -1, and 0x7F800001, a NaN to
// IEEE, lies above 1.0.
TEST(VuFloat, MaxAndMinUseSignMagnitudeOrderOnRawPatterns) {
    struct Case {
        u32 a, b, max, min;
    } cases[] = {
        {0x00000000, 0x80000000, 0x00000000, 0x80000000}, {0x80000000, 0x00000000, 0x00000000, 0x80000000},
        {0x3F800000, 0x40000000, 0x40000000, 0x3F800000}, {0xBF800000, 0xC0000000, 0xBF800000, 0xC0000000},
        {0x7F800001, 0x3F800000, 0x7F800001, 0x3F800000}, {0xBF800000, 0x3F800000, 0x3F800000, 0xBF800000},
        {0x00000001, 0x00000000, 0x00000001, 0x00000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vuFloatMax(c.a, c.b), c.max) << std::hex << c.a << " " << c.b;
        // Swapping the arguments must not change the result. A plain float comparison finds +0 and
        // -0 equal and would return whichever its argument order favours.
        EXPECT_EQ(vuFloatMax(c.b, c.a), c.max) << std::hex << c.a << " " << c.b;
        EXPECT_EQ(vuFloatMin(c.a, c.b), c.min) << std::hex << c.a << " " << c.b;
        EXPECT_EQ(vuFloatMin(c.b, c.a), c.min) << std::hex << c.a << " " << c.b;
    }
}

TEST_F(VuUpper, FmacWithFdZeroKeepsVf00ButSetsFlags) {
    setVf(VU0, 1, -1, 0, 2, 3);
    setVf(VU0, 2, 0, 0, 0, 0);
    exec(VU0, ADD(XYZW, 0, 1, 2), vuOpADD);
    EXPECT_EQ(VU0.VF[0].UL[0], 0u);
    EXPECT_EQ(VU0.VF[0].UL[3], 0x3F800000u);
    // The result for register 0 lands in the scratch vector, so the routine can compute and set
    // flags as usual.
    EXPECT_EQ(vuScratchVector.UL[0], f2u(-1.0f));
    // The low four bits flag zero and the next four flag negative, with x highest in each group: x
    // = -1 gives 0x80 and y = 0 gives 0x04.
    EXPECT_EQ(VU0.macFlag, 0x0084u);  // x negative, y zero
    EXPECT_EQ(VU0.statusFlag & 0x3, 0x3u);
}

TEST_F(VuUpper, EmptyDestClearsAllMacBitsAndStillUpdatesStatus) {
    // Starting with all bits set shows that fields outside the destination mask have their bits
    // cleared, not kept.
    VU0.macFlag = 0xFFFF;
    VU0.statusFlag = 0;
    setVf(VU0, 3, 9, 9, 9, 9);
    exec(VU0, ADD(0, 3, 1, 2), vuOpADD);
    EXPECT_EQ(VU0.macFlag, 0u);
    EXPECT_EQ(VU0.statusFlag, 0u);
    EXPECT_EQ(vf(VU0, 3, 0), 9.0f);
}

TEST_F(VuUpper, DenormalOperandReadsAsZero) {
    setVfBits(VU0, 1, 0x00000001, 0, 0, 0);
    setVfBits(VU0, 2, 0, 0, 0, 0);
    exec(VU0, ADD(X, 3, 1, 2), vuOpADD);
    EXPECT_EQ(VU0.VF[3].UL[0], 0u);
    // 0x8888 picks the x bit out of each group of four. Only the zero bit may be set; an underflow
    // bit would mean the operand had been read as a tiny number.
    EXPECT_EQ(VU0.macFlag & 0x8888, 0x0008u);
}

TEST_F(VuUpper, HugeOperandTakesTheLargeMagnitudePath) {
    setVfBits(VU0, 1, 0x7F800000, 0, 0, 0);
    setVf(VU0, 2, 1, 0, 0, 0);
    exec(VU0, MUL(X, 3, 1, 2), vuOpMUL);
    // The result stays 0x7F800000 and raises overflow. ABS, which reads the same magnitude as
    // 2^127, gives 0x7F000000 in its own test below.
    EXPECT_EQ(VU0.VF[3].UL[0], 0x7F800000u);
    EXPECT_EQ(VU0.macFlag & 0x8888, 0x8000u);
    EXPECT_EQ(VU0.statusFlag & 0xF, 0x8u);
}

TEST_F(VuUpper, BroadcastIsReadBeforeTheDestinationIsWritten) {
    setVf(VU0, 1, 1, 2, 3, 4);
    setVf(VU0, 2, 10, 0, 0, 0);
    exec(VU0, ADDx(XYZW, 2, 1, 2), vuOpADDx);
    EXPECT_EQ(vf(VU0, 2, 0), 11.0f);
    // vf2 is both destination and broadcast source. Had x been written first, y would be 2 + 11 =
    // 13 instead of 2 + 10 = 12.
    EXPECT_EQ(vf(VU0, 2, 1), 12.0f);
    EXPECT_EQ(vf(VU0, 2, 3), 14.0f);
}

TEST_F(VuUpper, OuterProductsReadAllInputsFirstAndLeaveW) {
    setVf(VU0, 1, 1, 2, 3, 7);
    setVf(VU0, 2, 4, 5, 6, 8);
    exec(VU0, upperSub(0x3E, 11, XYZW, 1, 2), vuOpOPMULA);  // ACC = fs.yzx * ft.zxy
    // x = 2 * 6, y = 3 * 4 and z = 1 * 5.
    EXPECT_EQ(u2f(VU0.ACC.UL[0]), 12.0f);
    EXPECT_EQ(u2f(VU0.ACC.UL[1]), 12.0f);
    EXPECT_EQ(u2f(VU0.ACC.UL[2]), 5.0f);
    VU0.macFlag = 0x0001;  // w bits survive OPMULA
    exec(VU0, upperSub(0x3E, 11, XYZW, 1, 2), vuOpOPMULA);
    // 0x1111 selects the w bits. This differs from the FMAC with an empty mask above, which clears
    // the bits of unselected fields.
    EXPECT_EQ(VU0.macFlag & 0x1111, 0x0001u);

    // OPMSUB with fd = fs gives the cross product, as with separate registers.
    VU0.ACC = {};
    // With ACC cleared, the result is the negated product. The overlap shows in z: if the new x of
    // -12 were read back, z would be 60 instead of -5. w keeps its 7.
    exec(VU0, upper(0x2E, XYZW, 1, 1, 2), vuOpOPMSUB);
    EXPECT_EQ(vf(VU0, 1, 0), -12.0f);
    EXPECT_EQ(vf(VU0, 1, 1), -12.0f);
    EXPECT_EQ(vf(VU0, 1, 2), -5.0f);
    EXPECT_EQ(vf(VU0, 1, 3), 7.0f);
}

TEST_F(VuUpper, MaxMiniCopyPatternsAndIgnoreFdZero) {
    setVfBits(VU0, 1, 0x00000000, 0x7F812345, 0xBF800000, 0x00000001);
    setVfBits(VU0, 2, 0x80000000, 0x3F800000, 0xC0000000, 0x00000000);
    exec(VU0, upper(0x2B, XYZW, 3, 1, 2), vuOpMAX);
    // The results are copies of an input pattern, so 0x7F812345 and the denormal 0x00000001 come
    // through unchanged instead of being clamped or flushed.
    EXPECT_EQ(VU0.VF[3].UL[0], 0x00000000u);
    EXPECT_EQ(VU0.VF[3].UL[1], 0x7F812345u);
    EXPECT_EQ(VU0.VF[3].UL[2], 0xBF800000u);
    EXPECT_EQ(VU0.VF[3].UL[3], 0x00000001u);
    exec(VU0, upper(0x2F, XYZW, 3, 1, 2), vuOpMINI);
    EXPECT_EQ(VU0.VF[3].UL[0], 0x80000000u);
    EXPECT_EQ(VU0.VF[3].UL[2], 0xC0000000u);
    // MAX into register 0 must leave both the register and the MAC flag as they were.
    const VuVector vf0 = VU0.VF[0];
    const u32 mac = VU0.macFlag;
    exec(VU0, upper(0x2B, XYZW, 0, 1, 2), vuOpMAX);
    EXPECT_EQ(std::memcmp(&vf0, &VU0.VF[0], 16), 0);
    EXPECT_EQ(VU0.macFlag, mac);
}

// Scaling comes before truncation toward zero: 0.99 * 16 = 15.84 gives 15, and -1.5 gives -1.
// Out-of-range input gives 0x80000000 for either sign, even for positive 2^31.
TEST_F(VuUpper, FloatToFixedTruncatesAndSaturatesToTheMinimum) {
    struct Case {
        u32 in;
        void (*op)(VectorUnitState&);
        u32 out;
    } cases[] = {
        {f2u(-1.5f), vuOpFTOI0, 0xFFFFFFFF}, {f2u(0.99f), vuOpFTOI4, 15},
        {f2u(0x1p31f), vuOpFTOI0, 0x80000000}, {f2u(-0x1p32f), vuOpFTOI0, 0x80000000},
        {0x00000005, vuOpFTOI0, 0},           {f2u(1.0f), vuOpFTOI12, 4096},
        {f2u(-1.0f), vuOpFTOI15, 0xFFFF8000},
    };
    for (const Case& c : cases) {
        setVfBits(VU0, 1, c.in, 0, 0, 0);
        // The word stays the same for the whole list and supplies the operand fields; the scale
        // comes from the routine passed in.
        exec(VU0, upperSub(0x3C, 5, X, 1, 2), c.op);
        EXPECT_EQ(VU0.VF[2].UL[0], c.out) << std::hex << c.in;
    }
}

// 0x1800 is 6144, and 6144 / 4096 = 1.5. 0x7FFFFFFF does not fit a 24-bit significand and rounds
// up to 2^31.
TEST_F(VuUpper, FixedToFloatScalesAndRounds) {
    struct Case {
        u32 in;
        void (*op)(VectorUnitState&);
        float out;
    } cases[] = {
        {0x00008000, vuOpITOF15, 1.0f}, {0x7FFFFFFF, vuOpITOF0, 0x1p31f}, {0xFFFFFFF0, vuOpITOF4, -1.0f},
        {0x00001800, vuOpITOF12, 1.5f},
    };
    for (const Case& c : cases) {
        setVfBits(VU0, 1, c.in, 0, 0, 0);
        exec(VU0, upperSub(0x3C, 4, X, 1, 2), c.op);
        EXPECT_EQ(vf(VU0, 2, 0), c.out) << std::hex << c.in;
    }
    setVfBits(VU0, 1, 1, 1, 1, 1);
    exec(VU0, upperSub(0x3C, 4, XYZW, 1, 0), vuOpITOF0);  // ft 0: nothing
    EXPECT_EQ(VU0.VF[0].UL[3], 0x3F800000u);
}

TEST_F(VuUpper, AbsReadsAsVuFloat) {
    setVfBits(VU0, 1, 0xFF800000, 0x80000001, 0xC0000000, 0x3F800000);
    exec(VU0, upperSub(0x3D, 7, XYZW, 1, 2), vuOpABS);
    // ABS goes through the float reading rule, so exponent 255 drops to 254 and a denormal becomes
    // zero, unlike the pattern copies of MAX and MINI.
    EXPECT_EQ(VU0.VF[2].UL[0], 0x7F000000u);
    EXPECT_EQ(VU0.VF[2].UL[1], 0x00000000u);
    EXPECT_EQ(VU0.VF[2].UL[2], 0x40000000u);
    EXPECT_EQ(VU0.VF[2].UL[3], 0x3F800000u);
}

TEST_F(VuUpper, ClipKeepsFourJudgementsAndComparesAgainstAbsW) {
    VU0.clipFlag = 0;
    setVf(VU0, 2, 0, 0, 0, -1);
    setVf(VU0, 1, 2, -2, 0.5f, 0);
    exec(VU0, CLIP(1, 2), vuOpCLIP);
    // w is -1, so the limit is 1: x = 2 sets bit 0, y = -2 sets bit 3, and z = 0.5 sets nothing.
    EXPECT_EQ(VU0.clipFlag, 0x9u);  // x > |w|, y < -|w|
    EXPECT_EQ(VU0.VI[vuRegClip], 0x9u);
    setVf(VU0, 1, 0, 0, 0, 0);
    // A judgement takes six bits and the flag holds 24, so four more judgements push the first one
    // out.
    for (int i = 0; i < 4; ++i) exec(VU0, CLIP(1, 2), vuOpCLIP);
    EXPECT_EQ(VU0.clipFlag, 0u);  // the first judgement is gone
}

// FMAC results checked against an independent computation: the inputs read by
// the VU rule, arithmetic in double, rounded to single.
TEST_F(VuUpper, FmacResultsMatchAnIndependentDoubleComputation) {
    std::mt19937 random(1234);
    // This range keeps products within about a million, far from the exponents where VU and IEEE
    // rules part.
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    struct Op {
        const char* name;
        u32 code;
        void (*routine)(VectorUnitState&);
    } ops[] = {
        {"add", upper(0x28, XYZW, 3, 1, 2), vuOpADD},    {"sub", upper(0x2C, XYZW, 3, 1, 2), vuOpSUB},
        {"mul", upper(0x2A, XYZW, 3, 1, 2), vuOpMUL},    {"madd", upper(0x29, XYZW, 3, 1, 2), vuOpMADD},
        {"msub", upper(0x2D, XYZW, 3, 1, 2), vuOpMSUB},
    };
    std::ostringstream inputs;
    std::vector<u32> results;
    for (int n = 0; n < 40; ++n) {
        for (const Op& op : ops) {
            u32 s = f2u(value(random)), t = f2u(value(random)), a = f2u(value(random));
            setVfBits(VU0, 1, s, 0, 0, 0);
            setVfBits(VU0, 2, t, 0, 0, 0);
            VU0.ACC.UL[0] = a;
            exec(VU0, op.code, op.routine);
            results.push_back(VU0.VF[3].UL[0]);
            // Operands are written as integer bit patterns, so no precision is lost on the way
            // through text.
            inputs << op.name << ' ' << s << ' ' << t << ' ' << a << '\n';
        }
    }
    TempDir dir;
    writeFileText(dir.file("in.txt"), inputs.str());
    writeFileText(dir.file("oracle.py"),
                  "import struct,sys\n"
                  "def f(b): return struct.unpack('<f', struct.pack('<I', b))[0]\n"
                  "def r(d): return struct.unpack('<I', struct.pack('<f', d))[0]\n"
                  "for line in open(sys.argv[1]):\n"
                  "  op,s,t,a=line.split(); s,t,a=f(int(s)),f(int(t)),f(int(a))\n"
                  "  v={'add':s+t,'sub':s-t,'mul':s*t,'madd':a+s*t,'msub':a-s*t}[op]\n"
                  "  print(r(v))\n");
    std::string out;
    // Stops the test here on failure, since there would be no usable output to compare.
    ASSERT_EQ(runCommand("python3 " + dir.file("oracle.py") + " " + dir.file("in.txt"), &out), 0);
    std::istringstream expected(out);
    for (std::size_t i = 0; i < results.size(); ++i) {
        // Results and script lines match by position, five operations per round, so case 7 is the
        // mul of round 1. If the output runs short, e stays 0.
        u32 e = 0;
        expected >> e;
        EXPECT_EQ(results[i], e) << "case " << i;
    }
}

}  // namespace
