// MAC and status flag arithmetic, and the FMAC, FDIV and EFU pipeline model.
#include <bit>
#include <cstring>

#include "ee/interpreter.h"
#include "services/log.h"
#include "vector/vu_ops.h"

// The do/while wrapper makes the macro a single statement, so it can stand in an unbraced if. The
// arguments are not evaluated while Log is off.
#define VU_PIPE_TRACE(...)                                                   \
    do {                                                                     \
        if (Log) KORIM_TRACE(vuTraceBit, 'E', vuTraceBit, __VA_ARGS__);      \
    } while (0)

// Turns a double result into the single-precision bits to store and sets the MAC flags of
// component c on the way. Only that component's bits change, so a vector instruction builds its
// flags with one call per component.
u32 vuMacUpdate(VectorUnitState& vu, int c, double result) {
    const u64 bits = std::bit_cast<u64>(result);
    const bool negative = bits >> 63;
    const u32 exponent = static_cast<u32>(bits >> 52) & 0x7FF;
    if (negative) vu.macFlag |= vuMacSign(c);
    else vu.macFlag &= ~vuMacSign(c);
    // A zero exponent covers both zero and double denormals, and both become a zero that keeps its
    // sign. For -0.0 the sign and zero flags are both set and 0x80000000 is returned.
    if (exponent == 0) {
        vu.macFlag |= vuMacZero(c);
        vu.macFlag &= ~(vuMacUnder(c) | vuMacOver(c));
        return negative ? 0x80000000u : 0;
    }
    vu.macFlag &= ~vuMacZero(c);
    if (exponent < 0x47E) {
        vu.macFlag &= ~(vuMacUnder(c) | vuMacOver(c));
        return std::bit_cast<u32>(static_cast<float>(result));
    }
    // Beyond the single range: the largest exponent with the leading mantissa
    // bits, marked as an overflow whatever the sign.
    vu.macFlag |= vuMacOver(c);
    vu.macFlag &= ~vuMacUnder(c);
    // Shifting by 29 keeps the top 23 of the double's 52 mantissa bits. 1.5 * 2^128 has only the
    // leading mantissa bit set and gives 0x7FC00000, or 0xFFC00000 when negative.
    return (negative ? 0x80000000u : 0) | 0x7F800000u | static_cast<u32>((bits >> 29) & 0x7FFFFF);
}

u32 vuMacUpdateX(VectorUnitState& vu, double result) { return vuMacUpdate(vu, vuX, result); }
u32 vuMacUpdateY(VectorUnitState& vu, double result) { return vuMacUpdate(vu, vuY, result); }
u32 vuMacUpdateZ(VectorUnitState& vu, double result) { return vuMacUpdate(vu, vuZ, result); }
u32 vuMacUpdateW(VectorUnitState& vu, double result) { return vuMacUpdate(vu, vuW, result); }

void vuMacClear(VectorUnitState& vu, int c) { vu.macFlag &= ~vuMacComponent(c); }
void vuMacClearX(VectorUnitState& vu) { vuMacClear(vu, vuX); }
void vuMacClearY(VectorUnitState& vu) { vuMacClear(vu, vuY); }
void vuMacClearZ(VectorUnitState& vu) { vuMacClear(vu, vuZ); }
void vuMacClearW(VectorUnitState& vu) { vuMacClear(vu, vuW); }

void vuStatusUpdate(VectorUnitState& vu) {
    const u32 mac = vu.macFlag;
    // Each group of four MAC bits, one per component, folds into one status bit. A MAC value of
    // 0x0082 has a zero in one component and a sign in another, so n is vuStatusZ | vuStatusS.
    const u32 n = ((mac & 0x000F) ? vuStatusZ : 0) | ((mac & 0x00F0) ? vuStatusS : 0) |
                  ((mac & 0x0F00) ? vuStatusU : 0) | ((mac & 0xF000) ? vuStatusO : 0);
    vu.statusFlag = n | (((vu.statusFlag & 0xF) | n) << 6);
}

