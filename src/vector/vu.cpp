// The vector units: state, lifecycle, save states and micro-mode execution.
#include "vector/vu.h"

#include <bit>
#include <cstring>

#include "debug/disasm.h"
#include "ee/dmac.h"
#include "ee/interpreter.h"
#include "services/savestate.h"
#include "services/log.h"
#include "vector/vif.h"
#include "vector/vu_ops.h"

namespace {

// The memories live at fixed places for the life of the process: translated
// code and the EE memory map reach them by address.
alignas(16) u8 vu0DataBlock[vu0DataBlockSize];
alignas(16) u8 vu0MicroBlock[vu0MicroSize];
alignas(16) VuVector vu0VfBlock[32];
alignas(16) u32 vu0ViBlock[32];
alignas(16) u8 vu1DataBlock[vu1MemSize];
alignas(16) u8 vu1MicroBlock[vu1MicroSize];

// Handed out by vuVifRegister while a unit has no VIF page, so callers can read or write the
// reference without a null test. Both units share it.
u32 vifDummyRegister;
int vu1StartCount = 0;

#define VU_TRACE(...) KORIM_TRACE(vuTraceBit, 'E', vuTraceBit, __VA_ARGS__)

// Raw bits of 1.0f: sign 0, biased exponent 127, mantissa 0, so 127 << 23 gives 0x3F800000.
constexpr u32 vuF32One = 0x3F800000;

// VF and VI are pointers, so the sizes are spelled out as 32 elements; sizeof on them would give
// the size of a pointer. For VU0 this also zeroes FBRST and VPU-STAT (VI 28 and 29), which hold
// control and running bits of both units. Pipelines, cycle count and branch state are left as they
// are.
void clearRegs(VectorUnitState& vu) {
    std::memset(&vu.ACC, 0, sizeof vu.ACC);
    std::memset(vu.VF, 0, 32 * sizeof(VuVector));
    std::memset(vu.VI, 0, 32 * sizeof(u32));
    // VF[0] is the constant (0, 0, 0, 1), so w has to be put back after the memset; step reports
    // any other value.
    vu.VF[0].UL[vuW] = vuF32One;
}

// The record is a raw dump, so the order and sizes in the table are the save format: changing
// either makes existing states unreadable. For VU0 the sizes add up to 16 + 4 + 4096 + 4096 + 512
// + 128 = 8852 bytes.
void freeze(VectorUnitState& vu, gzFile stream, int mode, u32 memSize, u32 microSize) {
    struct Field {
        void* place;
        unsigned size;
    };
    const Field fields[] = {{&vu.ACC, 16}, {&vu.code, 4}, {vu.Mem, memSize}, {vu.Micro, microSize},
                            {vu.VF, 512},  {vu.VI, 128}};
    for (const Field& f : fields) {
        // Mode 1 writes and mode 0 reads; with any other value the stream and the unit stay
        // untouched.
        if (mode == 1) gzwrite(stream, f.place, f.size);
        else if (mode == 0) gzread(stream, f.place, f.size);
    }
}

// Holds what differs between the units, so that one executor serves both. The running, D and T
// bits and their enables are positions in VU0's VI registers 29 and 28, even for VU1.
struct UnitTraits {
    int unit;
    u32 runningBit;
    u32 dBit, tBit;
    u32 dEnable, tEnable;
    int intcLine;
    const char* (*disasmUpper)(u32, u32);
    const char* (*disasmLower)(u32, u32);
    const char* overflowText;
    const char* runawayText;
};

const UnitTraits vu0Traits = {0,  vpuStatVu0Running, vpuStatVu0DBit, vpuStatVu0TBit, fbrstVu0DEnable, fbrstVu0TEnable,
                              vuIntcLineVu0, disasmVU0Upper, disasmVU0Lower, "VU0 memory overflow!!: %x\n",
                              "VU0 micro program without end stopped at TPC %x\n"};
const UnitTraits vu1Traits = {1,  vpuStatVu1Running, vpuStatVu1DBit, vpuStatVu1TBit, fbrstVu1DEnable, fbrstVu1TEnable,
                              vuIntcLineVu1, disasmVU1Upper, disasmVU1Lower, "VU1 memory overflow!!: %x\n",
                              "VU1 micro program without end stopped at TPC %x\n"};

// The handlers take no arguments and the word reaches them through vu.code, which must be set
// before the call. An upper word is dispatched on its low 6 bits (64 entries), a lower word on its
// top 7 bits (128 entries).
void runWord(VectorUnitState& vu, const UnitTraits& t, u32 word, bool upper) {
    vu.code = word;
    // Tested here so that the disassembler does not run for each instruction while tracing is off.
    if (Log && (varLog & (1u << vuTraceBit)))
        VU_TRACE("%s\n", (upper ? t.disasmUpper : t.disasmLower)(word, vu.VI[vuRegTPC]));
    const VuMicroTables& tables = vuMicroTables[t.unit];
    if (upper) tables.upper[word & 0x3F]();
    else tables.lower[word >> 25]();
}

// Runs one 64-bit pair: fetch, control bits, stall checks for both halves, execution, pipeline
// entries, tick, then the delayed branch. The stall checks come first because they advance the
// cycle count and publish older results that the instructions may read.
void stepPair(VectorUnitState& vu, const UnitTraits& t) {
    u32* vpuStat = &VU0.VI[vpuStatRegister];
    const u32 fbrst = VU0.VI[vuRegFBRST];
    // An unaligned TPC close to the end must not read past micro memory: the
    // bytes wrap within it.
    const u32 microMask = vu.microLimit | 3;
    u8 bytes[8];
    // For VU0 the mask is 0x0FFC | 3 = 0x0FFF, so a fetch at TPC 0xFFA takes bytes 0xFFA to 0xFFF
    // and then 0x000 and 0x001.
    for (u32 i = 0; i < 8; ++i) bytes[i] = vu.Micro[(vu.VI[vuRegTPC] + i) & microMask];
    u32 pair[2];
    std::memcpy(pair, bytes, sizeof pair);
    const u32 lowerWord = pair[0], upperWord = pair[1];
    // Advanced before execution, so instructions that read TPC see the address of the following
    // pair.
    vu.VI[vuRegTPC] += 8;

    if (upperWord & vuUpperEBit) {
        *vpuStat &= ~t.runningBit;
        // VU1's running state is mirrored in VIF1 STAT; vu1ExecMicro sets the same bit when a
        // program starts.
        if (t.unit == 1) vuVifRegister(vu, vifStatOffset) &= ~vifStatVuRunning;
    }
    if ((upperWord & vuUpperMBit) && t.unit == 0) vu.flags |= vuFlagMBitSeen;
    // The D bit counts only if FBRST enables it for this unit; it then sets the unit's VPU-STAT
    // bit and raises its interrupt line. The T bit below works the same way with its own enable.
    if ((upperWord & vuUpperDBit) && (fbrst & t.dEnable)) {
        *vpuStat |= t.dBit;
        intcRaise(t.intcLine);
    }
    if ((upperWord & vuUpperTBit) && (fbrst & t.tEnable)) {
        *vpuStat |= t.tBit;
        intcRaise(t.intcLine);
    }
    if (t.unit == 1 && Log && (varLog & (1u << vuTraceBit)))
        VU_TRACE("VU->cycle = %d (flags st=%x;mac=%x;clip=%x,q=%f)\n", static_cast<int>(vu.cycle), vu.statusFlag,
                 vu.macFlag, vu.clipFlag, static_cast<double>(vu.q));

    const VuUsageTables& usage = vuUsageTables[t.unit];
    VuInstrUsage upperUsage = {}, lowerUsage = {};
    // The usage routine is given only the output structure, so the word it describes must already
    // be in vu.code.
    vu.code = upperWord;
    usage.upper[upperWord & 0x3F](&upperUsage);
    vuUpperStallCheck(vu, upperUsage);

    if (upperWord & vuUpperIBit) {
        runWord(vu, t, upperWord, true);
        vu.VI[vuRegI] = lowerWord;
        vuUpperPipeAdd(vu, upperUsage);
    } else {
        vu.code = lowerWord;
        usage.lower[lowerWord >> 25](&lowerUsage);
        vuLowerStallCheck(vu, lowerUsage);

        // The lower instruction reads its registers as they were before the upper one.
        bool discardLower = false;
        // -1 means that no VF register needs swapping around the lower instruction.
        int savedVf = -1;
        VuVector oldVf{};
        bool savedClip = false;
        u32 oldClip = 0;
        const u32 clipBit = 1u << vuRegClip;
        if (upperUsage.vfWrite) {
            if (lowerUsage.vfWrite == upperUsage.vfWrite) {
                // When both halves write the same VF register the upper result stands and the
                // lower instruction is not executed at all, so its other effects are dropped as
                // well.
                discardLower = true;
            } else if (lowerUsage.vfRead0 == upperUsage.vfWrite || lowerUsage.vfRead1 == upperUsage.vfWrite) {
                // If the upper half writes VF5 and the lower half reads it, the old VF5 is kept
                // here, put back while the lower instruction runs, and replaced by the upper
                // result afterwards.
                savedVf = static_cast<int>(upperUsage.vfWrite);
                oldVf = vu.VF[savedVf];
            }
        }
        if (upperUsage.viWrite & clipBit) {
            if (lowerUsage.viWrite & clipBit) {
                consolePrintf("*KORIM*: Warning, VI write to the same reg in both lower/upper cycle\n");
                discardLower = true;
            } else if (lowerUsage.viRead & clipBit) {
                savedClip = true;
                oldClip = vu.VI[vuRegClip];
            }
        }

        runWord(vu, t, upperWord, true);

        if (!discardLower) {
            VuVector newVf{};
            u32 newClip = 0;
            if (savedVf >= 0) {
                newVf = vu.VF[savedVf];
                vu.VF[savedVf] = oldVf;
            }
            if (savedClip) {
                newClip = vu.VI[vuRegClip];
                vu.VI[vuRegClip] = oldClip;
            }
            runWord(vu, t, lowerWord, false);
            // Restoring the whole vector loses nothing: a lower instruction that writes this
            // register was discarded above.
            if (savedVf >= 0) vu.VF[savedVf] = newVf;
            if (savedClip) vu.VI[vuRegClip] = newClip;
        }
        // Entries copy the unit's current flags, q and p, so they can be added only after both
        // instructions have produced them.
        vuUpperPipeAdd(vu, upperUsage);
        vuLowerPipeAdd(vu, lowerUsage);
    }
    vuPipesTick(vu);

    // The counter drops once per pair, including the pair that sets it. A value of 2 becomes 1
    // here, one more pair runs, and only then does the target replace the already advanced TPC.
    if (vu.branch && --vu.branch == 0) vu.VI[vuRegTPC] = vu.branchTarget;
}

// The last aligned pair starts at 0xFF8 on VU0 and 0x3FF8 on VU1, just under microLimit. From the
// limit upwards nothing is executed and the running bit is cleared, but the cycle still counts.
void step(VectorUnitState& vu, const UnitTraits& t) {
    const u32 tpc = vu.VI[vuRegTPC];
    if (tpc >= vu.microLimit) {
        consolePrintf(t.overflowText, tpc);
        VU0.VI[vpuStatRegister] &= ~t.runningBit;
    } else if (t.unit == 0) {
        vu0StepPair(vu);
    } else {
        vu1StepPair(vu);
    }
    vu.cycle += 1;
    if (vu.VI[0] != 0) consolePrintf("VI[0] != 0!!!!\n");
    const VuVector& vf0 = vu.VF[0];
    // Compared as floats, so a negative zero pattern also passes. These checks only report; they
    // do not repair the register.
    if (std::bit_cast<float>(vf0.UL[vuX]) != 0.0f) consolePrintf("VF[0].x != 0.0!!!!\n");
    if (std::bit_cast<float>(vf0.UL[vuY]) != 0.0f) consolePrintf("VF[0].y != 0.0!!!!\n");
    if (std::bit_cast<float>(vf0.UL[vuZ]) != 0.0f) consolePrintf("VF[0].z != 0.0!!!!\n");
    if (std::bit_cast<float>(vf0.UL[vuW]) != 1.0f) consolePrintf("VF[0].w != 1.0!!!!\n");
}

// The unsigned difference stays right when the cycle counter wraps: from 0xFFFFFFF0 to 0x10 is
// 0x20 cycles. A unit that has already stopped gives false.
bool stopRunaway(const VectorUnitState& vu, const UnitTraits& t, u32 startCycle) {
    u32& vpuStat = VU0.VI[vpuStatRegister];
    if (!(vpuStat & t.runningBit) || vu.cycle - startCycle < vuRunawayCycles) return false;
    consolePrintf(t.runawayText, vu.VI[vuRegTPC]);
    vpuStat &= ~t.runningBit;
    return true;
}

}  // namespace

