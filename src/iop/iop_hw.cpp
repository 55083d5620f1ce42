// The IOP hardware page: every device register is routed from here, the
// interrupt controller and the DMA channel registers live here, and whatever
// no device claims is plain storage in the page image.
#include "iop/iop_hw.h"

#include <algorithm>

#include "iop/cdrom.h"
#include "iop/cdvd.h"
#include "iop/gpu.h"
#include "iop/iop.h"
#include "iop/iop_dma.h"
#include "iop/mdec.h"
#include "iop/root_counters.h"
#include "iop/sif_dma.h"
#include "iop/sio.h"
#include "iop/sio2.h"
#include "services/log.h"
#include "services/plugins.h"

// Characters collected from the text port until a line feed. The length stays at or below
// iopTextPortLineSize - 1, which keeps one byte free for the NUL.
char iopTextPortLine[iopTextPortLineSize];
s32 iopTextPortLength = 0;

namespace {

using ulong = unsigned long;

constexpr u32 hwTraceBit = 22;
constexpr u32 sioTraceBit = 25;

// Hardware lines carry the IOP program counter and cycle in front.
#define IOP_HW_TRACE(...) KORIM_IOP_HW_TRACE(hwTraceBit, 2, __VA_ARGS__)
// Serial port lines have their own trace bit, so they can be switched apart from the other
// register traffic.
#define IOP_SIO_TRACE(...) KORIM_TRACE(sioTraceBit, 'I', 7, __VA_ARGS__)

// Device ranges the plug-ins serve, both ends included.
constexpr u32 hwPage = 0x1F800000;
constexpr u32 usbFirst = 0x1F801600, usbLast = 0x1F8016FF;
constexpr u32 fwFirst = 0x1F808400, fwLast = 0x1F808550;
constexpr u32 spu2First = 0x1F801C00, spu2Last = 0x1F801DFF;

constexpr u32 sioData = 0x1F801040, sioStatus = 0x1F801044, sioMode = 0x1F801048,
              sioControl = 0x1F80104A, sioBaud = 0x1F80104E;
constexpr u32 ramSize = 0x1F801060;
constexpr u32 regIREG = 0x1F801070, regIMASK = 0x1F801074, regICTRL = 0x1F801078;
constexpr u32 regICFG = 0x1F801450;
constexpr u32 dev9Port = 0x1F80146E;
constexpr u32 rtcHoldMode = 0x1F8014C0;
constexpr u32 cdrPortFirst = 0x1F801800, cdrPortLast = 0x1F801803;
constexpr u32 gpuData = 0x1F801810, gpuStatus = 0x1F801814;
constexpr u32 mdecData = 0x1F801820, mdecStatus = 0x1F801824;
constexpr u32 port3100 = 0x1F803100;
constexpr u32 port3100Value = 0x10;
constexpr u32 textPort = 0x1F80380C;
// The Range ends here and on the next line are exclusive: 0x40 bytes make 16 parameter words, and
// 0x20 bytes make 4 pairs of send words.
constexpr u32 sio2Param = 0x1F808200, sio2ParamEnd = 0x1F808240;
constexpr u32 sio2Send = 0x1F808240, sio2SendEnd = 0x1F808260;
constexpr u32 sio2DataIn = 0x1F808260, sio2DataOut = 0x1F808264, sio2Ctrl = 0x1F808268,
              sio2Recv1 = 0x1F80826C, sio2Recv2 = 0x1F808270, sio2Recv3 = 0x1F808274,
              sio2Reg8278 = 0x1F808278, sio2Reg827C = 0x1F80827C, sio2Intr = 0x1F808280;
constexpr u32 cdvdWindowOffsetMask = 0xFF;
constexpr u32 counter0Mode = 0x1F801104;
constexpr u32 counterModeFlags = iopRcntModeIrqRaised | iopRcntModeTargetReached | iopRcntModeOverflowReached;  // cleared by a 32-bit read of counter 0's mode

inline u32 off(u32 address) { return address & iopHwOffsetMask; }
// Reads the page image at the access width. With a power-of-two image size, the mask keeps the
// offset inside the buffer and also rounds it down to a multiple of sizeof(T): a 32-bit access at
// an offset ending in 0x72 uses 0x70. memcpy avoids alignment and aliasing trouble.
template <typename T>
T image(u32 address) {
    T value;
    std::memcpy(&value, iopHwRegs + (off(address) & (iopHwRegsSize - sizeof(T))), sizeof(T));
    return value;
}
// Uses the same masking as image, so a value written at some address and width is read back from
// the same bytes.
template <typename T>
void setImage(u32 address, T value) {
    std::memcpy(iopHwRegs + (off(address) & (iopHwRegsSize - sizeof(T))), &value, sizeof(T));
}

// --- default and known paths ---

u8 defaultRead8(u32 address) {
    // The default functions treat an unclaimed register as memory: reads return what was last
    // stored, and the trace marks the access as unknown.
    IOP_HW_TRACE("*Unkwnown 8bit read at address %lx\n", static_cast<ulong>(address));
    return image<u8>(address);
}
u16 defaultRead16(u32 address) {
    IOP_HW_TRACE("*Unkwnown 16bit read at address %lx\n", static_cast<ulong>(address));
    return image<u16>(address);
}
u32 defaultRead32(u32 address) {
    const u32 value = image<u32>(address);
    IOP_HW_TRACE("*Unknown 32bit read at address %lx: %lx\n", static_cast<ulong>(address),
                 static_cast<ulong>(value));
    return value;
}
// The value is stored whether or not tracing is on; the trace line has no effect on the guest.
void defaultWrite8(u32 address, u8 value) {
    setImage(address, value);
    IOP_HW_TRACE("*Unknown 8bit write at address %lx value %x\n", static_cast<ulong>(address), value);
}
void defaultWrite16(u32 address, u16 value) {
    setImage(address, value);
    IOP_HW_TRACE("*Unknown 16bit write at address %lx value %x\n", static_cast<ulong>(address), value);
}
void defaultWrite32(u32 address, u32 value) {
    setImage(address, value);
    IOP_HW_TRACE("*Unknown 32bit write at address %lx value %lx\n", static_cast<ulong>(address),
                 static_cast<ulong>(value));
}
// The caller has already fetched the value from the device, so this only traces it and passes it
// on. The page image is neither read nor changed.
u8 knownRead8(u32 address, u8 value) {
    IOP_HW_TRACE("*Known 8bit read at address %lx value %x\n", static_cast<ulong>(address), value);
    return value;
}
u32 knownRead32(u32 address, u32 value) {
    IOP_HW_TRACE("*Known 32bit read at address %lx: %lx\n", static_cast<ulong>(address),
                 static_cast<ulong>(value));
    return value;
}
// Keeps a copy in the page image after the device has taken the value. Where the read side asks
// the device, that copy is not what the guest reads back.
void knownWrite8(u32 address, u8 value) {
    setImage(address, value);
    IOP_HW_TRACE("*Known 8bit write at address %lx value %x\n", static_cast<ulong>(address), value);
}
void knownWrite32(u32 address, u32 value) {
    setImage(address, value);
    IOP_HW_TRACE("*Known 32bit write at address %lx value %lx\n", static_cast<ulong>(address),
                 static_cast<ulong>(value));
}

// --- SSBUS configuration words: stored, traced by label at 32 bits ---

struct SsbusWord {
    u32 address;
    const char* label;
};
// These words have no effect beyond storage. The 32-bit paths look them up for a label; narrower
// accesses go through the default functions and reach the same bytes.
constexpr SsbusWord ssbusWords[] = {
    {0x1F801000, "SSBUS MDECin (T2)"},     {0x1F801004, "SSBUS 8 (T2)"},
    {0x1F801008, "SSBUS MDECin (T1)"},     {0x1F80100C, "SSBUS MDECout (T1)"},
    {0x1F801010, "SSBUS GIF(SIF2) (T1)"},  {0x1F801014, "SSBUS SPU(T1) spu_delay"},
    {0x1F801018, "SSBUS PIO(T1)"},         {0x1F80101C, "SSBUS 8(T1)"},
    {0x1F801020, "SSBUS Config"},          {0x1F801400, "SSBUS MDECout(T2)"},
    {0x1F801404, "SSBUS SPU(T2)"},         {0x1F801408, "SSBUS PIO(T2)"},
    {0x1F80140C, "SSBUS SIF0(T2)"},        {0x1F801410, "SSBUS SIO2in(T2)"},
    {0x1F801414, "SSBUS SIF0(T1)"},        {0x1F801418, "SSBUS SIF1(T1)"},
    {0x1F80141C, "SSBUS SIO2in(T1)"},      {0x1F801420, "SSBUS SIO2out(T1)"},
};
// Needs an exact match with the word's own address. Null tells the caller to go on with the next
// group of registers.
const char* ssbusLabel(u32 address) {
    for (const SsbusWord& word : ssbusWords)
        if (word.address == address) return word.label;
    return nullptr;
}

// --- DMA channels ---

using DmaStart = void (*)(u32 madr, u32 bcr, u32 chcr);
struct DmaChannelInfo {
    const char* label;
    // Called with MADR, BCR and CHCR as they stand in the page image, from inside the guest's CHCR
    // write.
    DmaStart start;      // null: the channel's words take the default path
    bool readsTraced;    // MADR, BCR and CHCR reads traced by name
    // Covers a channel such as DMA4, where readsTraced is false but CHCR reads are still traced by
    // name.
    bool chcrReadTraced;
};
// One table, indexed by channel number.
constexpr DmaChannelInfo dmaChannels[iopDmaChannelCount] = {
    {"DMA0", mdecDma0, false, false},      {"DMA1", mdecDma1, false, false},
    {"DMA2", iopDma2, true, true},         {"DMA3", cdrDma3, true, true},
    {"DMA4", iopDma4, false, true},        {"DMA5", nullptr, false, false},
    {"DMA6", iopDma6, false, false},       {"DMA7", iopDma7, true, true},
    {"DMA8", iopDma8, false, false},       {"DMA9", iopDmaSIF0, true, true},
    {"DMA10", iopDmaSIF1, true, true},     {"DMA11 SIO2in", sio2Dma11, false, false},
    {"DMA12 SIO2out", sio2Dma12, false, false},
};
// The one channel whose fourth word, TADR, is recognised; on the others that word takes the
// default path.
constexpr int sifChannel0 = 9;
// Indexed by the register's byte offset divided by 4, so the order here must follow the layout of
// a channel's words.
const char* const dmaRegNames[4] = {"MADR", "BCR", "CHCR", "TADR"};

// The channel and register word of a DMA address, or false.
bool dmaRegister(u32 address, int& channel, u32& reg) {
    const u32 o = off(address);
    // The channels sit in two banks with the same stride. An address two strides above the second
    // base is channel 7 + 2 = 9.
    if (o >= iopHwDmaBase && o < iopHwDmaBase + iopHwDmaStride * iopDmaGroupSize)
        channel = static_cast<int>((o - iopHwDmaBase) / iopHwDmaStride);
    else if (o >= iopHwDmaBase2 && o < iopHwDmaBase2 + iopHwDmaStride * (iopDmaChannelCount - iopDmaGroupSize))
        channel = iopDmaGroupSize + static_cast<int>((o - iopHwDmaBase2) / iopHwDmaStride);
    else
        return false;
    // The mask gives the offset within one channel's words and relies on the stride being a power
    // of two.
    reg = o & (iopHwDmaStride - 1);
    // Misaligned addresses and channels without a start handler are refused here, which is why
    // dmaWrite32 can call `start` without a null test.
    if ((reg & 3) != 0 || !dmaChannels[channel].start) return false;
    return reg != iopDmaTadr || channel == sifChannel0;
}

// Bit numbering restarts in the second control register: channel 7 is tested as number 0 of DPCR2.
bool dmaEnabled(int channel) {
    return channel < iopDmaGroupSize ? (iopHwWord(iopHwDPCR) & iopDpcrEnable(channel)) != 0
                                     : (iopHwWord(iopHwDPCR2) & iopDpcrEnable(channel - iopDmaGroupSize)) != 0;
}

// Returning false does not mean the register is missing: the default path then reads the same word
// from the image, and only the trace line differs.
bool dmaRead32(u32 address, u32& value) {
    int channel;
    u32 reg;
    if (!dmaRegister(address, channel, reg)) return false;
    const DmaChannelInfo& info = dmaChannels[channel];
    const bool traced = reg == iopDmaTadr || info.readsTraced || (reg == iopDmaChcr && info.chcrReadTraced);
    if (!traced) return false;
    value = image<u32>(address);
    IOP_HW_TRACE("%s %s 32bit read %lx\n", info.label, dmaRegNames[reg >> 2], static_cast<ulong>(value));
    return true;
}

// Stores any recognised channel word, and starts the transfer when the word is CHCR with its busy
// bit set and the channel is enabled. MADR and BCR therefore have to be written before CHCR.
bool dmaWrite32(u32 address, u32 value) {
    int channel;
    u32 reg;
    if (!dmaRegister(address, channel, reg)) return false;
    const DmaChannelInfo& info = dmaChannels[channel];
    IOP_HW_TRACE("%s %s 32bit write %lx\n", info.label, dmaRegNames[reg >> 2], static_cast<ulong>(value));
    // Must come before the start: the handler is given the words from the image, and it may clear
    // the busy bit there before it returns. Storing afterwards would set that bit again.
    setImage(address, value);
    // With the channel disabled, the busy bit stays in the stored CHCR but the handler is not
    // called.
    if (reg == iopDmaChcr && (value & iopDmaChcrBusy) && dmaEnabled(channel))
        info.start(iopHwWord(iopDmaReg(channel, iopDmaMadr)), iopHwWord(iopDmaReg(channel, iopDmaBcr)),
                   iopHwWord(iopDmaReg(channel, iopDmaChcr)));
    return true;
}

// DICR and DICR2: the low 24 bits are taken, a 1 in the flag byte clears the flag.
u32 dicrWrite(u32 old, u32 value) { return (value & ~iopDicrFlagMask) | (old & ~value & iopDicrFlagMask); }

// --- root counters ---

// Counter n and its register (0 count, 1 mode, 2 target) of an address, or false.
bool counterRegister(u32 address, int& n, int& reg) {
    // The registers are word aligned; other addresses fall through to the device cases and the
    // default path.
    if ((address & 3) != 0) return false;
    // Counters 0 to 2 take their number from address bits 4 to 7: 0x1F801120 is counter 2. In the
    // second bank, 0x1F801490 is 3 + 1 = counter 4.
    if (address >= 0x1F801100 && address < 0x1F801130)
        n = static_cast<int>((address >> 4) & 0xF);
    else if (address >= 0x1F801480 && address < 0x1F8014B0)
        n = 3 + static_cast<int>((address - 0x1F801480) >> 4);
    else
        return false;
    // Bits 2 and 3 select the register: 0x1F801104 gives 1, the mode. The fourth word of each
    // counter, 3, is no register and is refused.
    reg = static_cast<int>((address >> 2) & 3);
    return reg != 3;
}

using ModeWrite = void (*)(u32);
// Indexed by counter number, since each counter has its own mode write function.
constexpr ModeWrite counterModeWrites[6] = {writeCmode0, writeCmode1, writeCmode2,
                                            writeCmode3, writeCmode4, writeCmode5};
const char* const counterReadNames[3] = {"count", "mode", "target"};
const char* const counterWriteNames[3] = {"COUNT", "MODE", "TARGET"};

// `wide` is true for a 32-bit access. Any 16-bit read is cut to the low half, whatever the
// counter's width.
u32 counterRead(int n, int reg, bool wide, u32 address) {
    u32 value;
    if (reg == 0) {
        // The count comes from iopRcntRead and not from the page image. Counters 0 to 2 are cut to
        // 16 bits even on a 32-bit read; counters 3 to 5 keep all 32 bits there.
        value = iopRcntRead(n);
        if (n < 3 || !wide) value &= 0xFFFF;
    } else if (reg == 1) {
        value = iopCounters[n].mode & 0xFFFF;
        // `value` was taken on the line above, so this read still shows the flags that it clears;
        // the next read finds them clear.
        if (wide && address == counter0Mode) iopCounters[0].mode &= ~counterModeFlags;
    } else {
        value = iopCounters[n].target;
        if (!wide) value &= 0xFFFF;
    }
    IOP_HW_TRACE("T%d %s read%s: %lx\n", n, counterReadNames[reg], wide ? "32" : "16", static_cast<ulong>(value));
    return value;
}

// The access width changes only the trace text. The counter number picks the 16-bit or 32-bit
// setter, so a 16-bit write to counters 3 to 5 passes a zero-extended value.
void counterWrite(int n, int reg, bool wide, u32 value) {
    IOP_HW_TRACE("COUNTER %d %s %sbit write %lx\n", n, counterWriteNames[reg], wide ? "32" : "16",
                 static_cast<ulong>(value));
    if (reg == 0) {
        if (n < 3) writeCcount(n, value);
        else writeCcount32(n, value);
    } else if (reg == 1) {
        counterModeWrites[n](value);
    } else {
        if (n < 3) writeCtarget(n, value);
        else writeCtarget32(n, value);
    }
}

// --- SIO2 ---

// The parameter or send-word index of a SIO2 address, or -1.
int sio2ParamIndex(u32 address) {
    // Example: 0x1F808208 is 8 bytes into the range and gives index 2.
    return address >= sio2Param && address < sio2ParamEnd && (address & 3) == 0
               ? static_cast<int>((address - sio2Param) >> 2)
               : -1;
}
// send1[i] at 0x1F808240 + 8i, send2[i] 4 bytes above it.
int sio2SendIndex(u32 address, bool& second) {
    // Example: 0x1F80824C is 0xC bytes into the range, so the index is 0xC >> 3 = 1, and bit 2 is
    // set: send2[1]. `second` is left unset when -1 is returned, so test the index before using
    // it.
    if (address < sio2Send || address >= sio2SendEnd || (address & 3) != 0) return -1;
    second = (address & 4) != 0;
    return static_cast<int>((address - sio2Send) >> 3);
}

// Tries the parameters, then the send words, then the single registers. On false `value` has not
// been set and the caller must look elsewhere.
bool sio2Read32(u32 address, u32& value) {
    bool second;
    if (int i = sio2ParamIndex(address); i >= 0) {
        value = sio2GetParam(i);
        IOP_HW_TRACE("SIO2 read param[%d] (%lx)\n", i, static_cast<ulong>(value));
    } else if (int k = sio2SendIndex(address, second); k >= 0) {
        value = second ? sio2GetSend2(k) : sio2GetSend1(k);
        IOP_HW_TRACE("SIO2 read send%d[%d] (%lx)\n", second ? 2 : 1, k, static_cast<ulong>(value));
    } else {
        switch (address) {
            case sio2Ctrl: value = sio2GetCtrl(); IOP_HW_TRACE("SIO2 read CTRL (%lx)\n", static_cast<ulong>(value)); break;
            case sio2Recv1: value = sio2GetRecv1(); IOP_HW_TRACE("SIO2 read Recv1 (%lx)\n", static_cast<ulong>(value)); break;
            case sio2Recv2: value = sio2GetRecv2(); IOP_HW_TRACE("SIO2 read Recv2 (%lx)\n", static_cast<ulong>(value)); break;
            case sio2Recv3: value = sio2GetRecv3(); IOP_HW_TRACE("SIO2 read Recv3 (%lx)\n", static_cast<ulong>(value)); break;
            case sio2Reg8278: value = sio2Get8278(); IOP_HW_TRACE("SIO2 read [8278] (%lx)\n", static_cast<ulong>(value)); break;
            case sio2Reg827C: value = sio2Get827C(); IOP_HW_TRACE("SIO2 read [827C] (%lx)\n", static_cast<ulong>(value)); break;
            case sio2Intr: value = sio2GetIntr(); IOP_HW_TRACE("SIO2 read INTR (%lx)\n", static_cast<ulong>(value)); break;
            // The byte-wide data ports are not among these cases, so a 32-bit access to them ends
            // in the default path.
            default: return false;
        }
    }
    return true;
}

// Each recognised value goes to the SIO2 unit and is not kept in the page image. The three receive
// registers have no case here: a write to them returns false and falls through to the default
// path.
bool sio2Write32(u32 address, u32 value) {
    bool second;
    if (int i = sio2ParamIndex(address); i >= 0) {
        IOP_HW_TRACE("SIO2 write param[%d] <- %lx\n", i, static_cast<ulong>(value));
        sio2SetParam(i, value);
    } else if (int k = sio2SendIndex(address, second); k >= 0) {
        IOP_HW_TRACE("SIO2 write send%d[%d] <- %lx\n", second ? 2 : 1, k, static_cast<ulong>(value));
        if (second) sio2SetSend2(k, value);
        else sio2SetSend1(k, value);
    } else {
        switch (address) {
            case sio2Ctrl: IOP_HW_TRACE("SIO2 write CTRL <- %lx\n", static_cast<ulong>(value)); sio2SetCtrl(value); break;
            case sio2Reg8278: IOP_HW_TRACE("SIO2 write [8278] <- %lx\n", static_cast<ulong>(value)); sio2Set8278(value); break;
            case sio2Reg827C: IOP_HW_TRACE("SIO2 write [827C] <- %lx\n", static_cast<ulong>(value)); sio2Set827C(value); break;
            case sio2Intr: IOP_HW_TRACE("SIO2 write INTR <- %lx\n", static_cast<ulong>(value)); sio2SetIntr(value); break;
            default: return false;
        }
    }
    return true;
}

// --- text port ---

void textPortFlush() {
    // Ends the line, empties the buffer and prints. An empty line skips the loop and prints just
    // the line feed.
    const int length = iopTextPortLength;
    iopTextPortLine[length] = 0;
    iopTextPortLength = 0;
    // A line may be longer than the console's buffer: print it in pieces
    // that fit, then the line feed, so nothing is cut off.
    constexpr int piece = static_cast<int>(consoleBufferSize) - 1;
    // A line of two full pieces plus one character is printed in three calls. The text is passed
    // as an argument to %.*s, so a percent sign in guest text is not taken as a format.
    for (int at = 0; at < length; at += piece)
        consolePrintf("%.*s", std::min(piece, length - at), iopTextPortLine + at);
    consolePrintf("\n");
}
// Lines end at the line feed alone. Carriage returns are dropped, so CR LF produces one line end
// and not two.
void textPortPut(u8 c) {
    if (c == '\r') return;
    if (c == '\n') {
        textPortFlush();
        return;
    }
    // A full buffer is printed as a line of its own before the new character is stored, which
    // leaves the last byte for the NUL written by the flush.
    if (iopTextPortLength >= iopTextPortLineSize - 1) textPortFlush();
    iopTextPortLine[iopTextPortLength++] = static_cast<char>(c);
}

bool inUsb(u32 address) { return address >= usbFirst && address <= usbLast; }
bool inFw(u32 address) { return address >= fwFirst && address <= fwLast; }
bool inSpu2(u32 address) { return address >= spu2First && address <= spu2Last; }

}  // namespace

