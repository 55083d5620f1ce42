// The MDEC: decoding happens in one go when the output DMA starts, all
// macroblocks of the transfer at once.
#include "iop/mdec.h"

#include <cstring>

#include "iop/iop.h"
#include "iop/iop_dma.h"
#include "iop/iop_hw.h"
#include "iop/iop_trace.h"
#include "services/log.h"
#include "services/savestate.h"

// Turns run-level words in IOP RAM into pixels, driven by register writes and the start of two DMA
// channels. A command write is only stored; a later start on channel 0 reads it to load the
// quantisation tables or to set the read position, and a start on channel 1 decodes. Each
// macroblock goes through mdecRunLevel, which scales the coefficients and transforms each block,
// then through a colour conversion that ends in mdecClampTable. The read position in mdecState
// carries over from one output transfer to the next, so a picture may be fetched in slices.
// Tables, mdecSetup and the input transfer must come before the first output.
MdecState mdecState;
u8 mdecClampTable[768];

// Maps the coded order of coefficients to row * 8 + column: entry 2 is 8, which is row 1, column
// 0.
const u8 mdecZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// 16384 s(u) s(v) rounded, s(0) = 1, s(k) = sqrt(2) cos(k pi / 16), in natural order.
const s32 mdecAanScale[64] = {
    16384, 22725, 21407, 19266, 16384, 12873,  8867,  4520,
    22725, 31521, 29692, 26722, 22725, 17855, 12299,  6270,
    21407, 29692, 27969, 25172, 21407, 16819, 11585,  5906,
    19266, 26722, 25172, 22654, 19266, 15137, 10426,  5315,
    16384, 22725, 21407, 19266, 16384, 12873,  8867,  4520,
    12873, 17855, 16819, 15137, 12873, 10114,  6967,  3552,
     8867, 12299, 11585, 10426,  8867,  6967,  4799,  2446,
     4520,  6270,  5906,  5315,  4520,  3552,  2446,  1247,
};

