// The VU1 micro recompiler: the run operation, the block compiler, the
// translation of one pair with its hazards and publications, and the clears.
#include "recompiler/vu_rec.h"

#include <cstdint>
#include <cstring>

#include "ee/interpreter.h"
#include "recompiler/ee_rec.h"
#include "recompiler/ee_rec_dispatch.h"
#include "recompiler/emitter/x86_emit_simd.h"
#include "recompiler/xmm_cache.h"
#include "services/config.h"
#include "services/log.h"
#include "vector/vu.h"

const u32 vu1RecMxcsr = vu1RecMxcsrValue;
u32 vu1RecHostMxcsr = 0;

namespace {
// Compile time: whether the code emitted so far has saved the host's MXCSR
// and whether VU1's is loaded at this point of the block.
bool hostMxcsrSaved = false;
bool vuMxcsrLoaded = false;
}  // namespace

void vuRecUseVuMxcsr(const VectorUnitState& unit) {
    // Macro mode runs under the MXCSR of the EE code around it.
    if (&unit != &VU1 || vuMxcsrLoaded) return;
    if (!hostMxcsrSaved) sseStmxcsr(&vu1RecHostMxcsr);
    hostMxcsrSaved = true;
    sseLdmxcsr(&vu1RecMxcsr);
    vuMxcsrLoaded = true;
}

void vuRecUseHostMxcsr() {
    if (!vuMxcsrLoaded) return;
    sseLdmxcsr(&vu1RecHostMxcsr);
    vuMxcsrLoaded = false;
}

