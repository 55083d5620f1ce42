/*
 * Emulates the CDVD drive as the IOP sees it: its registers, its clock and the timed delivery of
 * disc sectors. Parameter bytes gather in cdvdState.Param until a command byte arrives. S-commands
 * leave their answer in Result at once, and N-commands other than reads raise the drive interrupt
 * at once. A read arms a timed event instead, and cdvdSectorInterrupt then goes back and forth
 * between asking the plug-in for a sector and copying it to the address in DMA channel 3, until
 * the count or the retries run out.
 */
#include "iop/cdvd.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "iop/cdrom.h"
#include "iop/iop.h"
#include "iop/iop_dma.h"
#include "iop/iop_hw.h"
#include "iop/plugin_callbacks.h"
#include "platform/i18n.h"
#include "services/bios.h"
#include "services/config.h"
#include "services/log.h"
#include "services/plugins.h"
#include "services/savestate.h"

CdvdState cdvdState;
s32 cdvdReadTime = 0;

namespace {

using ulong = unsigned long;

constexpr u32 cdvdTraceBit = 27;
constexpr u32 gpuTraceBit = 28;

// Drive lines carry the IOP program counter and cycle in front.
#define CDVD_TRACE(...) KORIM_IOP_HW_TRACE(cdvdTraceBit, 8, __VA_ARGS__)

constexpr int dmaChannel = 3;
constexpr s32 pluginFailed = -1;
constexpr s32 pluginFailedAnswer = 0x80;
constexpr u32 maxRetries = 256;

// Earlier console's mode: ICFG and ICTRL after its reset.
constexpr u32 compatIcfg = 8;
constexpr u32 compatIctrl = 1;

// The disc types the new-disc callback tells apart.
constexpr u8 discTypeCd = 0x12;
constexpr u8 discTypeLegacyCd = 0x10;

// In the DVD header: the layer bit of byte 0, and the sector numbers' base.
constexpr u8 dvdHeaderMark = 0x20;
constexpr u8 dvdHeaderLayer1 = 0x01;
constexpr u32 dvdSectorBase = 0x30000;
// One below dvdSectorBase, so a layer's last sector number minus this is the number of sectors up
// to and including it, which is also the first sector of the layer after it.
constexpr u32 dvdLayerBase = 0x2FFFF;
constexpr u32 dvdSectorMask = 0xFFFFFF;

// Holds for 0 to 99: 59 becomes 5 * 16 + 9 = 0x59.
u8 bcd(u32 v) { return static_cast<u8>((v / 10) * 16 + v % 10); }

// Each byte is widened to u32 before its shift, because a plain u8 becomes a signed int and a top
// byte of 0x80 or more would run into the sign bit.
u32 le32(const u8* p) { return p[0] | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24; }
u32 be24(const u8* p) { return u32{p[0]} << 16 | u32{p[1]} << 8 | p[2]; }

// Where DMA channel 3 points.
u32 channelWord(u32 reg) { return iopHwWord(iopDmaReg(dmaChannel, reg)); }

// The plug-in's exports; a drive without a plug-in reads nothing.
s32 readTrack(u32 sector, u32 mode) {
    // A missing export gives the same -1 as a failed read, so cdvdSectorInterrupt spends its
    // retries and abandons the read rather than calling through a null pointer.
    return CDVDreadTrack ? CDVDreadTrack(sector, static_cast<s32>(mode)) : pluginFailed;
}
u8* sectorBuffer() { return CDVDgetBuffer ? CDVDgetBuffer() : nullptr; }
s32 pluginAnswer(s32 result) { return result == pluginFailed ? pluginFailedAnswer : result; }

void clearParams() { cdvdState.ParamP = cdvdState.ParamC = 0; }

// Channel 3's transfer is over: its busy bit goes and its DMA interrupt is raised.
void endChannel() {
    // Without the busy test, a channel the guest never started would still raise an interrupt. It
    // also matters when cdvdTransferSector has already ended the channel while waiting: a second
    // call does nothing unless the guest has started it again.
    if (!(channelWord(iopDmaChcr) & iopDmaChcrBusy)) return;
    iopDmaEndChannel(dmaChannel);
    iopDmaIrq(dmaChannel);
}

// The next event of the running read.
s32 rescheduleSector() {
    iopScheduleEvent(iopEventCdvdSector, static_cast<u32>(cdvdReadTime));
    return 0;
}

// Issues the plug-in read of the current sector.
s32 issueRead() {
    // The plug-in is asked now, but its answer is only stored. The event one sector period later
    // looks at readError and fetches the buffer, and reading tells that event that there is still
    // something to fetch.
    cdvdState.reading = 1;
    cdvdState.readError = readTrack(cdvdState.Sector, cdvdState.ReadMode);
    return rescheduleSector();
}

const char* nCommandName(u8 c) {
    // Indexed by the command byte, so the order has to follow CdvdNCommand.
    static const char* const names[] = {"CdSync",  "CdNop",       "CdStandby", "CdStop",  "CdPause",
                                        "CdSeek",  "CdRead",      "CdReadAudio", "DvdRead", "CdGetToc"};
    return c < std::size(names) ? names[c] : "";
}

const char* sCommandName(u8 c) {
    switch (c) {
    case 0x01: return "sceCdGetDiscType";
    case 0x02: return "sceCdReadSubQ";
    case 0x03: return "sceCdGetMecaconVersion";
    case 0x05: return "sceCdTrayState";
    case 0x06: return "sceCdTrayCtrl";
    case 0x08: return "sceCdReadClock";
    case 0x09: return "sceCdWriteClock";
    case 0x0A: return "sceCdReadNVM";
    case 0x0B: return "sceCdWriteNVM";
    case 0x0C: return "sceCdSetHDMode";
    case 0x0F: return "sceCdPowerOff";
    case 0x12: return "sceCdReadILinkID";
    case 0x13: return "sceCdWriteILinkID";
    case 0x14: return "sceAudioDigitalOut";
    case 0x15: return "sceForbidDVD";
    case 0x16: return "sceAutoAdjustCtrl";
    case 0x17: return "sceCdReadModelNumber";
    case 0x18: return "sceWriteModelNumber";
    case 0x19: return "sceCdForbidCD";
    case 0x1B: return "sceCdCancelPOffRdy";
    case 0x1C: return "sceCdBlueLEDCtl";
    case 0x1E: return "sceRemote2Read";
    case 0x1F: return "sceRemote2_7";
    case 0x20: return "sceRemote2_6";
    case 0x21: return "sceCdWriteWakeUpTime";
    case 0x22: return "sceCdReadWakeUpTime";
    case 0x23: return "sceCdRcBypassCtl";
    case 0x28: return "sceCdNoticeGameStart";
    case 0x29: return "sceCdXBSPowerCtl";
    case 0x2A: return "sceCdXLEDCtl";
    case 0x2B: return "sceCdBuzzerCtl";
    case 0x31: return "sceCdSetMediumRemoval";
    case 0x32: return "sceCdGetMediumRemoval";
    case 0x33: return "sceCdXDVRPReset";
    case 0x40: return "sceCdOpenConfig";
    case 0x41: return "sceCdReadConfig";
    case 0x42: return "sceCdWriteConfig";
    case 0x43: return "sceCdCloseConfig";
    case 0x90: return "_write_HD_start";
    default: return "";
    }
}

// --- N-commands ---

// The plug-in's read mode and the block size of a read command's mode byte;
// false for a mode byte the command does not know.
bool readMode(u8 command, u8 mode, u32& plugin, u32& block) {
    // DVD blocks come in one size, so the mode byte plays no part here.
    if (command == cdvdDvdRead) {
        plugin = 3, block = cdvdDvdBlockSize;
        return true;
    }
    static constexpr std::pair<u32, u32> cd[] = {{3, 2048}, {2, 2328}, {1, 2340}};
    static constexpr std::pair<u32, u32> audio[] = {{0, 2352}, {4, 2368}, {0, 2352}};
    // Must come before the lookups, as both tables have three entries. On false, plugin and block
    // keep what they held.
    if (mode >= 3) return false;
    // Mode byte 1 gives plug-in mode 2 with 2328 bytes for CdRead, but plug-in mode 4 with 2368
    // bytes for CdReadAudio.
    const auto& entry = command == cdvdCdRead ? cd[mode] : audio[mode];
    plugin = entry.first, block = entry.second;
    return true;
}

// Parameter 0 and those above 4 take the default of 24. cdvdStateCheck lists the same speeds, so
// one added here has to be added there too, or states saved with it will be refused.
u32 speedOf(u8 parameter) {
    switch (parameter) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 12;
    default: return cdvdDefaultSpeed;
    }
}

