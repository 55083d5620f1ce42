// The memory FIFO drain: the one walk of ring tags that VIF1 and the GIF
// share. The scratchpad channel fills the ring; each fill lets the draining
// channel read tags from the ring and send their blocks, from the ring itself
// (wrapping at its end) or from anywhere else in memory.
#include <algorithm>
#include <cstring>

#include "ee/dmac.h"
#include "ee/hw.h"
#include "services/log.h"

namespace {

constexpr u32 quadwordBytes = 16;
constexpr u32 quadwordAddressMask = ~(quadwordBytes - 1);
constexpr u32 tagWordCount = 4;

// QWC quadwords from MADR inside the ring, wrapping at its end as often as
// the count needs; each piece within its host block. 0, or -1 when a ring
// address has no memory (the pieces before it are sent, MADR unchanged).
int mfifoWrapTransfer(const MfifoDrainer& d, dmaChannelRegs* channel, const MfifoRing& ring) {
    const u32 qwc = channel->qwc & dmaTagQwcMask;
    u64 offset = channel->madr - ring.rbor;
    u64 left = static_cast<u64>(qwc) * quadwordBytes;
    while (left > 0) {
        u32 blockLeft;
        u8* host = dmaHostAddressBounded(ring.rbor + static_cast<u32>(offset), blockLeft);
        if (!host) {
            consolePrintf("*KORIM*: DMA error: %8.8x\n", ring.rbor + static_cast<u32>(offset));
            return -1;
        }
        const u64 piece = std::min<u64>({left, ring.bytes() - offset, blockLeft}) & quadwordAddressMask;
        // A ring or address off the quadword grid leaves a piece of nothing.
        if (piece == 0) return -1;
        d.send(host, static_cast<u32>(piece / quadwordBytes));
        left -= piece;
        offset += piece;
        if (offset == ring.bytes()) offset = 0;
    }
    channel->madr = ring.fold(channel->madr + qwc * quadwordBytes);
    return 0;
}

// The block of one ring tag: from the ring (wrapping) or from anywhere else.
// 0, or -1 when it could not be sent whole.
int mfifoChainBlock(const MfifoDrainer& d, dmaChannelRegs* channel, const MfifoRing& ring) {
    const u32 qwc = channel->qwc & dmaTagQwcMask;
    if (qwc == 0) return 0;
    if (ring.holds(channel->madr)) {
        if (mfifoWrapTransfer(d, channel, ring) == -1) return -1;
    } else {
        const u32 sent = dmaForEachSpan(channel->madr, qwc, d.send);
        channel->madr += sent * quadwordBytes;
        if (sent < qwc) {
            channel->qwc = qwc - sent;
            return -1;
        }
    }
    channel->qwc = 0;
    return 0;
}

}  // namespace

MfifoRing mfifoRing() { return {eeHwReg32(D_RBOR), eeHwReg32(D_RBSR)}; }

void mfifoDrain(const MfifoDrainer& d, int qwc) {
    dmaChannelRegs* channel = dmaChannel(d.channel);
    const MfifoRing ring = mfifoRing();
    int count = qwc;
    while (qwc > 0 && (channel->chcr & dmaChcrStr)) {
        channel->tadr = ring.fold(channel->tadr);
        const u32* at = reinterpret_cast<const u32*>(dmaAddrToHost(channel->tadr));
        if (!at) {
            eeHwSetReg32(D_STAT, eeHwReg32(D_STAT) | dStatBeis);
            break;
        }
        // The block may be sent into the ring's own memory: keep the tag's words.
        u32 tag[tagWordCount];
        std::memcpy(tag, at, sizeof tag);
        channel->qwc = tag[0] & dmaTagQwcMask;
        channel->madr = tag[1];
        const u32 id = dmaTagId(tag[0]);
        d.tagRead(channel, tag);
        const u32 dataBytes = channel->qwc * quadwordBytes;
        bool served = true;
        switch (id) {
            case dmaTagRefe:
                channel->tadr += quadwordBytes;
                channel->chcr &= ~dmaChcrStr;
                count = 0;
                break;
            case dmaTagCnt:
                channel->madr = channel->tadr + quadwordBytes;
                channel->tadr += dataBytes + quadwordBytes;
                count -= static_cast<int>(channel->qwc) + 1;
                break;
            case dmaTagRef:
            case dmaTagRefs:
                channel->tadr += quadwordBytes;
                count -= 1;
                break;
            case dmaTagEnd:
                channel->madr = channel->tadr + quadwordBytes;
                channel->tadr += quadwordBytes;
                channel->chcr &= ~dmaChcrStr;
                count = 0;
                break;
            default:  // next, call and ret move nothing along the ring: read again, they would never end
                served = false;
                break;
        }
        if (!served) {
            consolePrintf("*KORIM*: %s: tag id %u at %8.8x is not served in the ring, drain stopped\n", d.name, id,
                          channel->tadr);
            eeHwSetReg32(D_STAT, eeHwReg32(D_STAT) | dStatBeis);
            break;
        }
        if (mfifoChainBlock(d, channel, ring) == -1) break;
        if ((channel->chcr & dmaChcrTie) && (tag[0] & dmaTagIrq)) {
            if (count <= 0) break;
            KORIM_TRACE(d.traceBit, 'E', d.traceChannel, "dmaIrq Set\n");
            consolePrintf("%s", d.irqLine);
        }
        if (count <= 0) break;
    }
    channel->tadr = ring.fold(channel->tadr);
    dmacRaise(d.channel);
}