namespace {

using ulong = unsigned long;

#define MDEC_TRACE(...) KORIM_LEGACY_TRACE(__VA_ARGS__)

MdecState& mdec = mdecState;

constexpr u32 chcrInput = 0x01000201;
constexpr u32 chcrOutput = 0x01000200;
constexpr int channelIn = 0, channelOut = 1;
constexpr u32 tableBytes = 64;
constexpr u32 wordsPer15BitMacroblock = mdecMacroblock15Size / 4;
constexpr u32 wordsPer24BitMacroblock = mdecMacroblock24Size / 4;


// The fixed-point constants of the transform, 8 fraction bits.
constexpr s64 c1414 = 362, c1847 = 473, c1082 = 277, c2613 = 669;
// mdecIqInit leaves its tables 4 times too large, and this shift divides by 32; together they give
// the 1/8 that the two-dimensional transform needs.
constexpr int rowShift = 5;

// The shift rounds down, also below zero: fixMul(-1, 362) is -2, not -1.
s64 fixMul(s64 x, s64 c) { return (x * c) >> 8; }

// One column (stride 8) or row (stride 1). The arithmetic is wide so that no
// coefficient a guest can code overflows; results keep their low 32 bits.
void idct1d(s32* x, int stride, int shift) {
    s32* const p[8] = {x, x + stride, x + 2 * stride, x + 3 * stride,
                       x + 4 * stride, x + 5 * stride, x + 6 * stride, x + 7 * stride};
    // With only the first input set, the full calculation would give that input eight times, so
    // this shortcut changes no result.
    if (!(*p[1] | *p[2] | *p[3] | *p[4] | *p[5] | *p[6] | *p[7])) {
        const s32 dc = *p[0] >> shift;
        for (s32* q : p) *q = dc;
        return;
    }
    // All inputs are copied before anything is stored, because the outputs overwrite the same
    // eight places.
    const s64 x0 = *p[0], x1 = *p[1], x2 = *p[2], x3 = *p[3], x4 = *p[4], x5 = *p[5], x6 = *p[6], x7 = *p[7];
    const s64 t10 = x0 + x4, t11 = x0 - x4, t13 = x2 + x6;
    const s64 t12 = fixMul(x2 - x6, c1414) - t13;
    const s64 e0 = t10 + t13, e3 = t10 - t13, e1 = t11 + t12, e2 = t11 - t12;
    // The odd half: o6, o5 and o4 each build on the one before, so their order is fixed.
    const s64 z13 = x5 + x3, z10 = x5 - x3, z11 = x1 + x7, z12 = x1 - x7;
    const s64 o7 = z11 + z13;
    const s64 q11 = fixMul(z11 - z13, c1414);
    const s64 z5 = fixMul(z10 + z12, c1847);
    const s64 q10 = fixMul(z12, c1082) - z5;
    const s64 q12 = fixMul(x3 - x5, c2613) + z5;
    const s64 o6 = q12 - o7, o5 = q11 - o6, o4 = q10 + o5;
    // Outputs i and 7 - i are the sum and difference of one even and one odd term. The pair 3 and
    // 4 has its signs the other way round.
    const s64 y[8] = {e0 + o7, e1 + o6, e2 + o5, e3 - o4, e3 + o4, e2 - o5, e1 - o6, e0 - o7};
    for (int i = 0; i < 8; ++i) *p[i] = static_cast<s32>(y[i] >> shift);
}

// A run-level word; the data wraps at the end of IOP RAM as the memory does.
u16 rlWord(u32& position) {
    const u16 word = static_cast<u16>(iopRam[position & (iopRamSize - 1)] |
                                      iopRam[(position + 1) & (iopRamSize - 1)] << 8);
    position = (position + 2) & (iopRamSize - 1);
    return word;
}

// Sign-extends the low ten bits: 0x1FF gives 511, 0x200 gives -512 and 0x3FF gives -1.
s32 signed10(u16 w) { return static_cast<s32>(w & 0x3FF) - ((w & 0x200) << 1); }

// The colour terms of one chroma pair.
struct Chroma {
    s64 a, b, c;
};
Chroma chroma(s64 c0, s64 c1) {
    // The factors have 10 fraction bits. The two products of the middle term are rounded down
    // separately: c0 = 1, c1 = -1 gives 0 + -1 = -1, where one shared shift would give 0.
    return {(c1 * 1435) >> 10, ((c1 * -731) >> 10) + ((c0 * -351) >> 10), (c0 * 1814) >> 10};
}

// Calls put(pixel index, first, second, third) for the 256 pixels in row order.
template <typename Put>
void convert(const MdecMacroblock& mb, Put put) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // For x = 9, y = 3 the chroma sample is 1 * 8 + 4 = 12, and the luminance is sample 3
            // * 8 + 1 = 25 of block 3, the top right one.
            const int sample = (y / 2) * 8 + x / 2;
            const Chroma k = chroma(mb.blocks[0][sample], mb.blocks[1][sample]);
            const s64 luma = mb.blocks[2 + (y / 8) * 2 + x / 8][(y % 8) * 8 + x % 8];
            put(y * 16 + x, mdecClamp(luma + k.c), mdecClamp(luma + k.b), mdecClamp(luma + k.a));
        }
}

}  // namespace

void mdecRoundInit() {
    for (int i = 0; i < 256; ++i) {
        mdecClampTable[i] = 0;
        mdecClampTable[256 + i] = static_cast<u8>(i);
        mdecClampTable[512 + i] = 255;
    }
}

u8 mdecClamp(s64 v) {
    // The table covers v from -384 to 383; everything beyond gives its ends.
    const s64 index = v + 384;
    // v = 0 reads entry 384, which holds 128; v = 200 reads entry 584, which holds 255. The index
    // stays 64 bits wide so that a huge v cannot wrap into the table.
    return mdecClampTable[index < 0 ? 0 : index > 767 ? 767 : index];
}