// --- 8 bit ---

u8 iopHwRead8(u32 address) {
    // Plug-in ranges are tested before the single registers. A function the plug-in does not
    // provide makes the read return 0, without touching the page image.
    if (inUsb(address)) return usbFuncs.USBread8 ? usbFuncs.USBread8(address) : 0;
    if (address == sioData) return knownRead8(address, sioRead8());
    if (address == dev9Port) return dev9Funcs.DEV9read8 ? dev9Funcs.DEV9read8(address) : 0;
    switch (address) {
        case cdrPortFirst + 0: return knownRead8(address, cdrPortRead0());
        case cdrPortFirst + 1: return knownRead8(address, cdrPortRead1());
        case cdrPortFirst + 2: return knownRead8(address, cdrPortRead2());
        case cdrPortLast: return knownRead8(address, cdrPortRead3());
        // A fixed value: writes to this address reach the default path and change the image, but
        // not what is read here.
        case port3100: return knownRead8(address, port3100Value);
        // Taken from the SIO2 unit's output at each read, with its own trace line in place of the
        // known-register one.
        case sio2DataOut: {
            const u8 value = sio2ReadDataOut();
            IOP_HW_TRACE("SIO2 read8 DATAOUT %08X\n", value);
            return value;
        }
        default: return defaultRead8(address);
    }
}

