// IOP DMA channels 2, 4, 6, 7 and 8, the DMA interrupt, and the
// timed events of the DEV9 and USB interrupts.
#include "iop/iop_dma.h"

#include <cstring>

#include "iop/gpu.h"
#include "iop/iop.h"
#include "iop/iop_hw.h"
#include "services/log.h"
#include "services/plugins.h"

namespace {

using ulong = unsigned long;

constexpr u32 dmaTraceBit = 24;
// The trace formats take three %lx values in the order CHCR, MADR, BCR, so each u32 is cast to
// unsigned long to match them.
#define IOP_DMA_TRACE(text, chcr, madr, bcr)                                                      \
    KORIM_TRACE(dmaTraceBit, 'I', 5, text, static_cast<ulong>(chcr), static_cast<ulong>(madr), \
                static_cast<ulong>(bcr))

// CHCR values the handlers recognise.
constexpr u32 chcrToMemory = 0x01000200;
// Differs from chcrToMemory only in bit 0, the direction: set means the words leave IOP memory.
constexpr u32 chcrFromMemory = 0x01000201;
constexpr u32 chcrLinkedList = 0x01000401;
constexpr u32 chcrOrderingTable = 0x11000002;
// DEV9 compares only the direction, chopping and start bits.
constexpr u32 chcrDev9Mask = 0x01000201;

// SPU2 transfers take this many IOP cycles per word.
constexpr u32 spu2CyclesPerWord = 80;
constexpr u32 otEndMarker = 0xFFFFFF;
constexpr u32 otLinkMask = 0xFFFFFF;
constexpr u32 gpuRamMask = 0x1FFFFF;

constexpr int channelGpu = 2, channelSpu0 = 4, channelOt = 6, channelSpu1 = 7, channelDev9 = 8;

// `base` points at the global buffer pointer instead of copying it, so each check sees the
// buffer's current address.
struct HostBlock {
    u8* const* base;
    u32 size;
};

// True when `bytes` bytes from p fit inside one block; a range that runs from one block into
// another is refused. With p 16 bytes before a block's end, 16 bytes pass and 17 fail. Blocks
// whose buffer is null are skipped.
bool insideBlock(const u8* p, u64 bytes) {
    const HostBlock blocks[] = {
        {&iopRam, iopRamSize}, {&iopHwRegs, iopHwRegsSize}, {&iopPioPage, iopPioPageSize}, {&iopSifPage, iopSifPageSize}};
    for (const HostBlock& block : blocks) {
        const u8* base = *block.base;
        // The length is compared with what is left of the block because p + bytes could overflow
        // for a huge length.
        if (base && p >= base && p < base + block.size && bytes <= u64(base + block.size - p)) return true;
    }
    return false;
}

template <typename T>
T* dmaHost(u32 madr, u64 bytes) {
    return reinterpret_cast<T*>(iopDmaPointer(madr, bytes));
}

// SPU2 channels 4 and 7: both directions keep the channel busy until the end event.
using Spu2Dma = void(KORIM_STDCALL*)(u16* memory, s32 halfwords);
// Shared body of channels 4 and 7. The data moves at once, but the busy bit and the interrupt wait
// for the scheduled event, whose handler is iopDma4Interrupt or iopDma7Interrupt. An unrecognised
// CHCR is only traced: nothing moves and no event is scheduled.
void spu2Dma(int channel, int event, u32 madr, u32 bcr, u32 chcr, const char* toMemoryText,
             const char* fromMemoryText, const char* unknownText, Spu2Dma toMemory, Spu2Dma fromMemory) {
    const u64 words = iopDmaWords(bcr);
    Spu2Dma transfer;
    if (chcr == chcrToMemory) {
        IOP_DMA_TRACE(toMemoryText, chcrToMemory, madr, bcr);
        transfer = toMemory;
    } else if (chcr == chcrFromMemory) {
        IOP_DMA_TRACE(fromMemoryText, chcrFromMemory, madr, bcr);
        transfer = fromMemory;
    } else {
        IOP_DMA_TRACE(unknownText, chcr, madr, bcr);
        return;
    }
    // One word is 4 bytes or 2 halfwords, and the plug-in counts halfwords. BCR 0x00100010 gives
    // 16 * 16 = 256 words: 1024 bytes to check, 512 halfwords to move and 80 * 256 = 20480 cycles
    // until the end event.
    if (u16* p = dmaHost<u16>(madr, 4 * words)) {
        if (transfer) transfer(p, static_cast<s32>(2 * words));
    } else {
        iopDmaReportOutside(channel, madr, 4 * words);
    }
    // Scheduled even when the range was refused or the plug-in has no such function, so a guest
    // waiting for the end still gets it.
    iopScheduleEvent(event, static_cast<u32>(spu2CyclesPerWord * words));
}

}  // namespace