// Parameter bytes 0-3 hold the first sector and 4-7 the count, both little-endian, followed by one
// byte each for retries, speed and mode. Nothing is read from the disc yet: the request is
// recorded and the first event armed, and the completion interrupt comes later from
// cdvdSectorInterrupt.
void startRead(u8 command) {
    CdvdState& s = cdvdState;
    s.Sector = le32(s.Param);
    s.nSectors = static_cast<s32>(le32(s.Param + 4));
    // A retry byte of 0 means 256, so RetryCnt lies between 1 and 256 after any read command.
    s.RetryCnt = s.Param[8] != 0 ? s.Param[8] : maxRetries;
    s.spindleControl = s.Param[9];
    if (command == cdvdDvdRead) {
        s.Speed = 4;  // the sector period stays as it was
    } else {
        s.Speed = speedOf(s.Param[9]);
        cdvdSetReadTime();
    }
    readMode(command, s.Param[10], s.ReadMode, s.blockSize);

    const char* name = command == cdvdCdRead ? "CdRead" : command == cdvdCdReadAudio ? "CdReadAudio" : "DvdRead";
    const u32 imask = iopHwWord(iopHwIMASK);
// A macro rather than a string, so that the trace and the console share both the format and its
// argument list.
#define CDVD_READ_LINE "%s: %d, nSectors=%d, RetryCnt=%x, Speed=%x(%x), ReadMode=%x(%x) (1074=%x)\n", name, \
    static_cast<int>(s.Sector), s.nSectors, s.RetryCnt, s.Speed, s.Param[9], s.ReadMode, s.Param[10], imask
    if (command != cdvdCdReadAudio) CDVD_TRACE(CDVD_READ_LINE);
    consolePrintf(CDVD_READ_LINE);
#undef CDVD_READ_LINE

    // Makes the next event treat the read as new: it resets the retries and sets Status before the
    // first plug-in call, so values left by an earlier read, such as reading still being 1, have
    // no effect.
    s.readStarted = 0;
    clearParams();
    iopScheduleEvent(iopEventCdvdSector, cdvdFirstSectorDelay);
}