// 16-byte aligned: translated code moves the accumulator (at the start) with MOVAPS.
alignas(16) VectorUnitState VU0 = {{}, vu0VfBlock, vu0ViBlock, {}, {}, {}, 0, vu0DataLimit, vu0MicroLimit, 0, 0, 0, 0, 0, 0,
                       0, 0, 0, vu0Step, nullptr, vu0DataBlock, vu0MicroBlock};
// VU1's registers lie inside VU0's data block: VF takes 32 * 16 bytes from 0x4000, ending where VI
// starts at 0x4200. The initializer is positional and must follow the field order of
// VectorUnitState.
alignas(16) VectorUnitState VU1 = {{},
                       reinterpret_cast<VuVector*>(vu0DataBlock + vu0Vu1VfOffset),
                       reinterpret_cast<u32*>(vu0DataBlock + vu0Vu1ViOffset),
                       {}, {}, {}, 0, vu1DataLimit, vu1MicroLimit, 0, 0, 0, 0, 0, 0, 0, 0, 0, vu1Step, nullptr,
                       vu1DataBlock, vu1MicroBlock};

u32& vuVifRegister(VectorUnitState& vu, u32 offset) {
    if (!vu.vifRegs) return vifDummyRegister;
    // The offset is in bytes and the page is indexed in words, so 0xD0 selects word 52.
    return reinterpret_cast<u32*>(vu.vifRegs)[offset / 4];
}

