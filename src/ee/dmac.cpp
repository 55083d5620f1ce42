// DMAC and INTC helpers, DMA address translation, chain tags and the MFIFO ring.
#include "ee/dmac.h"

#include <algorithm>
#include <cstring>

#include "ee/backend.h"
#include "ee/branch_update.h"
#include "ee/exceptions.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "iop/iop.h"
#include "services/log.h"
#include "vector/vu.h"

namespace {

constexpr u32 quadwordMask = 0xF;
constexpr u32 scratchpadDmaBit = 1u << 31;
constexpr u32 scratchpadDmaMask = 0x3FF0;

// A status bit counts only when the mask bit at the same position above dStatMaskShift is set too,
// whereas dStatBeis counts without a mask.
bool dmacInterruptDue(u32 dStat) {
    return ((dStat >> dStatMaskShift) & dStat & dStatStatusMask) != 0 || (dStat & dStatBeis) != 0;
}

// Bytes from p to the end of the host block that holds it. A page of no known
// block counts only to the end of its guest page (pageBytesLeft).
u32 hostBlockBytesLeft(const u8* p, u32 pageBytesLeft) {
    struct Block {
        const u8* base;
        u32 size;
    };
    const Block blocks[] = {
        {eeRam, eeRamSize},
        {scratchpadMem, scratchpadSize},
        {iopRam, iopRamSize},
        {biosRom, biosRomSize},
        {eeRom1, eeRom1MappedSize},
        {eeRom2, eeRom2Size},
        {eeErom, eeEromSize},
        {VU0.Micro, eeMemPageSize},  // VU0's memories are one page seen four times
        {VU0.Mem, eeMemPageSize},
        {VU1.Micro, vu1MicroSize},
        {VU1.Mem, vu1MemSize},
    };
    const uintptr_t address = reinterpret_cast<uintptr_t>(p);
    for (const Block& block : blocks) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(block.base);
        // The null test skips blocks that have no memory, and the unsigned difference is formed
        // only once address is known not to lie below base. A pointer 16 bytes before a block's
        // end yields 16.
        if (block.base && address >= base && address - base < block.size)
            return block.size - static_cast<u32>(address - base);
    }
    return pageBytesLeft;
}

}  // namespace

// The bit goes into INTC_STAT before the test, which is not told the line and can find it only in
// the register. The mask on n keeps the shift below 32.
void intcRaise(int n) {
    eeHwSetReg32(INTC_STAT, eeHwReg32(INTC_STAT) | (1u << (n & 31)));
    cpuTestIntcIfEnabled();
}

void dmacRaise(int n) {
    eeHwSetReg32(D_STAT, eeHwReg32(D_STAT) | (1u << (n & 31)));
    cpuTestDmacIfEnabled();
}

// Returns 0 only while interrupts are disabled. A request that is no longer pending also gives 1,
// but without an exception. The INTC_STAT bits are left set here.
int intcInterrupt() {
    if (!eeInterruptsEnabled()) return 0;
    const u32 pending = eeHwReg32(INTC_STAT) & eeHwReg32(INTC_MASK);
    if (pending == 0) {
        consolePrintf("*KORIM*: intcInterrupt already cleared\n");
        return 1;
    }
    KORIM_HW_TRACE("intcInterrupt %x\n", pending);
    cpuException(intcInterruptCause, 0);
    return 1;
}

int dmacInterrupt() {
    if (!eeInterruptsEnabled()) return 0;
    if (!dmacInterruptDue(eeHwReg32(D_STAT))) return 1;
    KORIM_HW_TRACE("dmacInterrupt %x\n", 1);
    cpuException(dmacInterruptCause, 0);
    return 1;
}

// Every null return leaves bytesLeft at 0. On success the count may run past the page, because it
// reaches to the end of the whole host block.
u8* dmaHostAddressBounded(u32 address, u32& bytesLeft) {
    bytesLeft = 0;
    if (!eeMemReadLUT) return nullptr;
    const uintptr_t entry = eeMemReadLUT[address >> eeMemPageShift];
    if (!eeMemIsHostPage(entry)) return nullptr;
    const u32 offset = address & (eeMemPageMask);
    u8* host = reinterpret_cast<u8*>(entry) + offset;
    bytesLeft = hostBlockBytesLeft(host, eeMemPageSize - offset);
    return host;
}