// The plug-in fills a bounce buffer that starts as the guest's memory, so the
// bytes it leaves alone stay as they were, and only what lies in IOP RAM is
// copied back.
void getToc() {
    consolePrintf("CDGetToc Param[0]=%d, Param[1]=%d\n", cdvdState.Param[0], cdvdState.Param[1]);
    const u32 madr = channelWord(iopDmaMadr);
    const u32 room = std::min(iopDmaRamRoom(madr), cdvdTocSize);
    u8* guest = room != 0 ? iopDmaRamPointer(madr, room) : nullptr;
    if (!guest || !CDVDgetTOC) {
        CDVD_TRACE("CdGetToc: no IOP RAM at %lx\n", static_cast<ulong>(madr));
        return;
    }
    // The plug-in is not told how much room there is, so it gets an array of the full TOC size
    // even when the guest's address leaves space for less.
    u8 toc[cdvdTocSize] = {};
    std::memcpy(toc, guest, room);
    CDVDgetTOC(toc);
    std::memcpy(guest, toc, room);
}

// --- sector delivery ---

// Writes one DVD block: header, data, trailer.
void writeDvdBlock(u8* out, const u8* data) {
    s32 layers = 0;
    u32 layer1Start = 0;
    cdvdGetDualInfo(&layers, &layer1Start);
    const u32 s = cdvdState.Sector;
    u8 layer = 0;
    // Sector 0 gets number 0x30000, so on layer 0 its block starts with the bytes 20 03 00 00.
    u32 n = s + dvdSectorBase;
    if (layers != 0 && s >= layer1Start) {
        layer = dvdHeaderLayer1;
        // Layer 1 of an opposite-track disc counts on from the complement of
        // layer 0's last sector, so the numbers still rise sector by sector.
        n = layers == 1 ? s - layer1Start + dvdSectorBase : ~(layer1Start + dvdLayerBase) + (s - layer1Start);
    }
    // Take an opposite-track disc whose layer 1 starts at sector 0x1000. Layer 0 ends at number
    // 0x30FFF, the complement of that cut to 24 bits is 0xFCF000, and sector 0x1000 gets this
    // number. On a parallel-track disc the same sector would start again at 0x30000.
    n &= dvdSectorMask;
    // The fill supplies the last eight bytes of the header and the four bytes behind the data;
    // only the rest is written below.
    std::memset(out, 0, cdvdDvdBlockSize);
    out[0] = dvdHeaderMark | layer;
    out[1] = static_cast<u8>(n >> 16);
    out[2] = static_cast<u8>(n >> 8);
    out[3] = static_cast<u8>(n);
    std::memcpy(out + cdvdDvdHeaderSize, data, cdvdUserDataSize);
}

// The retries are used up and the plug-in still gives no data: the read ends
// here without a block, and the guest sees the transfer end short.
s32 abortRead() {
    CdvdState& s = cdvdState;
    consolePrintf("*KORIM*: CDVD read of sector %d abandoned after %u retries\n", static_cast<int>(s.Sector),
                  s.RetryCnt);
    // Sector and nSectors are left alone, so they still tell which sector failed and how many were
    // outstanding. The 1 returned below is the same answer a completed read gives.
    s.reading = 0;
    iopHwRaiseIrq(iopIntCdrom);
    endChannel();
    return 1;
}

}  // namespace

