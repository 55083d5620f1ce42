// The EE hardware register page: the image, the width-specific accessors and
// the write rules that start DMA channels and run the interrupt tests.
#include "ee/hw.h"

#include <algorithm>
#include <cstdlib>

#include "ee/branch_update.h"
#include "ee/counters.h"
#include "ee/dmac.h"
#include "ee/fifo.h"
#include "ee/spr_dma.h"
#include "iop/iop.h"
#include "iop/sif_dma.h"
#include "platform/i18n.h"
#include "vector/dma_channels.h"
#include "vector/gif.h"
#include "vector/gs_regs.h"
#include "vector/ipu.h"
#include "vector/vif.h"

// Null until eeHwInit and again after eeHwShutdown. The accessors and eeHwReset use it without a
// test, so they may run only between those two calls.
u8* eeHwRegs = nullptr;

// The order must match DmaChannel and dmaChannelBase: the index that channelAt finds in the
// address table picks the handler here and the trace texts below.
DmaStartHandler dmaChannelStart[dmaChannelCount] = {
    dmaVIF0, dmaVIF1Timed, dmaGIF, dmaIPU0, dmaIPU1Start, dmaSIF0, dmaSIF1, dmaSIF2, dmaSPR0, dmaSPR1};

namespace {

// Outside the image and never saved: the serial console's line and the probe's step count.
char serialLine[eeSerialLineSize];
// Next free slot of serialLine. It stays at or below eeSerialLineSize - 1, which leaves room for
// the terminator.
u32 serialLength = 0;
// eeHwReset leaves this count alone, so a reset does not restart the probe's answer sequence.
u32 probeSteps = 0;

// An 8-byte access at offset 0xFFFF reaches 7 bytes past the page. Sixteen bytes cover that and
// keep the allocation size a multiple of its 16-byte alignment.
constexpr u32 eeHwRegsSlack = 16;
constexpr u8 serialNewline = 10;
constexpr u32 probeReadsZero = 0x66666648;  // bits 3, 6, 9, 10, 13, 14, ... 29, 30
constexpr u32 probeAnswer = 0x1F;
// Long serial lines go to the console in pieces that fit its buffer.
constexpr u32 serialPrintPiece = 256;

const char* const chcrWrite8Trace[dmaChannelCount] = {
    "VIF0dma %lx\n", "VIF1dma %lx\n", "GSdma %lx\n",   "IPU0dma %lx\n",     "IPU1dma %lx\n",
    "SIF0dma %lx\n", "SIF1dma %lx\n", "SIF2dma %lx\n", "fromSPRdma8 %lx\n", "toSPRdma8 %lx\n"};
const char* const chcrWrite32Trace[dmaChannelCount] = {
    "VIF0dma %lx\n", "VIF1dma CHCR %lx\n", "GSdma %lx\n",   "IPU0dma %lx\n",    "IPU1dma %lx\n",
    "SIF0dma %lx\n", "SIF1dma %lx\n",      "SIF2dma %lx\n", "fromSPRdma %lx\n", "toSPRdma %lx\n"};

// Channel registers whose 32-bit writes are traced; the text takes the value
// alone, or the address and the value.
struct TracedRegister {
    u32 address;
    bool withAddress;
    const char* text;
};
// The flag and the conversions in the text must agree: with true, eeHwWrite32 passes two u32
// values for %x; with false, one unsigned long for %lx.
const TracedRegister tracedChannelWrites[] = {
    {0x10009010, false, "VIF1dma Madr %lx\n"},
    {0x10009020, false, "VIF1dma QWC %lx\n"},
    {0x10009030, false, "VIF1dma TADR %lx\n"},
    {0x10009040, false, "VIF1dma ASR0 %lx\n"},
    {0x10009050, false, "VIF1dma ASR1 %lx\n"},
    {0x10009080, false, "VIF1dma SADR %lx\n"},
    {0x1000A010, true, "Hardware write DMA2_MADR 32bit at %x with value %x\n"},
    {0x1000A020, true, "Hardware write DMA2_QWC 32bit at %x with value %x\n"},
    {0x1000A030, true, "Hardware write DMA2_TADDR 32bit at %x with value %x\n"},
    {0x1000A040, true, "Hardware write DMA2_ASR0 32bit at %x with value %x\n"},
    {0x1000A050, true, "Hardware write DMA2_ASR1 32bit at %x with value %x\n"},
    {0x1000A080, true, "Hardware write DMA2_SADDR 32bit at %x with value %x\n"},
    {0x1000B010, true, "Hardware write IPU0DMA_MADR 32bit at %x with value %x\n"},
    {0x1000B020, true, "Hardware write IPU0DMA_QWC 32bit at %x with value %x\n"},
    {0x1000B030, true, "Hardware write IPU0DMA_TADR 32bit at %x with value %x\n"},
    {0x1000B080, true, "Hardware write IPU0DMA_SADDR 32bit at %x with value %x\n"},
    {0x1000B410, true, "Hardware write IPU1DMA_MADR 32bit at %x with value %x\n"},
    {0x1000B420, true, "Hardware write IPU1DMA_QWC 32bit at %x with value %x\n"},
    {0x1000B430, true, "Hardware write IPU1DMA_TADR 32bit at %x with value %x\n"},
    {0x1000B480, true, "Hardware write IPU1DMA_SADDR 32bit at %x with value %x\n"},
    {0x1000C420, false, "SIF1dma QWC = %lx\n"},
    {0x1000C430, false, "SIF1dma TADR = %lx\n"},
};

// Each text here takes the address and the value as two unsigned longs, which is how eeHwRead32
// passes them for every entry.
const TracedRegister tracedGifReads[] = {
    {0x1000A000, true, "Hardware read DMA2_CHCR 32bit at %lx, ret %lx\n"},
    {0x1000A010, true, "Hardware read DMA2_MADR 32bit at %lx, ret %lx\n"},
    {0x1000A020, true, "Hardware readDMA2_QWC 32bit at %lx, ret %lx\n"},
    {0x1000A030, true, "Hardware read DMA2_TADDR 32bit at %lx, ret %lx\n"},
    {0x1000A040, true, "Hardware read DMA2_ASR0 32bit at %lx, ret %lx\n"},
    {0x1000A050, true, "Hardware read DMA2_ASR1 32bit at %lx, ret %lx\n"},
    {0x1000A080, true, "Hardware read DMA2_SADDR 32 at %lx, ret %lx\n"},
};

// The trace texts with %lx need an argument of type unsigned long; a bare u32 in a variable
// argument list would not match where long is 64 bits wide.
unsigned long asLong(u32 value) { return value; }

template <typename T>
T imageRead(u32 address) {
    // The copy through memcpy permits any alignment and any T without aliasing trouble. The mask
    // turns a guest address into its offset: 0x1000F010 becomes byte 0xF010.
    T value;
    std::memcpy(&value, eeHwRegs + (address & eeHwPageMask), sizeof value);
    return value;
}

template <typename T>
void imageWrite(u32 address, T value) {
    std::memcpy(eeHwRegs + (address & eeHwPageMask), &value, sizeof value);
}

// All channel records lie here; other addresses skip the channel lookups.
constexpr u32 dmaChannelsFirst = 0x10008000;
// Exclusive bound: the next address is D_CTRL, which has its own area and write rules.
constexpr u32 dmaChannelsEnd = 0x1000E000;
bool inDmaChannels(u32 address) { return address >= dmaChannelsFirst && address < dmaChannelsEnd; }

// The page's 4 KB areas; the dispatch looks only at the rules of an access's area.
enum RegisterArea : u32 {
    // Four counters spaced 0x800 apart fill 0x2000 bytes, hence two areas: counters 0 and 1 lie in
    // the first, 2 and 3 in the second.
    areaCounters0 = 0x0,
    areaCounters1 = 0x1,
    areaIpu = 0x2,
    areaGifVifRegs = 0x3,
    areaGifChannel = 0xA,  // the GIF channel, whose reads are traced
    areaDmac = 0xE,
    areaIntc = 0xF,  // INTC, the serial console, SIF and the fixed words
};
// Takes bits 12-15, so 0x1000A010 gives 0xA. The higher bits are ignored here; the rules inside
// each area compare whole addresses.
u32 areaOf(u32 address) { return (address >> 12) & 0xF; }

// The channel whose CHCR lies at address, or -1.
int channelAt(u32 address) {
    if (!inDmaChannels(address)) return -1;
    // Only an exact match with a record's base counts. MADR, QWC and the other words of a channel
    // give -1.
    for (int n = 0; n < dmaChannelCount; ++n)
        if (dmaChannelBase[n] == address) return n;
    return -1;
}

template <std::size_t N>
const TracedRegister* tracedAt(const TracedRegister (&table)[N], u32 address) {
    if (!inDmaChannels(address)) return nullptr;
    for (const TracedRegister& entry : table)
        if (entry.address == address) return &entry;
    return nullptr;
}

enum CounterRegister { counterNone, counterCount, counterMode, counterTarget, counterHold };

// Which counter register lies at address, and of which counter.
CounterRegister counterAt(u32 address, int& n) {
    // For an address below the base the unsigned difference wraps to a huge value, so one
    // comparison rejects both sides. Example: 0x10000810 has offset 0x810, which is counter 1 with
    // remainder 0x10, its mode register. When the offset is out of range n is not set, so callers
    // use it only for a result other than counterNone.
    const u32 offset = address - eeCounterRegsBase;
    if (offset >= eeCounterRegsStride * eeCounterRegsCount) return counterNone;
    n = static_cast<int>(offset / eeCounterRegsStride);
    switch (offset % eeCounterRegsStride) {
        case eeCounterCountOffset: return counterCount;
        case eeCounterModeOffset: return counterMode;
        case eeCounterTargetOffset: return counterTarget;
        // Counters 2 and 3 have no hold register: offset 0x1030 gives n = 2 and counterNone, and
        // the access is then treated as plain image memory.
        case eeCounterHoldOffset: return n < eeCounterHoldCount ? counterHold : counterNone;
        default: return counterNone;
    }
}

// The upper bound is the address of the last register, not its last byte: an access at 0x10002034
// is outside. The VIF and FIFO bounds below do run to the last byte.
bool inIpuRegs(u32 address) { return address >= IPU_REGS_FIRST && address <= IPU_REGS_LAST; }
bool inVif0Regs(u32 address) { return address >= VIF0_REGS_FIRST && address <= VIF0_REGS_LAST; }
bool inVif1Regs(u32 address) { return address >= VIF1_REGS_FIRST && address <= VIF1_REGS_LAST; }
bool inFifoPorts(u32 address) { return address >= FIFO_PORTS_FIRST && address <= FIFO_PORTS_LAST; }
bool isSifRegister(u32 address) {
    // Only the words at multiples of 16 are SIF registers. An access at 0x1000F204 fails the test
    // and uses the image.
    return address >= SIF_REGS_FIRST && address <= SIF_REGS_LAST && (address & 0xF) == 0;
}

u32 probeRead() {
    const u32 c = ++probeSteps;
    // Steps count from 1. Steps 1 and 2 answer 0x1F because bits 1 and 2 of the pattern are clear;
    // step 3 answers 0 because bit 3 is set. The test against 32 must come first, since shifting a
    // 32-bit value by 32 or more is undefined.
    return c < 32 && (probeReadsZero >> c) & 1 ? 0 : probeAnswer;
}

// Gathers characters until a newline arrives; nothing is printed before that. An empty line still
// prints its line break.
void serialWrite(u8 value) {
    if (value != serialNewline) {
        // Holds up to 1023 characters and keeps the last slot for the terminator. Further
        // characters are dropped until the newline empties the buffer.
        if (serialLength < eeSerialLineSize - 1) serialLine[serialLength++] = static_cast<char>(value);
        return;
    }
    serialLine[serialLength] = '\0';
    // The guest's text is data, never a format; it ends at its first NUL.
    // Long lines are printed whole, in pieces, and the colour is always restored.
    const u32 length = static_cast<u32>(std::strlen(serialLine));
    consolePrintf("\x1b[32m");
    // The precision bounds each piece, as only the end of the whole line has a terminator. A line
    // of 600 characters is printed as 256, 256 and 88.
    for (u32 at = 0; at < length; at += serialPrintPiece)
        consolePrintf("%.*s", static_cast<int>(std::min(serialPrintPiece, length - at)), serialLine + at);
    consolePrintf("\n\x1b[0m");
    serialLength = 0;
}

// The D_STAT rule: status bits written as 1 clear, mask bits written as 1 flip.
void writeDStat(u32 value) {
    const u32 dStat = eeHwReg32(D_STAT);
    // Example: with D_STAT at 0x00000005, writing 0x00010004 clears status bit 2 and flips mask
    // bit 16, which leaves 0x00010001. The store comes before the interrupt test, so the image
    // already holds the new status and mask when the test runs.
    eeHwSetReg32(D_STAT, (dStat & ~(value & dStatStatusMask)) ^ (value & dStatMaskMask));
    cpuTestDmacIfEnabled();
}

// INTC_STAT: lines written as 1 clear; no interrupt test.
void writeIntcStat(u32 value) { eeHwSetReg32(INTC_STAT, eeHwReg32(INTC_STAT) & ~value); }

// INTC_MASK: lines 0-15 written as 1 flip.
void writeIntcMask(u32 value) {
    // A write toggles and cannot simply set a line: with the mask at 0x0004, writing 0x000C gives
    // 0x0008. Bits 16-31 of the value are dropped.
    eeHwSetReg32(INTC_MASK, eeHwReg32(INTC_MASK) ^ (value & intcMaskLines));
    cpuTestIntcIfEnabled();
}

}  // namespace

