// EE DMA channels 0 and 1: the word streams of VIF0 and VIF1. A normal block
// goes at once; a chain walks one tag per completion event, each event paid
// with the cycles the step before it built. VIF1 also reads GS data back into
// memory and drains the memory FIFO ring.
//
// Every block reaches the VIF in pieces that stay inside their host memory
// block; an address without memory stops the block there as a bus error.
#include "vector/dma_channels.h"

#include <cstring>

#include "ee/branch_update.h"
#include "ee/dmac.h"
#include "ee/fifo.h"
#include "ee/hw.h"
#include "platform/host.h"
#include "services/log.h"
#include "services/plugins.h"
#include "vector/vif.h"

u64 vif1count = 0;
s32 vifDmaCycles = 0;

namespace {

constexpr u32 quadwordBytes = 16;
constexpr u32 quadwordWords = 4;
constexpr u32 tagWordCount = 4;
// CHCR bit 2: the mode field's other values run as normal transfers.
constexpr u32 vifChcrChain = dmaModeChain << dmaChcrModShift;

// What differs between the two channels.
struct VifChannel {
    int index;  // channel, timed event and VIF number
    dmaChannelRegs* regs;
    vifState& state;
    vifRegisterBlock*& vifRegs;
    int (*transfer)(const u32* words, int count);
    int intcLine;
    u32 statBusy;       // set by a start
    u32 statFifoCount;  // cleared at the end
    u32 chainTags;      // tags walked since the start, against dmaChainTagLimit
};

VifChannel vifChannels[2] = {
    {0, nullptr, vif0, vif0Registers, VIF0transfer, intcLineVif0, vif0StatDmaBusy, vif0StatFifoCount, 0},
    {1, nullptr, vif1, vif1Registers, VIF1transfer, intcLineVif1, vif1StatDmaBusy, vifStatFifoCount, 0},
};
VifChannel& vif1Channel = vifChannels[1];

void setBeis() { eeHwSetReg32(D_STAT, eeHwReg32(D_STAT) | dStatBeis); }

// One transfer call. Each call counts only its own interrupt-bit VIFcodes;
// those of earlier pieces of the same step stay pending, so none is lost.
int vifFeed(const VifChannel& v, const u32* words, int count) {
    const s32 pending = v.state.irq;
    const int r = v.transfer(words, count);
    v.state.irq += pending;
    return r;
}

void queueCompletion(const VifChannel& v) {
    eeScheduleEvent(v.index, static_cast<u32>(vifDmaCycles));
}

// The QWC quadwords at MADR: 0, -1 when a bus error stopped them (MADR and QWC
// account for what went), -2 when an interrupt-bit VIFcode was decoded.
int vifDmaNormal(const VifChannel& v) {
    dmaChannelRegs* ch = v.regs;
    const u32 qwc = ch->qwc & dmaTagQwcMask;
    if (qwc == 0) return 0;
    bool interrupted = false;
    const u32 sent = dmaForEachSpan(ch->madr, qwc, [&](const u8* host, u32 quadwords) {
        const int r = vifFeed(v, reinterpret_cast<const u32*>(host), static_cast<int>(quadwords * quadwordWords));
        if (r == -2) interrupted = true;
    });
    ch->madr += sent * quadwordBytes;
    ch->qwc = qwc - sent;
    // VIF1 takes four times as long per quadword as VIF0.
    vifDmaCycles += static_cast<s32>(v.index == 0 ? sent / 2 : sent * 2);
    if (sent < qwc) {
        setBeis();
        return -1;
    }
    return interrupted ? -2 : 0;
}

// One tag of the chain: 0 go on, nonzero the walk ends (-1 an error).
int vifDmaChain(VifChannel& v) {
    dmaChannelRegs* ch = v.regs;
    if (++v.chainTags > dmaChainTagLimit) {
        dmaReportEndlessChain(ch);
        return -1;
    }
    const u32* at = dmaReadChainTag(ch);
    if (!at) return -1;
    u32 tag[tagWordCount];
    std::memcpy(tag, at, sizeof tag);
    const u32 id = dmaTagId(tag[0]);
    KORIM_VIF_TRACE("dmaChain %8.8x_%8.8x size=%d, id=%d, madr=%lx, tadr=%lx\n", tag[1], tag[0],
                    static_cast<int>(ch->qwc), static_cast<int>(id), static_cast<unsigned long>(ch->madr),
                    static_cast<unsigned long>(ch->tadr));
    int end = 0;
    if (ch->chcr & dmaChcrTte) {
        const int r = vifFeed(v, tag + 2, 2);
        vifDmaCycles += 1;
        if (v.index == 1 && r == -2) end = 1;
    }
    end |= dmaSrcChainTag(ch, id);
    const int r = vifDmaNormal(v);
    if (r == -1) return -1;
    if (r == -2) end = 1;
    // VIF0 honours a request only on a tag that does not end the chain anyway.
    if ((ch->chcr & dmaChcrTie) && (tag[0] & dmaTagIrq) && (v.index == 1 || end == 0)) {
        KORIM_VIF_TRACE("dmaIrq Set\n");
        if (v.index == 0) consolePrintf("dmaIrq Set\n");
        v.vifRegs->stat.value |= vifStatTagInterrupt;
        return 1;
    }
    return end;
}

// Channel 1 from VIF1 to memory: QWC quadwords of GS data. The plug-in
// interface has GSreadFIFO fill one quadword per call and nothing loads the
// FIFO image ahead, so every quadword is asked for (then copied from the
// image). MADR is not advanced.
void vif1ReadBack(const VifChannel& v) {
    dmaChannelRegs* ch = v.regs;
    const u32 qwc = ch->qwc & dmaTagQwcMask;
    u8* image = eeHwRegs + (VIF1_FIFO_FIRST & eeHwPageMask);
    const u32 stored = dmaForEachSpan(ch->madr, qwc, [&](u8* host, u32 quadwords) {
        for (u32 k = 0; k < quadwords; ++k) {
            if (GSreadFIFO) GSreadFIFO(reinterpret_cast<u128*>(image));
            std::memcpy(host + k * quadwordBytes, image, quadwordBytes);
        }
        dmaHostWritten(host, quadwords * quadwordBytes);
    });
    // A destination without memory is a bus error; the transfer still ends.
    if (stored < qwc) setBeis();
    v.vifRegs->stat.value &= ~vifStatFifoCount;
    ch->qwc = qwc - stored;
    queueCompletion(v);
}

void vifDmaStart(VifChannel& v) {
    dmaChannelRegs* ch = v.regs;
    KORIM_VIF_TRACE("dmaVIF%d chcr = %lx, madr = %lx, qwc  = %lx\n        tadr = %lx, asr0 = %lx, asr1 = %lx\n",
                    v.index, static_cast<unsigned long>(ch->chcr), static_cast<unsigned long>(ch->madr),
                    static_cast<unsigned long>(ch->qwc), static_cast<unsigned long>(ch->tadr),
                    static_cast<unsigned long>(ch->asr0), static_cast<unsigned long>(ch->asr1));
    // An interrupt still pending from the last transfer is all a start signals.
    if (v.state.irq > 0) {
        if (v.index == 1) v.vifRegs->stat.value |= vifStatCodeInterrupt;
        v.state.irq -= 1;
        intcRaise(v.intcLine);
        return;
    }
    // The drain does the work as the scratchpad channel fills the ring.
    if (v.index == 1 && dCtrlMfd(eeHwReg32(D_CTRL)) == dCtrlMfdVif1) return;
    v.vifRegs->stat.value |= v.statBusy;
    vifDmaCycles = 0;
    if (ch->chcr & vifChcrChain) {
        v.chainTags = 0;
        // The block before the first tag; done keeps its value when it stopped.
        if (vifDmaNormal(v) == 0) v.state.done = 0;
    } else if (v.index == 1 && !(ch->chcr & dmaChcrDir)) {
        vif1ReadBack(v);
        return;
    } else {
        vifDmaNormal(v);
    }
    queueCompletion(v);
}

int vifDmaDone(VifChannel& v) {
    dmaChannelRegs* ch = v.regs;
    KORIM_VIF_TRACE("vif%dInterrupt: %8.8x\n", v.index, eeRegisters.cycle);
    if ((ch->chcr & vifChcrChain) && !v.state.done) {
        vifDmaCycles = 0;
        if (vifDmaChain(v) != 0) v.state.done = 1;
        queueCompletion(v);
        return 0;
    }
    ch->chcr &= ~dmaChcrStr;
    dmacRaise(v.index);
    v.vifRegs->stat.value &= ~v.statFifoCount;
    if (v.state.irq > 0) {
        v.state.irq -= 1;
        intcRaise(v.intcLine);
    }
    return 1;
}

// The memory FIFO drain's VIF1 side: the tag's upper half to the VIF under
// TTE, then the blocks.
void vif1MfifoTagRead(dmaChannelRegs* ch, const u32* tag) {
    if (ch->chcr & dmaChcrTte) vifFeed(vif1Channel, tag + 2, 2);
    ch->chcr = (ch->chcr & ~dmaChcrTagMask) | (tag[0] & dmaTagUpperMask);
    KORIM_VIF_TRACE("dmaChain %8.8x_%8.8x size=%d, id=%d, addr=%lx\n", tag[1], tag[0], static_cast<int>(ch->qwc),
                    static_cast<int>(dmaTagId(tag[0])), static_cast<unsigned long>(ch->madr));
}

void vif1MfifoSend(const u8* host, u32 quadwords) {
    vifFeed(vif1Channel, reinterpret_cast<const u32*>(host), static_cast<int>(quadwords * quadwordWords));
}

const MfifoDrainer vif1Drainer = {dmaChannelVif1, "mfifoVIF1transfer", "mfifoVIF1transfer: dmaIrq Set\n",
                                  vifTraceBit,    3,                   vif1MfifoTagRead,
                                  vif1MfifoSend};

}  // namespace

void vif0BindChannel() { vifChannels[0].regs = dmaChannel(dmaChannelVif0); }
void vif1BindChannel() { vifChannels[1].regs = dmaChannel(dmaChannelVif1); }

void dmaVIF0() { vifDmaStart(vifChannels[0]); }

void dmaVIF1Timed() {
    const u64 start = readTimeStampCounter();
    vifDmaStart(vif1Channel);
    vif1count += readTimeStampCounter() - start;
}

int vif0Interrupt() { return vifDmaDone(vifChannels[0]); }

int vif1InterruptTimed() {
    const u64 start = readTimeStampCounter();
    const int result = vifDmaDone(vif1Channel);
    vif1count += readTimeStampCounter() - start;
    return result;
}

void mfifoVIF1transfer(int qwc) {
    KORIM_VIF_TRACE("mfifoVIF1transfer\n");
    mfifoDrain(vif1Drainer, qwc);
}