void iopHwWrite8(u32 address, u8 value) {
    // A write in the USB range ends here even when the plug-in has no handler, so it never lands
    // in the page image.
    if (inUsb(address)) {
        if (usbFuncs.USBwrite8) usbFuncs.USBwrite8(address, value);
        return;
    }
    switch (address) {
        // The device sees the byte first; the copy in the image and the trace follow. The CD-ROM
        // ports below work the same way.
        case sioData: sioWrite8(value); knownWrite8(address, value); return;
        case cdrPortFirst + 0: cdrPortWrite0(value); knownWrite8(address, value); return;
        case cdrPortFirst + 1: cdrPortWrite1(value); knownWrite8(address, value); return;
        case cdrPortFirst + 2: cdrPortWrite2(value); knownWrite8(address, value); return;
        case cdrPortLast: cdrPortWrite3(value); knownWrite8(address, value); return;
        case regICFG: setImage<u8>(address, value & static_cast<u8>(~iopIcfgCompat)); return;
        case textPort: textPortPut(value); knownWrite8(address, value); return;
        // The byte goes into the SIO2 input queue and is not stored in the page image.
        case sio2DataIn:
            IOP_HW_TRACE("SIO2 write8 DATAIN <- %08X\n", value);
            sio2_fifoIn(value);
            return;
        default: defaultWrite8(address, value);
    }
}

