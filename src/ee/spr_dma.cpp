// The scratchpad DMA channels. Both run to completion inside their start.
//
// The scratchpad side never faults: SADR is taken modulo 16 KB, and a block
// that runs past the scratchpad's last byte goes on at its first. The memory
// side copies each piece within its host block and goes on at the next guest
// address past the block's end; a transfer that reaches an address without
// memory stops there with what it moved accounted in MADR, QWC and SADR.
#include "ee/spr_dma.h"

#include <algorithm>
#include <cstring>

#include "ee/dmac.h"
#include "ee/hw.h"
#include "services/log.h"
#include "vector/dma_channels.h"
#include "vector/gif.h"

SprMfifoDrain sprMfifoDrain[sprMfifoDrainCount] = {nullptr, nullptr, mfifoVIF1transfer,
                                                   mfifoGIFtransfer};

namespace {

constexpr u32 quadwordBytes = 16;
constexpr u32 quadwordAddressMask = ~(quadwordBytes - 1);
constexpr u32 scratchpadMask = scratchpadSize - 1;
constexpr u32 dmaQwcMask = 0xFFFF;  // QWC uses its low 16 bits
constexpr u32 tagWordCount = 4;

dmaChannelRegs* spr0Channel = nullptr;  // fromSPR, channel 8
dmaChannelRegs* spr1Channel = nullptr;  // toSPR, channel 9

#define KORIM_SPR_TRACE(...) KORIM_TRACE(sprTraceBit, 'E', 7, __VA_ARGS__)

u32 channelQwc(const dmaChannelRegs* channel) { return channel->qwc & dmaQwcMask; }

void sprEnd(dmaChannelRegs* channel, int n) {
    channel->chcr &= ~dmaChcrStr;
    dmacRaise(n);
}

// The source may itself lie in the scratchpad: memmove.
void scratchpadRead(u32 sadr, void* to, u32 bytes) {
    u8* out = static_cast<u8*>(to);
    while (bytes > 0) {
        const u32 offset = sadr & scratchpadMask;
        const u32 piece = std::min(bytes, scratchpadSize - offset);
        std::memmove(out, scratchpadMem + offset, piece);
        out += piece;
        sadr += piece;
        bytes -= piece;
    }
}

void scratchpadWrite(u32 sadr, const void* from, u32 bytes) {
    const u8* in = static_cast<const u8*>(from);
    while (bytes > 0) {
        const u32 offset = sadr & scratchpadMask;
        const u32 piece = std::min(bytes, scratchpadSize - offset);
        std::memmove(scratchpadMem + offset, in, piece);
        in += piece;
        sadr += piece;
        bytes -= piece;
    }
}

// Moves bytes between memory at DMA address madr and the scratchpad at sadr.
// host is madr's host address, hostLeft the bytes to the end of its block.
// Returns the bytes moved: all, or those before the first address without memory.
u32 moveMemory(u8* host, u32 hostLeft, u32 madr, u32 sadr, u32 bytes, bool toScratchpad) {
    const u32 base = madr & quadwordAddressMask;
    u32 done = 0;
    while (done < bytes) {
        if (hostLeft == 0) {
            host = dmaAddrToHostBounded(base + done, hostLeft);
            if (!host || hostLeft == 0) break;
        }
        const u32 piece = std::min(bytes - done, hostLeft);
        if (toScratchpad)
            scratchpadWrite(sadr + done, host, piece);
        else {
            scratchpadRead(sadr + done, host, piece);
            dmaHostWritten(host, piece);
        }
        host += piece;
        hostLeft -= piece;
        done += piece;
    }
    return done;
}

bool mfifoOn() {
    const u32 mfd = dCtrlMfd(eeHwReg32(D_CTRL));
    return mfd == dCtrlMfdVif1 || mfd == dCtrlMfdGif;
}

// fromSPR's data into the memory FIFO ring at the ring position of madr.
void mfifoFromScratchpad(u32 madr, u32 sadr, u32 bytes) {
    for (u32 done = 0; done < bytes;) {
        const u32 offset = (sadr + done) & scratchpadMask;
        const u32 piece = std::min(bytes - done, scratchpadSize - offset);
        if (mfifoRingWrite(madr + done, scratchpadMem + offset, piece) != 0) {
            consolePrintf("*KORIM*: DMA error: %8.8x\n",
                          eeHwReg32(D_RBOR) + ((madr + done) & eeHwReg32(D_RBSR)));
            return;
        }
        done += piece;
    }
}

// A chain with no end in sight: stopped with a bus error.
void sprChainEndless(int n, u32 tags, u32 at) {
    consolePrintf("*KORIM*: DMA chain of channel %d has no end after %u tags, stopped at tag %8.8x\n", n,
                  tags, at);
    eeHwSetReg32(D_STAT, eeHwReg32(D_STAT) | dStatBeis);
}

// Copies words from the scratchpad at SADR to dst (hostLeft bytes to its
// block's end), or into the ring while the memory FIFO is on; SADR advances
// by the bytes moved. Returns those bytes.
u32 spr0Copy(u8* dst, u32 dstLeft, u32 words) {
    dmaChannelRegs* channel = spr0Channel;
    const u32 bytes = words * 4;
    u32 moved = bytes;
    if (mfifoOn())
        mfifoFromScratchpad(channel->madr, channel->sadr, bytes);
    else
        moved = moveMemory(dst, dstLeft, channel->madr, channel->sadr, bytes, false);
    channel->sadr += moved;
    return moved;
}

// 0, or -1 when MADR has no memory (nothing changed) or the block ran into an
// address without memory (what was moved is accounted).
int spr0Normal() {
    dmaChannelRegs* channel = spr0Channel;
    const u32 qwc = channelQwc(channel);
    if (qwc == 0) return 0;
    u32 dstLeft;
    u8* dst = dmaAddrToHostBounded(channel->madr, dstLeft);
    if (!dst) return -1;
    const u32 moved = spr0Copy(dst, dstLeft, qwc * 4);
    channel->madr += moved;
    channel->qwc = qwc - moved / quadwordBytes;
    return moved == qwc * quadwordBytes ? 0 : -1;
}

// The quadwords moved, or -1 as spr0Normal.
int spr1Normal() {
    dmaChannelRegs* channel = spr1Channel;
    const u32 qwc = channelQwc(channel);
    if (qwc == 0) return 0;
    u32 srcLeft;
    u8* src = dmaAddrToHostBounded(channel->madr, srcLeft);
    if (!src) return -1;
    const u32 moved = moveMemory(src, srcLeft, channel->madr, channel->sadr, qwc * quadwordBytes, true);
    channel->sadr += moved;
    channel->madr += moved;
    channel->qwc = qwc - moved / quadwordBytes;
    return moved == qwc * quadwordBytes ? static_cast<int>(qwc) : -1;
}

// D_SQWC's pattern over QWC quadwords: TQWC moved, then SQWC skipped in
// memory, until QWC is used up (the last block moves whole). A block whose
// MADR has no memory is skipped with QWC left at TQWC.
void sprInterleave(dmaChannelRegs* channel, int (*moveBlock)(), int n) {
    const u32 dSqwc = eeHwReg32(D_SQWC);
    const u32 sqwc = dSqwc & dSqwcSqwcMask;
    const u32 tqwc = (dSqwc & dSqwcTqwcMask) >> dSqwcTqwcShift;
    // A pattern of nothing moved and nothing skipped would never progress.
    if (tqwc != 0 || sqwc != 0) {
        s32 left = static_cast<s32>(channelQwc(channel));
        while (left > 0) {
            channel->qwc = tqwc;
            left -= static_cast<s32>(tqwc);
            if (tqwc != 0) moveBlock();
            channel->madr += sqwc * quadwordBytes;
            left -= static_cast<s32>(sqwc);
        }
    }
    sprEnd(channel, n);
}

void spr0Interleave() { sprInterleave(spr0Channel, spr0Normal, dmaChannelFromSpr); }
void spr1Interleave() { sprInterleave(spr1Channel, spr1Normal, dmaChannelToSpr); }

// fromSPR's destination chain: each tag comes from the scratchpad at SADR,
// its data right after it. cnts (ID 0) writes its ADDR to D_STADR, end (ID 7)
// stops after its data; every other ID just transfers.
void spr0Chain() {
    dmaChannelRegs* channel = spr0Channel;
    u32 tags = 0;
    u32 moved = 0;
    while (channel->chcr & dmaChcrStr) {
        if (tags == dmaChainTagLimit) {
            sprChainEndless(dmaChannelFromSpr, tags, channel->sadr);
            return;
        }
        u32 tag[tagWordCount];
        scratchpadRead(channel->sadr, tag, sizeof tag);
        channel->sadr += sizeof tag;
        ++tags;
        channel->chcr = (channel->chcr & ~dmaChcrTagMask) | (tag[0] & dmaTagUpperMask);
        channel->qwc = tag[0] & dmaTagQwcMask;
        channel->madr = tag[1];
        const u32 id = dmaTagId(tag[0]);
        KORIM_SPR_TRACE("dmaChain %8.8x_%8.8x size=%d, id=%d, addr=%lx\n", tag[1], tag[0],
                        static_cast<int>(channel->qwc), static_cast<int>(id),
                        static_cast<unsigned long>(channel->madr));
        if (id == dmaTagRefe)
            eeHwSetReg32(D_STADR, channel->madr);
        else if (id == dmaTagEnd)
            channel->chcr &= ~dmaChcrStr;
        const u32 qwc = channel->qwc;
        if (qwc > sprChainQwcLimit - moved) {
            sprChainEndless(dmaChannelFromSpr, tags, channel->sadr);
            return;
        }
        moved += qwc;
        if (qwc != 0) spr0Normal();
    }
}

void SPR0transfer() {
    dmaChannelRegs* channel = spr0Channel;
    const u32 mode = dmaChcrMode(channel->chcr);
    if (mode == dmaModeInterleave) {
        spr0Interleave();
        return;
    }
    if (channelQwc(channel) != 0) spr0Normal();
    if (mode != dmaModeNormal) spr0Chain();
    sprEnd(channel, dmaChannelFromSpr);
}

struct Spr1Chain {
    u32 tags = 0;
    u32 moved = 0;  // quadwords
};

// One tag of toSPR's source chain: the tag itself first when TTE is set, then
// its data. Nonzero stops the walk as endless.
int spr1ChainTransfer(dmaChannelRegs* channel, const u32* tag, void* context) {
    Spr1Chain& chain = *static_cast<Spr1Chain*>(context);
    ++chain.tags;
    if (channel->chcr & dmaChcrTte) {
        KORIM_SPR_TRACE("SPR TTE: %x_%x\n", tag[3], tag[2]);
        scratchpadWrite(channel->sadr, tag, tagWordCount * 4);
        channel->sadr += tagWordCount * 4;
    }
    KORIM_SPR_TRACE("dmaChain %8.8x_%8.8x size=%d, id=%d, addr=%lx\n", tag[1], tag[0],
                    static_cast<int>(tag[0] & dmaTagQwcMask), static_cast<int>(dmaTagId(tag[0])),
                    static_cast<unsigned long>(tag[1]));
    const u32 qwc = channelQwc(channel);
    if (qwc > sprChainQwcLimit - chain.moved) return 1;
    chain.moved += qwc;
    if (qwc != 0) spr1Normal();
    return 0;
}

}  // namespace

