// The macroblock decoder: the bit word, the variable-length codes, inverse
// quantisation for MPEG-1 and MPEG-2, and the IDEC and BDEC runs.
#include "vector/ipu_decoder.h"

#include <algorithm>
#include <cstring>

#include "services/log.h"
#include "vector/ipu_vlc.h"

ipuWorkBuffers ipuBuffers;
ipuDecoder ipuDec;

namespace {

// ---------------------------------------------------------------------------
// The bit word

constexpr int refillBits = 16;

// Valid bits in the word: 16 - bitCount (16 to 32 right after a refill).
inline void refill(ipuDecoder& d) {
    if (d.bitCount > 0) ipuBitWordRefill(d);
}
inline u32 showBits(const ipuDecoder& d, int n) { return d.bitWord >> (32 - n); }
inline void dumpBits(ipuDecoder& d, int n) {
    d.bitWord <<= n;
    d.bitCount += n;
}
// n (1-16) bits, refilling first when fewer are in hand.
inline u32 getBits(ipuDecoder& d, int n) {
    if (16 - d.bitCount < n) refill(d);
    const u32 value = showBits(d, n);
    dumpBits(d, n);
    return value;
}
inline s32 getSignedBits(ipuDecoder& d, int n) {
    const u32 value = getBits(d, n);
    return static_cast<s32>(value << (32 - n)) >> (32 - n);
}
// The code at the top of the word; length 0 when none starts there.
inline VlcEntry peekCode(const ipuDecoder& d, const VlcLookup& table) { return table.find(d.bitWord >> 16); }

// ---------------------------------------------------------------------------
// Inverse quantisation

constexpr int coefficientMin = -2048;
constexpr int coefficientMax = 2047;
inline int saturate(int value) { return std::clamp(value, coefficientMin, coefficientMax); }
inline int sign(int value) { return (value > 0) - (value < 0); }

// MPEG-1 keeps reconstructed values odd, toward zero.
inline int oddify(int value) { return value >= 0 ? (value - 1) | 1 : value | 1; }

enum class Coefficients { mpeg2Intra, mpeg2NonIntra, mpeg1Intra, mpeg1NonIntra };

constexpr bool isIntra(Coefficients kind) {
    return kind == Coefficients::mpeg2Intra || kind == Coefficients::mpeg1Intra;
}
constexpr bool isMpeg1(Coefficients kind) {
    return kind == Coefficients::mpeg1Intra || kind == Coefficients::mpeg1NonIntra;
}

// A level from the table (magnitude and sign bit).
template <Coefficients kind>
inline int tableValue(int level, bool negative, int weight, int scale) {
    int value;
    switch (kind) {
        case Coefficients::mpeg2Intra:
            value = (level * weight * scale) >> 4;
            break;
        case Coefficients::mpeg2NonIntra:
            value = ((2 * level + 1) * weight * scale) >> 5;
            break;
        case Coefficients::mpeg1Intra:
            value = (((level * weight * scale) >> 4) - 1) | 1;
            break;
        default:
            value = ((((2 * level + 1) * weight * scale) >> 5) - 1) | 1;
            break;
    }
    return negative ? -value : value;
}

// A signed level from an escape. Every division truncates toward zero, so a
// negative level reconstructs as the mirror of its positive one.
template <Coefficients kind>
inline int escapeValue(int level, int weight, int scale) {
    switch (kind) {
        case Coefficients::mpeg2Intra:
            return (level * weight * scale) / 16;
        case Coefficients::mpeg2NonIntra:
            return ((2 * level + sign(level)) * weight * scale) / 32;
        case Coefficients::mpeg1Intra:
            return oddify((level * weight * scale) / 16);
        default:
            return oddify(((2 * level + sign(level)) * weight * scale) / 32);
    }
}

// The escape's level: 12 bits signed in MPEG-2; in MPEG-1 8 bits signed, or
// after a byte of 0x00 or 0x80 the next byte added to twice that one.
template <Coefficients kind>
inline int escapeLevel(ipuDecoder& d) {
    if (!isMpeg1(kind)) return getSignedBits(d, 12);
    const int first = getSignedBits(d, 8);
    if ((first & 0x7F) != 0) return first;
    return static_cast<int>(getBits(d, 8)) + 2 * first;
}

// The coefficients of one block after its DC (intra) or from its first
// coefficient (non-intra), until the end-of-block code. Returns the position
// value: ipuDcOnlyPosition when only position 0 was coded, else the last
// position.
template <Coefficients kind>
int decodeCoefficients(ipuDecoder& d, const VlcLookup& table) {
    constexpr bool intra = isIntra(kind);
    const u8* matrix = intra ? d.intraMatrix : d.nonIntraMatrix;
    const int scale = d.quantiserScale;
    s16* block = d.block;
    int position = intra ? 0 : -1;
    int parity = intra ? block[0] : 0;
    int coded = 0;
    bool firstCode = !intra;
    for (;;) {
        refill(d);
        int run;
        int value;
        if (firstCode && (d.bitWord & 0x80000000u)) {
            // The first coefficient of a non-intra block: '1s' is run 0, level 1.
            dumpBits(d, 1);
            run = 0;
            const bool negative = getBits(d, 1) != 0;
            position += run + 1;
            if (position > 63) break;
            value = tableValue<kind>(1, negative, matrix[position], scale);
        } else {
            const VlcEntry entry = peekCode(d, table);
            if (entry.length == 0) break;
            dumpBits(d, entry.length);
            if (entry.value == vlcDctEob) break;
            if (entry.value == vlcDctEscape) {
                run = static_cast<int>(getBits(d, 6));
                const int level = escapeLevel<kind>(d);
                position += run + 1;
                if (position > 63) break;
                value = escapeValue<kind>(level, matrix[position], scale);
            } else {
                run = entry.value >> vlcDctRunShift;
                const int level = entry.value & vlcDctLevelMask;
                const bool negative = getBits(d, 1) != 0;
                position += run + 1;
                if (position > 63) break;
                value = tableValue<kind>(level, negative, matrix[position], scale);
            }
        }
        firstCode = false;
        value = saturate(value);
        block[d.scan[position]] = static_cast<s16>(value);
        parity ^= value;
        ++coded;
    }
    // Mismatch control: an even sum of the coefficients flips the lowest bit
    // of the last one.
    if (!isMpeg1(kind) && (parity & 1) == 0) block[63] ^= 1;
    if (!intra && coded == 1 && position == 0) return ipuDcOnlyPosition;
    return std::min(position, 63);
}

// ---------------------------------------------------------------------------
// Macroblocks

constexpr int componentY = 0;
constexpr int componentCb = 1;
constexpr int componentCr = 2;

// Where block n (0-3 luma, 4 Cb, 5 Cr) of a macroblock goes, in bytes or
// elements of the macroblock, and its row stride.
struct BlockPlace {
    int offset;
    int stride;
};
BlockPlace blockPlace(const ipuDecoder& d, int n, bool fieldDct) {
    const int stride = d.stride;
    if (n == 4) return {static_cast<int>(ipuMbCbOffset), stride / 2};
    if (n == 5) return {static_cast<int>(ipuMbCrOffset), stride / 2};
    if (fieldDct) return {(n & 1) * 8 + (n >> 1) * stride, stride * 2};
    return {(n & 1) * 8 + (n >> 1) * 8 * stride, stride};
}

void resetDcPredictors(ipuDecoder& d) {
    const s16 reset = static_cast<s16>(128 << d.intraDcPrecision);
    d.dcPredictor[componentY] = d.dcPredictor[componentCb] = d.dcPredictor[componentCr] = reset;
}

void decodeIntraMacroblock(ipuDecoder& d) {
    d.codedBlockPattern = 0x3F;
    const bool fieldDct = (d.macroblockModes & ipuMbFieldDct) != 0;
    for (int n = 0; n < 6; ++n) {
        const BlockPlace place = blockPlace(d, n, fieldDct);
        const int component = n < 4 ? componentY : n == 4 ? componentCb : componentCr;
        ipuDecodeIntraBlock(d, component, d.mb8 + place.offset, place.stride);
    }
}

// The quantiser_scale_code of a macroblock with the quantiser flag.
void readMacroblockQuantiser(ipuDecoder& d) {
    d.quantiserScale = ipuQuantiserScale(static_cast<int>(getBits(d, 5)), d.quantiserScaleType);
}

// A run of escape and stuffing codes this long cannot come from a picture
// (a line holds at most 128 macroblocks); only a stream fed round a DMA loop
// gives one, and it ends the decode.
constexpr int mbaiCodeLimit = 4096;

// The address increment before the next macroblock of IDEC, escapes added
// up and stuffing skipped; 0 at any other code.
int idecNextIncrement(ipuDecoder& d) {
    int increment = 0;
    for (int codes = 0; codes < mbaiCodeLimit; ++codes) {
        refill(d);
        const VlcEntry entry = peekCode(d, vlcMbaiLookup);
        if (entry.length == 0) return 0;
        dumpBits(d, entry.length);
        if (entry.value == ipuMbaiEscape) {
            increment += 33;
            continue;
        }
        if (entry.value == ipuMbaiStuffing) continue;
        return increment + entry.value;
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Bit word

void ipuBitWordInit(ipuDecoder& d) {
    d.bitCount = -refillBits;
    d.missingBits = 0;
    u32 word = 0;
    u32 delivered = 0;
    ipuReadBits(word, 32, 1, &delivered);
    d.bitWord = word;
    d.missingBits = 32 - delivered;
}

void ipuBitWordRefill(ipuDecoder& d) {
    u32 bits = 0;
    u32 delivered = 0;
    ipuReadBits(bits, refillBits, 1, &delivered);
    d.missingBits += refillBits - delivered;
    d.bitWord |= bits << d.bitCount;
    d.bitCount -= refillBits;
}

void ipuBitWordReturn(ipuDecoder& d) {
    // Bits the stream ran short of were never taken from it.
    const s32 lookAhead = refillBits - d.bitCount - static_cast<s32>(d.missingBits);
    if (lookAhead > 0) ipuMoveBitPointer(-lookAhead);
    d.bitCount = refillBits;
    d.missingBits = 0;
}

int ipuQuantiserScale(int code, int scaleType) {
    static const u8 nonLinear[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18,  20,  22,
                                     24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};
    code &= 0x1F;
    return scaleType ? nonLinear[code] : code * 2;
}

// ---------------------------------------------------------------------------
// Variable-length codes

int ipuGetMacroblockAddressIncrement(ipuDecoder& d) {
    refill(d);
    const VlcEntry entry = peekCode(d, vlcMbaiLookup);
    if (entry.length == 0) return 0;
    if (entry.value == ipuMbaiStuffing && !d.mpeg1) return 0;
    dumpBits(d, entry.length);
    return entry.value;
}

int ipuGetMacroblockModes(ipuDecoder& d) {
    refill(d);
    int modes = 0;
    switch (d.codingType) {
        case ipuCodingI:
            if (showBits(d, 1)) {
                dumpBits(d, 1);
                modes = ipuMbIntra;
            } else if (showBits(d, 2) == 1) {
                dumpBits(d, 2);
                modes = ipuMbIntra | ipuMbQuant;
            } else {
                return 0;
            }
            break;
        case ipuCodingP:
        case ipuCodingB: {
            const VlcEntry entry = peekCode(d, d.codingType == ipuCodingP ? vlcMbTypePLookup : vlcMbTypeBLookup);
            if (entry.length == 0) return 0;
            dumpBits(d, entry.length);
            modes = entry.value;
            break;
        }
        case ipuCodingD:
            dumpBits(d, 1);
            return ipuMbIntra;
        default:
            return 0;
    }
    const bool intra = (modes & ipuMbIntra) != 0;
    const bool motionForward = (modes & ipuMbMotionForward) != 0;
    const bool hasMotion =
        (d.codingType == ipuCodingP && motionForward) || (d.codingType == ipuCodingB && !intra);
    if (d.framePredFrameDct) {
        if ((d.codingType == ipuCodingP && motionForward) || d.codingType == ipuCodingB)
            modes |= ipuMbMotionFrame << ipuMbMotionTypeShift;
        return modes;
    }
    if (hasMotion) modes |= static_cast<int>(getBits(d, 2)) << ipuMbMotionTypeShift;
    if (intra || (modes & ipuMbPattern)) {
        if (getBits(d, 1)) modes |= ipuMbFieldDct;
    }
    return modes;
}

int ipuGetCodedBlockPattern(ipuDecoder& d) {
    refill(d);
    const VlcEntry entry = peekCode(d, vlcCbpLookup);
    if (entry.length == 0) return 0;
    dumpBits(d, entry.length);
    return entry.value;
}

namespace {

int dcDifferential(ipuDecoder& d, const VlcLookup& sizes) {
    refill(d);
    const VlcEntry entry = peekCode(d, sizes);
    dumpBits(d, entry.length);
    const int size = entry.value;
    if (size == 0) return 0;
    const int value = static_cast<int>(getBits(d, size));
    // A first bit of 0 marks a negative differential.
    if ((value >> (size - 1)) == 0) return value - ((1 << size) - 1);
    return value;
}

}  // namespace

int ipuGetLumaDcDiff(ipuDecoder& d) { return dcDifferential(d, vlcDcLumaLookup); }
int ipuGetChromaDcDiff(ipuDecoder& d) { return dcDifferential(d, vlcDcChromaLookup); }

int ipuGetMotionDelta(ipuDecoder& d, int residualSize) {
    refill(d);
    const VlcEntry entry = peekCode(d, vlcMotionLookup);
    if (entry.length == 0) return 0;
    dumpBits(d, entry.length);
    if (entry.value == 0) return 0;
    int delta = entry.value;
    const bool negative = getBits(d, 1) != 0;
    if (residualSize > 0) delta = ((delta - 1) << residualSize) + static_cast<int>(getBits(d, residualSize)) + 1;
    return negative ? -delta : delta;
}

int ipuGetDmv(ipuDecoder& d) {
    refill(d);
    if (showBits(d, 1) == 0) {
        dumpBits(d, 1);
        return 0;
    }
    const int code = static_cast<int>(showBits(d, 2));
    dumpBits(d, 2);
    return code == 2 ? 1 : -1;
}

// ---------------------------------------------------------------------------
// Blocks

void ipuGetIntraBlockB14(ipuDecoder& d) { decodeCoefficients<Coefficients::mpeg2Intra>(d, vlcDctZeroLookup); }
void ipuGetIntraBlockB15(ipuDecoder& d) { decodeCoefficients<Coefficients::mpeg2Intra>(d, vlcDctOneLookup); }
int ipuGetNonIntraBlock(ipuDecoder& d) { return decodeCoefficients<Coefficients::mpeg2NonIntra>(d, vlcDctZeroLookup); }
void ipuGetMpeg1IntraBlock(ipuDecoder& d) { decodeCoefficients<Coefficients::mpeg1Intra>(d, vlcDctZeroLookup); }
int ipuGetMpeg1NonIntraBlock(ipuDecoder& d) {
    return decodeCoefficients<Coefficients::mpeg1NonIntra>(d, vlcDctZeroLookup);
}

void ipuDecodeIntraBlock(ipuDecoder& d, int component, u8* destination, int stride) {
    refill(d);
    const int diff = component == componentY ? ipuGetLumaDcDiff(d) : ipuGetChromaDcDiff(d);
    d.dcPredictor[component] = static_cast<s16>(d.dcPredictor[component] + diff);
    d.block[0] = static_cast<s16>(d.dcPredictor[component] << (3 - d.intraDcPrecision));
    if (d.mpeg1)
        ipuGetMpeg1IntraBlock(d);
    else if (d.intraVlcFormat)
        ipuGetIntraBlockB15(d);
    else
        ipuGetIntraBlockB14(d);
    ipuIdctCopy(d.block, destination, stride);
}

void ipuDecodeNonIntraBlock(ipuDecoder& d, s16* destination, int stride) {
    std::memset(d.block, 0, sizeof d.block);
    const int last = d.mpeg1 ? ipuGetMpeg1NonIntraBlock(d) : ipuGetNonIntraBlock(d);
    ipuIdctStore16(last, d.block, destination, stride);
}

// ---------------------------------------------------------------------------
// IDEC and BDEC

int ipuIdecRun(ipuDecoder& d) {
    bool resuming = ipuOutputPending != 0;
    if (!resuming) {
        ipuBitWordInit(d);
        d.macroblockCount = 0;
        resetDcPredictors(d);
        // Only an intra macroblock_type ('1' or '01') can start the decode.
        if (d.bitWord < 0x40000000u) {
            consolePrintf("IDEC Error\n");
            ipuOutputPending = 0;
            ipuOutputCount = 0;
            return 0;
        }
    }
    for (;;) {
        if (!resuming) {
            refill(d);
            d.macroblockModes = ipuGetMacroblockModes(d);
            if (d.macroblockModes & ipuMbQuant) readMacroblockQuantiser(d);
            if (d.macroblockModes & ipuMbIntra) decodeIntraMacroblock(d);
            ipuConvertMacroblock(d.mb8, ipuBuffers.rgb32);
            if (d.rgb16Output) consolePrintf("IPU: Dither not implemented");
        }
        resuming = false;
        const bool given = d.rgb16Output ? ipuOutputBlock(ipuBuffers.rgb16, ipuRgb16Quadwords)
                                         : ipuOutputBlock(ipuBuffers.rgb32, ipuRgb32Quadwords);
        if (!given) return 1;

        refill(d);
        ++d.macroblockCount;
        const int increment = idecNextIncrement(d);
        if (increment == 0) {
            ipuOutputPending = 0;
            return 1;
        }
        if (increment > 1) {
            resetDcPredictors(d);
            d.macroblockCount += increment - 1;
        }
        ipuOutputPending = 0;
    }
}

int ipuBdecRun(ipuDecoder& d) {
    ipuBitWordInit(d);
    if (d.dcReset) resetDcPredictors(d);
    refill(d);
    const bool fieldDct = (d.macroblockModes & ipuMbFieldDct) != 0;
    if (d.macroblockModes & ipuMbIntra) {
        decodeIntraMacroblock(d);
        ipuWidenMacroblock(d.mb8, d.mb16);
        return 0;
    }
    d.codedBlockPattern = ipuGetCodedBlockPattern(d);
    for (int n = 0; n < 6; ++n) {
        if (!(d.codedBlockPattern & (0x20 >> n))) continue;
        const BlockPlace place = blockPlace(d, n, fieldDct);
        ipuDecodeNonIntraBlock(d, d.mb16 + place.offset, place.stride);
    }
    return 0;
}