// --- 16 bit ---

u16 iopHwRead16(u32 address) {
    if (inUsb(address)) return usbFuncs.USBread16 ? usbFuncs.USBread16(address) : 0;
    // Counters are matched before the switch, and their 16-bit reads pass `wide` as false, so the
    // cast drops nothing.
    if (int n, reg; counterRegister(address, n, reg)) return static_cast<u16>(counterRead(n, reg, false, address));
    u16 value;
    switch (address) {
        case sioData:
            // Two reads of the data port make one halfword, the first byte in the low half.
            // Separate statements fix their order, which would be unspecified within one
            // expression.
            value = sioRead8();
            value |= static_cast<u16>(sioRead8() << 8);
            break;
        // Status, mode, control and baud come from sioState and not from the page image. These
        // cases break out of the switch to share the trace line after it.
        case sioStatus: value = sioState.status; break;
        case sioMode: value = sioState.mode; break;
        case sioControl: value = sioState.ctrl; break;
        case sioBaud: value = sioState.baud; break;
        case regIREG:
            value = image<u16>(address);
            IOP_HW_TRACE("IREG 16bit read %x\n", value);
            return value;
        case regIMASK:
            value = image<u16>(address);
            IOP_HW_TRACE("IMASK 16bit read %x\n", value);
            return value;
        case dev9Port: return dev9Funcs.DEV9read16 ? dev9Funcs.DEV9read16(address) : 0;
        // BCR can be read in halves: the block size in the low halfword and, two bytes up, the
        // block count.
        case hwPage + iopDmaReg(7, iopDmaBcr):
            value = image<u16>(address);
            IOP_HW_TRACE("DMA7 BCR_size 16bit read %lx\n", static_cast<ulong>(value));
            return value;
        case hwPage + iopDmaReg(7, iopDmaBcr) + 2:
            value = image<u16>(address);
            IOP_HW_TRACE("DMA7 BCR_count 16bit read %lx\n", static_cast<ulong>(value));
            return value;
        default:
            // SPU2 is a range and not a single address, so it is tested here, after the listed
            // cases have failed.
            if (inSpu2(address)) return spu2Funcs.SPU2read ? spu2Funcs.SPU2read(address) : 0;
            return defaultRead16(address);
    }
    IOP_SIO_TRACE("sio read16 %lx; ret = %x\n", static_cast<ulong>(address & 0xF), value);
    return value;
}