// The blocks are static, so obtaining them cannot fail.
int vu0Create() {
    VU0.VF = vu0VfBlock;
    VU0.VI = vu0ViBlock;
    VU0.Mem = vu0DataBlock;
    VU0.Micro = vu0MicroBlock;
    // The page pointer starts out null; until this assignment vuVifRegister returns the dummy word
    // for VU0.
    VU0.vifRegs = vif0Registers;
    VU0.dataLimit = vu0DataLimit;
    VU0.microLimit = vu0MicroLimit;
    VU0.stepRoutine = vu0Step;
    return 0;
}

int vu1Create() {
    VU1.Mem = vu1DataBlock;
    VU1.Micro = vu1MicroBlock;
    VU1.VF = reinterpret_cast<VuVector*>(VU0.Mem + vu0Vu1VfOffset);
    VU1.VI = reinterpret_cast<u32*>(VU0.Mem + vu0Vu1ViOffset);
    VU1.dataLimit = vu1DataLimit;
    VU1.microLimit = vu1MicroLimit;
    VU1.stepRoutine = vu1Step;
    VU1.vifRegs = vif1Registers;
    return 0;
}

// Static blocks stay where they are: the memory map keeps pointing at them.
void vu0Destroy() {}
void vu1Destroy() {}

void vu0ClearRegs() { clearRegs(VU0); }
void vu1ClearRegs() { clearRegs(VU1); }

