// The VU1 block analysis: which pairs a block holds, the cycle each pair
// issues at, and where the interpreter's pipelines would publish flags, Q and
// P into the VI registers, so that translated code copies them there exactly
// where a later instruction of the block reads them.
//
// The pipelines are modelled by running the interpreter's own pipeline
// routines on a scratch unit whose flag fields, Q and P hold the number of the
// pair that produced them: what the routines publish into the scratch VI
// registers then names the pair whose values the real ones would receive.
#include <cstring>

#include "recompiler/vu_rec.h"
#include "services/log.h"
#include "vector/vu.h"

VuPairInfo vuPairInfo[vuRecPairRecords];
const VuPairInfo* vuRecCurPairInfo = nullptr;
const VuPairInfo vuRecMacroPairInfo = {};

namespace {

constexpr u32 upperOpMask = 0x3F;
constexpr u32 upperSubOp(u32 upper) { return (upper >> 6) & 0x1F; }
constexpr u32 lowerOp(u32 lower) { return lower >> 25; }
constexpr u32 lowerOpFsset = 0x15;
constexpr u32 lowerOpFcset = 0x11;

constexpr u32 bit(int n) { return 1u << n; }
// The VI registers the pipelines publish into.
constexpr int flagRegs[] = {vuRegStatus, vuRegMac, vuRegClip};
constexpr u32 pipelineRegs = bit(vuRegStatus) | bit(vuRegMac) | bit(vuRegClip) | bit(vuRegQ) | bit(vuRegP);

// An instruction's write, not a publication, in the scratch VI registers.
constexpr u32 writtenMark = 0x10000;

// The upper instructions that compute MAC and status flags: the arithmetic
// families in all their forms and the outer products; MAX, MINI, the
// conversions, ABS, CLIP and NOP leave both flags alone.
bool writesFlags(u32 upper) {
    const u32 op = upper & upperOpMask;
    if (op < 0x30) {
        if (op >= 0x10 && op <= 0x17) return false;         // MAXx..MINIw
        return op != 0x1D && op != 0x1F && op != 0x2B && op != 0x2F;  // MAXi, MINIi, MAX, MINI
    }
    if (op < 0x3C) return false;
    const u32 column = op - 0x3C, sub = upperSubOp(upper);
    switch (sub) {
    case 0: case 1: case 2: case 3: case 6: case 8: case 9: return true;
    case 7: return column == 0 || column == 2;   // MULAq, MULAi (not ABS, CLIP)
    case 10: case 11: return column != 3;        // ADDA, MADDA, MULA; SUBA, MSUBA, OPMULA (not NOP)
    default: return false;
    }
}

// The VI registers among those the pipelines publish that an instruction really
// writes: FSSET and FCSET set the flag fields, the DIV unit and the EFU their
// pending results, all of which the usage records name as written.
u32 realPipelineWrites(const VuInstrUsage& usage, u32 lower) {
    u32 w = usage.viWrite & pipelineRegs;
    if (lowerOp(lower) == lowerOpFsset) w &= ~bit(vuRegStatus);
    if (lowerOp(lower) == lowerOpFcset) w &= ~bit(vuRegClip);
    if (usage.pipe == vuPipeFdiv) w &= ~bit(vuRegQ);
    if (usage.pipe == vuPipeEfu) w &= ~bit(vuRegP);
    return w;
}

struct Model {
    VectorUnitState unit{};
    u32 vi[32]{};
    Model() { unit.VI = vi; }
};

// Where a VI register's value last came from, for the liveness.
struct LastEvent {
    bool publication = false;
    int pair = 0;
    bool before = false;  // the pair's before-stage, else its after-stage
    s16 snapshot = -1;
};

void notePublications(const u32 (&was)[32], const u32* now, VuRecPublish& publish) {
    s16* fields[] = {&publish.status, &publish.mac, &publish.clip};
    for (int f = 0; f < 3; ++f) {
        const int r = flagRegs[f];
        // A published value names its pair plus one; anything else is no publication.
        if (now[r] != was[r] && now[r] != 0 && now[r] < writtenMark) *fields[f] = static_cast<s16>(now[r] - 1);
    }
}

void copyVi(u32 (&to)[32], const u32* from) { std::memcpy(to, from, sizeof to); }

u32 readWord(u32 offset) {
    u32 word;
    std::memcpy(&word, VU1.Micro + offset, sizeof word);
    return word;
}

void fillUsage(u32 word, bool upper, VuInstrUsage& usage) {
    usage = {};
    VU1.code = word;
    // An unassigned encoding is logged once, by its translation, not by the
    // interpreter's usage entry as well.
    const u32 log = varLog;
    varLog &= ~(1u << vuUnknownTraceBit);
    if (upper) vuUsageTables[1].upper[word & upperOpMask](&usage);
    else vuUsageTables[1].lower[lowerOp(word)](&usage);
    varLog = log;
}

bool hasIBit(const VuPairInfo& r) { return r.upper & vuUpperIBit; }

// The lower instruction is dropped by the pair rules: the upper writes the
// same VF register, or both write the clip flag (which the interpreter warns of).
bool lowerDropped(const VuInstrUsage& u, const VuInstrUsage& l) {
    if (u.vfWrite && l.vfWrite == u.vfWrite) return true;
    return (u.viWrite & bit(vuRegClip)) && (l.viWrite & bit(vuRegClip));
}

// The VI registers a lower instruction reads. The usage records leave out
// the second register of ISW, ISWR, IBEQ and IBNE (the address base, the
// other operand), which the liveness must see.
u32 viReads(u32 lower, const VuInstrUsage& usage) {
    const u32 op = lowerOp(lower);
    const bool isswr = op == 0x40 && (lower & 0x3F) == 0x3F && ((lower >> 6) & 0x1F) == 15;
    if (op == 0x05 || op == 0x28 || op == 0x29 || isswr) return usage.viRead | bit(static_cast<int>(vuFs(lower)));
    return usage.viRead;
}

// Runs the model over the block's pairs and decides the publications.
void planPublications(VuRecBlockShape& shape) {
    Model model;
    LastEvent last[3];
    int lastFlagSnapshot = -1;  // the latest pair whose status or MAC value is read

    auto markRead = [&](int f) {
        const LastEvent& e = last[f];
        if (!e.publication) return;
        VuPairInfo& at = vuPairInfo[e.pair];
        VuRecPublish& publish = e.before ? at.before : at.after;
        s16* fields[] = {&publish.status, &publish.mac, &publish.clip};
        *fields[f] = e.snapshot;
        const u8 saves[] = {vuRecSaveStatus, vuRecSaveMac, vuRecSaveClip};
        vuPairInfo[e.snapshot].snapshot |= saves[f];
        if (f != 2 && e.snapshot > lastFlagSnapshot) lastFlagSnapshot = e.snapshot;
    };
    // Publications the stage made become the registers' last events; the
    // record keeps them only where the liveness marks them.
    auto stage = [&](int pair, bool before, const u32 (&was)[32]) {
        VuRecPublish seen;
        notePublications(was, model.vi, seen);
        const s16 fields[] = {seen.status, seen.mac, seen.clip};
        for (int f = 0; f < 3; ++f)
            if (fields[f] >= 0) last[f] = {true, pair, before, fields[f]};
    };

    for (int i = 0; i < shape.pairs; ++i) {
        VuPairInfo& r = vuPairInfo[i];
        const bool iBit = hasIBit(r);
        u32 was[32];

        // Before the pair: its stalls, which may retire entries.
        copyVi(was, model.vi);
        const u32 fdivWas = model.unit.fdiv.enable, efuWas = model.unit.efu.enable;
        vuUpperStallCheck(model.unit, r.upperUsage);
        if (!iBit) vuLowerStallCheck(model.unit, r.lowerUsage);
        r.cycle = static_cast<s32>(model.unit.cycle);
        r.before.q = fdivWas && !model.unit.fdiv.enable;
        r.before.p = efuWas && !model.unit.efu.enable;
        stage(i, true, was);

        // The instructions: reads first (a lower reading the clip flag in the
        // pair of a CLIP sees it from before the CLIP), then writes.
        const bool lowerRuns = !iBit && !r.lowerDiscarded;
        const u32 reads = lowerRuns ? viReads(r.lower, r.lowerUsage) : 0;
        for (int f = 0; f < 3; ++f)
            if (reads & bit(flagRegs[f])) markRead(f);
        u32 writes = r.upperUsage.viWrite & bit(vuRegClip);
        if (lowerRuns) writes |= realPipelineWrites(r.lowerUsage, r.lower);
        for (int f = 0; f < 3; ++f)
            if (writes & bit(flagRegs[f])) {
                last[f] = {};
                model.vi[flagRegs[f]] = writtenMark + static_cast<u32>(i);
            }
        for (int q : {vuRegQ, vuRegP})
            if (writes & bit(q)) model.vi[q] = writtenMark + static_cast<u32>(i);

        // After: the pair's entries carry its flag fields, then the tick.
        const u32 mark = static_cast<u32>(i) + 1;
        model.unit.macFlag = model.unit.statusFlag = model.unit.clipFlag = mark;
        vuUpperPipeAdd(model.unit, r.upperUsage);
        if (!iBit) vuLowerPipeAdd(model.unit, r.lowerUsage);
        copyVi(was, model.vi);
        const u32 fdivAdded = model.unit.fdiv.enable, efuAdded = model.unit.efu.enable;
        vuPipesTick(model.unit);
        r.after.q = fdivAdded && !model.unit.fdiv.enable;
        r.after.p = efuAdded && !model.unit.efu.enable;
        stage(i, false, was);
        model.unit.cycle += 1;
    }
    shape.cycles = model.unit.cycle;
    shape.qPendingAtEnd = model.unit.fdiv.enable;
    shape.pPendingAtEnd = model.unit.efu.enable;

    // Flags a lower instruction reads are computed by every writer up to the
    // pair they come from, so that their sticky bits follow from the block's
    // earlier writers as the interpreter's do.
    for (int i = 0; i <= lastFlagSnapshot; ++i) {
        vuPairInfo[i].statusUse |= vuRecFlagCode;
        vuPairInfo[i].macUse |= vuRecFlagCode;
    }
}

}  // namespace

