// The variable-length code tables of MPEG-1 and MPEG-2 video the IPU decodes,
// written out code by code, and the lookup they are built into: the code's
// first eight bits select an entry or, for longer codes, a second table on
// the next eight bits.
#pragma once

#include <array>
#include <vector>

#include "types.h"

struct VlcCode {
    const char* bits;  // '0' and '1', blanks ignored
    int value;
};

struct VlcEntry {
    s16 value;
    u8 length;  // 0: no code starts with these bits
};

class VlcLookup {
public:
    template <std::size_t N>
    explicit VlcLookup(const VlcCode (&codes)[N]) : VlcLookup(codes, N) {}
    VlcLookup(const VlcCode* codes, std::size_t count);

    // The code at the top of a 16-bit window (first bit in bit 15).
    VlcEntry find(u32 window16) const {
        const Slot& slot = first[window16 >> 8];
        if (slot.second < 0) return slot.entry;
        return second[static_cast<std::size_t>(slot.second)][window16 & 0xFF];
    }

private:
    struct Slot {
        VlcEntry entry;
        int second;  // index into second, or -1
    };
    std::array<Slot, 256> first;
    std::vector<std::array<VlcEntry, 256>> second;
};

// The tables, as the standards print them. DCT coefficient values pack run
// and level as run * 64 + level; the sign bit follows each code.
constexpr int vlcDctEob = -1;
constexpr int vlcDctEscape = -2;
constexpr int vlcDctRunShift = 6;
constexpr int vlcDctLevelMask = 0x3F;

extern const VlcCode vlcMacroblockAddressIncrement[35];
extern const VlcCode vlcMacroblockTypeP[7];
extern const VlcCode vlcMacroblockTypeB[11];
extern const VlcCode vlcCodedBlockPattern[64];
extern const VlcCode vlcMotionCode[17];
extern const VlcCode vlcDctDcSizeLuminance[12];
extern const VlcCode vlcDctDcSizeChrominance[12];
extern const VlcCode vlcDctCoefficientsZero[113];  // without the first-coefficient code
extern const VlcCode vlcDctCoefficientsOne[113];

extern const VlcLookup vlcMbaiLookup;
extern const VlcLookup vlcMbTypePLookup;
extern const VlcLookup vlcMbTypeBLookup;
extern const VlcLookup vlcCbpLookup;
extern const VlcLookup vlcMotionLookup;
extern const VlcLookup vlcDcLumaLookup;
extern const VlcLookup vlcDcChromaLookup;
extern const VlcLookup vlcDctZeroLookup;
extern const VlcLookup vlcDctOneLookup;
