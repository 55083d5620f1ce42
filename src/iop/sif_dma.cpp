// The SIF DMA transfers: EE channels 5, 6 and 7 and IOP channels 9 and 10.
#include "iop/sif_dma.h"

#include <algorithm>
#include <cstring>

#include "ee/dmac.h"
#include "ee/hw.h"
#include "iop/iop_dma.h"
#include "iop/iop_hw.h"
#include "iop/iop_memory.h"
#include "services/log.h"

#define KORIM_SIF_TRACE(...) KORIM_TRACE(sifTraceBit, 'E', sifTraceChannel, __VA_ARGS__)

namespace {

using ulong = unsigned long;

bool iopChannelBusy(u32 chcrOffset) { return (iopHwWord(chcrOffset) & iopDmaChcrBusy) != 0; }
void iopChannelStop(u32 chcrOffset) { iopHwSetWord(chcrOffset, iopHwWord(chcrOffset) & ~iopDmaChcrBusy); }

bool eeChannelStarted(int n) { return (dmaChannel(n)->chcr & dmaChcrStr) != 0; }

// An EE address without memory: D_STAT BEIS and the channel's bit, channel stopped.
void eeBusError(int n) {
    eeHwSetReg32(D_STAT, eeHwReg32(D_STAT) | dStatBeis | (1u << n));
    dmaChannel(n)->chcr &= ~dmaChcrStr;
}

// The EE address's host bytes with at least one quadword to its block's end, or null.
u8* eeDmaHost(u32 address, u32& quadwordsLeft) {
    u32 bytesLeft = 0;
    u8* host = dmaAddrToHostBounded(address, bytesLeft);
    quadwordsLeft = bytesLeft / 16;
    return quadwordsLeft ? host : nullptr;
}

// IOP memory is reached through the read table for both directions, so SIF1
// data lands even while the IOP's own RAM writes are switched off. Words at an
// address without memory are neither read nor written anywhere: SIF0 sends
// zeros for them, SIF1 drops them. Addresses are taken word-aligned.
void sif0FromIop(u32 address, u32 words) {
    static const u32 zeros[sifFifoWords] = {};
    address &= ~3u;
    while (words) {
        const u32 offset = address & (iopPageSize - 1);
        const u32 chunk = std::min(words, (iopPageSize - offset) / 4);
        const u8* page = iopPageReadLut[address >> iopPageShift];
        sif0FifoWrite(page ? page + offset : reinterpret_cast<const u8*>(zeros), chunk);
        address += chunk * 4;
        words -= chunk;
    }
}

void sif1ToIop(u32 address, u32 words) {
    static u32 dropped[sifFifoWords];
    address &= ~3u;
    while (words) {
        const u32 offset = address & (iopPageSize - 1);
        const u32 chunk = std::min(words, (iopPageSize - offset) / 4);
        u8* page = iopPageReadLut[address >> iopPageShift];
        sif1FifoRead(page ? page + offset : reinterpret_cast<u8*>(dropped), chunk);
        address += chunk * 4;
        words -= chunk;
    }
}

// Words of IOP memory for a tag; false when any of them has no memory.
bool iopReadWords(u32 address, u32* out, u32 words) {
    for (u32 i = 0; i < words; ++i) {
        const u32 at = address + 4 * i;
        if (!iopPageReadLut[at >> iopPageShift] || !iopPageReadLut[(at + 3) >> iopPageShift]) return false;
        out[i] = iopMemTableRead32(at);
    }
    return true;
}

// A run past sifTransferWordLimit: the EE channel ends through its bus error.
void sifTransferWithoutEnd(int sif, int channel, u32 at) {
    consolePrintf("*KORIM*: SIF%d transfer has no end after %u words, stopped at tag %8.8x\n", sif,
                  sifTransferWordLimit, at);
    eeBusError(channel);
}

// SIF0, IOP side: the words that went into the FIFO (a tag's four included).
u32 sif0IopStep() {
    if (!iopChannelBusy(iopDma9Chcr)) return 0;
    if (sif0.iopCounter > 0) {
        const u32 n = std::min(sif0.iopCounter, sifFifoWords - sif0.fifoCount);
        KORIM_SIF_TRACE("+++++++++++ %lX of %lX\n", ulong{n}, ulong{sif0.iopCounter});
        const u32 madr = iopHwWord(iopDma9Madr);
        sif0FromIop(madr, n);
        iopHwSetWord(iopDma9Madr, madr + 4 * n);
        sif0.iopCounter -= n;
        return n;
    }
    if (sif0.iopTag[0] & (sifTagIrq | sifTagEnd)) {
        KORIM_SIF_TRACE(" IOP SIF Stopped\n");
        iopChannelStop(iopDma9Chcr);
        iopDmaIrq2(2);
        sif0.iopTag[0] = 0;
        return 0;
    }
    if (sifFifoWords - sif0.fifoCount < 4) return 0;
    // The tag's words 0-1 describe the block; the four words from its word 2
    // on go to the EE, whose destination tag is their first two.
    const u32 tadr = iopHwWord(iopDma9Tadr);
    u32 words[6];
    if (!iopReadWords(tadr, words, 4)) {
        consolePrintf("*KORIM*: SIF0 IOP tag address %8.8x has no memory, channel stopped\n", tadr);
        iopChannelStop(iopDma9Chcr);
        return 0;
    }
    // The two words past the tag belong to whatever follows it.
    words[4] = iopMemTableRead32(tadr + 16);
    words[5] = iopMemTableRead32(tadr + 20);
    std::copy(words, words + 4, sif0.iopTag);
    sif0.iopTag[1] = (sif0.iopTag[1] + 3) & ~3u;
    sif0FifoWrite(words + 2, 4);
    iopHwSetWord(iopDma9Madr, sif0.iopTag[0] & sifIopAddressMask);
    iopHwSetWord(iopDma9Tadr, tadr + 16);
    sif0.iopCounter = sif0.iopTag[1] & sifIopLengthMask;
    KORIM_SIF_TRACE(" SIF0 Tag: madr=%lx, tadr=%lx, counter=%lx (%08X_%08X)\n", ulong{iopHwWord(iopDma9Madr)},
                    ulong{iopHwWord(iopDma9Tadr)}, ulong{sif0.iopCounter}, sif0.iopTag[1], sif0.iopTag[0]);
    if (sif0.iopTag[0] & sifTagEnd)
        KORIM_SIF_TRACE("   END\n");
    else
        KORIM_SIF_TRACE("   CNT %08X, %08X\n", sif0.iopTag[0], sif0.iopTag[1]);
    return 4;
}

// Step results: again means words or a tag moved and the next pass is due.
enum class EeStep { idle, again, stop };

// SIF0, EE side: again when the next pass is to start at once, stop on a bus error.
EeStep sif0EeStep() {
    dmaChannelRegs* ch = dmaChannel(dmaChannelSif0);
    if (!(ch->chcr & dmaChcrStr)) return EeStep::idle;
    const u32 qwc = ch->qwc & dmaTagQwcMask;
    if (qwc > 0 && sif0.fifoCount >= 4) {
        u32 n = std::min(qwc, sif0.fifoCount / 4);
        KORIM_SIF_TRACE("----------- %lX of %lX\n", ulong{4 * n}, ulong{4 * qwc});
        u32 room = 0;
        u8* dst = eeDmaHost(ch->madr, room);
        if (!dst) {
            eeBusError(dmaChannelSif0);
            return EeStep::stop;
        }
        n = std::min(n, room);  // the rest goes to the next block's translation
        sif0FifoRead(dst, 4 * n);
        dmaHostWritten(dst, 16 * n);
        ch->qwc = qwc - n;
        ch->madr += 16 * n;
        return EeStep::again;
    }
    if (qwc > 0) return EeStep::idle;
    if (sif0.eeTagSeen && (ch->chcr & dmaTagIrq)) {
        KORIM_SIF_TRACE(" EE SIF interrupt\n");
        ch->chcr &= ~dmaChcrStr;
        dmacRaise(dmaChannelSif0);
        sif0.eeTagSeen = 0;
        sif0.eeEnd = 0;
        return EeStep::idle;
    }
    if (sif0.eeEnd) {
        KORIM_SIF_TRACE(" EE SIF end\n");
        ch->chcr &= ~dmaChcrStr;
        sif0.eeTagSeen = 0;
        sif0.eeEnd = 0;
        return EeStep::idle;
    }
    if (sif0.fifoCount < 4) return EeStep::idle;
    u32 tag[4];
    sif0FifoRead(tag, 4);
    ch->qwc = tag[0] & dmaTagQwcMask;
    ch->madr = tag[1];
    ch->chcr = (ch->chcr & ~dmaChcrTagMask) | (tag[0] & dmaTagUpperMask);
    KORIM_SIF_TRACE(" EE SIF dest chain tag madr:%08X qwc:%04X id:%X irq:%d(%08X_%08X)\n", ch->madr, ch->qwc,
                    (tag[0] >> sifTagIdShift) & sifEeTagIdMask, static_cast<int>(tag[0] >> 31), tag[1], tag[0]);
    sif0.eeTagSeen = 1;
    if (tag[0] & sifTagEnd) sif0.eeEnd = 1;
    return EeStep::again;
}

// Applies a SIF1 source tag's ID; the tag's word 0 is already in CHCR and QWC.
void sif1EeChainTag(dmaChannelRegs* ch, u32 id, u32 addr) {
    const u32 dataBytes = (ch->qwc & dmaTagQwcMask) * 16;
    switch (id) {
        case dmaTagRefe:
            KORIM_SIF_TRACE("   REFE %08X\n", addr);
            sif1.eeEnd = 1;
            ch->madr = addr;
            ch->tadr += 16;
            break;
        case dmaTagCnt:
            KORIM_SIF_TRACE("   CNT\n");
            ch->madr = ch->tadr + 16;
            ch->tadr = ch->madr + dataBytes;
            break;
        case dmaTagNext:
            KORIM_SIF_TRACE("   NEXT %08X\n", addr);
            ch->madr = ch->tadr + 16;
            ch->tadr = addr;
            break;
        case dmaTagRef:
        case dmaTagRefs:
            KORIM_SIF_TRACE("   REF %08X\n", addr);
            ch->madr = addr;
            ch->tadr += 16;
            break;
        case dmaTagCall:
            KORIM_SIF_TRACE("   CALL %08X\n", addr);
            ch->madr = ch->tadr + 16;
            if (ch->asr0 == 0)
                ch->asr0 = ch->madr + dataBytes;
            else
                ch->asr1 = ch->madr + dataBytes;
            ch->tadr = addr;
            break;
        case dmaTagRet:
            KORIM_SIF_TRACE("   RET\n");
            ch->madr = ch->tadr + 16;
            if (ch->asr1 != 0) {
                ch->tadr = ch->asr1;
                ch->asr1 = 0;
            } else if (ch->asr0 != 0) {
                ch->tadr = ch->asr0;
                ch->asr0 = 0;
            } else {
                ch->qwc = 0;
                ch->tadr = 0;
            }
            break;
        default:  // end
            KORIM_SIF_TRACE("   END\n");
            sif1.eeEnd = 1;
            ch->madr = ch->tadr + 16;
            ch->tadr = ch->madr + dataBytes;
            break;
    }
}

// SIF1, EE side: idle or progress, stop on a bus error or a chain without
// end. moved counts the words sent, a tag as its quadword.
EeStep sif1EeStep(u32& moved) {
    dmaChannelRegs* ch = dmaChannel(dmaChannelSif1);
    if (!(ch->chcr & dmaChcrStr)) return EeStep::idle;
    const u32 qwc = ch->qwc & dmaTagQwcMask;
    if (qwc > 0) {
        u32 room = 0;
        const u8* src = eeDmaHost(ch->madr, room);
        if (!src) {
            eeBusError(dmaChannelSif1);
            return EeStep::stop;
        }
        const u32 n = std::min({qwc, (sifFifoWords - sif1.fifoCount) / 4, room});
        if ((moved += 4 * n) > sifTransferWordLimit) {
            sifTransferWithoutEnd(1, dmaChannelSif1, ch->tadr);
            return EeStep::stop;
        }
        sif1FifoWrite(src, 4 * n);
        ch->madr += 16 * n;
        ch->qwc = qwc - n;
        return n > 0 ? EeStep::again : EeStep::idle;
    }
    if (dmaChcrMode(ch->chcr) == dmaModeNormal || sif1.eeEnd) {
        ch->chcr &= ~dmaChcrStr;
        dmacRaise(dmaChannelSif1);
        sif1.eeTagRead = 0;
        sif1.eeEnd = 0;
        return EeStep::idle;
    }
    if ((moved += 4) > sifTransferWordLimit) {
        sifTransferWithoutEnd(1, dmaChannelSif1, ch->tadr);
        return EeStep::stop;
    }
    u32 room = 0;
    const u8* host = eeDmaHost(ch->tadr, room);
    if (!host) {
        eeBusError(dmaChannelSif1);
        return EeStep::stop;
    }
    u32 tag[2];
    std::memcpy(tag, host, sizeof tag);
    ch->chcr = (ch->chcr & ~dmaChcrTagMask) | (tag[0] & dmaTagUpperMask);
    ch->qwc = tag[0] & dmaTagQwcMask;
    sif1.eeTagRead = 1;
    sif1EeChainTag(ch, dmaTagId(tag[0]), tag[1]);
    return EeStep::again;
}

}  // namespace

