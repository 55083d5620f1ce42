// The GIF DMA channel. Every block goes to the GS plug-in in pieces that stay
// inside their host memory block: a piece that reaches the end of its block
// goes on at the next guest address, and an address without memory stops the
// block there with what was sent accounted in MADR and QWC.
#include "vector/gif.h"

#include <algorithm>
#include <cstring>

#include "ee/branch_update.h"
#include "ee/dmac.h"
#include "ee/hw.h"
#include "services/log.h"
#include "services/plugins.h"

namespace {

constexpr u32 quadwordBytes = 16;
constexpr u32 quadwordAddressMask = ~(quadwordBytes - 1);
constexpr u32 tagWordCount = 4;

dmaChannelRegs* gifChannel = nullptr;

#define KORIM_GIF_TRACE(...) KORIM_TRACE(gifTraceBit, 'E', 4, __VA_ARGS__)

u32 channelQwc() { return gifChannel->qwc & dmaTagQwcMask; }

void gifPath3(u8* data, u32 quadwords) {
    if (GSgifTransfer3) GSgifTransfer3(reinterpret_cast<u32*>(data), quadwords);
}

// Sends qwc quadwords from DMA address madr on path 3. Returns the quadwords
// sent: all, or those before the first address without memory.
u32 gifSendFrom(u32 madr, u32 qwc) {
    u32 sent = 0;
    while (sent < qwc) {
        u32 blockLeft;
        const u32 address = sent == 0 ? madr : (madr & quadwordAddressMask) + sent * quadwordBytes;
        u8* host = dmaAddrToHostBounded(address, blockLeft);
        if (!host || blockLeft < quadwordBytes) break;
        const u32 piece = std::min(qwc - sent, blockLeft / quadwordBytes);
        gifPath3(host, piece);
        sent += piece;
    }
    return sent;
}

// The block at MADR: the quadwords sent, or -1 when MADR has no memory.
int gifDmaNormal() {
    const u32 qwc = channelQwc();
    if (qwc == 0) return 0;
    const u32 sent = gifSendFrom(gifChannel->madr, qwc);
    if (sent == 0) return -1;
    gifChannel->madr += sent * quadwordBytes;
    gifChannel->qwc = qwc - sent;
    return static_cast<int>(sent);
}

// The completion waits half a cycle per quadword sent.
u32 gifDelayOf(int sent) { return sent > 0 ? static_cast<u32>(sent) / 2 : 0; }

struct GifChain {
    u32 delay = 0;
    u32 sent = 0;  // quadwords, against gifChainQwcLimit
};

// One tag of the chain: its data block (never the tag itself, even with TTE).
// Nonzero stops the walk as endless.
int gifChainTransfer(dmaChannelRegs* channel, const u32* tag, void* context) {
    GifChain& chain = *static_cast<GifChain*>(context);
    if (channel->chcr & dmaChcrTte) KORIM_GIF_TRACE("GIF TTE: %x_%x\n", tag[3], tag[2]);
    KORIM_GIF_TRACE("dmaChain %8.8x_%8.8x size=%d, id=%d, addr=%lx\n", tag[1], tag[0],
                    static_cast<int>(tag[0] & dmaTagQwcMask), static_cast<int>(dmaTagId(tag[0])),
                    static_cast<unsigned long>(tag[1]));
    const u32 qwc = channelQwc();
    if (qwc == 0) return 0;
    if (qwc > gifChainQwcLimit - chain.sent) return 1;
    chain.sent += qwc;
    chain.delay += gifDelayOf(gifDmaNormal());
    return 0;
}

bool path3Masked() {
    const u32 mode = eeHwReg32(GIF_MODE);
    if (mode & gifModeIntermittent) return false;
    return eeHwReg32(VIF1_PATH3_MASK) != 0 || (mode & gifModeMaskPath3) != 0;
}

// The memory FIFO ring: D_RBOR, D_RBSR + 16 bytes.
struct MfifoRing {
    u32 rbor;
    u32 rbsr;
    u64 bytes() const { return static_cast<u64>(rbsr) + quadwordBytes; }
    bool holds(u32 address) const { return address >= rbor && address - rbor < bytes(); }
    u32 fold(u32 address) const { return (address & rbsr) + rbor; }
};
MfifoRing mfifoRing() { return {eeHwReg32(D_RBOR), eeHwReg32(D_RBSR)}; }

// QWC quadwords from MADR inside the ring, wrapping at its end as often as
// the count needs; each piece within its host block. 0, or -1 when a ring
// address has no memory (the pieces before it are sent, MADR unchanged).
int mfifoGIFWrapTransfer(const MfifoRing& ring) {
    const u32 qwc = channelQwc();
    u64 offset = gifChannel->madr - ring.rbor;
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
        gifPath3(host, static_cast<u32>(piece / quadwordBytes));
        left -= piece;
        offset += piece;
        if (offset == ring.bytes()) offset = 0;
    }
    gifChannel->madr = ring.fold(gifChannel->madr + qwc * quadwordBytes);
    return 0;
}

