// DMA channels 3 (from the IPU's output FIFO to memory) and 4 (from memory
// into its input FIFO). Each run moves what the FIFO allows, issues a waiting
// command again after every transfer step, and returns while the channel
// still has quadwords to move: the IPU drives both channels itself whenever
// it has output or runs out of input.
#include <algorithm>

#include "ee/branch_update.h"
#include "ee/dmac.h"
#include "ee/hw.h"
#include "services/log.h"
#include "vector/dma_channels.h"
#include "vector/gif.h"
#include "vector/ipu.h"

namespace {

#define KORIM_IPU_DMA_TRACE(...) KORIM_TRACE(ipuTraceBit, 'E', 8, __VA_ARGS__)

constexpr u32 quadwordBytes = 16;
constexpr u32 fifoQuadwords = 8;

// D_CTRL's stall control: bits 4-5 the stall source, bits 6-7 the stall drain.
constexpr u32 dCtrlStsShift = 4;
constexpr u32 dCtrlStdShift = 6;
constexpr u32 dCtrlStallFieldMask = 0x3;
constexpr u32 dCtrlStdMask = dCtrlStallFieldMask << dCtrlStdShift;
constexpr u32 stallSourceIpu = 3;
constexpr u32 stallDrainGif = 2;

// Channel 4 reads further tags: from its start until a refe or end tag (or a
// ret with nothing to return to).
bool ipu1MoreTags = false;

dmaChannelRegs* channel3() { return dmaChannel(dmaChannelIpuFrom); }
dmaChannelRegs* channel4() { return dmaChannel(dmaChannelIpuTo); }

u32 channelQwc(const dmaChannelRegs* channel) { return channel->qwc & dmaTagQwcMask; }

// A bus error: BEIS and the channel's own bit, the channel stopped, no completion.
void channelFault(dmaChannelRegs* channel, int n) {
    eeHwSetReg32(D_STAT, eeHwReg32(D_STAT) | dStatBeis | (1u << n));
    channel->chcr &= ~dmaChcrStr;
}

// Moves up to limit quadwords between the FIFO and memory at MADR, piece by
// piece inside each host block. The quadwords moved, or -1 when MADR itself
// has no memory.
template <typename Move>
int transferAtMadr(dmaChannelRegs* channel, u32 limit, Move move) {
    u32 moved = 0;
    // MADR is checked even when the FIFO leaves no room for a quadword.
    for (bool first = true; first || moved < limit; first = false) {
        u32 blockLeft;
        u8* host = dmaAddrToHostBounded(channel->madr, blockLeft);
        if (!host || blockLeft < quadwordBytes) {
            if (moved == 0) return -1;
            break;
        }
        if (moved == limit) break;
        const u32 piece = std::min(limit - moved, blockLeft / quadwordBytes);
        const u32 done = move(host, piece);
        channel->madr += done * quadwordBytes;
        channel->qwc = channelQwc(channel) - done;
        moved += done;
        if (done < piece) break;
    }
    return static_cast<int>(moved);
}

// One transfer step of channel 4 from MADR into the input FIFO; false after
// a bus error.
bool ipu1Step(dmaChannelRegs* channel, u32& delay) {
    const u32 room = fifoQuadwords - ipuInFifoCount();
    const int moved = transferAtMadr(channel, std::min(channelQwc(channel), room), [](u8* host, u32 n) {
        return static_cast<u32>(ipuInFifoWrite(host, static_cast<int>(n)));
    });
    if (moved < 0) {
        channelFault(channel, dmaChannelIpuTo);
        return false;
    }
    delay += static_cast<u32>(moved) / 2;
    ipuResumeWaitingCommand();
    return true;
}

void ipu1End(dmaChannelRegs* channel, u32 delay) {
    channel->chcr &= ~dmaChcrStr;
    ipu1MoreTags = false;
    eeScheduleEvent(eeEventIpuInDma, delay);
}

}  // namespace