// The tables stay in coded order, so the scale, which is in natural order, is looked up through
// mdecZigzag. A source byte of 2 at entry 0 gives 2 * 16384 >> 12 = 8.
void mdecIqInit(s32* table, const u8* source) {
    for (int i = 0; i < 64; ++i) table[i] = (source[i] * mdecAanScale[mdecZigzag[i]]) >> 12;
}

void mdecIdct(s32* block) {
    for (int column = 0; column < 8; ++column) idct1d(block + column, 8, 0);
    for (int row = 0; row < 8; ++row) idct1d(block + row * 8, 1, rowShift);
}

u32 mdecRunLevel(MdecMacroblock& mb, u32 position) {
    // Runs skip coefficients without storing them, so the blocks must start at zero.
    std::memset(&mb, 0, sizeof mb);
    for (int n = 0; n < 6; ++n) {
        const s32* table = n < 2 ? mdec.chromTable : mdec.lumTable;
        s32* block = mb.blocks[n];
        u16 w = rlWord(position);
        const s64 scale = w >> 10;
        // The first word's upper six bits scale the later coefficients, not this one. Level 100
        // with table entry 8 gives 800, and alone in its block it becomes 800 >> 5 = 25 in every
        // sample.
        block[0] = static_cast<s32>(s64{signed10(w)} * table[0]);
        // Every word moves k on by at least 1, so a block reads at most 64 words.
        for (int k = 0;;) {
            w = rlWord(position);
            if (w == mdecEndOfBlock) break;
            k += (w >> 10) + 1;
            // The word that runs past the end is consumed but not stored, and the next block
            // starts after it. A block filled up to 63 still takes one more word, as any word
            // brings k to at least 64.
            if (k > 63) break;
            // Word 0x0805 as the first after the header skips two places and moves k to 3; level
            // 5, table entry 64 and scale 2 give 5 * 64 * 2 / 8 = 80, stored at index 16.
            block[mdecZigzag[k]] = static_cast<s32>(s64{signed10(w)} * table[k] * scale / 8);
        }
        mdecIdct(block);
    }
    return position;
}

void mdecYuvToRgb24(const MdecMacroblock& mb, u8* destination) {
    convert(mb, [destination](int i, u8 first, u8 second, u8 third) {
        destination[3 * i] = first;
        destination[3 * i + 1] = second;
        destination[3 * i + 2] = third;
    });
}

void mdecYuvToRgb15(const MdecMacroblock& mb, u8* destination) {
    convert(mb, [destination](int i, u8 first, u8 second, u8 third) {
        // Each component keeps its top five bits and bit 15 stays 0: 255, 128 and 8 give 0x061F,
        // stored low byte first.
        const u16 pixel = static_cast<u16>((third >> 3) << 10 | (second >> 3) << 5 | (first >> 3));
        destination[2 * i] = static_cast<u8>(pixel);
        destination[2 * i + 1] = static_cast<u8>(pixel >> 8);
    });
}

// The quantisation tables and rlSize keep their contents.
void mdecSetup() {
    mdec.rlPosition = mdecResetPosition;
    mdec.command = 0;
    mdec.status = 0;
    mdecRoundInit();
}

void mdecCmdWrite(u32 value) {
    MDEC_TRACE("mdec0 write %lx\n", static_cast<ulong>(value));
    mdec.command = value;
    // The mask leaves out the 15-bit output bit, so 0x38000020 counts as a decode command too,
    // with rlSize 0x20.
    if ((value & mdecDecodeMask) == mdecDecode) mdec.rlSize = value & mdecRlSizeMask;
}

u32 mdecDataRead() {
    MDEC_TRACE("mdec0 read %lx\n", static_cast<ulong>(mdec.command));
    return mdec.command;
}

u32 mdecStatusRead() {
    MDEC_TRACE("mdec1 read %lx\n", static_cast<ulong>(mdec.status));
    return mdec.status;
}

void mdecCtrlWrite(u32 value) {
    MDEC_TRACE("mdec1 write %lx\n", static_cast<ulong>(value));
    if (value & mdecCtrlReset) mdecRoundInit();
}