// Compares with the start of each record, so a pointer to a later word inside a record gives -1.
// Without an image there is no record to compare, and the result is -1 as well.
int dmaChannelIndex(const dmaChannelRegs* channel) {
    for (int n = 0; n < dmaChannelCount; ++n)
        if (eeHwRegs && channel == dmaChannel(n)) return n;
    return -1;
}

// A repeated call keeps the existing image and its contents but runs the bindings again. If the
// allocation fails it returns -1 before anything is bound.
int eeHwInit() {
    if (!eeHwRegs) {
        // A few bytes of slack keep an unaligned access at the page's last
        // bytes inside the allocation.
        eeHwRegs = static_cast<u8*>(std::aligned_alloc(16, eeHwRegsSize + eeHwRegsSlack));
        if (!eeHwRegs) {
            showMessage("%s", _("Error allocating memory"));
            return -1;
        }
        std::memset(eeHwRegs, 0, eeHwRegsSize + eeHwRegsSlack);
    }
    // These pointers lead into the image, so they hold only as long as this allocation. They are
    // set again on each call because an image allocated after eeHwShutdown may lie elsewhere.
    vif0Registers = reinterpret_cast<vifRegisterBlock*>(eeHwRegs + (VIF0_REGS_FIRST & eeHwPageMask));
    vif1Registers = reinterpret_cast<vifRegisterBlock*>(eeHwRegs + (VIF1_REGS_FIRST & eeHwPageMask));
    gifBindChannel();
    vif0BindChannel();
    vif1BindChannel();
    sifClearFifos();
    sprBindChannels();
    ipuInit();
    return 0;
}