void vu0ResetUnit() {
    vu0ClearRegs();
    // Clears only the first 0x1000 bytes of the block, so VU1's registers at 0x4000 survive a VU0
    // reset.
    std::memset(VU0.Mem, 0, vu0MemSize);
    std::memset(VU0.Micro, 0, vu0MicroSize);
}

void vu1ResetUnit() {
    vu1ClearRegs();
    std::memset(VU1.Mem, 0, vu1MemSize);
    std::memset(VU1.Micro, 0, vu1MicroSize);
}

void vu0StateFreeze(gzFile stream, int mode) { freeze(VU0, stream, mode, vu0MemSize, vu0MicroSize); }
void vu1StateFreeze(gzFile stream, int mode) { freeze(VU1, stream, mode, vu1MemSize, vu1MicroSize); }

// Only marks the unit as running and sets TPC; the program itself advances through vu0Step.
void vu0ExecMicro(u32 address) {
    VU_TRACE("vu0ExecMicro %x\n", address);
    u32& vpuStat = VU0.VI[vpuStatRegister];
    // The mask drops the old D and T bits but leaves VU1's half alone: 0x106 becomes 0x107 and
    // then 0x101.
    vpuStat = (vpuStat | vpuStatVu0Running) & ~vpuStatVu0StartClear;
    if (address != 0xFFFFFFFFu) VU0.VI[vuRegTPC] = address;
    VU_TRACE("_vuExecMicro: %8.8x\n", VU0.VI[vuRegTPC]);
}