void iopHwWrite16(u32 address, u16 value) {
    if (inUsb(address)) {
        if (usbFuncs.USBwrite16) usbFuncs.USBwrite16(address, value);
        return;
    }
    // The 16-bit value widens to u32 with zeros in its upper half before it reaches the counter
    // code.
    if (int n, reg; counterRegister(address, n, reg)) return counterWrite(n, reg, false, value);
    switch (address) {
        case sioData:
        case sioStatus:
        case sioMode:
        case sioControl:
        case sioBaud:
            IOP_SIO_TRACE("sio write16 %lx, %x\n", static_cast<ulong>(address & 0xF), value);
            // The low byte is sent first, matching the order in which iopHwRead16 assembles its
            // two bytes. A write to the status register is traced and otherwise ignored.
            if (address == sioData) {
                sioWrite8(static_cast<u8>(value));
                sioWrite8(static_cast<u8>(value >> 8));
            } else if (address == sioMode) {
                sioState.mode = value;
            } else if (address == sioControl) {
                sioWriteControl(value);
            } else if (address == sioBaud) {
                sioState.baud = value;
            }
            return;
        case regIREG:
            IOP_HW_TRACE("IREG 16bit write %x\n", value);
            // A zero bit in the value acknowledges that source. With 0x000D pending, 0xFFFB
            // written and a mask of 0x000C, bit 2 is acknowledged, bit 0 is dropped by the mask,
            // and 0x0008 stays pending. The upper half of IREG is untouched.
            setImage<u16>(address, image<u16>(address) & value & image<u16>(regIMASK));
            return;
        case regIMASK:
            IOP_HW_TRACE("IMASK 16bit write %x\n", value);
            setImage<u16>(address, value);
            return;
        case regICFG: setImage<u16>(address, value & static_cast<u16>(~iopIcfgCompat)); return;
        // The guest may set a BCR half at a time. The halves are only stored, and the channel
        // reads them as one word when CHCR starts it.
        case hwPage + iopDmaReg(4, iopDmaBcr):
            IOP_HW_TRACE("DMA4 BCR_size 16bit write %lx\n", static_cast<ulong>(value));
            setImage(address, value);
            return;
        case hwPage + iopDmaReg(4, iopDmaBcr) + 2:
            IOP_HW_TRACE("DMA4 BCR_count 16bit write %lx\n", static_cast<ulong>(value));
            setImage(address, value);
            return;
        case hwPage + iopDmaReg(7, iopDmaBcr):
            IOP_HW_TRACE("DMA7 BCR_size 16bit write %lx\n", static_cast<ulong>(value));
            setImage(address, value);
            return;
        case hwPage + iopDmaReg(7, iopDmaBcr) + 2:
            IOP_HW_TRACE("DMA7 BCR_count 16bit write %lx\n", static_cast<ulong>(value));
            setImage(address, value);
            return;
        default:
            if (inSpu2(address)) {
                if (spu2Funcs.SPU2write) spu2Funcs.SPU2write(address, value);
                return;
            }
            defaultWrite16(address, value);
    }
}