namespace {

// The area is emptied when a compile starts with this much of it used (32 KB
// before its end, guard page included).
constexpr u32 vu1RecAreaFullMark = 0xF8000;
// Room one pair's code and the block's end may take at most: a pair is
// translated only while this much is left before the guard page.
constexpr u32 vu1RecPairRoom = 0x800;
constexpr u32 vu1RecEndRoom = 0x400;

// Stack a block reserves beside the EBX it saves, so that ESP is 16-byte
// aligned at its calls (entered with ESP 4 past a multiple of 16).
constexpr u32 vu1RecFrameBytes = 24;

alignas(16) VuVector vuRecVfSaveOld;
alignas(16) VuVector vuRecVfSaveNew;
u32 vuRecClipSaveOld, vuRecClipSaveNew;
// The flag fields as they were after a pair, for a publication a few pairs on.
u32 vuRecSnapshots[vuRecPairRecords][3];

// Byte offset just past the last pair of the block that starts at each pair
// (0: none); an MPG clear drops every block that overlaps what it replaced.
u32 vu1RecBlockEnds[vu1MicroSize / 8];

// The unit runs the same program since this cycle (for the bound on programs without end).
bool vu1RecTracking = false;
u32 vu1RecRunStart = 0;

u32& vpuStat() { return VU0.VI[vpuStatRegister]; }
u32& viRegister(int n) { return VU1.VI[n]; }

EeRecBlockPointer* tableSlot(u32 offset) { return vu1RecBlockTable ? vu1RecBlockTable + offset / 4 : nullptr; }

void emitLoadStore(x86Mem to, x86Mem from) {
    x86MovMemToReg32(EAX, from);
    x86MovRegToMem32(to, EAX);
}

// ---- the publications ----

x86Mem fieldOf(int field) {
    switch (field) {
    case 0: return &VU1.statusFlag;
    case 1: return &VU1.macFlag;
    default: return &VU1.clipFlag;
    }
}

void emitSnapshot(int pair, u8 saves) {
    for (int f = 0; f < 3; ++f)
        if (saves & (1u << f)) emitLoadStore(&vuRecSnapshots[pair][f], fieldOf(f));
}

void emitPublish(const VuRecPublish& publish) {
    const s16 sources[] = {publish.status, publish.mac, publish.clip};
    const int regs[] = {vuRegStatus, vuRegMac, vuRegClip};
    for (int f = 0; f < 3; ++f)
        if (sources[f] >= 0) emitLoadStore(&viRegister(regs[f]), &vuRecSnapshots[sources[f]][f]);
    if (publish.q) emitLoadStore(&viRegister(vuRegQ), &VU1.q);
    if (publish.p) emitLoadStore(&viRegister(vuRegP), &VU1.p);
}

// ---- translating the halves of a pair ----

void translateUpper(u32 word) {
    VU1.code = word;
    vu1RecUpperTable[word & 0x3F]();
}

void translateLower(u32 word) {
    VU1.code = word;
    vu1RecLowerTable[word >> 25]();
}

// The interpreter's branch-delay tick after a pair: a pending branch counts
// down and, when it reaches 0, TPC becomes its target.
void emitBranchTick() {
    x86MovMemToReg32(EAX, &VU1.branch);
    x86TestRegToReg32(EAX, EAX);
    u8* const idle = x86Je8(0);
    x86SubImmToReg32(EAX, 1);
    x86MovRegToMem32(&VU1.branch, EAX);
    u8* const counting = x86Jne8(0);
    emitLoadStore(&viRegister(vuRegTPC), &VU1.branchTarget);
    x86PatchJump8(idle);
    x86PatchJump8(counting);
}

void emitCallOut(void (*routine)()) {
    xmmCacheFlush();
    vuRecUseHostMxcsr();
    x86CallFunc(routine);
}

// The block's end: TPC, the cycles, what is still pending, the host's MXCSR, the return.
void emitBlockEnd(const VuRecBlockShape& shape) {
    const u32 next = shape.start + 8 * static_cast<u32>(shape.pairs);
    x86MovImmToMem32(&viRegister(vuRegTPC), next);
    // The pair after an end carries the branch delay through: a branch in it
    // stays pending for one more pair, which the interpreter's step runs.
    if (shape.end >= 0 && shape.pairs == shape.end + 2) {
        const VuPairInfo& last = vuPairInfo[shape.pairs - 1];
        const bool lastBranches = vuRecPairBranches(last.lower, last.upper);
        if (shape.branchAtEnd || lastBranches) emitBranchTick();
    }
    if (shape.qPendingAtEnd) emitLoadStore(&viRegister(vuRegQ), &VU1.q);
    if (shape.pPendingAtEnd) emitLoadStore(&viRegister(vuRegP), &VU1.p);
    x86AddImmToMem32(&VU1.cycle, shape.cycles);
    // An E pair at the end of micro memory: the interpreter's extra step finds
    // TPC past it, as it would after the pair that is not there.
    if (shape.cutAtMemoryEnd && (vuPairInfo[shape.end].upper & vuUpperEBit)) emitCallOut(vu1Step);
    vuRecUseHostMxcsr();
    xmmCacheFlush();
    x86AddImmToReg32(ESP, vu1RecFrameBytes);
    x86PopReg32(EBX);
    x86Ret();
}

// Runs one interpreter step as a block of one pair: the interpreter's own
// pipeline entries start empty and are published at its end, as a block's are.
void interpreterStep() {
    for (VuFmacPipe& entry : VU1.fmac) entry.enable = 0;
    VU1.fdiv.enable = 0;
    VU1.efu.enable = 0;
    vu1Step();
    // Far enough ahead for every entry to have elapsed, in the interpreter's retire order.
    const u32 cycle = VU1.cycle;
    VU1.cycle += 0x10000;
    vuPipesTick(VU1);
    VU1.cycle = cycle;
}

bool tpcRunsInBlocks(u32 tpc) { return tpc < vu1MicroLimit && (tpc & 7) == 0; }

}  // namespace

// ---- the pair ----

