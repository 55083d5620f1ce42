// Code generation the VU translators share: field broadcasts, masked writes,
// the MAC and status flag update, and the constant masks they use.
#pragma once

#include "types.h"

struct VectorUnitState;

// Indexed by a destination mask m (bit 3 x .. bit 0 w), four 32-bit lanes each,
// 16-byte aligned.
struct VuRecMasks {
    u32 lanes[16][4];
};
// Lane i all ones where m selects field i, else 0.
extern const VuRecMasks vuRecFieldMasks;
// Lane i 0x7FFFFFFF where m selects field i, else all ones.
extern const VuRecMasks vuRecAbsMasks;

// Broadcasts field 0-3 of from into every lane of to (any other field: nothing).
void vuRecEmitShuffle(int to, int from, int field);
// The fields of result that m selects into destination; the others stay.
// result is changed.
void vuRecEmitMaskedWrite(int destination, int result, u32 m);

// The MAC and status flag fields of unit from the fields of result that the
// destination mask of the unit's current instruction selects. Takes two
// scratch XMM registers from the cache and uses EAX and ECX.
void vuRecUpdateFlags(VectorUnitState& unit, int result);
// The same for all four fields (a destination mask of 15).
void vuRecComputeMacFlags(VectorUnitState& unit, int result);
// Whether the pair being translated asks its upper instruction for flag code.
bool vuRecWantsFlags();
