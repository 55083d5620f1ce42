// The shared services of the EE's DMA controller and interrupt controller:
// raising interrupts, delivering them, DMA address translation, chain tags
// and the memory FIFO ring.
#pragma once

#include "ee/hw.h"
#include "ee/registers.h"
#include "types.h"

// COP0 Status test for "interrupts enabled": IE and EIE set, EXL and ERL clear.
constexpr u32 cop0StatusInterruptGate = 0x10007;
constexpr u32 cop0StatusInterruptsOn = 0x10001;
// Causes of the two interrupt exceptions: IP2 (INTC) and IP3 (DMAC).
constexpr u32 intcInterruptCause = 0x800400;
constexpr u32 dmacInterruptCause = 0x800800;

inline bool eeInterruptsEnabled() {
    return (eeRegisters.CP0[cop0Status] & cop0StatusInterruptGate) == cop0StatusInterruptsOn;
}
// The INTC and DMAC interrupt tests that run only while interrupts are
// enabled are cpuTestIntcIfEnabled and cpuTestDmacIfEnabled (branch_update.h):
// otherwise the Status change that enables them finds the request.

// INTC lines.
enum IntcLine : int {
    intcLineGs = 0,
    intcLineIop = 1,
    intcLineVBlankStart = 2,
    intcLineVBlankEnd = 3,
    intcLineVif0 = 4,
    intcLineVif1 = 5,
    intcLineVu0 = 6,
    intcLineVu1 = 7,
    intcLineIpu = 8,
    intcLineCounter0 = 9,  // counters 0-3 on lines 9-12
};

// Set INTC_STAT bit n and test for the interrupt: the only way devices raise a line.
void intcRaise(int n);
// Set D_STAT bit n (channel n finished) and test for the interrupt.
void dmacRaise(int n);
// Handlers of EE timed events 30 and 31: 0 keeps the event pending, 1 retires it.
int intcInterrupt();
int dmacInterrupt();

// DMA address translation. Bit 31 selects the scratchpad (address & 0x3FF0);
// otherwise the read page table. The low four bits are dropped. Null, after
// a console line, when the address has no memory.
u8* dmaAddrToHost(u32 address);
// The same, with the bytes left from the result to the end of its host block
// (RAM, scratchpad, a ROM, a VU memory, IOP RAM; each mirror a block of its
// own). 0 bytes with null. Every DMA copy stops or wraps at that end.
u8* dmaAddrToHostBounded(u32 address, u32& bytesLeft);
// Host address of a guest byte through the read page table, with the bytes
// left in its host block; null (and 0) for a page without memory. Silent.
u8* dmaHostAddressBounded(u32 address, u32& bytesLeft);
// Every writer of guest memory through the host pointers above calls this
// with the bytes it wrote: code overwritten in EE RAM or a ROM must not run
// on in its old translation.
void dmaHostWritten(const u8* host, u32 bytes);

// Hands qwc quadwords from DMA address madr to visit(host, quadwords) in
// pieces that each stay inside their host block: a piece that reaches the
// end of its block goes on at the next guest address. The quadwords handed
// over: all, or those before the first address without memory.
template <typename Visit>
u32 dmaForEachSpan(u32 madr, u32 qwc, Visit&& visit) {
    constexpr u32 quadwordBytes = 16;
    u32 done = 0;
    while (done < qwc) {
        u32 blockLeft;
        const u32 address = done == 0 ? madr : (madr & ~(quadwordBytes - 1)) + done * quadwordBytes;
        u8* host = dmaAddrToHostBounded(address, blockLeft);
        if (!host || blockLeft < quadwordBytes) break;
        const u32 piece = qwc - done < blockLeft / quadwordBytes ? qwc - done : blockLeft / quadwordBytes;
        visit(host, piece);
        done += piece;
    }
    return done;
}