void mdecDma0(u32 madr, u32 bcr, u32 chcr) {
    MDEC_TRACE("DMA0 %lx %lx %lx\n", static_cast<ulong>(madr), static_cast<ulong>(bcr), static_cast<ulong>(chcr));
    if (chcr != chcrInput) return;
    if (mdec.command == mdecLoadTables) {
        // Both tables must fit, 128 bytes in a row; otherwise the old ones stay in force.
        if (const u8* source = iopDmaRamPointer(madr, 2 * tableBytes)) {
            mdecIqInit(mdec.lumTable, source);
            mdecIqInit(mdec.chromTable, source + tableBytes);
        } else {
            MDEC_TRACE("DMA0 tables at %lx lie outside IOP memory, not loaded\n", static_cast<ulong>(madr));
        }
    } else if ((mdec.command & mdecDecodeMask) == mdecDecode) {
        // The DMA addresses IOP RAM with the low bits of its address.
        mdec.rlPosition = madr & (iopRamSize - 1);
    }
    // The channel is ended even when the command asked for nothing or the tables were not loaded.
    iopDmaEnd(channelIn);
}

void mdecDma1(u32 madr, u32 bcr, u32 chcr) {
    MDEC_TRACE("DMA1 %lx %lx %lx (cmd = %lx)\n", static_cast<ulong>(madr), static_cast<ulong>(bcr),
               static_cast<ulong>(chcr), static_cast<ulong>(mdec.command));
    if (chcr != chcrOutput) return;
    // Block count times block size, in words. It is 64 bits wide because the byte size derived
    // from it can exceed 32 bits.
    const u64 words = u64{bcr >> 16} * (bcr & 0xFFFF);
    const bool rgb15 = (mdec.command & mdecOutput15Bit) != 0;
    const u32 wordsPerMacroblock = rgb15 ? wordsPer15BitMacroblock : wordsPer24BitMacroblock;
    const u32 size = rgb15 ? mdecMacroblock15Size : mdecMacroblock24Size;
    // A partly covered macroblock is decoded and written whole: 200 words at 128 per macroblock
    // make 2, so 1024 bytes are written, and the range check below uses that rounded size.
    const u64 count = (words + wordsPerMacroblock - 1) / wordsPerMacroblock;
    // The pixels go out only when all of them fit in IOP RAM.
    if (u8* out = count ? iopDmaRamPointer(madr, count * size) : nullptr) {
        MdecMacroblock mb;
        for (u64 n = 0; n < count; ++n, out += size) {
            // Stored after each macroblock, so the next output transfer continues here unless an
            // input transfer sets a new position.
            mdec.rlPosition = mdecRunLevel(mb, mdec.rlPosition);
            if (rgb15) mdecYuvToRgb15(mb, out);
            else mdecYuvToRgb24(mb, out);
        }
    } else if (count) {
        MDEC_TRACE("DMA1 %lx bytes at %lx lie outside IOP memory, not decoded\n", static_cast<ulong>(count * size),
                   static_cast<ulong>(madr));
    }
    iopDmaEnd(channelOut);
}

// The record is raw bytes, hence the copy instead of a cast. Only the read position is checked,
// against the range that rlWord and mdecDma0 keep it in.
bool mdecStateRecordSound(const u8* record) {
    u32 position;
    std::memcpy(&position, record + offsetof(MdecState, rlPosition), sizeof position);
    return position < iopRamSize;
}

int mdecStateFreeze(gzFile stream, int mode) {
    if (mode == freezeModeWrite) {
        freezeRecord(stream, mode, &mdec, sizeof mdec);
    } else if (mode == freezeModeRead) {
        // The state is read into a separate record first, so a rejected one leaves the running
        // decoder unchanged.
        static MdecState record;
        freezeRecord(stream, mode, &record, sizeof record);
        if (!mdecStateRecordSound(reinterpret_cast<const u8*>(&record))) return -1;
        mdec = record;
    }
    return 0;
}