namespace {

// The sticky I and D bits follow the current ones, and a negative MAC sign marks both.
void vuStatusStickyDI(VectorUnitState& vu) {
    const u32 s = (vu.macFlag & 0x00F0) ? 1 : 0;
    const u32 d = (vu.statusFlag & vuStatusD) ? 1 : 0;
    const u32 i = (vu.statusFlag & vuStatusI) ? 1 : 0;
    // This step only ORs, so sticky bits that are already set stay set when vuStatusClearDI drops
    // the current ones.
    vu.statusFlag |= ((d | s) << 11) | ((i | s) << 10);
}

// Unsigned subtraction keeps this right across a wrap of the cycle counter. The end is inclusive:
// an entry started at cycle 100 with latency 3 has elapsed at 103.
bool vuElapsed(const VectorUnitState& vu, u32 start, u32 latency) { return vu.cycle - start >= latency; }

// The unit's own flag fields hold the newest results, while the VI registers hold what
// instructions can read. Publishing copies the values recorded when the entry was added, not the
// current ones.
void vuFmacPublish(VectorUnitState& vu, const VuFmacPipe& entry) {
    vu.VI[vuRegStatus] = entry.statusFlag;
    vu.VI[vuRegMac] = entry.macFlag;
    vu.VI[vuRegClip] = entry.clipFlag;
}

// Q was computed when the instruction ran; only its visibility is delayed. The status register
// receives the copy taken at that time as well.
void vuFdivPublish(VectorUnitState& vu) {
    vu.fdiv.enable = 0;
    vu.VI[vuRegQ] = std::bit_cast<u32>(vu.fdiv.q);
    vu.VI[vuRegStatus] = vu.fdiv.statusFlag;
}

void vuEfuPublish(VectorUnitState& vu) {
    vu.efu.enable = 0;
    vu.VI[vuRegP] = std::bit_cast<u32>(vu.efu.p);
}

void vuEfuFlush(VectorUnitState& vu) {
    if (vu.efu.enable && vuElapsed(vu, vu.efu.startCycle, vu.efu.latency)) vuEfuPublish(vu);
}

}  // namespace

void vuStatusSetD(VectorUnitState& vu) {
    vu.statusFlag = (vu.statusFlag & ~vuStatusI) | vuStatusD;
    vuStatusStickyDI(vu);
}

void vuStatusSetI(VectorUnitState& vu) {
    vu.statusFlag = (vu.statusFlag & ~vuStatusD) | vuStatusI;
    vuStatusStickyDI(vu);
}

void vuStatusClearDI(VectorUnitState& vu) {
    vu.statusFlag &= ~(vuStatusD | vuStatusI);
    vuStatusStickyDI(vu);
}

// Takes the first free slot, so the index of an entry says nothing about its age.
void vuFmacAdd(VectorUnitState& vu, s32 reg, u32 mask) {
    for (int i = 0; i < vuFmacEntries; ++i) {
        VuFmacPipe& entry = vu.fmac[i];
        if (entry.enable) continue;
        VU_PIPE_TRACE("adding FMAC pipe[%d]; xyzw=%x\n", i, mask);
        entry.enable = 1;
        entry.reg = reg;
        entry.xyzw = mask;
        entry.startCycle = vu.cycle;
        entry.latency = vuFmacLatency;
        entry.macFlag = vu.macFlag;
        entry.statusFlag = vu.statusFlag;
        entry.clipFlag = vu.clipFlag;
        return;
    }
    // The pair executor never fills more than eight entries.
}

void vuFmacAddFromUsage(VectorUnitState& vu, const VuInstrUsage& usage) {
    // An entry is made even without a destination, because the flags still have to be published
    // later. Neither 0 nor vuFmacClipOnly can match a register in a stall check, which only looks
    // for VF 1 and up.
    if (usage.vfWrite) vuFmacAdd(vu, static_cast<s32>(usage.vfWrite), usage.vfWriteMask);
    else if (usage.viWrite & (1u << vuRegClip)) vuFmacAdd(vu, vuFmacClipOnly, 0);
    else vuFmacAdd(vu, 0, 0);
}

// There is a single divider slot. In the pair executor vuLowerStallCheck has emptied it through
// vuFdivWait before a new result is added.
void vuFdivAdd(VectorUnitState& vu, u32 latency) {
    VU_PIPE_TRACE("adding FDIV pipe\n");
    vu.fdiv.q = vu.q;
    vu.fdiv.startCycle = vu.cycle;
    vu.fdiv.enable = 1;
    vu.fdiv.latency = latency;
    vu.fdiv.statusFlag = vu.statusFlag;
}

void vuEfuAdd(VectorUnitState& vu, const VuInstrUsage& usage) {
    // An instruction can use this pipe without writing P; it then waits in the stall check but
    // leaves no entry.
    if (!(usage.viWrite & (1u << vuRegP))) return;
    vu.efu.p = vu.p;
    vu.efu.enable = 1;
    vu.efu.startCycle = vu.cycle;
    vu.efu.latency = usage.latency;
}