VuRecBlockShape vuRecAnalyseBlock(u32 start) {
    VuRecBlockShape shape{};
    shape.start = start;
    shape.end = -1;
    for (VuPairInfo& r : vuPairInfo) r = {};
    u32 pc = start;
    for (;;) {
        if (pc + 8 > vu1MicroSize) {
            shape.cutAtMemoryEnd = shape.end >= 0;
            break;
        }
        VuPairInfo& r = vuPairInfo[shape.pairs];
        r.lower = readWord(pc);
        r.upper = readWord(pc + 4);
        fillUsage(r.upper, true, r.upperUsage);
        if (!hasIBit(r)) {
            fillUsage(r.lower, false, r.lowerUsage);
            r.lowerDiscarded = lowerDropped(r.upperUsage, r.lowerUsage);
            const u32 reads = viReads(r.lower, r.lowerUsage);
            if (reads & bit(vuRegStatus)) r.statusUse |= vuRecFlagRead;
            if (reads & bit(vuRegMac)) r.macUse |= vuRecFlagRead;
        }
        if (writesFlags(r.upper)) {
            r.statusUse |= vuRecFlagWrite;
            r.macUse |= vuRecFlagWrite;
        }
        pc += 8;
        const int index = shape.pairs++;
        if (shape.end >= 0) break;  // the pair after the end
        const bool branch = vuRecPairBranches(r.lower, r.upper);
        if ((r.upper & vuUpperEBit) || branch) {
            shape.end = index;
            shape.branchAtEnd = branch;
        } else if (shape.pairs == vuRecBlockPairs) {
            break;
        }
    }
    planPublications(shape);
    return shape;
}