// Works back from a host pointer to the guest address, so that code translated from the
// overwritten words is dropped. A pointer outside these blocks needs nothing.
void dmaHostWritten(const u8* host, u32 bytes) {
    // The blocks that can hold translated code, at the guest address of their first byte.
    struct CodeBlock {
        const u8* base;
        u32 size;
        u32 guest;
    };
    const CodeBlock blocks[] = {
        {eeRam, eeRamSize, 0x00000000},
        {biosRom, biosRomSize, 0x1FC00000},
        {eeRom1, eeRom1MappedSize, 0x1E000000},
    };
    const uintptr_t address = reinterpret_cast<uintptr_t>(host);
    for (const CodeBlock& block : blocks) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(block.base);
        if (!block.base || address < base || address - base >= block.size) continue;
        const u32 offset = static_cast<u32>(address - base);
        // The sum is formed in 64 bits so that a large byte count cannot wrap, then cut at the
        // block's end.
        const u32 end = static_cast<u32>(std::min<u64>(u64{offset} + bytes, block.size));
        const u32 first = offset & ~3u;
        // The count is in 32-bit words and covers partly written ones: 4 bytes at offset 0x102
        // give first 0x100 and end 0x106, hence 2 words.
        cpuBackendActive->clear(block.guest + first, (end - first + 3) / 4);
        return;
    }
}

// Bit 31 selects the scratchpad, where the address wraps through the mask: 0x80004010 becomes
// offset 0x10. A misaligned address is only reported, and its low four bits are dropped on either
// path.
u8* dmaAddrToHostBounded(u32 address, u32& bytesLeft) {
    bytesLeft = 0;
    if (address & quadwordMask)
        consolePrintf("*KORIM*: DMA address not 128bit aligned: %8.8x\n", address);
    if (address & scratchpadDmaBit) {
        if (!scratchpadMem) return nullptr;
        const u32 offset = address & scratchpadDmaMask;
        bytesLeft = scratchpadSize - offset;
        return scratchpadMem + offset;
    }
    u8* host = dmaHostAddressBounded(address & ~quadwordMask, bytesLeft);
    if (!host) consolePrintf("*KORIM*: DMA error: %8.8x\n", address);
    return host;
}

u8* dmaAddrToHost(u32 address) {
    u32 bytesLeft;
    return dmaAddrToHostBounded(address, bytesLeft);
}

// Expects the channel as dmaReadChainTag leaves it: madr holds the tag's address field and tadr
// still points at the tag. It turns these into the data address and the next tag, and returns 1
// when the chain ends after this tag's data.
int dmaSrcChainTag(dmaChannelRegs* channel, u32 id) {
    const u32 addr = channel->madr;
    const u32 dataBytes = (channel->qwc & dmaTagQwcMask) * 16;
    switch (id & dmaTagIdMask) {
        case dmaTagRefe:
            return 1;
        // The data follows the tag and the next tag follows the data: with tadr 0x1000 and qwc 2,
        // madr becomes 0x1010 and tadr 0x1030.
        case dmaTagCnt:
            channel->madr = channel->tadr + 16;
            channel->tadr = channel->madr + dataBytes;
            return 0;
        case dmaTagNext:
            channel->madr = channel->tadr + 16;
            channel->tadr = addr;
            return 0;
        // The data lies at the tag's address field, already in madr, so only tadr moves on.
        case dmaTagRef:
        case dmaTagRefs:
            channel->tadr += 16;
            return 0;
        // asr0 and asr1 form a two-level return stack in which 0 means free. The return address is
        // taken before tadr is overwritten.
        case dmaTagCall: {
            const u32 returnAddress = channel->tadr + 16 + dataBytes;
            channel->madr = channel->tadr + 16;
            channel->tadr = addr;
            if (channel->asr0 == 0)
                channel->asr0 = returnAddress;
            else
                channel->asr1 = returnAddress;
            return 0;
        }
        case dmaTagRet:
            channel->madr = channel->tadr + 16;
            // asr1 is the inner level and is popped first; with both empty, the chain ends.
            if (channel->asr1 != 0) {
                channel->tadr = channel->asr1;
                channel->asr1 = 0;
                return 0;
            }
            if (channel->asr0 != 0) {
                channel->tadr = channel->asr0;
                channel->asr0 = 0;
                return 0;
            }
            channel->tadr = 0;
            return 1;
        default:  // end
            channel->madr = channel->tadr + 16;
            channel->tadr = channel->madr + dataBytes;
            return 1;
    }
}