void vuFmacFlush(VectorUnitState& vu) {
    for (int i = 0; i < vuFmacEntries; ++i) {
        VuFmacPipe& entry = vu.fmac[i];
        if (!entry.enable || !vuElapsed(vu, entry.startCycle, entry.latency)) continue;
        VU_PIPE_TRACE("flushing FMAC pipe[%d] (macflag=%x)\n", i, entry.macFlag);
        entry.enable = 0;
        vuFmacPublish(vu, entry);
    }
}

void vuFdivFlush(VectorUnitState& vu) {
    if (!vu.fdiv.enable || !vuElapsed(vu, vu.fdiv.startCycle, vu.fdiv.latency)) return;
    VU_PIPE_TRACE("flushing FDIV pipe\n");
    vuFdivPublish(vu);
}

// FDIV is flushed after FMAC, so when both come due in the same tick the status register ends up
// with the divider's copy.
void vuPipesTick(VectorUnitState& vu) {
    vuFmacFlush(vu);
    vuFdivFlush(vu);
    vuEfuFlush(vu);
}

void vuFmacStall(VectorUnitState& vu, s32 reg, u32 mask) {
    for (int i = 0; i < vuFmacEntries; ++i) {
        VuFmacPipe& entry = vu.fmac[i];
        // Stalls only if the components overlap: reading x does not wait for a pending write to y
        // and z.
        if (!entry.enable || entry.reg != reg || !(entry.xyzw & mask)) continue;
        // A result added at cycle 10 with latency 3 and read at cycle 11 costs 10 + 3 - 11 = 2
        // cycles. The difference can also be 0, when the entry is due but no tick has published it
        // yet.
        const u32 stall = entry.startCycle + entry.latency - vu.cycle;
        entry.enable = 0;
        vuFmacPublish(vu, entry);
        VU_PIPE_TRACE("FMAC[%d] stall %d\n", i, static_cast<int>(stall));
        vu.cycle += stall;
        // The clock has jumped, so other entries may have come due during the stall and are
        // published before the instruction runs.
        vuPipesTick(vu);
        return;
    }
}

// Moves the clock to the end of the pending division. FMAC and EFU entries that come due meanwhile
// are left to the tick at the end of the pair.
void vuFdivWait(VectorUnitState& vu) {
    if (!vu.fdiv.enable) return;
    const u32 stall = vu.fdiv.startCycle + vu.fdiv.latency - vu.cycle;
    VU_PIPE_TRACE("waiting FDIV pipe %d\n", static_cast<int>(stall));
    vu.cycle += stall;
    vuFdivPublish(vu);
}

void vuUpperStallCheck(VectorUnitState& vu, const VuInstrUsage& usage) {
    if (usage.pipe != vuPipeFmac) return;
    // Register number 0 means no read here, and VF[0] is constant anyway. The second check starts
    // from the cycle count that the first may have advanced.
    if (usage.vfRead0) vuFmacStall(vu, static_cast<s32>(usage.vfRead0), usage.vfRead0Mask);
    if (usage.vfRead1) vuFmacStall(vu, static_cast<s32>(usage.vfRead1), usage.vfRead1Mask);
}

void vuLowerStallCheck(VectorUnitState& vu, const VuInstrUsage& usage) {
    switch (usage.pipe) {
    case vuPipeFmac:
        vuUpperStallCheck(vu, usage);
        break;
    case vuPipeFdiv:
        vuFdivWait(vu);
        break;
    case vuPipeEfu:
        if (vu.efu.enable) {
            // Sets the clock straight to the finishing cycle, which has the same effect as adding
            // the remaining stall.
            vu.cycle = vu.efu.startCycle + vu.efu.latency;
            vuEfuPublish(vu);
        }
        break;
    default:
        break;
    }
}

void vuUpperPipeAdd(VectorUnitState& vu, const VuInstrUsage& usage) {
    if (usage.pipe == vuPipeFmac) vuFmacAddFromUsage(vu, usage);
}

void vuLowerPipeAdd(VectorUnitState& vu, const VuInstrUsage& usage) {
    switch (usage.pipe) {
    case vuPipeFmac:
        vuFmacAddFromUsage(vu, usage);
        break;
    case vuPipeFdiv:
        // A divider instruction that does not write Q only waits, in the stall check, and starts
        // no new entry.
        if (usage.viWrite & (1u << vuRegQ)) vuFdivAdd(vu, usage.latency);
        break;
    case vuPipeEfu:
        vuEfuAdd(vu, usage);
        break;
    default:
        break;
    }
}