void vuRecCompilePair(const VuPairInfo& r) {
    const u32 lower = r.lower, upper = r.upper;
    eeRecCompilePc += 8;
    vuRecCurPairInfo = &r;

    if (upper & vuUpperEBit) {
        x86AndImmToMem32(&vpuStat(), ~vpuStatVu1Running);
        x86AndImmToMem32(&vuVifRegister(VU1, vifStatOffset), ~vifStatVuRunning);
    }
    emitPublish(r.before);

    if (upper & vuUpperIBit) {
        translateUpper(upper);
        x86MovImmToMem32(&viRegister(vuRegI), lower);
    } else {
        const VuInstrUsage& u = r.upperUsage;
        const VuInstrUsage& l = r.lowerUsage;
        const int w = static_cast<int>(u.vfWrite);
        if (w && l.vfWrite == u.vfWrite)
            consolePrintf("*KORIM*: Warning, VF write to the same reg in both lower/upper cycle\n");
        const bool clipBoth = (u.viWrite & (1u << vuRegClip)) && (l.viWrite & (1u << vuRegClip));
        if (clipBoth) consolePrintf("*KORIM*: Warning, VI write to the same reg in both lower/upper cycle\n");
        // The lower instruction reads what its registers held before the upper one.
        const bool saveVf = w && !r.lowerDiscarded && (l.vfRead0 == u.vfWrite || l.vfRead1 == u.vfWrite);
        const bool saveClip = !r.lowerDiscarded && (u.viWrite & (1u << vuRegClip)) && (l.viRead & (1u << vuRegClip));
        if (saveVf) {
            xmmCacheKeepVF(w);
            const int reg = xmmCacheAllocVF(&VU1, w, xmmModeRead);
            if (reg >= 0) sseMovapsRegToMem(&vuRecVfSaveOld, reg);
            xmmCacheClearKeep();
        }
        if (saveClip) emitLoadStore(&vuRecClipSaveOld, &viRegister(vuRegClip));

        translateUpper(upper);

        if (saveVf) {
            xmmCacheKeepVF(w);
            const int reg = xmmCacheAllocVF(&VU1, w, xmmModeRead | xmmModeWrite);
            if (reg >= 0) {
                sseMovapsRegToMem(&vuRecVfSaveNew, reg);
                sseMovapsMemToReg(reg, &vuRecVfSaveOld);
            }
            xmmCacheClearKeep();
        }
        if (saveClip) {
            emitLoadStore(&vuRecClipSaveNew, &viRegister(vuRegClip));
            emitLoadStore(&viRegister(vuRegClip), &vuRecClipSaveOld);
        }
        if (!r.lowerDiscarded) {
            // TPC is kept at run time only at a block's end; an instruction that
            // may read it (branches reckon their targets and links from it; any
            // VI field may name it) sees the next pair, as in the interpreter.
            if (vuRecIsBranch(lower) || vuFs(lower) == vuRegTPC || vuFt(lower) == vuRegTPC)
                x86MovImmToMem32(&viRegister(vuRegTPC), eeRecCompilePc);
            translateLower(lower);
        }
        if (saveVf) {
            xmmCacheKeepVF(w);
            const int reg = xmmCacheAllocVF(&VU1, w, xmmModeWrite);
            if (reg >= 0) sseMovapsMemToReg(reg, &vuRecVfSaveNew);
            xmmCacheClearKeep();
        }
        if (saveClip) emitLoadStore(&viRegister(vuRegClip), &vuRecClipSaveNew);
    }
    emitSnapshot(static_cast<int>(&r - vuPairInfo), r.snapshot);
    emitPublish(r.after);
}

void vuRecInterpreterCall(VectorUnitState& unit, void (*routine)()) {
    if (&unit == &VU1) {
        const u32 code = VU1.code;
        xmmCacheFlush();
        x86MovImmToMem32(&VU1.code, code);
        vuRecUseHostMxcsr();
        x86CallFunc(routine);
        return;
    }
    // Macro mode: inside an EE block, whose own rule for calls out applies.
    const u32 code = unit.code;
    eeRecFlushAll();
    x86MovImmToMem32(&unit.code, code);
    x86CallFunc(routine);
}

// ---- the block ----

namespace {

enum class Compiled { done, noRoom, failed };

Compiled compileAt(u32 start, EeRecBlockPointer* slot) {
    const VuRecBlockShape shape = vuRecAnalyseBlock(start);

    x86SetEmitCursor(vu1RecEmitPos);
    u8* const entry = x86EmitCursor;
    const u8* const roomEnd = vu1RecCodeArea + vu1RecCodeAreaSize - eeRecGuardPageSize - vu1RecPairRoom - vu1RecEndRoom;
    eeRecCompilePc = start;
    eeRecBranchFlag = 0;
    xmmCacheReset();
    xmmCacheFailed = false;
    x86Jump8Overflow = false;

    hostMxcsrSaved = vuMxcsrLoaded = false;
    x86PushReg32(EBX);
    x86SubImmToReg32(ESP, vu1RecFrameBytes);
    x86MovImmToMem32(&VU1.branch, 0);
    for (int i = 0; i < shape.pairs; ++i) {
        if (x86EmitCursor > roomEnd) return Compiled::noRoom;
        vuRecCompilePair(vuPairInfo[i]);
        // The first branch's delay count drops to 1 before its delay slot runs.
        if (i == shape.end && shape.branchAtEnd) emitBranchTick();
        if (xmmCacheFailed) return Compiled::failed;
    }
    emitBlockEnd(shape);
    if (x86Jump8Overflow || xmmCacheFailed) return Compiled::failed;

    *slot = entry;
    vu1RecBlockEnds[start / 8] = start + 8 * static_cast<u32>(shape.pairs);
    vu1RecEmitPos = x86EmitCursor;
    return Compiled::done;
}

}  // namespace

