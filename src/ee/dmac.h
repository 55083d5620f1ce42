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
// The walk leaves STR and the channel's D_STAT bit to the channel, which ends
// at once or through its timed event.
DmaChainResult dmaChainWalk(dmaChannelRegs* channel, DmaChainKind kind, DmaTagTransfer transfer,
                            void* context);

// Writes bytes into the memory FIFO ring (D_RBOR, size D_RBSR + 16) at the
// ring position of address, wrapping as often as needed. 0, or -1 when a
// ring address has no memory (pieces before it stay written).
int mfifoRingWrite(u32 address, const void* source, u32 bytes);