// DMA tags: a quadword; word 0 holds QWC, ID and IRQ, word 1 ADDR.
constexpr u32 dmaTagQwcMask = 0xFFFF;
constexpr u32 dmaTagIdShift = 28;
constexpr u32 dmaTagIdMask = 0x7;
constexpr u32 dmaTagIrq = 1u << 31;
constexpr u32 dmaTagUpperMask = 0xFFFF0000;  // copied into CHCR bits 16-31
inline u32 dmaTagId(u32 word0) { return (word0 >> dmaTagIdShift) & dmaTagIdMask; }
enum DmaTagId : u32 {
    dmaTagRefe = 0,
    dmaTagCnt = 1,
    dmaTagNext = 2,
    dmaTagRef = 3,
    dmaTagRefs = 4,
    dmaTagCall = 5,
    dmaTagRet = 6,
    dmaTagEnd = 7,
};

// Apply a tag's ID to a channel whose MADR and QWC already hold the tag's
// ADDR and count, with TADR still at the tag. 0 go on, 1 the chain ends after
// this tag's data. The destination form answers -1 for call and ret.
int dmaSrcChainTag(dmaChannelRegs* channel, u32 id);
int dmaDstChainTag(dmaChannelRegs* channel, u32 id);

// Reads the tag at TADR into the channel (CHCR TAG, QWC, MADR). Null, after
// setting D_STAT.BEIS, when TADR has no memory.
const u32* dmaReadChainTag(dmaChannelRegs* channel);

// A whole chain walk. The transfer moves QWC quadwords from MADR for one tag
// (the tag itself is handed over for TTE); nonzero stops the walk.
using DmaTagTransfer = int (*)(dmaChannelRegs* channel, const u32* tag, void* context);
enum DmaChainKind : int { dmaChainSource, dmaChainDestination };
enum DmaChainResult : int {
    dmaChainEnded = 0,         // an ending tag (or call/ret in a destination chain)
    dmaChainIrq = 1,           // TIE set and the tag's IRQ bit set
    dmaChainBusError = 2,      // a tag address without memory: BEIS set
    dmaChainTransferError = 3, // the transfer gave up
    dmaChainTooLong = 4,       // no end after dmaChainTagLimit tags: BEIS set
};
// A chain that never ends (a tag pointing at itself) stops after this many tags.
constexpr u32 dmaChainTagLimit = 0x100000;
// Reports a chain stopped at that limit (console line, D_STAT.BEIS).
void dmaReportEndlessChain(const dmaChannelRegs* channel);
// The walk leaves STR and the channel's D_STAT bit to the channel, which ends
// at once or through its timed event.
DmaChainResult dmaChainWalk(dmaChannelRegs* channel, DmaChainKind kind, DmaTagTransfer transfer,
                            void* context);

// The memory FIFO ring: D_RBOR, D_RBSR + 16 bytes.
struct MfifoRing {
    u32 rbor;
    u32 rbsr;
    u64 bytes() const { return static_cast<u64>(rbsr) + 16; }
    bool holds(u32 address) const { return address >= rbor && address - rbor < bytes(); }
    u32 fold(u32 address) const { return (address & rbsr) + rbor; }
};
MfifoRing mfifoRing();

// What differs between the channels the ring drains into (VIF1, GIF).
struct MfifoDrainer {
    int channel;          // its number, for dmacRaise
    const char* name;     // in the console lines
    const char* irqLine;  // console line of an interrupt request that does not end the drain
    u32 traceBit;         // varLog bit and log channel of its traces
    int traceChannel;
    // Runs once QWC and MADR hold the tag's count and ADDR; traces the tag.
    void (*tagRead)(dmaChannelRegs* channel, const u32* tag);
    // One piece of a block, inside its host block.
    void (*send)(const u8* host, u32 quadwords);
};
// The drain after the scratchpad channel has written qwc quadwords into the
// ring: tags are read from the ring until the count is spent, the chain ends
// or a tag cannot be served; then the channel's D_STAT bit is raised. A tag
// address without memory, and tags that move nothing along the ring (next,
// call, ret), end the drain with D_STAT.BEIS.
void mfifoDrain(const MfifoDrainer& drainer, int qwc);

// Writes bytes into the memory FIFO ring (D_RBOR, size D_RBSR + 16) at the
// ring position of address, wrapping as often as needed. 0, or -1 when a
// ring address has no memory (pieces before it stay written).
int mfifoRingWrite(u32 address, const void* source, u32 bytes);