// Three checks in turn: the first page is mapped, the host range stays in one block, and the
// following guest pages are neighbours in host memory too. A length of 0 is treated as one byte in
// the page walk.
u8* iopDmaPointer(u32 madr, u64 bytes) {
    const u32 first = madr >> iopPageShift;
    u8* page = iopPageReadLut[first];
    if (!page) return nullptr;
    u8* p = page + (madr & (iopPageSize - 1));
    if (!insideBlock(p, bytes)) return nullptr;
    // The guest range must map onto the host range page by page.
    const u64 end = u64{madr} + (bytes ? bytes - 1 : 0);
    // An end above the 32-bit guest space is refused here, since the cast in the loop below would
    // drop its upper bits.
    if (end > 0xFFFFFFFFull) return nullptr;
    // A caller copies through one flat pointer, so page i must sit exactly i - first pages above
    // the first one in host memory.
    for (u32 i = first + 1; i <= static_cast<u32>(end >> iopPageShift); ++i)
        if (iopPageReadLut[i] != page + u64{i - first} * iopPageSize) return nullptr;
    return p;
}

// The test for room != 0 matters for a length of 0, which would otherwise pass for an address that
// maps no RAM.
u8* iopDmaRamPointer(u32 madr, u64 bytes) {
    const u32 room = iopDmaRamRoom(madr);
    return room != 0 && bytes <= room ? iopDmaPointer(madr, bytes) : nullptr;
}

// Decided by the host pointer, not the guest address, so any guest mirror that maps into the RAM
// buffer counts.
u32 iopDmaRamRoom(u32 madr) {
    const u8* page = iopPageReadLut[madr >> iopPageShift];
    if (!page || !iopRam) return 0;
    const u8* p = page + (madr & (iopPageSize - 1));
    return p >= iopRam && p < iopRam + iopRamSize ? static_cast<u32>(iopRam + iopRamSize - p) : 0;
}

// The channel still ends as it would have.
void iopDmaReportOutside(int channel, u32 madr, u64 bytes) {
    KORIM_TRACE(dmaTraceBit, 'I', 5, "*** DMA %d - %lx bytes at %lx lie outside IOP memory, not moved ***\n",
                channel, static_cast<ulong>(bytes), static_cast<ulong>(madr));
}

// Only the busy bit changes; the guest can still read back the rest of the CHCR value it wrote.
void iopDmaEndChannel(int channel) {
    const u32 chcr = iopDmaReg(channel, iopDmaChcr);
    iopHwSetWord(chcr, iopHwWord(chcr) & ~iopDmaChcrBusy);
}

// The flag is set and the interrupt raised only if the guest enabled this channel in DICR. The
// range test comes first, so an invalid number never reaches the bit helpers.
void iopDmaIrq(u32 n) {
    const u32 dicr = iopHwWord(iopHwDICR);
    if (n >= iopDmaGroupSize || !(dicr & iopDicrEnable(static_cast<int>(n)))) return;
    iopHwSetWord(iopHwDICR, dicr | iopDicrFlag(static_cast<int>(n)));
    iopHwRaiseIrq(iopIntDma);
}

// As iopDmaIrq, but for DICR2, where numbering restarts: channel 7 is k = 0 and channel 8 is k =
// 1.
void iopDmaIrq2(u32 k) {
    const u32 dicr = iopHwWord(iopHwDICR2);
    if (k >= iopDmaChannelCount - iopDmaGroupSize || !(dicr & iopDicrEnable(static_cast<int>(k)))) return;
    iopHwSetWord(iopHwDICR2, dicr | iopDicrFlag(static_cast<int>(k)));
    iopHwRaiseIrq(iopIntDma);
}