void dmaSIF0() {
    const dmaChannelRegs* ch = dmaChannel(dmaChannelSif0);
    KORIM_SIF_TRACE("EE: dmaSIF0 chcr = %lx, madr = %lx, qwc  = %lx, tadr = %lx\n", ulong{ch->chcr}, ulong{ch->madr},
                    ulong{ch->qwc}, ulong{ch->tadr});
    if (sif0.fifoReadPos != sif0.fifoWritePos) consolePrintf("warning, sif0.fifoReadPos != sif0.fifoWritePos\n");
    if (eeChannelStarted(dmaChannelSif0) && iopChannelBusy(iopDma9Chcr)) sif0DmaRun();
}

void dmaSIF1() {
    const dmaChannelRegs* ch = dmaChannel(dmaChannelSif1);
    KORIM_SIF_TRACE("EE: dmaSIF1 chcr = %lx, madr = %lx, qwc  = %lx, tadr = %lx\n", ulong{ch->chcr}, ulong{ch->madr},
                    ulong{ch->qwc}, ulong{ch->tadr});
    if (sif1.fifoReadPos != sif1.fifoWritePos) consolePrintf("warning, sif1.fifoReadPos != sif1.fifoWritePos\n");
    if (eeChannelStarted(dmaChannelSif1) && iopChannelBusy(iopDma10Chcr)) sif1DmaRun();
}