// --- 32 bit ---

u32 iopHwRead32(u32 address) {
    if (inUsb(address)) return usbFuncs.USBread32 ? usbFuncs.USBread32(address) : 0;
    if (inFw(address)) return fwFuncs.FWread32 ? fwFuncs.FWread32(address) : 0;
    // The label lookup doubles as the test for this group; the value itself is plain storage.
    if (const char* label = ssbusLabel(address)) {
        const u32 value = image<u32>(address);
        IOP_HW_TRACE("%s 32bit read %lx\n", label, static_cast<ulong>(value));
        return value;
    }
    if (int n, reg; counterRegister(address, n, reg)) return counterRead(n, reg, true, address);
    u32 value;
    // `value` is set only by the function that returns true. The short circuit keeps the SIO2
    // lookup from running for an address the DMA code has answered.
    if (dmaRead32(address, value) || sio2Read32(address, value)) return value;
    switch (address) {
        case sioData:
            value = 0;
            // Four reads of the data port, lowest byte first: 0x11, 0x22, 0x33, 0x44 become
            // 0x44332211.
            for (int i = 0; i < 4; ++i) value |= u32{sioRead8()} << (8 * i);
            IOP_SIO_TRACE("sio read32 ;ret = %lx\n", static_cast<ulong>(value));
            return value;
        case ramSize:
            value = image<u32>(address);
            IOP_HW_TRACE("RAM size read %lx\n", static_cast<ulong>(value));
            return value;
        case regIREG:
            value = image<u32>(address);
            IOP_HW_TRACE("IREG 32bit read %x\n", value);
            return value;
        case regIMASK:
            value = image<u32>(address);
            IOP_HW_TRACE("IMASK 32bit read %x\n", value);
            return value;
        case regICTRL:
            // Reading the global enable switches it off: the guest's
            // interrupt handler reads it to mask further interrupts.
            IOP_HW_TRACE("ICTRL 32bit read %x\n", image<u32>(address));
            setImage<u32>(address, 0);
            return 1;
        // The DMA control and interrupt registers are plain words in the image. The flags in DICR
        // and DICR2 are put there by iopDmaIrq and iopDmaIrq2, so no device is asked here.
        case hwPage + iopHwDPCR:
            value = image<u32>(address);
            IOP_HW_TRACE("DMA PCR 32bit read %lx\n", static_cast<ulong>(value));
            return value;
        case hwPage + iopHwDPCR2:
            value = image<u32>(address);
            IOP_HW_TRACE("DMA PCR2 32bit read %lx\n", static_cast<ulong>(value));
            return value;
        case hwPage + iopHwDICR:
            value = image<u32>(address);
            IOP_HW_TRACE("DMA ICR 32bit read %lx\n", static_cast<ulong>(value));
            return value;
        case hwPage + iopHwDICR2:
            value = image<u32>(address);
            IOP_HW_TRACE("DMA ICR2 32bit read %lx\n", static_cast<ulong>(value));
            return value;
        case regICFG:
            value = image<u32>(address);
            IOP_HW_TRACE("%08X ICFG 32bit read %x\n", iopRegs.pc, value);
            return value;
        case gpuData:
            // The GPU's two ports are answered by its own functions, and the page image is not
            // consulted.
            value = gpuReadData();
            IOP_HW_TRACE("GPU DATA 32bit read %lx\n", static_cast<ulong>(value));
            return value;
        case gpuStatus:
            value = gpuReadStatus();
            IOP_HW_TRACE("GPU STATUS 32bit read %lx\n", static_cast<ulong>(value));
            return value;
        case mdecData: return knownRead32(address, mdecDataRead());
        case mdecStatus: return knownRead32(address, mdecStatusRead());
        default: return defaultRead32(address);
    }
}