// --- reset, timing, clock ---

void cdvdResetState() {
    // This also zeroes the clock and the configuration session. The fields set afterwards are
    // those whose resting value is not zero, and Speed has to come before cdvdSetReadTime, which
    // derives the sector period from it.
    std::memset(&cdvdState, 0, sizeof cdvdState);
    cdvdState.SReady = cdvdSReadyNoResult;
    cdvdState.NReady = cdvdNReadyValue;
    cdvdState.Speed = cdvdDefaultSpeed;
    cdvdSetReadTime();
}

// Both fallbacks guard the division: a clock of 0 would give a period of 0, and a speed of 0 would
// divide by zero. For example, a clock of 36,864,000 at speed 24 gives 245,760 / 24 = 10,240
// cycles per sector. With FastDVD set the period is a flat 500, whatever the speed.
void cdvdSetReadTime() {
    const u32 clock = Config.PsxClk != 0 ? Config.PsxClk : configDefaultPsxClk;
    const u32 speed = cdvdState.Speed != 0 ? cdvdState.Speed : cdvdDefaultSpeed;
    cdvdReadTime = Config.FastDVD ? static_cast<s32>(cdvdFastReadTime) : static_cast<s32>(clock / 150 / speed);
}

void cdvdClockTick() {
    u8* rtc = cdvdState.rtc;
    if (++cdvdState.rtcTicks < cdvdTicksPerSecond) return;
    cdvdState.rtcTicks = 0;
    // Each field that reaches its limit returns to 0 and carries into the next.
    struct Field {
        int index;
        u8 limit;
    };
    static constexpr Field fields[] = {
        {cdvdRtcSecond, 60}, {cdvdRtcMinute, 60}, {cdvdRtcHour, 24}, {cdvdRtcDay, 30}, {cdvdRtcMonth, 12}};
    // From 00:59:59 the second reaches 60 and returns to 0, the minute does the same, and the hour
    // becomes 1 and stops the carry. The year is reached only when all five fields wrap in one
    // tick.
    for (const Field& field : fields) {
        if (++rtc[field.index] < field.limit) return;
        rtc[field.index] = 0;
    }
    rtc[cdvdRtcYear]++;
}

// --- plug-in helpers ---

s32 cdvdGetDualInfo(s32* layers, u32* layer1Start) {
    *layers = 0;
    *layer1Start = 0;
    // The outputs are already zero here, so a caller that ignores the return value, as
    // writeDvdBlock does, sees a single-layer disc when the TOC cannot be had.
    u8 toc[cdvdTocSize] = {};
    if (!CDVDgetTOC || CDVDgetTOC(toc) != 0) return 0;
    const u8 b = toc[14];
    // Bits 5 and 6 both clear mean one layer; otherwise bit 4 tells the opposite track path from
    // the parallel one. The last sector number of layer 0 is taken from byte 25 for the opposite
    // path and from byte 21 for the others. A value of 0x30FFF there gives 0x1000 as the start of
    // layer 1.
    if ((b & 0x60) == 0) {
        *layers = 0;
        *layer1Start = be24(toc + 21) - dvdLayerBase;
    } else if (b & 0x10) {
        *layers = 2;
        *layer1Start = be24(toc + 25) - dvdLayerBase;
    } else {
        *layers = 1;
        *layer1Start = be24(toc + 21) - dvdLayerBase;
    }
    return 1;
}

s32 cdvdQuerySubQ(u32 sector, u8* destination) {
    return pluginAnswer(CDVDreadSubQ ? CDVDreadSubQ(sector, destination) : pluginFailed);
}
s32 cdvdOpenTray() { return pluginAnswer(CDVDctrlTrayOpen ? CDVDctrlTrayOpen() : pluginFailed); }
s32 cdvdCloseTray() { return pluginAnswer(CDVDctrlTrayClose ? CDVDctrlTrayClose() : pluginFailed); }

void cdvdNewDiskCallback() {
    // Without a plug-in the previous disc type stays. Type 0x12 gets a second look and becomes
    // 0x10 when GetBootElfName answers 1; other types are kept as the plug-in reports them.
    if (!CDVDgetDiskType) return;
    cdvdState.discType = static_cast<u8>(CDVDgetDiskType());
    if (cdvdState.discType == discTypeCd) {
        char name[256];
        if (GetBootElfName(name) == 1) cdvdState.discType = discTypeLegacyCd;
    }
}