void dmaSIF2() {
    dmaChannelRegs* ch = dmaChannel(dmaChannelSif2);
    KORIM_SIF_TRACE("dmaSIF2 chcr = %lx, madr = %lx, qwc  = %lx\n", ulong{ch->chcr}, ulong{ch->madr},
                    ulong{ch->qwc});
    ch->chcr &= ~dmaChcrStr;
    dmacRaise(dmaChannelSif2);
    consolePrintf("*KORIM*: dmaSIF2\n");
}

void iopDmaSIF0(u32 madr, u32 bcr, u32 chcr) {
    KORIM_SIF_TRACE("IOP: dmaSIF0 chcr = %lx, madr = %lx, bcr = %lx, tadr = %lx\n", ulong{chcr}, ulong{madr},
                    ulong{bcr}, ulong{iopHwWord(iopDma9Tadr)});
    if (eeChannelStarted(dmaChannelSif0) && iopChannelBusy(iopDma9Chcr)) sif0DmaRun();
}

void iopDmaSIF1(u32 madr, u32 bcr, u32 chcr) {
    KORIM_SIF_TRACE("IOP: dmaSIF1 chcr = %lx, madr = %lx, bcr = %lx\n", ulong{chcr}, ulong{madr}, ulong{bcr});
    if (eeChannelStarted(dmaChannelSif1) && iopChannelBusy(iopDma10Chcr)) sif1DmaRun();
}