// Needs the image from eeHwInit. Clearing it in place keeps the pointers into it valid.
void eeHwReset() {
    std::memset(eeHwRegs, 0, eeHwRegsSize + eeHwRegsSlack);
    // Must follow the clearing, which would wipe it. A 32-bit read of D_ENABLER returns this word
    // too, so both addresses show 0x1201 after a reset.
    eeHwSetReg32(D_ENABLEW, dEnablewResetValue);
    gsRegsReset();
}

void eeHwShutdown() {
    // Freeing a null pointer does nothing, so a second call is harmless; the null stored next
    // makes a later eeHwInit allocate afresh.
    std::free(eeHwRegs);
    eeHwRegs = nullptr;
}

u8 eeHwRead8(u32 address) {
    // Byte reads apply no register rules and return what the image holds.
    const u8 value = imageRead<u8>(address);
    KORIM_HW_TRACE("Unknown Hardware Read 8 at %x\n", address);
    return value;
}

u16 eeHwRead16(u32 address) {
    int n;
    // Counter registers are answered from the counter state, not from the image, and cut to their
    // low 16 bits.
    switch (counterAt(address, n)) {
        case counterCount: return static_cast<u16>(eeCounterRead(n));
        case counterMode: return static_cast<u16>(eeCounters[n].mode);
        case counterTarget: return static_cast<u16>(eeCounters[n].target);
        case counterHold: return static_cast<u16>(eeCounters[n].hold);
        case counterNone: break;
    }
    KORIM_HW_TRACE("Unknown Hardware Read 16 at %x\n", address);
    return imageRead<u16>(address);
}

