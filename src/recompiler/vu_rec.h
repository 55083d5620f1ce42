// The VU1 micro recompiler: VU1 micro programs as x86 code, one block of
// instruction pairs per executeVU1Block, and the shared VU translators' entry
// points (the COP2 macro translators reach the VU0 ones).
//
// A block starts at VU1's TPC and ends after the pair that follows the first
// branch, jump or E bit, after 256 pairs, or where micro memory ends. It is a
// host function entered by a call: its arithmetic runs with MXCSR
// vu1RecMxcsr (exceptions masked, rounding toward zero), its calls out with
// the host's; it gives EBX, ESI, EDI, EBP, ESP and the host's MXCSR back,
// keeps ESP 16-byte aligned at its calls and leaves TPC, the VF registers and
// the accumulator in VU1's state when it returns.
//
// What translated code keeps of the interpreter: every result the program
// reads, computed in single precision. Flags (MAC, status, clip) reach VI16,
// VI17 and VI18 at the pair the interpreter's pipelines would publish them, but
// only for the lower instructions of the same block that read them; Q and P
// at their pair, and at the block's end when still pending.
#pragma once

#include <array>

#include "types.h"
#include "vector/vu_ops.h"

// MXCSR inside translated VU1 code, and the host's while a block runs.
constexpr u32 vu1RecMxcsrValue = 0x00007F80;
extern const u32 vu1RecMxcsr;
extern u32 vu1RecHostMxcsr;

// A block holds at most this many pairs, plus the pair after an end found in the last.
constexpr int vuRecBlockPairs = 256;
constexpr int vuRecPairRecords = vuRecBlockPairs + 1;

// What reaches the VI registers at one point of a pair: the flag fields saved
// after pair n (the snapshot) into Status, MACflag or ClipFlag, and the
// pending Q or P into VI22 or VI23.
struct VuRecPublish {
    s16 status = -1;
    s16 mac = -1;
    s16 clip = -1;
    u8 q = 0;
    u8 p = 0;
};

// Snapshot bits of a pair: which flag fields are saved after it.
constexpr u8 vuRecSaveStatus = 1u << 0;
constexpr u8 vuRecSaveMac = 1u << 1;
constexpr u8 vuRecSaveClip = 1u << 2;

// The compile-time record of one pair, filled by the analysis (vu_rec_analysis.cpp).
struct VuPairInfo {
    s32 cycle;  // the cycle the pair issues at, after its stalls, counted from the block's start
    // Bit 0: the pair's flag code is emitted (its upper instruction computes the
    // MAC and status flags, a DIV unit instruction its status bits). Bit 1: the
    // lower instruction reads the flag. Bit 2: the upper instruction writes it.
    u32 statusUse;
    u32 macUse;
    u32 lower, upper;
    VuInstrUsage upperUsage, lowerUsage;
    bool lowerDiscarded;  // the upper writes what the lower writes: the lower does nothing
    u8 snapshot;          // vuRecSave* bits
    VuRecPublish before;  // before the pair's instructions run (stalls retire entries)
    VuRecPublish after;   // after them (the pipeline tick)
};

constexpr u32 vuRecFlagCode = 1u << 0;
constexpr u32 vuRecFlagRead = 1u << 1;
constexpr u32 vuRecFlagWrite = 1u << 2;

extern VuPairInfo vuPairInfo[vuRecPairRecords];
// The record of the pair being translated; upper translators read it to
// decide whether to emit flag code.
extern const VuPairInfo* vuRecCurPairInfo;
// All zero: what the COP2 macro translators hand the shared translators (no flag code).
extern const VuPairInfo vuRecMacroPairInfo;

// Whether a lower instruction word is a branch or jump (by its opcode: the
// usage records count IBEQ with the integer unit).
constexpr bool vuRecIsBranch(u32 lower) {
    const u32 op = lower >> 25;
    return op == 0x20 || op == 0x21 || op == 0x24 || op == 0x25 || op == 0x28 || op == 0x29 || (op >= 0x2C && op <= 0x2F);
}
// The same for the lower half of a pair (an I-bit pair has no lower instruction).
constexpr bool vuRecPairBranches(u32 lower, u32 upper) { return !(upper & vuUpperIBit) && vuRecIsBranch(lower); }

// A block's shape, found by the analysis.
struct VuRecBlockShape {
    u32 start;         // TPC at its start
    int pairs;         // pairs translated
    int end;           // the pair that ends the block (E bit, branch), or -1
    bool branchAtEnd;  // that pair's lower instruction is a branch or jump
    bool cutAtMemoryEnd;  // the pair after it would lie past micro memory
    u32 cycles;        // the interpreter's cycles for the whole block, stalls included
    bool qPendingAtEnd, pPendingAtEnd;
};

// Analysis and flag liveness of the block at start: fills vuPairInfo.
VuRecBlockShape vuRecAnalyseBlock(u32 start);

// Translates the block at VU1's TPC and enters it in vu1RecBlockTable; false
// when it could not be translated (the interpreter takes the step instead).
bool vu1RecCompileBlock();
// Translates the pair at eeRecCompilePc with its record and advances eeRecCompilePc.
void vuRecCompilePair(const VuPairInfo& record);

// One executeVU1Block without its timing: the block at TPC (compiled first if
// needed) through callBlock, or the interpreter's step where TPC lies past
// micro memory or is unaligned, a branch is pending from a delay slot, or the
// block could not be translated; then the bound on programs without end.
// eeRecRunVU1 calls blocks directly; the lockstep harness through its trampoline.
void vu1RecRunOnce(void (*callBlock)(const void* block));

// Host code of the block that starts at a byte offset of micro memory (null if none).
const u8* vu1RecBlockAt(u32 offset);

// Translated VU1 code switches MXCSR where it must: to VU1's before the
// arithmetic that rounds (the first such instruction also saves the host's),
// to the host's before every call out and at the block's end.
void vuRecUseVuMxcsr(const VectorUnitState& unit);
void vuRecUseHostMxcsr();

// The translator side of an instruction: emits the call of the unit's
// interpreter routine, with everything cached written back first (VU1: under
// the host's MXCSR, VU1's loaded again after it).
void vuRecInterpreterCall(VectorUnitState& unit, void (*routine)());

// The opcode tables (vu_rec_tables.cpp): the VU1 upper and lower entries,
// indexed by upper bits 0-5 and lower bits 25-31 of VU1's code field.
using VuRecEntry = void (*)();
extern const std::array<VuRecEntry, 64> vu1RecUpperTable;
extern const std::array<VuRecEntry, 128> vu1RecLowerTable;
// Whether the VU1 tables translate an instruction word inline; unassigned
// encodings and the slots that emit nothing count as inline (the opcode
// lists of the lockstep harness follow this).
bool vu1RecUpperInline(u32 upper);
bool vu1RecLowerInline(u32 lower);
