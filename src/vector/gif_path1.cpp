// GIF path 1: the packet VU1's XGKICK hands from VU1 data memory to the GS
// plug-in. The plug-in walks the packet from the offset by its tags; a packet
// whose tags reach past the end of data memory (or that has no end within it)
// goes as a copy that wraps as data memory does, cut at 16 KB, so that the
// plug-in never reads beyond the memory it was given.
#include <cstring>

#include "services/plugins.h"
#include "vector/gif.h"
#include "vector/vu.h"

namespace {

constexpr u32 quadwordBytes = 16;
constexpr u32 memoryQuadwords = vu1MemSize / quadwordBytes;

// GIF tag fields (first 64 bits): NLOOP bits 0-14, EOP bit 15; FLG bits
// 58-59 and NREG bits 60-63 in the second word.
constexpr u32 gifTagNloopMask = 0x7FFF;
constexpr u32 gifTagEop = 1u << 15;
constexpr u32 gifTagFlgShift = 26;
constexpr u32 gifTagNregShift = 28;
enum GifTagFormat : u32 { gifPacked = 0, gifReglist = 1 };

alignas(16) u8 path1Copy[vu1MemSize];

u32 tagRegisters(const u32* tag) {
    const u32 nreg = tag[1] >> gifTagNregShift;
    return nreg ? nreg : 16;
}

// The data quadwords that follow a tag.
u32 tagDataQuadwords(const u32* tag) {
    const u32 nloop = tag[0] & gifTagNloopMask;
    switch ((tag[1] >> gifTagFlgShift) & 3) {
    case gifPacked: return nloop * tagRegisters(tag);
    case gifReglist: return (nloop * tagRegisters(tag) + 1) / 2;  // 64-bit registers, padded to a quadword
    default: return nloop;                                         // IMAGE
    }
}

// The largest NLOOP whose data fits in room quadwords.
u32 nloopFitting(const u32* tag, u32 room) {
    switch ((tag[1] >> gifTagFlgShift) & 3) {
    case gifPacked: return room / tagRegisters(tag);
    case gifReglist: return room * 2 / tagRegisters(tag);
    default: return room;
    }
}

}  // namespace

void gifPath1Transfer(u32 offset) {
    if (!GSgifTransfer1) return;
    offset &= vu1MemSize - 1;
    const u32 first = offset / quadwordBytes;
    // Walk the tags within the 16 KB from offset, wrapping as data memory does.
    u32 at = 0, lastTag = 0;
    bool ended = false, cut = false;
    while (at < memoryQuadwords) {
        const u32* tag = reinterpret_cast<const u32*>(VU1.Mem + ((first + at) % memoryQuadwords) * quadwordBytes);
        lastTag = at;
        const u32 data = tagDataQuadwords(tag);
        if (data > memoryQuadwords - at - 1) {
            cut = true;
            break;
        }
        at += 1 + data;
        if (tag[0] & gifTagEop) {
            ended = true;
            break;
        }
    }
    if (ended && first + at <= memoryQuadwords) {
        GSgifTransfer1(reinterpret_cast<u32*>(VU1.Mem), offset);
        return;
    }
    std::memcpy(path1Copy, VU1.Mem + offset, vu1MemSize - offset);
    std::memcpy(path1Copy + (vu1MemSize - offset), VU1.Mem, offset);
    if (!ended) {
        u32* tag = reinterpret_cast<u32*>(path1Copy + lastTag * quadwordBytes);
        if (cut) tag[0] = (tag[0] & ~gifTagNloopMask) | nloopFitting(tag, memoryQuadwords - lastTag - 1);
        tag[0] |= gifTagEop;
    }
    GSgifTransfer1(reinterpret_cast<u32*>(path1Copy), 0);
}