u32 eeHwRead32(u32 address) {
    // A case either returns its own answer or breaks out to the traced image read at the end, so a
    // register without a rule behaves as plain memory.
    switch (areaOf(address)) {
        case areaCounters0:
        case areaCounters1: {
            int n;
            switch (counterAt(address, n)) {
                case counterCount: return eeCounterRead(n);
                case counterMode: return eeCounters[n].mode;
                case counterTarget: return eeCounters[n].target;
                case counterHold: return eeCounters[n].hold;
                case counterNone: break;
            }
            break;
        }
        case areaIpu:
            if (inIpuRegs(address)) return ipuRead32(address);
            break;
        case areaGifChannel:
            if (const TracedRegister* gif = tracedAt(tracedGifReads, address)) {
                const u32 value = imageRead<u32>(address);
                KORIM_HW_TRACE(gif->text, asLong(address), asLong(value));
                return value;
            }
            break;
        case areaDmac:
            if (address == D_STAT) {
                const u32 value = imageRead<u32>(address);
                KORIM_HW_TRACE("DMAC_STAT Read  32bit %x\n", value);
                return value;
            }
            break;
        case areaIntc:
            switch (address) {
                case INTC_STAT:
                    return imageRead<u32>(address);
                case INTC_MASK: {
                    const u32 value = imageRead<u32>(address);
                    KORIM_HW_TRACE("INTC_MASK Read  32bit %x\n", value);
                    return value;
                }
                case EE_ZERO_F130:
                case EE_ZERO_F410:
                case EE_ZERO_F430:
                    return 0;
                case EE_PROBE:
                    return probeRead();
                case D_ENABLER: {
                    // Reads come from the D_ENABLEW word, where writes are stored, and not from
                    // the image word at D_ENABLER itself.
                    const u32 value = imageRead<u32>(D_ENABLEW);
                    KORIM_HW_TRACE("DMAC_ENABLER Read 32bit %lx\n", asLong(value));
                    return value;
                }
                default:
                    // The SIF words are read through IOP memory rather than the image: 0x1000F210
                    // becomes 0xBD000010.
                    if (isSifRegister(address))
                        return iopMemRead32(iopSifPageBase + (address - SIF_REGS_FIRST));
                    break;
            }
            break;
        default:
            break;
    }
    const u32 value = imageRead<u32>(address);
    KORIM_HW_TRACE("Unknown Hardware Read 32 at %lx, ret %lx\n", asLong(address), asLong(value));
    return value;
}