// The block of one ring tag: from the ring (wrapping) or from anywhere else.
// 0, or -1 when it could not be sent whole.
int mfifoGIFChain(const MfifoRing& ring) {
    const u32 qwc = channelQwc();
    if (qwc == 0) return 0;
    if (ring.holds(gifChannel->madr)) {
        if (mfifoGIFWrapTransfer(ring) == -1) return -1;
    } else {
        const u32 sent = gifSendFrom(gifChannel->madr, qwc);
        gifChannel->madr += sent * quadwordBytes;
        if (sent < qwc) {
            gifChannel->qwc = qwc - sent;
            return -1;
        }
    }
    gifChannel->qwc = 0;
    return 0;
}

}  // namespace

void gifBindChannel() { gifChannel = dmaChannel(dmaChannelGif); }

void dmaGIF() {
    dmaChannelRegs* channel = gifChannel;
    KORIM_GIF_TRACE("dmaGIF chcr = %lx, madr = %lx, qwc  = %lx\n        tadr = %lx, asr0 = %lx, asr1 = %lx\n",
                    static_cast<unsigned long>(channel->chcr), static_cast<unsigned long>(channel->madr),
                    static_cast<unsigned long>(channel->qwc), static_cast<unsigned long>(channel->tadr),
                    static_cast<unsigned long>(channel->asr0), static_cast<unsigned long>(channel->asr1));
    if (path3Masked()) {
        channel->chcr &= ~dmaChcrStr;
        dmacRaise(dmaChannelGif);
        return;
    }
    // The memory FIFO drain sends the data as the ring fills.
    if (dCtrlMfd(eeHwReg32(D_CTRL)) == dCtrlMfdGif) return;

    eeHwSetReg32(GIF_STAT, eeHwReg32(GIF_STAT) | gifStatDmaBusy);
    u32 delay = 0;
    if (channelQwc() != 0) delay += gifDelayOf(gifDmaNormal());
    if (dmaChcrMode(channel->chcr) == dmaModeNormal) {
        eeScheduleEvent(eeEventGifDma, delay);
        return;
    }

    GifChain chain;
    chain.delay = delay;
    switch (dmaChainWalk(channel, dmaChainSource, gifChainTransfer, &chain)) {
        case dmaChainIrq:
            KORIM_GIF_TRACE("dmaIrq Set\n");
            break;
        case dmaChainTransferError:
            consolePrintf("*KORIM*: DMA chain of channel %d has no end after %u quadwords, stopped at tag %8.8x\n",
                          dmaChannelGif, chain.sent, channel->tadr);
            eeHwSetReg32(D_STAT, eeHwReg32(D_STAT) | dStatBeis);
            break;
        default:  // an end, or a bus error or an endless chain the walk reported
            break;
    }
    eeScheduleEvent(eeEventGifDma, chain.delay);
    dmacRaise(dmaChannelGif);
}

int gifDmaDone() {
    gifChannel->chcr &= ~dmaChcrStr;
    dmacRaise(dmaChannelGif);
    eeHwSetReg32(GIF_STAT, eeHwReg32(GIF_STAT) & ~gifStatDmaBusy);
    return 1;
}

void mfifoGIFtransfer(int qwc) {
    dmaChannelRegs* channel = gifChannel;
    const MfifoRing ring = mfifoRing();
    KORIM_GIF_TRACE("mfifoGIFtransfer qwc=0x%x\n", qwc);
    int count = qwc;
    while (qwc > 0 && (channel->chcr & dmaChcrStr)) {
        channel->tadr = ring.fold(channel->tadr);
        const u32* at = reinterpret_cast<const u32*>(dmaAddrToHost(channel->tadr));
        if (!at) {
            eeHwSetReg32(D_STAT, eeHwReg32(D_STAT) | dStatBeis);
            break;
        }
        u32 tag[tagWordCount];
        std::memcpy(tag, at, sizeof tag);
        channel->qwc = tag[0] & dmaTagQwcMask;
        channel->madr = tag[1];
        const u32 id = dmaTagId(tag[0]);
        KORIM_GIF_TRACE("dmaChain %8.8x_%8.8x size=%d, id=%d, addr=%lx\n", tag[1], tag[0],
                        static_cast<int>(channel->qwc), static_cast<int>(id),
                        static_cast<unsigned long>(channel->madr));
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
            consolePrintf("*KORIM*: mfifoGIFtransfer: tag id %u at %8.8x is not served in the ring, drain stopped\n",
                          id, channel->tadr);
            break;
        }
        if (mfifoGIFChain(ring) == -1) break;
        if ((channel->chcr & dmaChcrTie) && (tag[0] & dmaTagIrq)) {
            if (count <= 0) break;
            KORIM_GIF_TRACE("dmaIrq Set\n");
            consolePrintf("mfifoGIFTransfer: dmaIrq Set\n");
        }
        if (count <= 0) break;
    }
    channel->tadr = ring.fold(channel->tadr);
    dmacRaise(dmaChannelGif);
}