// --- sector delivery ---

s32 cdvdTransferSector() {
    CdvdState& s = cdvdState;
    const u32 bcr = channelWord(iopDmaBcr);
    // The low half of BCR is the block size in words, the high half the number of blocks.
    const u32 size = bcr & 0xFFFF, count = bcr >> 16;
    CDVD_TRACE("SECTOR %d (BCR %x;%x)\n", static_cast<int>(s.Sector), count, size);
    const u32 madr = channelWord(iopDmaMadr);
    // A block that does not fit the channel, or would leave IOP RAM, waits:
    // the channel ends and the sector is tried again at the next event.
    u8* out = iopDmaRamPointer(madr, s.blockSize);
    if (4 * iopDmaWords(bcr) < s.blockSize || !out) {
        // Only an address outside IOP RAM is reported; a channel set up for too few words just
        // ends without a message.
        if (out == nullptr && 4 * iopDmaWords(bcr) >= s.blockSize)
            iopDmaReportOutside(dmaChannel, madr, s.blockSize);
        endChannel();
        return -1;
    }
    const u8* data = cdrGetTransferPointer();
    if (s.blockSize == cdvdDvdBlockSize)
        writeDvdBlock(out, data);
    else
        std::memcpy(out, data, s.blockSize);
    // With 16-word blocks of 64 bytes, a 2048-byte sector takes 2048 / 64 = 32 off the count; with
    // 12-word blocks a DVD block takes 2064 / 48 = 43. A size of 0 is left out because it would
    // divide by zero.
    if (size != 0) {
        const u32 blocks = s.blockSize / (4 * size);
        iopHwSetWord(iopDmaReg(dmaChannel, iopDmaBcr), (count - blocks) << 16 | size);
    }
    // With the address and the count both moved on, the next sector lands right behind this one
    // without the guest setting up the channel again.
    iopHwSetWord(iopDmaReg(dmaChannel, iopDmaMadr), madr + s.blockSize);
    return 0;
}

// Works in steps, one per event. The first event of a read only issues the plug-in call. Each
// later one collects the sector asked for before, delivers it and issues the call for the next, so
// a sector reaches the guest at least one period after it was requested.
s32 cdvdSectorInterrupt() {
    CdvdState& s = cdvdState;
    if (s.readStarted == 0) {
        s.retries = 0;
        s.readStarted = 1;
        s.Status = cdvdStatusReading;
        return issueRead();
    }
    if (s.reading == 1) {
        // A missing buffer is treated like a read error and uses up a retry.
        u8* buffer = s.readError == 0 ? sectorBuffer() : nullptr;
        if (!buffer) {
            s.retries++;
            consolePrintf("READ ERROR %d\n", static_cast<int>(s.Sector));
            // RetryCnt counts the attempts after the first. With a value of 1, the first failure
            // makes retries 1 and reads again; the second makes it 2 and ends the read.
            if (s.retries <= s.RetryCnt) return issueRead();
            return abortRead();
        }
        // Cleared before delivery is tried. If the channel cannot take the block, the next event
        // finds 0 here, skips the plug-in and offers the same data again.
        s.reading = 0;
        cdrSetTransferPointer(buffer);
    }
    // The sector's data must come from this drive's read: after a state load
    // the shared pointer may be gone, and the sector is read again.
    if (!cdrGetTransferPointer()) return issueRead();
    if (cdvdTransferSector() == -1) return rescheduleSector();

    s.Sector++;
    s.nSectors--;
    // The test follows the delivery, so a command with a count of 0 still hands over one sector.
    if (s.nSectors <= 0) {
        iopHwRaiseIrq(iopIntCdrom);
        endChannel();
        return 1;
    }
    // The allowance applies to each sector, not to the whole read.
    s.retries = 0;
    return issueRead();
}

// --- registers ---