void sprBindChannels() {
    spr0Channel = dmaChannel(dmaChannelFromSpr);
    spr1Channel = dmaChannel(dmaChannelToSpr);
}

void dmaSPR0() {
    dmaChannelRegs* channel = spr0Channel;
    const u32 startQwc = channelQwc(channel);
    KORIM_SPR_TRACE("dmaSPR0 chcr = %lx, madr = %lx, qwc  = %lx, sadr = %lx\n",
                    static_cast<unsigned long>(channel->chcr), static_cast<unsigned long>(channel->madr),
                    static_cast<unsigned long>(channel->qwc), static_cast<unsigned long>(channel->sadr));
    SPR0transfer();
    const u32 mfd = dCtrlMfd(eeHwReg32(D_CTRL));
    if (mfd != dCtrlMfdVif1 && mfd != dCtrlMfdGif) return;
    // Fold MADR back into the ring for the draining channel.
    channel->madr = (channel->madr & (eeHwReg32(D_RBSR) + 15)) + eeHwReg32(D_RBOR);
    if (sprMfifoDrain[mfd]) sprMfifoDrain[mfd](static_cast<int>(startQwc));
}

void dmaSPR1() {
    dmaChannelRegs* channel = spr1Channel;
    KORIM_SPR_TRACE("dmaSPR1 chcr = 0x%x, madr = 0x%x, qwc  = 0x%x\n        tadr = 0x%x, sadr = 0x%x\n",
                    channel->chcr, channel->madr, channel->qwc, channel->tadr, channel->sadr);
    const u32 mode = dmaChcrMode(channel->chcr);
    if (mode == dmaModeInterleave) {
        spr1Interleave();
        return;
    }
    if (channelQwc(channel) != 0) spr1Normal();
    if (mode != dmaModeNormal) {
        Spr1Chain chain;
        switch (dmaChainWalk(channel, dmaChainDestination, spr1ChainTransfer, &chain)) {
            case dmaChainIrq:
                KORIM_SPR_TRACE("dmaIrq Set\n");
                consolePrintf("SPR1dmaIrq Set\n");
                break;
            case dmaChainTransferError:
                sprChainEndless(dmaChannelToSpr, chain.tags, channel->tadr);
                break;
            default:  // an end, or a bus error or an endless chain the walk reported
                break;
        }
    }
    sprEnd(channel, dmaChannelToSpr);
}