u64 eeHwRead64(u32 address) {
    if (inIpuRegs(address)) return ipuRead64(address);
    KORIM_HW_TRACE("Unknown Hardware Read 64 at %x\n", address);
    return imageRead<u64>(address);
}

void eeHwRead128(u32 address, u64* out) {
    if (inFifoPorts(address)) {
        ReadFIFO(address, out);
        return;
    }
    KORIM_HW_TRACE("Unknown Hardware Read 128 at %x\n", address);
    out[0] = imageRead<u64>(address);
    // Each half is masked separately, so at offset 0xFFF8 the second half comes from offset 0 of
    // the page and not from the slack.
    out[1] = imageRead<u64>(address + 8);
}

void eeHwWrite8(u32 address, u8 value) {
    // Catches a write to byte 1 of a CHCR, where STR is bit 0: address 0x1000A001 gives channel 2,
    // and a value of 0x01 starts it.
    const int n = channelAt(address - 1);
    if (n >= 0) {
        KORIM_DMA_TRACE(chcrWrite8Trace[n], static_cast<unsigned long>(value));
        // Stored before the start, so the channel's record already holds the new CHCR when the
        // handler runs.
        imageWrite(address, value);
        if (value & dmaChcrByte1Str) dmaChannelStart[n]();
        return;
    }
    if (address == EE_SERIAL_OUT) {
        serialWrite(value);
        return;
    }
    imageWrite(address, value);
    KORIM_HW_TRACE("Unknown Hardware write 8 at %x with value %x\n", address, value);
}