// The busy bit is cleared first, so the channel already reads as idle when its interrupt is
// raised.
void iopDmaEnd(int channel) {
    iopDmaEndChannel(channel);
    if (channel < iopDmaGroupSize) iopDmaIrq(static_cast<u32>(channel));
    else iopDmaIrq2(static_cast<u32>(channel - iopDmaGroupSize));
}

// The whole transfer happens inside the CHCR write: every case, the unknown one included, ends the
// channel and requests the interrupt before returning.
void iopDma2(u32 madr, u32 bcr, u32 chcr) {
    const u64 words = iopDmaWords(bcr);
    switch (chcr) {
        case chcrToMemory:
            // The GPU stub has nothing to read back; the words may still have
            // been meant to change, so their translations go.
            IOP_DMA_TRACE("*** DMA 2 - GPU vram2mem *** %lx addr = %lx size = %lx\n", chcrToMemory, madr, bcr);
            iopCpuOpsActive->clear(madr, static_cast<u32>(words));
            break;
        case chcrFromMemory:
            IOP_DMA_TRACE("*** DMA 2 - GPU mem2vram *** %lx addr = %lx size = %lx\n", chcrFromMemory, madr, bcr);
            // The range is checked in bytes, but GPUwriteDataMem is given the length in words.
            if (u32* p = dmaHost<u32>(madr, 4 * words)) GPUwriteDataMem(p, static_cast<s32>(words));
            else iopDmaReportOutside(channelGpu, madr, 4 * words);
            break;
        case chcrLinkedList:
            IOP_DMA_TRACE("*** DMA 2 - GPU dma chain *** %lx addr = %lx size = %lx\n", chcrLinkedList, madr, bcr);
            // BCR plays no part in a chain. The mask keeps the start address within 2 MB of the
            // RAM base: 0x80012340 becomes 0x12340.
            if (iopRam) gpuDmaChain(iopRam, madr & gpuRamMask);
            break;
        default: IOP_DMA_TRACE("*** DMA 2 - GPU unknown *** %lx addr = %lx size = %lx\n", chcr, madr, bcr);
    }
    iopDmaEndChannel(channelGpu);
    iopDmaIrq(channelGpu);
}

void iopDma4(u32 madr, u32 bcr, u32 chcr) {
    spu2Dma(channelSpu0, iopEventSpu2Dma4, madr, bcr, chcr, "*** DMA 4 - SPU spu2mem *** %lx addr = %lx size = %lx\n",
            "*** DMA 4 - SPU mem2spu *** %lx addr = %lx size = %lx\n",
            "*** DMA 4 - SPU unknown *** %lx addr = %lx size = %lx\n", spu2Funcs.SPU2readDMA4Mem,
            spu2Funcs.SPU2writeDMA4Mem);
}

void iopDma7(u32 madr, u32 bcr, u32 chcr) {
    spu2Dma(channelSpu1, iopEventSpu2Dma7, madr, bcr, chcr,
            "*** DMA 7 - SPU2 spu2mem *** %lx addr = %lx size = %lx\n",
            "*** DMA 7 - SPU2 mem2spu *** %lx addr = %lx size = %lx\n",
            "*** DMA 7 - SPU2 unknown *** %lx addr = %lx size = %lx\n", spu2Funcs.SPU2readDMA7Mem,
            spu2Funcs.SPU2writeDMA7Mem);
}

// End event of channel 4: busy bit and interrupt request first, then the plug-in is told, if it
// offers the call.
s32 iopDma4Interrupt() {
    iopDmaEndChannel(channelSpu0);
    iopDmaIrq(channelSpu0);
    if (spu2Funcs.SPU2interruptDMA4) spu2Funcs.SPU2interruptDMA4();
    return 1;
}

s32 iopDma7Interrupt() {
    iopDmaEndChannel(channelSpu1);
    iopDmaIrq2(channelSpu1 - iopDmaGroupSize);
    if (spu2Funcs.SPU2interruptDMA7) spu2Funcs.SPU2interruptDMA7();
    return 1;
}

