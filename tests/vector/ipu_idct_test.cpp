// The IPU's integer inverse DCT against the IEEE 1180-1990 accuracy
// procedure: random pixel blocks, their double-precision forward DCT rounded
// and clipped to 12 bits, then the IDCT under test against a double-precision
// IDCT of the same coefficients; peak, mean-square and mean errors per pixel
// and overall within the limits the procedure sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "vector/ipu_decoder.h"

namespace {

// The procedure's own generator, in 32-bit arithmetic.
class Ieee1180Random {
public:
    // Returns a value from -low to high, so low is given as a magnitude. The mask keeps i even and
    // below 0x7FFFFFFF, hence x stays under low + high + 1. With 256 and 255, the first state is
    // 1103527590, x is about 263.1 and the result is 263 - 256 = 7.
    int next(int low, int high) {
        state = state * 1103515245u + 12345u;
        const u32 i = state & 0x7FFFFFFEu;
        const double x = static_cast<double>(i) / static_cast<double>(0x7FFFFFFF) * (low + high + 1);
        return static_cast<int>(x) - low;
    }

private:
    u32 state = 1;
};

// The scale factors make the basis orthonormal, so one table serves both directions, read by
// frequency or by sample. A flat block of value v gets a DC coefficient of 8v.
struct Cosines {
    double c[8][8];  // c[frequency][sample]
    Cosines() {
        for (int k = 0; k < 8; ++k)
            for (int n = 0; n < 8; ++n)
                c[k][n] = (k == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * n + 1) * k * M_PI / 16);
    }
};
const Cosines cosines;

// The transform is separable: each row is turned into frequencies first, then each column of
// those, which takes two passes of 8-term sums instead of 64 terms per output.
void forwardDct(const double in[64], double out[64]) {
    double rows[64];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int x = 0; x < 8; ++x) s += cosines.c[u][x] * in[y * 8 + x];
            rows[y * 8 + u] = s;
        }
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int y = 0; y < 8; ++y) s += cosines.c[v][y] * rows[y * 8 + u];
            out[v * 8 + u] = s;
        }
}

// The same two passes with the sums running over frequencies, which undoes forwardDct up to double
// rounding.
void inverseDct(const double in[64], double out[64]) {
    double rows[64];
    for (int v = 0; v < 8; ++v)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int u = 0; u < 8; ++u) s += cosines.c[u][x] * in[v * 8 + u];
            rows[v * 8 + x] = s;
        }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int v = 0; v < 8; ++v) s += cosines.c[v][y] * rows[v * 8 + x];
            out[y * 8 + x] = s;
        }
}

// Halves round upwards whatever the sign, so 2.5 gives 3 and -2.5 gives -2. Clipping comes after
// rounding.
int roundClip(double v, int low, int high) { return std::clamp(static_cast<int>(std::floor(v + 0.5)), low, high); }

struct Ieee1180Case {
    int low;
    int high;
    int sign;
};

// The tables are set up before each case, since ipuIdct is called directly here without an IPU
// reset.
class IpuIdctIeee1180 : public ::testing::TestWithParam<Ieee1180Case> {
protected:
    void SetUp() override { ipuIdctInit(); }
};

TEST_P(IpuIdctIeee1180, MeetsTheAccuracyLimits) {
    const Ieee1180Case c = GetParam();
    constexpr int blocks = 10000;
    // A fresh generator starts from the same seed, so each range sees a repeatable sequence.
    Ieee1180Random random;
    long long errorSum[64] = {};
    long long squareSum[64] = {};
    int peak = 0;
    for (int b = 0; b < blocks; ++b) {
        double pixels[64];
        for (double& p : pixels) p = c.sign * random.next(c.low, c.high);
        double transformed[64];
        forwardDct(pixels, transformed);
        double coefficients[64];
        alignas(16) s16 block[64] = {};
        for (int i = 0; i < 64; ++i) {
            const int q = roundClip(transformed[i], -2048, 2047);
            // The reference gets the rounded and clipped integers too, so the errors measure the
            // inverse transform alone and not the loss in rounding the coefficients.
            coefficients[i] = q;
            // ipuIdct expects its input in its own order, so the row-major index is mapped; the
            // reference keeps the plain order.
            block[ipuIdctPermute(i)] = static_cast<s16>(q);
        }
        double exact[64];
        inverseDct(coefficients, exact);
        s16 ours[64];
        ipuIdct(block, ours, 8);
        for (int i = 0; i < 64; ++i) {
            // Both sides are clipped to the same nine-bit range, so overshoot beyond it does not
            // count as error.
            const int e = std::clamp<int>(ours[i], -256, 255) - roundClip(exact[i], -256, 255);
            peak = std::max(peak, std::abs(e));
            // The signed sum exposes bias, as errors of opposite sign cancel; the squares beside
            // it cannot cancel.
            errorSum[i] += e;
            squareSum[i] += e * e;
        }
    }
    double overallError = 0;
    double overallSquare = 0;
    double worstMean = 0;
    double worstSquare = 0;
    for (int i = 0; i < 64; ++i) {
        worstMean = std::max(worstMean, std::fabs(static_cast<double>(errorSum[i]) / blocks));
        worstSquare = std::max(worstSquare, static_cast<double>(squareSum[i]) / blocks);
        overallError += errorSum[i];
        overallSquare += squareSum[i];
    }
    // The totals cover 64 * 10000 = 640000 samples. The overall mean limit of 0.0015 thus allows a
    // net error of 960, while a single position may reach 0.015 * 10000 = 150.
    overallError /= 64.0 * blocks;
    overallSquare /= 64.0 * blocks;
    EXPECT_LE(peak, 1);
    EXPECT_LE(worstSquare, 0.06);
    EXPECT_LE(overallSquare, 0.02);
    EXPECT_LE(worstMean, 0.015);
    EXPECT_LE(std::fabs(overallError), 0.0015);
    RecordProperty("peak", peak);
    RecordProperty("pixelMeanSquare", std::to_string(worstSquare));
    RecordProperty("overallMeanSquare", std::to_string(overallSquare));
    RecordProperty("pixelMean", std::to_string(worstMean));
    RecordProperty("overallMean", std::to_string(overallError));
}

// Negating the pixels mirrors the range: 256 and 255 with sign -1 give -255 to 256. That catches
// rounding that favours one sign.
INSTANTIATE_TEST_SUITE_P(Ranges, IpuIdctIeee1180,
                         ::testing::Values(Ieee1180Case{256, 255, 1}, Ieee1180Case{256, 255, -1},
                                           Ieee1180Case{5, 5, 1}, Ieee1180Case{5, 5, -1},
                                           Ieee1180Case{300, 300, 1}, Ieee1180Case{300, 300, -1}));

TEST(IpuIdct, ZeroInGivesZeroOut) {
    ipuIdctInit();
    alignas(16) s16 block[64] = {};
    s16 out[64];
    // The fill makes any sample ipuIdct fails to write show up as 0x5555 instead of passing as
    // zero.
    std::memset(out, 0x55, sizeof out);
    ipuIdct(block, out, 8);
    for (s16 v : out) EXPECT_EQ(v, 0);
}

}  // namespace
