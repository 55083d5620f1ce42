// Scan orders and the integer 8 x 8 inverse DCT. The transform is a row pass
// and a column pass of the same butterfly on the weights 2048 * sqrt(2) *
// cos(k * pi / 16); the coefficients sit in a permuted order that puts the
// even frequencies before the odd ones in every row and column, so both
// passes read their inputs in the order the butterfly uses them.
#include <algorithm>
#include <cstring>

#include "vector/ipu_decoder.h"

const u8 ipuZigzagScan[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

const u8 ipuAlternateScan[64] = {
    0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49, 41, 33, 26, 18, 3,  11,
    4,  12, 19, 27, 34, 42, 50, 58, 35, 43, 51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44,
    52, 60, 37, 45, 53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};

u8 ipuZigzagScanPermuted[64];
u8 ipuAlternateScanPermuted[64];

namespace {

inline u8 clampPixel(int value) { return static_cast<u8>(std::clamp(value, 0, 255)); }

// The butterfly's weights: W_k = 2048 * sqrt(2) * cos(k * pi / 16), in sums
// and differences.
constexpr int W7 = 565;
constexpr int W1minusW7 = 2276;  // 2841 - 565
constexpr int W1plusW7 = 3406;   // 2841 + 565
constexpr int W3 = 2408;
constexpr int W3minusW5 = 799;   // 2408 - 1609
constexpr int W3plusW5 = 4017;   // 2408 + 1609
constexpr int W6 = 1108;
constexpr int W2minusW6 = 1568;  // 2676 - 1108
constexpr int W2plusW6 = 3784;   // 2676 + 1108
constexpr int invSqrt2 = 181;    // 256 / sqrt(2)

// One row of eight inputs (frequencies 0, 4, 2, 6, 1, 3, 5, 7 at positions
// 0, 2, 1, 3, 4, 5, 6, 7), in place.
inline void idctRow(s16* x) {
    if ((x[1] | x[2] | x[3] | x[4] | x[5] | x[6] | x[7]) == 0) {
        const s16 dc = static_cast<s16>(x[0] * 8);
        for (int i = 0; i < 8; ++i) x[i] = dc;
        return;
    }
    const int a0 = (x[0] << 11) + 128 + (x[2] << 11);
    const int a1 = (x[0] << 11) + 128 - (x[2] << 11);
    const int t2 = W6 * (x[1] + x[3]) + W2minusW6 * x[1];
    const int t3 = W6 * (x[1] + x[3]) - W2plusW6 * x[3];
    const int u0 = W7 * (x[4] + x[7]) + W1minusW7 * x[4];
    const int u1 = W7 * (x[4] + x[7]) - W1plusW7 * x[7];
    const int u2 = W3 * (x[5] + x[6]) - W3minusW5 * x[6];
    const int u3 = W3 * (x[5] + x[6]) - W3plusW5 * x[5];
    const int b0 = u0 + u2, v0 = u0 - u2;
    const int b3 = u1 + u3, v1 = u1 - u3;
    const int c1 = (invSqrt2 * (v0 + v1)) >> 8;
    const int c2 = (invSqrt2 * (v0 - v1)) >> 8;
    x[0] = static_cast<s16>((a0 + t2 + b0) >> 8);
    x[1] = static_cast<s16>((a1 + t3 + c1) >> 8);
    x[2] = static_cast<s16>((a1 - t3 + c2) >> 8);
    x[3] = static_cast<s16>((a0 - t2 + b3) >> 8);
    x[4] = static_cast<s16>((a0 - t2 - b3) >> 8);
    x[5] = static_cast<s16>((a1 - t3 - c2) >> 8);
    x[6] = static_cast<s16>((a1 + t3 - c1) >> 8);
    x[7] = static_cast<s16>((a0 + t2 - b0) >> 8);
}

// One column (every eighth element from c), results in out[0..7] before the
// final rounding shift is applied by the caller's store.
inline void idctColumn(const s16* c, int* out) {
    const int x0 = c[0], x1 = c[8], x2 = c[16], x3 = c[24];
    const int x4 = c[32], x5 = c[40], x6 = c[48], x7 = c[56];
    // The 32 << 11 rounds the final shift by 17.
    const int a0 = ((x0 + 32) << 11) + (x2 << 11);
    const int a1 = ((x0 + 32) << 11) - (x2 << 11);
    const int t2 = W6 * (x1 + x3) + W2minusW6 * x1;
    const int t3 = W6 * (x1 + x3) - W2plusW6 * x3;
    const int u0 = W7 * (x4 + x7) + W1minusW7 * x4;
    const int u1 = W7 * (x4 + x7) - W1plusW7 * x7;
    const int u2 = W3 * (x5 + x6) - W3minusW5 * x6;
    const int u3 = W3 * (x5 + x6) - W3plusW5 * x5;
    const int b0 = u0 + u2, v0 = u0 - u2;
    const int b3 = u1 + u3, v1 = u1 - u3;
    const int c1 = invSqrt2 * ((v0 >> 8) + (v1 >> 8));
    const int c2 = invSqrt2 * ((v0 >> 8) - (v1 >> 8));
    out[0] = (a0 + t2 + b0) >> 17;
    out[1] = (a1 + t3 + c1) >> 17;
    out[2] = (a1 - t3 + c2) >> 17;
    out[3] = (a0 - t2 + b3) >> 17;
    out[4] = (a0 - t2 - b3) >> 17;
    out[5] = (a1 - t3 - c2) >> 17;
    out[6] = (a1 + t3 - c1) >> 17;
    out[7] = (a0 + t2 - b0) >> 17;
}

// Both passes over a copy of the block; results[row * 8 + column].
inline void idctBlock(const s16* block, int* results) {
    alignas(16) s16 rows[64];
    std::memcpy(rows, block, sizeof rows);
    for (int row = 0; row < 8; ++row) idctRow(rows + row * 8);
    for (int column = 0; column < 8; ++column) {
        int out[8];
        idctColumn(rows + column, out);
        for (int row = 0; row < 8; ++row) results[row * 8 + column] = out[row];
    }
}

}  // namespace

void ipuIdctInit() {
    for (int i = 0; i < 64; ++i) {
        ipuZigzagScanPermuted[i] = static_cast<u8>(ipuIdctPermute(ipuZigzagScan[i]));
        ipuAlternateScanPermuted[i] = static_cast<u8>(ipuIdctPermute(ipuAlternateScan[i]));
    }
}

void ipuIdct(const s16* block, s16* destination, int stride) {
    int results[64];
    idctBlock(block, results);
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 8; ++column)
            destination[row * stride + column] = static_cast<s16>(results[row * 8 + column]);
}

void ipuIdctCopy(s16* block, u8* destination, int stride) {
    int results[64];
    idctBlock(block, results);
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 8; ++column)
            destination[row * stride + column] = clampPixel(results[row * 8 + column]);
    std::memset(block, 0, 64 * sizeof(s16));
}

void ipuIdctStore16(int last, s16* block, s16* destination, int stride) {
    if (last == ipuDcOnlyPosition && (block[0] & 7) != 4) {
        // A lone DC comes out flat; the mismatch toggle of position 63 then
        // moves no result, except for the DC value this test excludes.
        const s16 value = static_cast<s16>((block[0] + 4) >> 3);
        for (int row = 0; row < 8; ++row)
            for (int column = 0; column < 8; ++column) destination[row * stride + column] = value;
        block[0] = 0;
        block[63] = 0;
        return;
    }
    ipuIdct(block, destination, stride);
    std::memset(block, 0, 64 * sizeof(s16));
}