// Here BCR is a plain entry count, not block count times block size. With MADR 0x1000 and a count
// of 3, 0x1000 links to 0xFFC, 0xFFC links to 0xFF8, and 0xFF8 holds the end marker.
void iopDma6(u32 madr, u32 bcr, u32 chcr) {
    IOP_DMA_TRACE("*** DMA 6 - OT *** %lx addr = %lx size = %lx\n", chcr, madr, bcr);
    if (chcr == chcrOrderingTable) {
        // The table runs downward from MADR, each entry linking to the word
        // below it; the lowest entry ends the list. A count of 0 writes
        // nothing (no entry to end).
        const u32 count = bcr;
        const u64 span = 4 * u64{count};
        if (count != 0) {
            // Address of the lowest entry: 0x1000 + 4 - 12 = 0xFF8 for that table. The 64-bit
            // arithmetic lets the next line detect a table that would start below address 0.
            const u64 low = u64{madr} + 4 - span;  // may wrap below 0: refused below
            u8* p = span <= u64{madr} + 4 ? iopDmaPointer(static_cast<u32>(low), span) : nullptr;
            if (p) {
                for (u32 k = 0; k < count; ++k) {
                    const u32 at = madr - 4 * k;
                    const u32 link = k + 1 == count ? otEndMarker : (at - 4) & otLinkMask;
                    // p stands for the lowest entry, so the offset falls from span - 4 to 0 as k
                    // rises.
                    std::memcpy(p + (at - static_cast<u32>(low)), &link, 4);
                }
            } else {
                iopDmaReportOutside(channelOt, static_cast<u32>(low), span);
            }
        }
    } else {
        IOP_DMA_TRACE("*** DMA 6 - OT unknown *** %lx addr = %lx size = %lx\n", chcr, madr, bcr);
    }
    iopDmaEndChannel(channelOt);
    iopDmaIrq(channelOt);
}

// The mask makes CHCR 0x01000600 count as 0x01000200, a transfer to memory. Unlike the SPU2
// channels, this one ends at once, even for an unknown direction or a missing plug-in function.
void iopDma8(u32 madr, u32 bcr, u32 chcr) {
    const u64 bytes = 4 * iopDmaWords(bcr);
    using Dev9Dma = void(KORIM_STDCALL*)(u32*, s32);
    Dev9Dma transfer = nullptr;
    switch (chcr & chcrDev9Mask) {
        case chcrToMemory:
            IOP_DMA_TRACE("*** DMA 8 - DEV9 dev9mem *** %lx addr = %lx size = %lx\n", chcr, madr, bcr);
            transfer = dev9Funcs.DEV9readDMA8Mem;
            break;
        case chcrFromMemory:
            IOP_DMA_TRACE("*** DMA 8 - DEV9 mem2dev9 *** %lx addr = %lx size = %lx\n", chcr, madr, bcr);
            transfer = dev9Funcs.DEV9writeDMA8Mem;
            break;
        default: IOP_DMA_TRACE("*** DMA 8 - DEV9 unknown *** %lx addr = %lx size = %lx\n", chcr, madr, bcr);
    }
    if (transfer) {
        // The plug-in takes its length in bytes, where the SPU2 calls take halfwords and the GPU
        // call takes words.
        if (u32* p = dmaHost<u32>(madr, bytes)) transfer(p, static_cast<s32>(bytes));
        else iopDmaReportOutside(channelDev9, madr, bytes);
    }
    iopDmaEndChannel(channelDev9);
    iopDmaIrq2(channelDev9 - iopDmaGroupSize);
}

// The plug-in's test can hold the interrupt back by returning anything but 1; with no test
// installed the event raises it unconditionally.
s32 dev9IrqEvent() {
    if (!dev9IrqTest || dev9IrqTest() == 1) iopHwRaiseIrq(iopIntPcmcia);
    return 1;
}

// Same rule as dev9IrqEvent, with the USB plug-in's test and interrupt.
s32 usbIrqEvent() {
    if (!usbIrqTest || usbIrqTest() == 1) iopHwRaiseIrq(iopIntUsb);
    return 1;
}