void dmaIPU0() {
    dmaChannelRegs* channel = channel3();
    KORIM_IPU_DMA_TRACE("dmaIPU0 chcr = %lx, madr = %lx, qwc  = %lx, ipuout_fifo.count=%x\n",
                        static_cast<unsigned long>(channel->chcr), static_cast<unsigned long>(channel->madr),
                        static_cast<unsigned long>(channel->qwc), fifoQuadwords - ipuOutFifoCount());
    if (dmaChcrMode(channel->chcr) != dmaModeNormal) showMessage("IPU0 out: not a normal transfer!");
    if (channelQwc(channel) != 0) {
        const int moved = transferAtMadr(channel, std::min(channelQwc(channel), ipuOutFifoCount()),
                                         [](u8* host, u32 n) {
                                             const int read = ipuOutFifoRead(host, static_cast<int>(n));
                                             // Decoded pictures may land over translated code.
                                             dmaHostWritten(host, static_cast<u32>(read) * quadwordBytes);
                                             return static_cast<u32>(read);
                                         });
        if (moved < 0) {
            channelFault(channel, dmaChannelIpuFrom);
            return;
        }
        ipuResumeWaitingCommand();
        // The command issued again may have run this channel to its end already.
        if (!(channel->chcr & dmaChcrStr)) return;
        if (channelQwc(channel) != 0) return;
    }
    const u32 dCtrl = eeHwReg32(D_CTRL);
    if (((dCtrl >> dCtrlStsShift) & dCtrlStallFieldMask) == stallSourceIpu &&
        ((dCtrl >> dCtrlStdShift) & dCtrlStallFieldMask) == stallDrainGif && channel->madr > eeHwReg32(D_STADR)) {
        eeHwSetReg32(D_CTRL, dCtrl & ~dCtrlStdMask);
        dmaGIF();
    }
    channel->chcr &= ~dmaChcrStr;
    dmacRaise(dmaChannelIpuFrom);
}

void dmaIPU1Start() {
    ipu1MoreTags = true;
    dmaIPU1();
}

void dmaIPU1() {
    dmaChannelRegs* channel = channel4();
    KORIM_IPU_DMA_TRACE("dmaIPU1 chcr = %lx, madr = %lx, qwc  = %lx, tadr = %lx\n",
                        static_cast<unsigned long>(channel->chcr), static_cast<unsigned long>(channel->madr),
                        static_cast<unsigned long>(channel->qwc), static_cast<unsigned long>(channel->tadr));
    u32 delay = 0;
    const bool chain = dmaChcrMode(channel->chcr) != dmaModeNormal;
    // Tags without data (a next tag pointing at itself) would never end the run.
    for (u32 tags = 0;; ++tags) {
        if (channelQwc(channel) != 0) {
            if (!ipu1Step(channel, delay)) return;
            if (!(channel->chcr & dmaChcrStr)) return;
            if (channelQwc(channel) != 0) return;
        }
        if (!chain || !ipu1MoreTags) {
            ipu1End(channel, delay);
            return;
        }
        if (tags >= dmaChainTagLimit) {
            consolePrintf("*KORIM*: DMA chain of channel %d has no end after %u tags, stopped at tag %8.8x\n",
                          dmaChannelIpuTo, dmaChainTagLimit, channel->tadr);
            channelFault(channel, dmaChannelIpuTo);
            ipu1MoreTags = false;
            return;
        }
        const u32* tag = dmaReadChainTag(channel);
        if (!tag) {
            channelFault(channel, dmaChannelIpuTo);
            ipu1MoreTags = false;
            return;
        }
        if (channel->chcr & dmaChcrTte)
            consolePrintf("Warning! IPU1 TTE: %x_%x, Please report to KORIM Team\n", tag[3], tag[2]);
        const u32 id = dmaTagId(tag[0]);
        KORIM_IPU_DMA_TRACE("dmaChain %8.8x_%8.8x size=%d, id=%d, addr=%lx, fifosize=%x\n", tag[1], tag[0],
                            static_cast<int>(channelQwc(channel)), static_cast<int>(id),
                            static_cast<unsigned long>(channel->madr), fifoQuadwords - ipuInFifoCount());
        if (id == dmaTagCall || id == dmaTagRet)
            KORIM_IPU_DMA_TRACE("ERROR: different transfer mode!, Please report to KORIM Team\n");
        // Call and ret go through the channel's address stack like every source chain.
        if (dmaSrcChainTag(channel, id) != 0) ipu1MoreTags = false;
    }
}

bool ipu1HasInput() {
    const dmaChannelRegs* channel = channel4();
    if (!(channel->chcr & dmaChcrStr)) return false;
    return channelQwc(channel) != 0 || (dmaChcrMode(channel->chcr) != dmaModeNormal && ipu1MoreTags);
}

int ipu1DmaDone() {
    dmacRaise(dmaChannelIpuTo);
    return 1;
}