// Works through the same groups in the same order as iopHwRead32: plug-in ranges, labelled words,
// counters, DMA and SIO2, then single registers. The first group that claims the address ends the
// write.
void iopHwWrite32(u32 address, u32 value) {
    if (inUsb(address)) {
        if (usbFuncs.USBwrite32) usbFuncs.USBwrite32(address, value);
        return;
    }
    if (inFw(address)) {
        if (fwFuncs.FWwrite32) fwFuncs.FWwrite32(address, value);
        return;
    }
    if (const char* label = ssbusLabel(address)) {
        IOP_HW_TRACE("%s 32bit write %lx\n", label, static_cast<ulong>(value));
        setImage(address, value);
        return;
    }
    if (int n, reg; counterRegister(address, n, reg)) return counterWrite(n, reg, true, value);
    // dmaWrite32 may run a whole transfer before it returns, so memory and interrupt flags can
    // have changed by the time the guest's store completes.
    if (dmaWrite32(address, value) || sio2Write32(address, value)) return;
    switch (address) {
        case sioData:
            IOP_SIO_TRACE("sio write32 %lx\n", static_cast<ulong>(value));
            // Sends the four bytes lowest first, the order in which the 32-bit read assembles
            // them.
            for (int i = 0; i < 4; ++i) sioWrite8(static_cast<u8>(value >> (8 * i)));
            return;
        case ramSize:
            IOP_HW_TRACE("RAM size write %lx\n", static_cast<ulong>(value));
            setImage(address, value);
            return;
        case regIREG:
            // The guest acknowledges by writing; sources IMASK does not enable are dropped.
            IOP_HW_TRACE("IREG 32bit write %lx\n", static_cast<ulong>(value));
            setImage(address, image<u32>(address) & value & image<u32>(regIMASK));
            return;
        case regIMASK:
            IOP_HW_TRACE("IMASK 32bit write %lx\n", static_cast<ulong>(value));
            // Only stored. The mask also matters later, when a write to IREG is combined with it.
            setImage(address, value);
            return;
        case regICTRL:
            IOP_HW_TRACE("ICTRL 32bit write %lx\n", static_cast<ulong>(value));
            // Counterpart of the ICTRL read, which zeroes this word: the guest has to write it
            // again to switch interrupts back on.
            setImage(address, value);
            return;
        case hwPage + iopHwDPCR:
            IOP_HW_TRACE("DMA PCR 32bit write %lx\n", static_cast<ulong>(value));
            // These enable bits are consulted when a CHCR write tries to start a channel, so they
            // have to be set before that write.
            setImage(address, value);
            return;
        case hwPage + iopHwDPCR2:
            IOP_HW_TRACE("DMA PCR2 32bit write %lx\n", static_cast<ulong>(value));
            setImage(address, value);
            return;
        case hwPage + iopHwDICR:
            IOP_HW_TRACE("DMA ICR 32bit write %lx\n", static_cast<ulong>(value));
            // Flags are acknowledged by writing ones: with a flag byte of 0x05, writing 0x01 there
            // leaves 0x04. Writing 0 to the byte leaves all flags set, and a write cannot set a
            // flag that was clear.
            setImage(address, dicrWrite(image<u32>(address), value));
            return;
        case hwPage + iopHwDICR2:
            IOP_HW_TRACE("DMA ICR2 32bit write %lx\n", static_cast<ulong>(value));
            setImage(address, dicrWrite(image<u32>(address), value));
            return;
        case regICFG:
            // The bits of iopIcfgCompat keep their stored state whatever the guest writes; all
            // other bits come from the new value.
            setImage(address, (value & ~iopIcfgCompat) | (image<u32>(address) & iopIcfgCompat));
            return;
        case rtcHoldMode:
            IOP_HW_TRACE("RTC_HOLDMODE 32bit write %lx\n", static_cast<ulong>(value));
            // Also printed to the console, so the write is visible when hardware tracing is off.
            consolePrintf("RTC_HOLDMODE 32bit write %lx\n", static_cast<ulong>(value));
            knownWrite32(address, value);
            return;
        case gpuData:
            IOP_HW_TRACE("GPU DATA 32bit write %lx\n", static_cast<ulong>(value));
            // Goes to the GPU alone; neither GPU port keeps a copy in the page image.
            gpuWriteData(value);
            return;
        case gpuStatus:
            IOP_HW_TRACE("GPU STATUS 32bit write %lx\n", static_cast<ulong>(value));
            gpuWriteStatus(value);
            return;
        // The MDEC acts on the value before it is copied to the image. Reads of both MDEC ports
        // ask the device, so the copy is not what they return.
        case mdecData: mdecCmdWrite(value); knownWrite32(address, value); return;
        case mdecStatus: mdecCtrlWrite(value); knownWrite32(address, value); return;
        default: defaultWrite32(address, value);
    }
}

