// The GIF DMA channel. Every block goes to the GS plug-in in pieces that stay
// inside their host memory block: a piece that reaches the end of its block
// goes on at the next guest address, and an address without memory stops the
// block there with what was sent accounted in MADR and QWC.
#include "vector/gif.h"

#include "ee/branch_update.h"
#include "ee/dmac.h"
#include "ee/hw.h"
#include "services/log.h"
#include "services/plugins.h"

namespace {

constexpr u32 quadwordBytes = 16;

dmaChannelRegs* gifChannel = nullptr;

#define KORIM_GIF_TRACE(...) KORIM_TRACE(gifTraceBit, 'E', 4, __VA_ARGS__)

u32 channelQwc() { return gifChannel->qwc & dmaTagQwcMask; }

void gifPath3(const u8* data, u32 quadwords) {
    if (GSgifTransfer3) GSgifTransfer3(reinterpret_cast<u32*>(const_cast<u8*>(data)), quadwords);
}

// Sends qwc quadwords from DMA address madr on path 3. Returns the quadwords
// sent: all, or those before the first address without memory.
u32 gifSendFrom(u32 madr, u32 qwc) { return dmaForEachSpan(madr, qwc, gifPath3); }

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

void gifMfifoTagRead(dmaChannelRegs* channel, const u32* tag) {
    KORIM_GIF_TRACE("dmaChain %8.8x_%8.8x size=%d, id=%d, addr=%lx\n", tag[1], tag[0],
                    static_cast<int>(channel->qwc), static_cast<int>(dmaTagId(tag[0])),
                    static_cast<unsigned long>(channel->madr));
}

const MfifoDrainer gifDrainer = {dmaChannelGif,  "mfifoGIFtransfer", "mfifoGIFTransfer: dmaIrq Set\n",
                                 gifTraceBit,    4,                  gifMfifoTagRead,
                                 gifPath3};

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
    KORIM_GIF_TRACE("mfifoGIFtransfer qwc=0x%x\n", qwc);
    mfifoDrain(gifDrainer, qwc);
}