void vu1ExecMicro(u32 address) {
    VU_TRACE("vu1ExecMicro %x\n", address);
    VU_TRACE("vu1ExecMicro %x (count=%d)\n", address, vu1StartCount++);
    u32& vpuStat = VU0.VI[vpuStatRegister];
    vpuStat = (vpuStat | vpuStatVu1Running) & vpuStatVu1StartKeep;
    vuVifRegister(VU1, vifStatOffset) |= vifStatVuRunning;
    if (address != 0xFFFFFFFFu) VU1.VI[vuRegTPC] = address;
    VU_TRACE("_vuExecMicro: %8.8x\n", VU1.VI[vuRegTPC]);
}

bool vu0StopRunaway(u32 startCycle) { return stopRunaway(VU0, vu0Traits, startCycle); }
bool vu1StopRunaway(u32 startCycle) { return stopRunaway(VU1, vu1Traits, startCycle); }

void vu0Step() { step(VU0, vu0Traits); }
void vu1Step() { step(VU1, vu1Traits); }
void vu0StepPair(VectorUnitState& vu) { stepPair(vu, vu0Traits); }
void vu1StepPair(VectorUnitState& vu) { stepPair(vu, vu1Traits); }

// These four run one half of a pair and nothing else: no stall check, pipeline entry, TPC advance
// or register swap, all of which stepPair does itself. Word 0 of the pair is the lower
// instruction, word 1 the upper.
void vu0RunUpper(VectorUnitState& vu, const u32* pair) { runWord(vu, vu0Traits, pair[1], true); }
void vu0RunLower(VectorUnitState& vu, const u32* pair) { runWord(vu, vu0Traits, pair[0], false); }
void vu1RunUpper(VectorUnitState& vu, const u32* pair) { runWord(vu, vu1Traits, pair[1], true); }
void vu1RunLower(VectorUnitState& vu, const u32* pair) { runWord(vu, vu1Traits, pair[0], false); }