u8 cdvdRead04() {
    CDVD_TRACE("cdvdRead04(NCMD) %x\n", cdvdState.nCommand);
    return cdvdState.nCommand;
}
u8 cdvdRead05() {
    CDVD_TRACE("cdvdRead05(NReady) %x\n", cdvdState.NReady);
    return cdvdState.NReady;
}
u8 cdvdRead06() {
    CDVD_TRACE("cdvdRead06(Error) %x\n", 0);
    return 0;
}
u8 cdvdRead07() {
    CDVD_TRACE("cdvdRead07(Break) %x\n", 0);
    return 0;
}
u8 cdvdRead08() {
    CDVD_TRACE("cdvdRead08(PowerOff) %x\n", cdvdState.powerOff);
    return cdvdState.powerOff;
}
u8 cdvdRead0A() {
    CDVD_TRACE("cdvdRead0A(Status) %x\n", cdvdState.Status);
    return cdvdState.Status;
}
u8 cdvdRead0B() {
    // A missing plug-in and its -1 both read as 0 here, unlike the tray commands, which turn -1
    // into 0x80.
    const s32 tray = CDVDgetTrayStatus ? CDVDgetTrayStatus() : 0;
    const u8 value = tray == pluginFailed ? 0 : static_cast<u8>(tray);
    CDVD_TRACE("cdvdRead0B(Tray) %x\n", value);
    return value;
}
u8 cdvdRead0C() {
    // The position registers follow Sector, which moves on as a read delivers. A minute is 60 * 75
    // = 4500 sectors, so sector 10000 reads as minute 0x02 and, from 10000 % 75 = 25, as frame
    // 0x25.
    const u8 value = bcd(static_cast<u8>(cdvdState.Sector / 4500));
    CDVD_TRACE("cdvdRead0C(Min) %x\n", value);
    return value;
}
u8 cdvdRead0D() {
    const u8 value = bcd(cdvdState.Sector / 75 % 60 + 2);
    CDVD_TRACE("cdvdRead0D(Sec) %x\n", value);
    return value;
}
u8 cdvdRead0E() {
    const u8 value = bcd(cdvdState.Sector % 75);
    CDVD_TRACE("cdvdRead0E(Frame) %x\n", value);
    return value;
}
u8 cdvdRead0F() {
    CDVD_TRACE("cdvdRead0F(Disc Type) %x\n", cdvdState.discType);
    return cdvdState.discType;
}
u8 cdvdRead13() {
    CDVD_TRACE("cdvdRead13(Unknown) %x\n", 4);
    return 4;
}
u8 cdvdRead16() {
    CDVD_TRACE("cdvdRead16(SCMD) %x\n", cdvdState.sCommand);
    return cdvdState.sCommand;
}
u8 cdvdRead17() {
    CDVD_TRACE("cdvdRead17(SReady) %x\n", cdvdState.SReady);
    return cdvdState.SReady;
}
u8 cdvdRead18() {
    CdvdState& s = cdvdState;
    u8 value = 0;
    // Each read takes one byte. With ResultC at 3, the third read sets the no-result bit, and
    // further reads return 0 without moving ResultP.
    if (!(s.SReady & cdvdSReadyNoResult) && s.ResultP < s.ResultC && s.ResultP < cdvdResultSize) {
        s.ResultP++;
        if (s.ResultP >= s.ResultC) s.SReady |= cdvdSReadyNoResult;
        value = s.Result[s.ResultP - 1];
    }
    CDVD_TRACE("cdvdRead18(SDataOut) %x (ResultC=%d, ResultP=%d)\n", value, s.ResultC, s.ResultP);
    return value;
}

void cdvdWrite04(u8 value) {
    CdvdState& s = cdvdState;
    CDVD_TRACE("cdvdWrite04: NCMD %s (%x) (ParamP = %x)\n", nCommandName(value), value, s.ParamP);
    s.nCommand = value;
    // Cleared for each command; a read sets it to cdvdStatusReading at its first event, and it
    // keeps that value after the read ends, until the next N-command.
    s.Status = 0;
    switch (value) {
    case cdvdCdSync:
    case cdvdCdNop:
    case cdvdCdStandby:
    case cdvdCdStop:
    case cdvdCdPause: break;
    case cdvdCdSeek: s.Sector = le32(s.Param); break;
    case cdvdCdRead:
    case cdvdCdReadAudio:
    case cdvdDvdRead: startRead(value); return;
    case cdvdCdGetToc: getToc(); break;
    default: consolePrintf("NCMD Unknown %x\n", value);
    }
    // Unknown commands come through here too, so a guest waiting for the drive interrupt gets one.
    iopHwRaiseIrq(iopIntCdrom);
    clearParams();
}

// Registers 0x05 and 0x17 fill the one parameter array.
void cdvdWrite05(u8 value) {
    CDVD_TRACE("cdvdWrite05(NDataIn) %x\n", value);
    // Bytes beyond the 32nd are dropped; without this check they would run on into Result.
    if (cdvdState.ParamP >= cdvdParamSize) return;
    cdvdState.Param[cdvdState.ParamP++] = value;
    cdvdState.ParamC++;
}
void cdvdWrite06(u8 value) {
    CDVD_TRACE("cdvdWrite06(HowTo) %x\n", value);
    cdvdState.HowTo = value;
}
void cdvdWrite07(u8 value) {
    CDVD_TRACE("cdvdWrite07(Break) %x\n", value);
    consolePrintf("*KORIM*: CDVD BREAK %x\n", value);
}
void cdvdWrite08(u8 value) { CDVD_TRACE("cdvdWrite08(PowerOff) %x\n", value); }
void cdvdWrite0A(u8 value) { CDVD_TRACE("cdvdWrite0A(Status) %x\n", value); }
void cdvdWrite0F(u8 value) {
    CDVD_TRACE("cdvdWrite0F(Type) %x\n", value);
    consolePrintf("*KORIM*: CDVD TYPE %x\n", value);
}

