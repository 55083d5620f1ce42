// The IPU's decoding engine: the bit word over the IPU's bit reader, the
// variable-length codes, inverse quantisation, the integer 8 x 8 inverse DCT,
// the macroblock decoders behind IDEC and BDEC, and the colour conversion of
// decoded macroblocks (also used by CSC). It decodes one macroblock at a time
// from its macroblock_type on; slice and picture headers are the guest's.
#pragma once

#include "types.h"

// ---------------------------------------------------------------------------
// Work buffers shared with the commands

// The 8-bit macroblock: Y 16 x 16 at 0, Cb 8 x 8 at 256, Cr 8 x 8 at 320.
constexpr u32 ipuMbLumaSize = 256;
constexpr u32 ipuMbCbOffset = 256;
constexpr u32 ipuMbCrOffset = 320;
constexpr u32 ipuMbSize = 384;
constexpr u32 ipuMb16Quadwords = ipuMbSize * 2 / 16;  // 48
constexpr u32 ipuRgb32Quadwords = 64;                 // 16 x 16 pixels of 32 bits
constexpr u32 ipuRgb16Quadwords = 32;
constexpr u32 ipuIndx4Quadwords = 8;

struct ipuWorkBuffers {
    alignas(16) u8 mb8[ipuMbSize];
    alignas(16) s16 mb16[ipuMbSize];
    alignas(16) u32 rgb32[ipuRgb32Quadwords * 4];
    alignas(16) u16 rgb16[ipuRgb16Quadwords * 8];
    alignas(16) u8 indx4[ipuIndx4Quadwords * 16];
};
extern ipuWorkBuffers ipuBuffers;

// ---------------------------------------------------------------------------
// What the decoder takes from the IPU (vector/ipu.cpp)

// Copies the next nbits stream bits into destination, first bit in bit 7 of
// its first byte; advance 0 is a peek (of at most 32 bits, what the buffer
// keeps behind the pointer) and puts the stream position back.
// 0 when every bit was delivered, -1 when the stream ran out (the bits not
// delivered read as 0; an advancing read keeps what it consumed).
int ipuGetBits(u8* destination, u32 nbits, int advance);
// The next nbits (at most 32) stream bits, right-aligned; 0 or -1 as
// ipuGetBits. delivered, when given, receives the bits the stream had.
int ipuReadBits(u32& value, u32 nbits, int advance, u32* delivered = nullptr);
// Moves the stream position by bits (negative: back); the position stays
// within the bit buffer, which keeps 32 bits before the current quadword.
void ipuMoveBitPointer(s32 bits);
// The IPU's own end of the output FIFO: quadwords taken.
u32 ipuOutFifoWrite(const void* source, u32 quadwords);

// Output progress of the command whose block goes to the output FIFO.
extern u32 ipuOutputPending;  // 1 while that output waits for channel 3
extern u32 ipuOutputCount;    // quadwords of the current block already given
// Offers a block to the output FIFO from ipuOutputCount on, running channel 3
// while it is started. true when the whole block has been given (count back
// to 0); false when it must wait for channel 3 (ipuOutputPending set).
bool ipuOutputBlock(const void* block, u32 quadwords);

// ---------------------------------------------------------------------------
// The decoder

// Macroblock mode flags (the value VDEC's table 1 returns).
constexpr int ipuMbIntra = 1 << 0;
constexpr int ipuMbPattern = 1 << 1;
constexpr int ipuMbMotionBackward = 1 << 2;
constexpr int ipuMbMotionForward = 1 << 3;
constexpr int ipuMbQuant = 1 << 4;
constexpr int ipuMbFieldDct = 1 << 5;
constexpr int ipuMbMotionTypeShift = 6;
constexpr int ipuMbMotionFrame = 2;  // frame_motion_type "frame-based"

enum IpuCodingType : int { ipuCodingI = 1, ipuCodingP = 2, ipuCodingB = 3, ipuCodingD = 4 };

// Codes of the macroblock address increment besides 1-33.
constexpr int ipuMbaiStuffing = 34;
constexpr int ipuMbaiEscape = 35;

// The non-intra block decoders' position value when only scan position 0 was coded.
constexpr int ipuDcOnlyPosition = 129;

struct ipuDecoder {
    alignas(16) s16 block[64];  // coefficients in the IDCT's permuted order; zero between blocks
    u32 bitWord;                // the next stream bits, first in bit 31
    s32 bitCount;               // bits consumed from bitWord, minus 16
    u32 missingBits;            // bits of the word the stream ran short of (read as 0)

    u8* mb8;  // destinations: the work buffers and the luma stride
    s16* mb16;
    int stride;