// --- CDVD register window ---

namespace {
using CdvdRead = u8 (*)();
using CdvdWrite = void (*)(u8);
// Two tables of function pointers indexed by register offset. The initialisers make every entry
// null first, and a null entry marks an offset with no handler in that direction.
struct CdvdWindow {
    CdvdRead read[0x40] = {};
    CdvdWrite write[0x40] = {};
    constexpr CdvdWindow() {
        read[0x04] = cdvdRead04; read[0x05] = cdvdRead05; read[0x06] = cdvdRead06;
        read[0x07] = cdvdRead07; read[0x08] = cdvdRead08; read[0x0A] = cdvdRead0A;
        read[0x0B] = cdvdRead0B; read[0x0C] = cdvdRead0C; read[0x0D] = cdvdRead0D;
        read[0x0E] = cdvdRead0E; read[0x0F] = cdvdRead0F; read[0x13] = cdvdRead13;
        read[0x16] = cdvdRead16; read[0x17] = cdvdRead17; read[0x18] = cdvdRead18;
        // The two directions differ: 0x14 can be written but has no reader, while 0x0B to 0x0E and
        // 0x13 can be read but have no writer.
        write[0x04] = cdvdWrite04; write[0x05] = cdvdWrite05; write[0x06] = cdvdWrite06;
        write[0x07] = cdvdWrite07; write[0x08] = cdvdWrite08; write[0x0A] = cdvdWrite0A;
        write[0x0F] = cdvdWrite0F; write[0x14] = cdvdWrite14; write[0x16] = cdvdWrite16;
        write[0x17] = cdvdWrite17; write[0x18] = cdvdWrite18;
    }
};
// The drive's registers by their offset in the window, built once.
constexpr CdvdWindow cdvdWindow;
constexpr u32 cdvdWindowBase = 0x1F402000;

// Accepts 0x1F402000 to 0x1F40203F. The second test is needed because the mask ignores the low 8
// bits: 0x1F402045 matches the base but lies past the tables.
bool inCdvdWindow(u32 address) { return (address & ~cdvdWindowOffsetMask) == cdvdWindowBase && (address & 0xFF) < 0x40; }
}  // namespace

u8 iopCdvdRegRead8(u32 address) {
    // An address outside the window and a register without a reader end the same way: a message on
    // the trace and the console, and a result of 0.
    if (inCdvdWindow(address))
        if (CdvdRead read = cdvdWindow.read[address & 0x3F]) return read();
    IOP_HW_TRACE("*Unkwnown 8bit read at address %lx\n", static_cast<ulong>(address));
    consolePrintf("*Unkwnown 8bit read at address %lx\n", static_cast<ulong>(address));
    return 0;
}

void iopCdvdRegWrite8(u32 address, u8 value) {
    // A write without a handler is reported and dropped; nothing is stored for a later read.
    if (inCdvdWindow(address))
        if (CdvdWrite write = cdvdWindow.write[address & 0x3F]) return write(value);
    IOP_HW_TRACE("*Unknown 8bit write at address %lx value %x\n", static_cast<ulong>(address), value);
    consolePrintf("*Unknown 8bit write at address %lx value %x\n", static_cast<ulong>(address), value);
}

// Returns the page and the devices behind it to their start state. iopHwRegs must already be
// allocated.
void iopHwReset() {
    // The image is cleared before the device resets run; clearing it last would wipe any register
    // value they set. A zeroed DPCR and DPCR2 also leave the DMA channels disabled until the guest
    // enables them.
    std::memset(iopHwRegs, 0, iopHwRegsSize);
    mdecSetup();
    cdrResetState();
    cdvdResetState();
    iopRcntInit();
    sioReset();
}