void cdvdWrite14(u8) {
    // The cycle count is put back after the reset, so events already timed against it keep their
    // meaning. ICFG and ICTRL are written after the reset too, so that it cannot undo them.
    const u32 cycle = iopRegs.cycle;
    iopCpuReset();
    iopHwSetWord(iopHwICFG, compatIcfg);
    iopHwSetWord(iopHwICTRL, compatIctrl);
    varLog |= 1u << gpuTraceBit;
    iopRegs.cycle = cycle;
}

// Runs an S-command to its end within the write: each case fills Result and sets ResultC, and the
// lines after the switch open the answer for cdvdRead18. No interrupt is raised, so the guest
// learns of the answer from SReady.
void cdvdWrite16(u8 value) {
    CdvdState& s = cdvdState;
    CDVD_TRACE("cdvdWrite16: SCMD %s (%x) (ParamP = %x)\n", sCommandName(value), value, s.ParamP);
    s.sCommand = value;
    u8* const R = s.Result;
    u8* const P = s.Param;
    // Sets the answer's length and its first byte, mostly a status. Cases with more data have it
    // written from R + 1 on, which this leaves alone.
    auto result = [&](u8 count, s32 first) {
        s.ResultC = count;
        R[0] = static_cast<u8>(first);
    };
    switch (value) {
    case 0x02: {
        // Starts as zeros, so bytes the plug-in does not fill read as 0 and not as leftovers of
        // the previous answer.
        u8 subQ[10] = {};
        result(11, cdvdQuerySubQ(s.Sector, subQ));
        std::memcpy(R + 1, subQ, sizeof subQ);
        break;
    }
    case 0x03:
        switch (P[0]) {
        case 0x00:
            // The four version bytes fill the whole answer, with no status byte in front.
            s.ResultC = 4;
            cdvdReadMechaVersion(R);
            break;
        case 0x44: result(1, cdvdSetNvmConsoleId(P + 1)); break;
        case 0x45: result(9, cdvdGetNvmConsoleId(R + 1)); break;
        default:
            result(1, pluginFailedAnswer);
            consolePrintf("*Unknown Mecacon Command param[0]=%02X\n", P[0]);
        }
        break;
    case 0x06: result(1, P[0] == 0 ? cdvdOpenTray() : cdvdCloseTray()); break;
    case 0x08:
        s.ResultC = 8;
        std::memcpy(R, s.rtc, 8);
        break;
    case 0x09:
        std::memcpy(s.rtc, P, 4);
        s.rtc[4] = 0;
        s.rtc[5] = P[5];
        s.rtc[6] = P[6];
        result(1, 0);
        break;
    case 0x0A:
    case 0x0B: {
        // EEPROM words: two bytes each, handed over high byte first.
        const u32 word = P[0] * 256u + P[1];
        if (word >= cdvdNvmSize / 2) {
            result(1, 0xFF);
        } else if (value == 0x0A) {
            result(3, cdvdNvmFileRead(R + 1, 2 * word, 2));
            // The image keeps the low byte first: 34 12 in the file reaches the guest as 12 34.
            // The write below swaps the other way before storing.
            std::swap(R[1], R[2]);
        } else {
            std::swap(P[2], P[3]);
            result(1, cdvdNvmFileWrite(P + 2, 2 * word, 2));
        }
        break;
    }
    case 0x12: result(9, cdvdGetNvmILinkId(R + 1)); break;
    case 0x13: result(1, cdvdSetNvmILinkId(P + 1)); break;
    case 0x15: result(1, 5); break;
    // The helper fetches 16 bytes into R[1] to R[16], but with ResultC at 9 the guest can read
    // only the first eight, counted from offset P[0].
    case 0x17: result(9, cdvdGetNvmModelNumber(R + 1, P[0])); break;
    case 0x18: result(1, cdvdSetNvmModelNumber(P + 1, P[0])); break;
    case 0x1E: {
        static constexpr u8 answer[] = {0x00, 0x14, 0x00, 0x00, 0x00};
        s.ResultC = sizeof answer;
        std::memcpy(R, answer, sizeof answer);
        break;
    }
    case 0x20: {
        static constexpr u8 answer[] = {0x00, 0x01, 0x00};
        s.ResultC = sizeof answer;
        std::memcpy(R, answer, sizeof answer);
        break;
    }
    case 0x22:
    case 0x36:
        s.ResultC = value == 0x22 ? 10 : 15;
        std::memset(R, 0, s.ResultC);
        break;
    case 0x40:
        // Opens a configuration session. The 0x41 and 0x42 commands that follow take their area,
        // direction and block limit from here and count the blocks in configCount; 0x43 clears it
        // all.
        s.config.configRw = P[0];
        s.config.configArea = P[1];
        s.config.configBlocks = P[2];
        s.config.configCount = 0;
        result(1, 0);
        break;
    case 0x41:
        // The block is the whole answer, without a status byte, so a failure does not show in its
        // length.
        s.ResultC = cdvdNvmConfigBlockSize;
        cdvdGetNvmConfig(R, s.config);
        break;
    case 0x42: result(1, cdvdSetNvmConfig(P, s.config)); break;
    case 0x43:
        s.config = {};
        result(1, 0);
        break;
    case 0x05: case 0x0F: case 0x14: case 0x16: case 0x1B: case 0x1C: case 0x24: case 0x90: case 0x91:
        result(1, 0);
        break;
    default:
        consolePrintf("SCMD Unknown %x\n", value);
        result(1, 0);
    }
    // Unread bytes of an earlier answer are lost here, since reading starts again at Result[0].
    s.SReady &= ~cdvdSReadyNoResult;
    s.ResultP = 0;
    clearParams();
}