    s16 dcPredictor[3];  // Y, Cb, Cr
    int quantiserScale;  // the mapped scale, not the code
    const u8* intraMatrix;
    const u8* nonIntraMatrix;

    int codingType;
    int intraDcPrecision;
    int framePredFrameDct;
    int quantiserScaleType;
    int intraVlcFormat;
    int mpeg1;
    int bias;
    int dither;
    int rgb16Output;
    int dcReset;

    int macroblockModes;
    int codedBlockPattern;
    const u8* scan;  // zig-zag or alternate, permuted for the IDCT
    int macroblockCount;
};
extern ipuDecoder ipuDec;

// The quantiser scale a quantiser_scale_code stands for: Table 7-6 with the
// non-linear type, twice the code with the linear one.
int ipuQuantiserScale(int code, int scaleType);

// The bit word: 32 bits read ahead, refilled 16 at a time.
void ipuBitWordInit(ipuDecoder& decoder);
void ipuBitWordRefill(ipuDecoder& decoder);
// The bits of the look-ahead not yet consumed go back to the stream.
void ipuBitWordReturn(ipuDecoder& decoder);

// Variable-length codes: each consumes the bits of the code it decodes.
int ipuGetMacroblockAddressIncrement(ipuDecoder& decoder);
int ipuGetMacroblockModes(ipuDecoder& decoder);
int ipuGetCodedBlockPattern(ipuDecoder& decoder);
int ipuGetLumaDcDiff(ipuDecoder& decoder);
int ipuGetChromaDcDiff(ipuDecoder& decoder);
int ipuGetMotionDelta(ipuDecoder& decoder, int residualSize);
int ipuGetDmv(ipuDecoder& decoder);

// Coefficient decoders into decoder.block. The non-intra ones return the
// final position value (ipuDcOnlyPosition when only position 0 was coded).
void ipuGetIntraBlockB14(ipuDecoder& decoder);
void ipuGetIntraBlockB15(ipuDecoder& decoder);
int ipuGetNonIntraBlock(ipuDecoder& decoder);
void ipuGetMpeg1IntraBlock(ipuDecoder& decoder);
int ipuGetMpeg1NonIntraBlock(ipuDecoder& decoder);
// One block, decoded and transformed into the destination (component 0 Y, 1 Cb, 2 Cr).
void ipuDecodeIntraBlock(ipuDecoder& decoder, int component, u8* destination, int stride);
void ipuDecodeNonIntraBlock(ipuDecoder& decoder, s16* destination, int stride);

// IDEC: intra macroblocks to RGB in the output FIFO until a code that is not
// a macroblock address increment. 1 when it stopped there or waits for
// channel 3 (ipuOutputPending set), 0 after "IDEC Error". Resumes a waiting
// output when ipuOutputPending is set.
int ipuIdecRun(ipuDecoder& decoder);
// BDEC: one macroblock into the 16-bit macroblock; always 0. The command
// hands the result to the output FIFO.
int ipuBdecRun(ipuDecoder& decoder);

// ---------------------------------------------------------------------------
// Scan orders, IDCT and colour conversion

// The natural position of each scan position, before and after the IDCT's
// permutation (which puts frequencies 0, 2, 4, 6, 1, 3, 5, 7 in each row and
// column).
extern const u8 ipuZigzagScan[64];
extern const u8 ipuAlternateScan[64];
extern u8 ipuZigzagScanPermuted[64];
extern u8 ipuAlternateScanPermuted[64];
constexpr int ipuIdctPermute(int natural) { return ((natural >> 1) & 0x1B) | ((natural & 9) << 2); }

// Builds the permuted scan tables.
void ipuIdctInit();
// The inverse DCT of a permuted block into 16-bit results, block left as it was.
void ipuIdct(const s16* block, s16* destination, int stride);
// The inverse DCT clamped to 0..255 into bytes; the block is cleared.
void ipuIdctCopy(s16* block, u8* destination, int stride);
// The inverse DCT into 16-bit elements, with the shortcut for a block whose
// only coefficient sits at position 0 (last == ipuDcOnlyPosition); the block is cleared.
void ipuIdctStore16(int last, s16* block, s16* destination, int stride);

// Sets up the colour converter (once).
void ipuConvertInit();
// An 8-bit macroblock to 16 x 16 pixels of 32 bits, red in bits 0-7, green
// 8-15, blue 16-23 and 0 in 24-31, the GS's byte order.
void ipuConvertMacroblock(const u8* mb8, u32* rgb32);
// The 8-bit macroblock's 384 bytes as zero-extended 16-bit elements, same layout.
void ipuWidenMacroblock(const u8* mb8, s16* mb16);