void eeHwWrite16(u32 address, u16 value) {
    // A 16-bit write only changes the image: it starts no channel and reaches no counter function.
    imageWrite(address, value);
    KORIM_HW_TRACE("Unknown Hardware write 16 at %x with value %x\n", address, value);
}

void eeHwWrite32(u32 address, u32 value) {
    // As in eeHwRead32, a register with a rule returns from its case, and the rest break out to
    // the plain store at the end.
    switch (areaOf(address)) {
        case areaCounters0:
        case areaCounters1: {
            int counter;
            switch (counterAt(address, counter)) {
                // Counter writes go to the counter functions alone; this function does not store
                // them in the image.
                case counterCount: eeCounterWriteCount(counter, value); return;
                case counterMode: eeCounterWriteMode(counter, value); return;
                case counterTarget: eeCounterWriteTarget(counter, value); return;
                case counterHold: eeCounterWriteHold(counter, value); return;
                case counterNone: break;
            }
            break;
        }
        case areaIpu:
            if (inIpuRegs(address)) {
                // The word is in the image before ipuWrite32 runs, so whatever that call stores at
                // the same place is what remains.
                imageWrite(address, value);
                ipuWrite32(address, value);
                return;
            }
            break;
        case areaGifVifRegs:
            if (inVif0Regs(address)) {
                vif0RegWrite32(address, value);
                return;
            }
            if (inVif1Regs(address)) {
                vif1RegWrite32(address, value);
                return;
            }
            // Writes to GIF_STAT are dropped. Its low mode bits change through a 64-bit GIF_MODE
            // write in eeHwWrite64.
            if (address == GIF_STAT) return;
            break;
        case areaDmac:
            switch (address) {
                case D_CTRL:
                    KORIM_HW_TRACE("DMAC_CTRL Write 32bit %x\n", value);
                    imageWrite(address, value);
                    return;
                case D_STAT:
                    KORIM_HW_TRACE("DMAC_STAT Write 32bit %x\n", value);
                    writeDStat(value);
                    return;
                default:
                    break;
            }
            break;
        case areaIntc:
            switch (address) {
                case INTC_STAT:
                    KORIM_HW_TRACE("INTC_STAT Write 32bit %x\n", value);
                    writeIntcStat(value);
                    return;
                case INTC_MASK:
                    KORIM_HW_TRACE("INTC_MASK Write 32bit %x\n", value);
                    writeIntcMask(value);
                    return;
                case D_ENABLEW:
                    KORIM_HW_TRACE("DMAC_ENABLEW Write 32bit %lx\n", asLong(value));
                    imageWrite(address, value);
                    return;
                default:
                    if (isSifRegister(address)) {
                        // Bit 0 of the address carries the writer, which is free because the
                        // registers are 16 bytes apart: an EE write to 0x1000F210 goes to
                        // 0xBD000011.
                        iopMemWrite32(iopSifPageBase + iopSifWriterIsEe + (address - SIF_REGS_FIRST), value);
                        KORIM_HW_TRACE("sif %x Write 32bit %x\n", address, value);
                        return;
                    }
                    break;
            }
            break;
        default:
            if (!inDmaChannels(address)) break;
            if (const int n = channelAt(address); n >= 0) {
                KORIM_DMA_TRACE(chcrWrite32Trace[n], asLong(value));
                // The start handler is called only after CHCR is stored. With STR clear the write
                // just updates the register and no handler runs.
                imageWrite(address, value);
                // A start while the channel runs starts it again.
                if (value & dmaChcrStr) dmaChannelStart[n]();
                return;
            }
            if (const TracedRegister* traced = tracedAt(tracedChannelWrites, address)) {
                imageWrite(address, value);
                if (traced->withAddress)
                    KORIM_HW_TRACE(traced->text, address, value);
                else
                    KORIM_HW_TRACE(traced->text, asLong(value));
                return;
            }
            break;
    }
    imageWrite(address, value);
    KORIM_HW_TRACE("Unknown Hardware write 32 at %x with value %x (%x)\n", address, value,
                   eeRegisters.CP0[cop0Status]);
}