// Call and ret give -1 and leave the channel unchanged; dmaChainWalk takes any nonzero result as
// the last tag.
int dmaDstChainTag(dmaChannelRegs* channel, u32 id) {
    id &= dmaTagIdMask;
    if (id == dmaTagCall || id == dmaTagRet) return -1;
    return dmaSrcChainTag(channel, id);
}

// On an unreadable tag the channel keeps its registers and the bus error bit is set in D_STAT. The
// pointer returned refers to live memory, not to a copy.
const u32* dmaReadChainTag(dmaChannelRegs* channel) {
    const u32* tag = reinterpret_cast<const u32*>(dmaAddrToHost(channel->tadr));
    if (!tag) {
        eeHwSetReg32(D_STAT, eeHwReg32(D_STAT) | dStatBeis);
        return nullptr;
    }
    channel->chcr = (channel->chcr & ~dmaChcrTagMask) | (tag[0] & dmaTagUpperMask);
    channel->qwc = tag[0] & dmaTagQwcMask;
    channel->madr = tag[1];
    return tag;
}

DmaChainResult dmaChainWalk(dmaChannelRegs* channel, DmaChainKind kind, DmaTagTransfer transfer,
                            void* context) {
    // The limit stops a chain that loops, such as a next tag that points at itself.
    for (u32 tags = 0; tags < dmaChainTagLimit; ++tags) {
        const u32* tag = dmaReadChainTag(channel);
        if (!tag) return dmaChainBusError;
        // The tag may lie in the block the transfer writes: keep its words.
        u32 tagWords[4];
        std::memcpy(tagWords, tag, sizeof tagWords);
        const u32 id = dmaTagId(tagWords[0]);
        // Runs before the transfer, which needs madr at the data; by then tadr already names the
        // next tag.
        const int r = kind == dmaChainSource ? dmaSrcChainTag(channel, id) : dmaDstChainTag(channel, id);
        if (transfer(channel, tagWords, context) != 0) return dmaChainTransferError;
        // Tested before the end of the chain, so a last tag with its interrupt bit set reports
        // dmaChainIrq when the channel has TIE on.
        if ((channel->chcr & dmaChcrTie) && (tagWords[0] & dmaTagIrq)) return dmaChainIrq;
        if (r != 0) return dmaChainEnded;
    }
    dmaReportEndlessChain(channel);
    return dmaChainTooLong;
}

void dmaReportEndlessChain(const dmaChannelRegs* channel) {
    consolePrintf("*KORIM*: DMA chain of channel %d has no end after %u tags, stopped at tag %8.8x\n",
                  dmaChannelIndex(channel), dmaChainTagLimit, channel->tadr);
    eeHwSetReg32(D_STAT, eeHwReg32(D_STAT) | dStatBeis);
}

// D_RBSR serves as the offset mask and the ring is 16 bytes longer: with 0xFF0 it holds 0x1000
// bytes, and 0x40 bytes written at offset 0xFE0 split into 0x20 there and 0x20 at the ring's
// start. On -1, pieces already copied stay written.
int mfifoRingWrite(u32 address, const void* source, u32 bytes) {
    const u32 rbsr = eeHwReg32(D_RBSR);
    const u32 rbor = eeHwReg32(D_RBOR);
    const u64 ringSize = static_cast<u64>(rbsr) + 16;
    u64 offset = address & rbsr;
    const u8* from = static_cast<const u8*>(source);
    while (bytes > 0) {
        u32 blockLeft;
        u8* to = dmaHostAddressBounded(rbor + static_cast<u32>(offset), blockLeft);
        if (!to) return -1;
        // A piece stops at the end of the data, the ring or the host block, whichever comes first,
        // as memory beyond the block need not be contiguous on the host.
        const u32 piece = static_cast<u32>(std::min<u64>({bytes, ringSize - offset, blockLeft}));
        std::memcpy(to, from, piece);
        dmaHostWritten(to, piece);
        from += piece;
        bytes -= piece;
        offset += piece;
        if (offset == ringSize) offset = 0;
    }
    return 0;
}