void cdvdWrite17(u8 value) {
    CDVD_TRACE("cdvdWrite17(SDataIn) %x\n", value);
    if (cdvdState.ParamP >= cdvdParamSize) return;
    cdvdState.Param[cdvdState.ParamP++] = value;
    cdvdState.ParamC++;
}
void cdvdWrite18(u8 value) { CDVD_TRACE("cdvdWrite18(SDataOut) %x\n", value); }

// --- save states ---

const char* cdvdStateCheck(const u8* record) {
    CdvdState s;
    // Copied out first because the record is a plain byte pointer that need not be aligned for
    // CdvdState.
    std::memcpy(&s, record, sizeof s);
    u32 plugin, block;
    bool knownBlock = s.blockSize == 0;
    // blockSize and ReadMode are checked as a pair, against what readMode can produce: 2048 with
    // mode 3 passes, 2048 with mode 1 does not. This bounds the later copy into IOP RAM.
    for (u8 command : {cdvdCdRead, cdvdCdReadAudio, cdvdDvdRead})
        for (u8 mode = 0; mode < 3; ++mode)
            if (readMode(command, mode, plugin, block) && block == s.blockSize && plugin == s.ReadMode)
                knownBlock = true;
    // A drive never reset since the program started holds zeros.
    const bool knownSpeed = s.Speed == 0 || s.Speed == 1 || s.Speed == 2 || s.Speed == 4 || s.Speed == 12 || s.Speed == 24;
    // The counters checked here serve as indexes into Param and Result. An abandoned read leaves
    // retries one above RetryCnt, hence the + 1.
    const bool sound = s.ParamP <= cdvdParamSize && s.ParamC <= cdvdParamSize && s.ResultC <= cdvdResultSize &&
                       s.ResultP <= s.ResultC && knownBlock && s.ReadMode <= 4 && knownSpeed &&
                       s.RetryCnt <= maxRetries && s.retries <= s.RetryCnt + 1 && s.readStarted <= 1 &&
                       s.reading <= 1;
    return sound ? nullptr : _("its CDVD record is damaged");
}

int cdvdStateFreeze(gzFile stream, int mode) {
    const int result = freezeCheckedRecord(stream, mode, &cdvdState, sizeof cdvdState, cdvdStateCheck);
    if (result != 0 || mode != freezeModeRead) return result;
    // The plug-in's sector buffer of the saved run means nothing now: a read
    // in flight, even one whose data had been fetched, reads its sector again
    // and fetches the buffer at its next event.
    CdvdState& s = cdvdState;
    // Relies on iopRegs already holding the loaded state. A pending read with readStarted at 0
    // needs nothing, as its first event issues the plug-in call itself.
    const bool pending = (iopRegs.eventMask & (1u << iopEventCdvdSector)) != 0;
    if (s.reading == 1 || (pending && s.readStarted == 1)) {
        s.reading = 1;
        // No event is scheduled, because the one pending in the loaded state collects this result.
        s.readError = readTrack(s.Sector, s.ReadMode);
    }
    return 0;
}