void eeHwWrite64(u32 address, u64 value) {
    // The rules for VIF, GIF, DMAC and INTC registers use the low word only. The IPU and the plain
    // stores take all 64 bits.
    const u32 low = static_cast<u32>(value);
    if (inIpuRegs(address)) {
        ipuWrite64(address, value);
        return;
    }
    if (inVif0Regs(address)) {
        vif0RegWrite32(address, low);
        return;
    }
    if (inVif1Regs(address)) {
        vif1RegWrite32(address, low);
        return;
    }
    switch (address) {
        case GIF_MODE:
            // Copies bits 0 and 2 of the value into GIF_STAT and keeps its other bits: 0x21 with 4
            // written becomes 0x24. The value itself is not stored at GIF_MODE.
            eeHwSetReg32(GIF_STAT, (eeHwReg32(GIF_STAT) & ~gifModeStatMask) | (low & gifModeStatMask));
            return;
        case GIF_STAT:
            return;
        case dmaChannelBase[dmaChannelGif]:
            KORIM_DMA_TRACE("GSdma %lx\n", asLong(low));
            // Stores 32 bits, so the padding word after CHCR keeps its contents. This is the only
            // channel that a 64-bit write starts; for the others the value goes to the plain store
            // below.
            imageWrite(address, low);
            if (low & dmaChcrStr) dmaChannelStart[dmaChannelGif]();
            return;
        case D_CTRL:
            KORIM_HW_TRACE("DMAC_CTRL Write 64bit %x\n", low);
            // Stores all 64 bits, so the word at 0x1000E004 changes too, unlike with the 32-bit
            // write.
            imageWrite(address, value);
            return;
        case D_STAT:
            KORIM_HW_TRACE("DMAC_STAT Write 64bit %x\n", low);
            writeDStat(low);
            return;
        case INTC_STAT:
            KORIM_HW_TRACE("INTC_STAT Write 64bit %x\n", low);
            writeIntcStat(low);
            return;
        case INTC_MASK:
            KORIM_HW_TRACE("INTC_MASK Write 64bit %x\n", low);
            writeIntcMask(low);
            return;
        default:
            break;
    }
    imageWrite(address, value);
    KORIM_HW_TRACE("Unknown Hardware write 64 at %x with value %x (status=%x)\n", address, low,
                   eeRegisters.CP0[cop0Status]);
}

void eeHwWrite128(u32 address, const u64* value) {
    // A quadword for a FIFO port goes to WriteFIFO whole and is not stored in the image here.
    if (inFifoPorts(address)) {
        WriteFIFO(address, value);
        return;
    }
    imageWrite(address, value[0]);
    // The upper doubleword goes to the higher address and is masked on its own, so it wraps to the
    // start of the page just as in eeHwRead128.
    imageWrite(address + 8, value[1]);
    KORIM_HW_TRACE("Unknown Hardware write 128 at %x with value %x_%x (status=%x)\n", address,
                   static_cast<u32>(value[1]), static_cast<u32>(value[1] >> 32),
                   eeRegisters.CP0[cop0Status]);
}