bool vu1RecCompileBlock() {
    const u32 start = VU1.VI[vuRegTPC];
    EeRecBlockPointer* slot = tableSlot(start);
    if (!slot || !tpcRunsInBlocks(start)) return false;
    if (static_cast<u32>(vu1RecEmitPos - vu1RecCodeArea) >= vu1RecAreaFullMark) eeRecResetVU1();
    Compiled result = compileAt(start, slot);
    if (result == Compiled::noRoom) {
        // A block that does not fit in what is left starts an emptied area.
        eeRecResetVU1();
        result = compileAt(start, slot);
    }
    eeRecBranchFlag = 0;
    vuRecCurPairInfo = nullptr;
    if (result != Compiled::done) {
        consolePrintf("*KORIM*: the VU1 block at %4.4x could not be translated\n", start);
        return false;
    }
    return true;
}

const u8* vu1RecBlockAt(u32 offset) {
    const EeRecBlockPointer* slot = offset < vu1MicroSize ? tableSlot(offset) : nullptr;
    return slot ? *slot : nullptr;
}

namespace {

// The block to call now, compiled first if needed; null when this step
// belongs to the interpreter.
const u8* blockToRun() {
    const u32 tpc = VU1.VI[vuRegTPC];
    // Guest values reach TPC unmasked (JR, JALR, CTC2, VU0 code writing VU1's
    // registers): only an aligned offset inside micro memory indexes the table.
    if (!tpcRunsInBlocks(tpc) || VU1.branch) return nullptr;
    EeRecBlockPointer* slot = tableSlot(tpc);
    if (!*slot && !vu1RecCompileBlock()) return nullptr;
    return *slot;
}

void stepWithoutBlock() {
    if (VU1.VI[vuRegTPC] >= vu1MicroLimit) {
        // Past micro memory: the interpreter's run stops the unit with its
        // overflow line (and finds TPC past it once more in its extra step).
        while (vpuStat() & vpuStatVu1Running) vu1Step();
        vu1Step();
        return;
    }
    interpreterStep();
}

void callDirectly(const void* block) { reinterpret_cast<void (*)()>(const_cast<void*>(block))(); }

}  // namespace

void vu1RecRunOnce(void (*callBlock)(const void* block)) {
    if (!vu1RecBlockTable) {
        eeRecFatalError();
        return;
    }
    if (!vu1RecTracking) {
        vu1RecTracking = true;
        vu1RecRunStart = VU1.cycle;
    }
    if (const u8* block = blockToRun())
        callBlock(block);
    else
        stepWithoutBlock();
    if (!(vpuStat() & vpuStatVu1Running)) {
        vu1RecTracking = false;
    } else if (vu1StopRunaway(vu1RecRunStart)) {
        vu1RecTracking = false;
        // The interpreter's run gives a stopped unit one step more.
        interpreterStep();
    }
}

void eeRecRunVU1() {
    if (Config.Vurec) {
        vu1RecTracking = false;
        eeInterpRunVU1();
        return;
    }
    const u64 start = readTimeStampCounter();
    vu1RecRunOnce(callDirectly);
    vu1count += readTimeStampCounter() - start;
}

// Every block that overlaps the replaced bytes goes, also one that starts
// before them: it would run the old code.
void eeRecClearVU1(u32 address, u32 words) {
    if (!vu1RecBlockTable) return;
    const u64 first = address, end = u64{address} + u64{words} * 4;
    const u32 longestBlock = 8 * vuRecPairRecords;
    const u64 from = first > longestBlock ? first - longestBlock : 0;
    for (u64 start = from & ~u64{7}; start < end && start < vu1MicroSize; start += 8) {
        EeRecBlockPointer& slot = vu1RecBlockTable[start / 4];
        if (slot && (start >= first || vu1RecBlockEnds[start / 8] > first)) slot = nullptr;
    }
}