void sif0DmaRun() {
    KORIM_SIF_TRACE("SIF0 DMA start...\n");
    u32 moved = 0;
    for (;;) {
        const u32 iopMoved = sif0IopStep();
        if ((moved += iopMoved) > sifTransferWordLimit) {
            sifTransferWithoutEnd(0, dmaChannelSif0, iopHwWord(iopDma9Tadr));
            return;
        }
        const EeStep ee = sif0EeStep();
        if (ee == EeStep::stop) return;
        if (ee == EeStep::again) continue;
        if (iopMoved == 0) return;
    }
}

namespace {

// SIF1, IOP side: moved (words went to IOP memory), again (a tag was read:
// the next pass starts at once) or stop (an interrupt ends the run).
enum class IopStep { idle, moved, again, stop };

IopStep sif1IopStep() {
    if (!iopChannelBusy(iopDma10Chcr)) return IopStep::idle;
    bool moved = false;
    if (sif1.iopCounter > 0 && sif1.fifoCount > 0) {
        const u32 n = std::min(sif1.iopCounter, sif1.fifoCount);
        const u32 madr = iopHwWord(iopDma10Madr);
        KORIM_SIF_TRACE(" IOP SIF doing transfer %04X to %08X\n", n, madr);
        sif1ToIop(madr, n);
        sif1.iopCounter -= n;
        iopHwSetWord(iopDma10Madr, madr + 4 * n);
        moved = true;
    }
    // A tag with IRQ or END ends the block also when the FIFO runs empty
    // before the block is complete.
    if (sif1.iopCounter == 0 || sif1.fifoCount == 0) {
        if (sif1.iopTagFlags & sifIopFlagIrq) {
            KORIM_SIF_TRACE(" IOP SIF interrupt\n");
            iopDmaIrq2(3);
            iopChannelStop(iopDma10Chcr);
            sif1.iopTagFlags = 0;
            return IopStep::stop;
        }
        if (sif1.iopTagFlags & sifIopFlagEnd) {
            KORIM_SIF_TRACE(" IOP SIF end\n");
            iopChannelStop(iopDma10Chcr);
            sif1.iopTagFlags = 0;
        } else if (sif1.fifoCount >= 4) {
            u32 tag[4];
            sif1FifoRead(tag, 4);
            iopHwSetWord(iopDma10Madr, tag[0] & sifIopAddressMask);
            sif1.iopCounter = tag[1];
            sif1.iopTagFlags = tag[0] >> sifIopFlagsShift;
            KORIM_SIF_TRACE(" IOP SIF dest chain tag madr:%08X wc:%04X id:%X irq:%d\n", tag[0] & sifIopAddressMask,
                            tag[1], (tag[0] >> sifTagIdShift) & sifIopTagIdMask, static_cast<int>(tag[0] >> 31));
            return IopStep::again;
        }
    }
    return moved ? IopStep::moved : IopStep::idle;
}

}  // namespace

void sif1DmaRun() {
    u32 moved = 0;
    for (;;) {
        const EeStep ee = sif1EeStep(moved);
        if (ee == EeStep::stop) return;
        const IopStep iop = sif1IopStep();
        if (iop == IopStep::stop) return;
        if (iop == IopStep::again) continue;
        if (ee != EeStep::again && iop != IopStep::moved) return;
    }
}
