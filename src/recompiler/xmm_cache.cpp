/*
 * Keeps a compile-time table of what the XMM registers hold and emits the moves it calls for.
 * Allocations of guest values share one lookup that returns a matching slot or takes a new one;
 * taking one may evict another, whose write-back is emitted first. A slot's number is its
 * register's number, so the index returned goes straight into emitted instructions.
 */
#include "recompiler/xmm_cache.h"

#include <cstdint>

#include "ee/registers.h"
#include "recompiler/emitter/x86_emit_simd.h"
#include "services/log.h"
#include "vector/vu.h"

XmmCacheSlot xmmCache[xmmCacheSlots];
bool xmmCacheFailed = false;

namespace {

u32 hostAddress(const void* p) { return static_cast<u32>(reinterpret_cast<std::uintptr_t>(p)); }

// Where a slot's value lives in memory; VU values move as 16 aligned bytes,
// FPU values as the low lane only.
u32 homeOf(const XmmCacheSlot& slot) {
    switch (slot.kind) {
    case xmmKindVF: return hostAddress(reinterpret_cast<const VectorUnitState*>(slot.owner)->VF + slot.index);
    case xmmKindMem: return slot.owner;
    case xmmKindFPR: return hostAddress(&fpuRegisterFile.fpr[slot.index]);
    case xmmKindACC: return hostAddress(&fpuRegisterFile.ACC);
    default: return 0;
    }
}

bool isVector(u32 kind) { return kind == xmmKindVF || kind == xmmKindMem; }

void emitLoad(int reg, const XmmCacheSlot& slot) {
    if (isVector(slot.kind))
        sseMovapsMemToReg(reg, homeOf(slot));
    else
        sseMovssMemToReg(reg, homeOf(slot));
}

// MOVSS writes four bytes, so storing one FPU register leaves its neighbours in memory alone.
void emitStore(int reg, const XmmCacheSlot& slot) {
    if (isVector(slot.kind))
        sseMovapsRegToMem(homeOf(slot), reg);
    else
        sseMovssRegToMem(homeOf(slot), reg);
}

// Marks only values already cached; one that misses gets its mark when allocate takes a slot for
// it.
void keep(u32 kind, bool matchIndex, u32 index) {
    for (XmmCacheSlot& slot : xmmCache)
        if (slot.inUse && slot.kind == kind && (!matchIndex || slot.index == index)) slot.needed = 1;
}

// The slot holding a guest value, taken and loaded on a miss.
int allocate(u32 kind, u32 owner, u32 index, u32 mode) {
    // The accumulator kinds match on kind alone and no hit compares the owner, so between flushes
    // the table can serve only one unit and one Mem address.
    const bool matchIndex = kind == xmmKindVF || kind == xmmKindFPR;
    for (int i = 0; i < xmmCacheSlots; ++i) {
        XmmCacheSlot& slot = xmmCache[i];
        if (slot.inUse && slot.kind == kind && (!matchIndex || slot.index == index)) {
            // A hit emits no load, even for a read: the register already holds the newest value,
            // perhaps not yet in memory. The needed mark stays as it was, so the caller must have
            // set it beforehand.
            slot.mode |= mode;
            return i;
        }
    }
    const int i = xmmCacheGetFree();
    if (i < 0) return -1;
    xmmCache[i] = {1, kind, owner, index, mode, 1};
    if (mode & xmmModeRead) emitLoad(i, xmmCache[i]);
    return i;
}

}  // namespace

// Forgets everything without emitting a store, so dirty values are lost unless xmmCacheFlush came
// first.
void xmmCacheReset() {
    for (XmmCacheSlot& slot : xmmCache) slot = {};
}

void xmmCacheKeepVF(int n) { keep(xmmKindVF, true, static_cast<u32>(n)); }
void xmmCacheKeepMem() { keep(xmmKindMem, false, 0); }
void xmmCacheKeepFPR(int n) { keep(xmmKindFPR, true, static_cast<u32>(n)); }
void xmmCacheKeepACC() { keep(xmmKindACC, false, 0); }

void xmmCacheClearKeep() {
    for (XmmCacheSlot& slot : xmmCache) slot.needed = 0;
}

void xmmCacheFree(int i) {
    if (i < 0 || i >= xmmCacheSlots) return;
    XmmCacheSlot& slot = xmmCache[i];
    if (slot.inUse && (slot.mode & xmmModeWrite) && slot.kind != xmmKindScratch) emitStore(i, slot);
    slot = {};
}

void xmmCacheFlush() {
    for (int i = 0; i < xmmCacheSlots; ++i)
        if (xmmCache[i].inUse) xmmCacheFree(i);
}

// The slot returned is not yet marked as taken; until the caller fills it in, a second call would
// give the same one.
int xmmCacheGetFree() {
    for (int i = 0; i < xmmCacheSlots; ++i)
        if (!xmmCache[i].inUse) return i;
    for (int i = 0; i < xmmCacheSlots; ++i)
        if (!xmmCache[i].needed) {
            xmmCacheFree(i);
            return i;
        }
    consolePrintf("*KORIM*: VUrec ERROR\n");
    xmmCacheFailed = true;
    return -1;
}

int xmmCacheAllocTemp() {
    const int i = xmmCacheGetFree();
    if (i < 0) return -1;
    xmmCache[i] = {1, xmmKindScratch, 0, 0, 0, 1};
    return i;
}

int xmmCacheAllocVF(const VectorUnitState* unit, int n, u32 mode) {
    return allocate(xmmKindVF, hostAddress(unit), static_cast<u32>(n), mode);
}

int xmmCacheAllocMem(const void* address, u32 mode) { return allocate(xmmKindMem, hostAddress(address), 0, mode); }
int xmmCacheAllocFPR(int n, u32 mode) { return allocate(xmmKindFPR, 0, static_cast<u32>(n), mode); }
int xmmCacheAllocACC(u32 mode) { return allocate(xmmKindACC, 0, 0, mode); }
