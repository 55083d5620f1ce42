// The CDVD drive: registers, N-commands with their sector timing and DVD
// headers, S-commands with the clock and the EEPROM, the TOC bounce, the
// checks on a loaded record; then whole reads from a genisoimage disc through
// a guest driver, their failures, hostile DMA, and a save state taken in the
// middle of a read.
#include "iop/cdvd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ee/backend.h"
#include "ee/memory.h"
#include "iop/cdrom.h"
#include "iop/iop.h"
#include "iop/iop_hw.h"
#include "iop/plugin_callbacks.h"
#include "services/config.h"
#include "services/log.h"
#include "services/plugins.h"
#include "services/savestate.h"
#include "support/disc_images.h"
#include "support/files.h"
#include "support/iop_guest.h"
#include "support/sinks.h"

namespace {

using Bytes = std::vector<u8>;

// The drive's bit in iopRegs.eventMask. It is set while a sector event is scheduled, so the tests
// read it as "the read is still going on".
constexpr u32 bit19 = 1u << iopEventCdvdSector;

// --- a disc plug-in of the test's own, for the unit tests ---

struct StubDisc {
    std::vector<std::pair<u32, s32>> reads;  // sector, mode
    // Any test that wants a failing read sets this to -1.
    s32 readResult = 0;
    // When false, the read itself succeeds but the plug-in has no buffer to hand over.
    bool buffer = true;
    // 2368 bytes is the largest block any read mode here delivers.
    u8 data[2368];
    u8 toc[cdvdTocSize];
    u32 tocBytes = 0;  // how much of toc the plug-in writes
    s32 tocResult = 0;
    s32 answer = 0;  // tray, sub-channel and disc-type answers
};
// The plug-in entries are plain function pointers without a context argument, so what they record
// and answer has to be global. SetUp replaces it with a fresh one for each test.
StubDisc stub;

s32 KORIM_STDCALL stubReadTrack(u32 sector, s32 mode) {
    stub.reads.emplace_back(sector, mode);
    // The start value moves by 13 per sector, so neighbours differ: sector 20 begins with 0x04 and
    // sector 21 with 0x11. The buffer is filled even when the read is to fail, so data delivered
    // after a failure would be noticed. Tests also call this function directly to rebuild the
    // bytes they expect.
    for (u32 i = 0; i < sizeof stub.data; ++i) stub.data[i] = static_cast<u8>(sector * 13 + i);
    return stub.readResult;
}
u8* KORIM_STDCALL stubGetBuffer() { return stub.buffer ? stub.data : nullptr; }
s32 KORIM_STDCALL stubGetToc(void* toc) {
    // Copies just tocBytes, so a test can tell bytes the plug-in wrote from bytes that were there
    // before.
    std::memcpy(toc, stub.toc, stub.tocBytes);
    return stub.tocResult;
}
s32 KORIM_STDCALL stubReadSubQ(u32 sector, u8* subQ) {
    for (int i = 0; i < 10; ++i) subQ[i] = static_cast<u8>(sector + i);
    return stub.answer;
}
s32 KORIM_STDCALL stubAnswer() { return stub.answer; }
// Stands in for the plug-in's type answer in the boot-file test, where the disc image alone must
// decide the result.
s32 KORIM_STDCALL cdDiscType() { return 0x12; }

// A TOC whose layer byte is b, with the 24-bit numbers at 21 and 25.
void setToc(u8 b, u32 at21, u32 at25) {
    std::memset(stub.toc, 0, sizeof stub.toc);
    stub.toc[14] = b;
    for (int i = 0; i < 3; ++i) {
        // The numbers are stored high byte first: 0x12FFFF at 21 becomes 0x12, 0xFF, 0xFF in bytes
        // 21 to 23.
        stub.toc[21 + i] = static_cast<u8>(at21 >> (16 - 8 * i));
        stub.toc[25 + i] = static_cast<u8>(at25 >> (16 - 8 * i));
    }
    stub.tocBytes = sizeof stub.toc;
}

void writeParams(const Bytes& params) {
    // Going through the register moves the drive's parameter index and count as a guest's writes
    // would.
    for (u8 b : params) cdvdWrite05(b);
}
Bytes readParams(u32 sector, u32 count, u8 retries, u8 speed, u8 mode) {
    // Sector and count go low byte first, followed by retries, speed and mode, eleven bytes in
    // all. Sector 0x100005 is sent as 05 00 10 00.
    return {static_cast<u8>(sector),      static_cast<u8>(sector >> 8), static_cast<u8>(sector >> 16),
            static_cast<u8>(sector >> 24), static_cast<u8>(count),      static_cast<u8>(count >> 8),
            static_cast<u8>(count >> 16),  static_cast<u8>(count >> 24), retries,
            speed,                         mode};
}
// Drains the result bytes of the last S-command. The status register must be read before each
// byte, because it is what says whether another one is left; reading the byte moves the drive on
// to the next.
Bytes results() {
    Bytes out;
    while (!(cdvdRead17() & cdvdSReadyNoResult)) out.push_back(cdvdRead18());
    return out;
}

void setChannel3(u32 madr, u32 bcr) {
    iopHwSetWord(iopDmaReg(3, iopDmaMadr), madr);
    // The upper half of BCR is the number of blocks and the lower half their size in 32-bit words.
    // 0x00030200 is three blocks of 0x200 words, which is 2048 bytes each.
    iopHwSetWord(iopDmaReg(3, iopDmaBcr), bcr);
    // This value includes the busy bit, which the tests later see cleared when the channel ends.
    iopHwSetWord(iopDmaReg(3, iopDmaChcr), 0x41000200);
}

// Fires event 19 at its deadline until it retires (or max times).
int runSectorEvents(int max = 10000) {
    int fired = 0;
    // The limit matters for a read waiting for a channel that cannot take its block: its event
    // stays scheduled and the loop would not end.
    while ((iopRegs.eventMask & bit19) && fired < max) {
        // Moves the clock straight to the deadline, so the event is exactly due and its timing can
        // be checked to the cycle.
        iopRegs.cycle = iopRegs.eventStart[iopEventCdvdSector] + iopRegs.eventDelay[iopEventCdvdSector];
        iopTestEvents();
        ++fired;
    }
    return fired;
}

class CdvdTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(guest.ready());
        // The plug-in table is global. It is copied before any entry is replaced, so TearDown can
        // put the previous plug-in back.
        saved = cdvdFuncs;
        stub = StubDisc{};
        cdvdFuncs.CDVDreadTrack = stubReadTrack;
        cdvdFuncs.CDVDgetBuffer = stubGetBuffer;
        cdvdFuncs.CDVDgetTOC = stubGetToc;
        cdvdFuncs.CDVDreadSubQ = stubReadSubQ;
        cdvdFuncs.CDVDgetTrayStatus = stubAnswer;
        cdvdFuncs.CDVDctrlTrayOpen = stubAnswer;
        cdvdFuncs.CDVDctrlTrayClose = stubAnswer;
        cdvdFuncs.CDVDgetDiskType = stubAnswer;
        Config.Ps2Out = 1;
        // The timing tests expect the real sector periods, which this setting would replace with a
        // short fixed one.
        Config.FastDVD = 0;
        Config.PsxClk = configDefaultPsxClk;
        std::snprintf(Config.BiosDir, sizeof Config.BiosDir, "%s/", dir.path().c_str());
        std::strcpy(Config.Bios, "rom.bin");
        biosVersion = 0x0200;
        // Comes last so that the drive starts each test from its reset state with the settings
        // above already in place.
        cdvdResetState();
    }
    void TearDown() override {
        cdvdFuncs = saved;
        // Some tests turn log bits on, directly or through the drive, and these would otherwise
        // carry over into later tests.
        varLog = 0;
    }
    // A read command with its parameters; the channel takes blocks of `block` bytes.
    void startRead(u8 command, u32 sector, u32 count, u8 mode, u8 speed = 0, u8 retries = 0) {
        // The parameters must be in place first, since writing the command register is what starts
        // the command.
        writeParams(readParams(sector, count, retries, speed, mode));
        cdvdWrite04(command);
    }
    Bytes ram(u32 address, u32 size) const { return Bytes(iopRam + address, iopRam + address + size); }

    IopGuest guest;
    TempDir dir;
    RecordingConsole console;
    CDVDpluginFuncs saved{};
};

TEST_F(CdvdTest, RegistersAfterResetAndTheResultCycle) {
    EXPECT_EQ(cdvdRead05(), 0x4E);
    EXPECT_EQ(cdvdRead17(), 0x40);
    EXPECT_EQ(cdvdRead13(), 4);
    EXPECT_EQ(iopCdvdRegRead8(0x1F402005), 0x4E);
    EXPECT_EQ(iopCdvdRegRead8(0x1F402017), 0x40);

    cdvdWrite16(0x20);  // three result bytes
    EXPECT_EQ(cdvdRead16(), 0x20);
    std::vector<u8> sready, bytes;
    for (int i = 0; i < 4; ++i) {
        sready.push_back(cdvdRead17());
        bytes.push_back(cdvdRead18());
    }
    // The no-result bit stays clear for the three bytes and is set from the fourth look on, where
    // the data register gives 0.
    EXPECT_EQ(sready, (std::vector<u8>{0x00, 0x00, 0x00, 0x40}));
    EXPECT_EQ(bytes, (std::vector<u8>{0x00, 0x01, 0x00, 0x00}));
}

TEST_F(CdvdTest, TracesCarryTheIopPrefix) {
    // Bit 27 turns these traces on, and the second flag sends them to the console that the fixture
    // records.
    varLog = (1u << 27) | varLogToConsole;
    iopRegs.pc = 0x00012340;
    iopRegs.cycle = 0xABC;
    cdvdRead05();
    cdvdWrite05(7);
    cdvdWrite04(cdvdCdNop);
    // The N-command has already consumed the single parameter, so this trace shows ParamP = 0
    // where the one before it shows 1.
    cdvdWrite16(0x15);
    EXPECT_EQ(console.output,
              "00012340 00000abc: cdvdRead05(NReady) 4e\n"
              "00012340 00000abc: cdvdWrite05(NDataIn) 7\n"
              "00012340 00000abc: cdvdWrite04: NCMD CdNop (1) (ParamP = 1)\n"
              "00012340 00000abc: cdvdWrite16: SCMD sceForbidDVD (15) (ParamP = 0)\n");
}

TEST_F(CdvdTest, ReadCommandsSetSpeedAndTheSectorPeriod) {
    struct Case {
        u8 command;
        u8 speedParam;
        u32 speed;
        s32 period;
    };
    // A DvdRead keeps the period the last CD read set.
    const Case cases[] = {{cdvdCdRead, 0, 24, 10240},    {cdvdCdRead, 3, 4, 61440},     {cdvdDvdRead, 1, 4, 61440},
                          {cdvdCdRead, 1, 1, 245760},    {cdvdCdReadAudio, 2, 2, 122880}, {cdvdCdRead, 4, 12, 20480},
                          {cdvdCdReadAudio, 9, 24, 10240}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.command) << " speed " << int(c.speedParam));
        startRead(c.command, 0, 1, 0, c.speedParam);
        EXPECT_EQ(cdvdState.Speed, c.speed);
        EXPECT_EQ(cdvdReadTime, c.period);
        EXPECT_EQ(cdvdState.spindleControl, c.speedParam);
        EXPECT_EQ(iopRegs.eventMask & bit19, bit19);
        // The first event comes after a fixed 1024 cycles whatever the speed; the sector period
        // applies from then on.
        EXPECT_EQ(iopRegs.eventDelay[iopEventCdvdSector], 1024u);
    }
    Config.FastDVD = 1;
    // With FastDVD on, the speed parameter no longer decides the period.
    startRead(cdvdCdRead, 0, 1, 0, 3);
    EXPECT_EQ(cdvdReadTime, 500);
}

TEST_F(CdvdTest, ReadModesChooseThePluginModeAndBlockSize) {
    struct Case {
        u8 command, mode;
        u32 readMode, blockSize;
    };
    // For CD and audio reads the mode byte picks both the plug-in's read mode and the block size.
    // A DVD read ignores it, as mode 7 shows, and uses plug-in mode 3 with 2064-byte blocks.
    const Case cases[] = {{cdvdCdRead, 0, 3, 2048},      {cdvdCdRead, 1, 2, 2328},      {cdvdCdRead, 2, 1, 2340},
                          {cdvdCdReadAudio, 0, 0, 2352}, {cdvdCdReadAudio, 1, 4, 2368}, {cdvdCdReadAudio, 2, 0, 2352},
                          {cdvdDvdRead, 7, 3, 2064}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.command) << " mode " << int(c.mode));
        // One block of 0x400 words is 4096 bytes, more than any block size here. The distance MADR
        // moves is therefore the drive's block size and not the channel's.
        setChannel3(0x10000, 0x00010000 | 0x0400);
        stub.reads.clear();
        startRead(c.command, 100, 1, c.mode);
        EXPECT_EQ(cdvdState.ReadMode, c.readMode);
        EXPECT_EQ(cdvdState.blockSize, c.blockSize);
        runSectorEvents();
        ASSERT_EQ(stub.reads.size(), 1u);
        EXPECT_EQ(stub.reads[0], (std::pair<u32, s32>{100, s32(c.readMode)}));
        EXPECT_EQ(iopHwWord(iopDmaReg(3, iopDmaMadr)), 0x10000 + c.blockSize);
    }
    // An unknown mode keeps what the last read chose.
    startRead(cdvdCdRead, 0, 1, 3);
    // The last case above was the DVD read, so its mode 3 and 2064 bytes are what must still be
    // there.
    EXPECT_EQ(cdvdState.ReadMode, 3u);
    EXPECT_EQ(cdvdState.blockSize, 2064u);
}

TEST_F(CdvdTest, SectorDeliveryTimingAndTheChannelsEnd) {
    // Without this enable bit the end of the channel would not raise the DMA interrupt checked
    // below.
    iopHwSetWord(iopHwDICR, iopDicrEnable(3));
    setChannel3(0x8000, 0x00030200);  // 3 blocks of 2048 bytes
    startRead(cdvdCdRead, 20, 3, 0);
    EXPECT_EQ(cdvdState.Status, 0);
    const u32 start = iopRegs.cycle;
    std::vector<u32> eventTimes;
    while (iopRegs.eventMask & bit19) {
        iopRegs.cycle = iopRegs.eventStart[iopEventCdvdSector] + iopRegs.eventDelay[iopEventCdvdSector];
        eventTimes.push_back(iopRegs.cycle - start);
        iopTestEvents();
        // The first event only issues the plug-in read. The drive reports that it is reading, but
        // nothing has been delivered yet, so there is no drive interrupt.
        if (eventTimes.size() == 1) {
            EXPECT_EQ(cdvdState.Status, cdvdStatusReading);
            EXPECT_EQ(iopHwWord(iopHwIREG) & iopIntCdrom, 0u);
        }
    }
    // Three sectors take four events: the first issues a read, and each later one delivers a block
    // and, while sectors remain, issues the next read. The times are 1024, 11264, 21504 and 31744.
    EXPECT_EQ(eventTimes, (std::vector<u32>{1024, 1024 + 10240, 1024 + 2 * 10240, 1024 + 3 * 10240}));
    for (u32 s = 0; s < 3; ++s) {
        // The plug-in buffer has been overwritten by later sectors, so the stub is run again to
        // rebuild this sector's bytes.
        stubReadTrack(20 + s, 3);
        EXPECT_EQ(ram(0x8000 + 2048 * s, 2048), Bytes(stub.data, stub.data + 2048));
    }
    EXPECT_EQ(cdvdState.Sector, 23u);
    EXPECT_EQ(cdvdState.nSectors, 0);
    EXPECT_NE(iopHwWord(iopHwIREG) & iopIntCdrom, 0u);
    EXPECT_NE(iopHwWord(iopHwIREG) & iopIntDma, 0u);
    EXPECT_EQ(iopHwWord(iopDmaReg(3, iopDmaChcr)) & iopDmaChcrBusy, 0u);
    // The block count has run down to 0 while the block size stays in the lower half.
    EXPECT_EQ(iopHwWord(iopDmaReg(3, iopDmaBcr)), 0x00000200u);
    EXPECT_EQ(iopHwWord(iopDmaReg(3, iopDmaMadr)), 0x8000u + 3 * 2048);
}

TEST_F(CdvdTest, AChannelTooSmallEndsAndTheBlockWaits) {
    iopHwSetWord(iopHwDICR, iopDicrEnable(3));
    setChannel3(0x8000, 0x00010100);  // 1024 bytes: too small for 2048
    startRead(cdvdCdRead, 5, 1, 0);
    // The first event issues the read and the following ones find a block that does not fit the
    // channel.
    runSectorEvents(3);
    EXPECT_EQ(iopHwWord(iopDmaReg(3, iopDmaChcr)) & iopDmaChcrBusy, 0u);
    EXPECT_NE(iopHwWord(iopHwDICR) & iopDicrFlag(3), 0u);
    // The event stays scheduled, which is what lets the drive notice a restarted channel without a
    // new command.
    EXPECT_EQ(iopRegs.eventMask & bit19, bit19);
    // A block is moved whole or not at all, so not even the 1024 bytes that had room were written.
    EXPECT_EQ(ram(0x8000, 4), Bytes(4, 0));
    // The guest gives the channel room and starts it again: the block follows.
    setChannel3(0x8000, 0x00010200);
    runSectorEvents();
    stubReadTrack(5, 3);
    EXPECT_EQ(ram(0x8000, 2048), Bytes(stub.data, stub.data + 2048));
    EXPECT_EQ(cdvdState.Sector, 6u);
}

TEST_F(CdvdTest, DvdBlocksCarryTheirHeader) {
    struct Case {
        const char* name;
        u8 layerByte;
        u32 at21, at25;
        u32 sector;
        Bytes head;
    };
    // The first byte is 0x20 plus the layer, and the next three are sector + 0x30000, high byte
    // first. With parallel tracks layer 1 starts again from 0x30000: it begins at sector 0x12FFFF
    // - 0x30000 + 1 = 0x100000, so sector 0x100005 gets 0x030005. With opposite tracks its first
    // number is the 24-bit complement of 0x12FFFF, 0xED0000.
    const Case cases[] = {
        {"single layer", 0x00, 0x12FFFF, 0, 0, {0x20, 0x03, 0x00, 0x00}},
        {"parallel track, layer 1", 0x20, 0x12FFFF, 0, 0x100005, {0x21, 0x03, 0x00, 0x05}},
        {"parallel track, layer 0", 0x20, 0x12FFFF, 0, 0x0FFFFF, {0x20, 0x12, 0xFF, 0xFF}},
        // Layer 1 of an opposite-track disc counts on from the complement of layer 0's end.
        {"opposite track, first of layer 1", 0x30, 0, 0x12FFFF, 0x100000, {0x21, 0xED, 0x00, 0x00}},
        {"opposite track, next of layer 1", 0x30, 0, 0x12FFFF, 0x100001, {0x21, 0xED, 0x00, 0x01}},
        {"opposite track, layer 0", 0x30, 0, 0x12FFFF, 0x1234, {0x20, 0x03, 0x12, 0x34}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setToc(c.layerByte, c.at21, c.at25);
        // The filler proves that the header's zero bytes are really written, and that the byte
        // after the block is left alone.
        std::memset(iopRam + 0x4000, 0xCC, 0x1000);
        // 0x204 words are 2064 bytes: 12 of header, 2048 of data and 4 at the end.
        setChannel3(0x4000, 0x00010204);  // 2064 bytes
        startRead(cdvdDvdRead, c.sector, 1, 0);
        runSectorEvents();
        EXPECT_EQ(ram(0x4000, 4), c.head);
        EXPECT_EQ(ram(0x4004, 8), Bytes(8, 0));
        stubReadTrack(c.sector, 3);
        EXPECT_EQ(ram(0x400C, 2048), Bytes(stub.data, stub.data + 2048));
        EXPECT_EQ(ram(0x400C + 2048, 4), Bytes(4, 0));
        EXPECT_EQ(iopRam[0x4000 + 2064], 0xCC);
    }
}

TEST_F(CdvdTest, DualLayerInfoFromTheToc) {
    s32 layers;
    u32 start;
    // The start of layer 1 comes from the number at 21: 0x22FFFF - 0x30000 + 1 = 0x200000. It is
    // reported for a single-layer disc too, with a layer value of 0.
    setToc(0x00, 0x22FFFF, 0x55FFFF);
    EXPECT_EQ(cdvdGetDualInfo(&layers, &start), 1);
    EXPECT_EQ(layers, 0);
    EXPECT_EQ(start, 0x200000u);
    setToc(0x40, 0x22FFFF, 0x55FFFF);
    EXPECT_EQ(cdvdGetDualInfo(&layers, &start), 1);
    EXPECT_EQ(layers, 1);
    EXPECT_EQ(start, 0x200000u);
    // A value of 2 means opposite tracks. The start is then taken from the number at 25, 0x55FFFF
    // - 0x30000 + 1 = 0x530000.
    setToc(0x70, 0x22FFFF, 0x55FFFF);
    EXPECT_EQ(cdvdGetDualInfo(&layers, &start), 1);
    EXPECT_EQ(layers, 2);
    EXPECT_EQ(start, 0x530000u);
    // When the plug-in has no TOC the call returns 0 and clears both outputs, so old values from
    // an earlier disc do not survive.
    stub.tocResult = -1;
    EXPECT_EQ(cdvdGetDualInfo(&layers, &start), 0);
    EXPECT_EQ(layers, 0);
    EXPECT_EQ(start, 0u);
}

TEST_F(CdvdTest, SectorPositionRegisters) {
    struct Case {
        u32 sector;
        u8 minute, second, frame;
    };
    // The registers are binary-coded decimal, with two seconds added after the split into minutes
    // and seconds. Sector 4499 is 59 seconds and 74 frames, so its second reads 0x61 without a
    // carry; sector 4500 is a full minute and reads 1:02:00.
    const Case cases[] = {{0, 0x00, 0x02, 0x00}, {4499, 0x00, 0x61, 0x74}, {4500, 0x01, 0x02, 0x00},
                          {75 * 60 * 12 + 75 * 7 + 3, 0x12, 0x09, 0x03}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sector);
        // A seek takes its sector from the same first four bytes as a read.
        writeParams(readParams(c.sector, 0, 0, 0, 0));
        cdvdWrite04(cdvdCdSeek);
        EXPECT_EQ(cdvdState.Sector, c.sector);
        EXPECT_EQ(iopCdvdRegRead8(0x1F40200C), c.minute);
        EXPECT_EQ(iopCdvdRegRead8(0x1F40200D), c.second);
        EXPECT_EQ(iopCdvdRegRead8(0x1F40200E), c.frame);
    }
}

TEST_F(CdvdTest, PlainNCommandsInterruptAtOnceAndUnknownOnesSaySo) {
    for (u8 c : {u8(cdvdCdSync), u8(cdvdCdNop), u8(cdvdCdStandby), u8(cdvdCdStop), u8(cdvdCdPause), u8(cdvdCdSeek),
                 u8(0x0A), u8(0x55)}) {
        SCOPED_TRACE(int(c));
        // Cleared on every pass, so the interrupt found below belongs to this command and not to
        // the one before.
        iopHwSetWord(iopHwIREG, 0);
        // Leaves one parameter behind, so the checks that both counters return to 0 mean
        // something, even for unknown commands.
        cdvdWrite05(1);
        cdvdWrite04(c);
        EXPECT_EQ(cdvdRead04(), c);
        EXPECT_NE(iopHwWord(iopHwIREG) & iopIntCdrom, 0u);
        EXPECT_EQ(cdvdState.ParamP, 0);
        EXPECT_EQ(cdvdState.ParamC, 0);
        EXPECT_EQ(iopRegs.eventMask & bit19, 0u);
    }
    EXPECT_NE(console.output.find("NCMD Unknown a\n"), std::string::npos);
    EXPECT_NE(console.output.find("NCMD Unknown 55\n"), std::string::npos);
}

TEST_F(CdvdTest, ParametersStopAtThirtyTwo) {
    // The N and S parameter ports feed the same array, here with even values through one and odd
    // values through the other. Values 32 to 39 arrive when it is full and are dropped.
    for (int i = 0; i < 40; ++i) (i % 2 ? cdvdWrite17 : cdvdWrite05)(static_cast<u8>(i));
    EXPECT_EQ(cdvdState.ParamP, 32);
    EXPECT_EQ(cdvdState.ParamC, 32);
    EXPECT_EQ(cdvdState.Param[31], 31);
}

TEST_F(CdvdTest, TheTocGoesThroughABounceBufferIntoIopRamOnly) {
    for (u32 i = 0; i < 1024; ++i) stub.toc[i] = static_cast<u8>(i * 3 + 1);
    stub.tocBytes = 1024;  // a CD's TOC: the bytes after it stay as the guest had them
    std::memset(iopRam + 0x6000, 0xEE, 0x1000);
    // A block count of 0 does not hold the TOC back: it uses the channel's address alone.
    setChannel3(0x6000, 0);
    writeParams({7, 9});
    cdvdWrite04(cdvdCdGetToc);
    EXPECT_EQ(ram(0x6000, 1024), Bytes(stub.toc, stub.toc + 1024));
    EXPECT_EQ(ram(0x6400, 0x1000 - 1024), Bytes(0x1000 - 1024, 0xEE));
    EXPECT_NE(console.output.find("CDGetToc Param[0]=7, Param[1]=9\n"), std::string::npos);
    EXPECT_NE(iopHwWord(iopHwIREG) & iopIntCdrom, 0u);

    // At the end of IOP RAM only what fits is written; elsewhere nothing.
    stub.tocBytes = cdvdTocSize;
    const Bytes before(iopRam, iopRam + iopRamSize);
    // None of these addresses is in IOP RAM. Comparing the whole RAM shows that such an address is
    // not folded onto a valid one.
    for (u32 address : {0x1F801000u, 0x1FC00000u, 0x12340000u}) {
        setChannel3(address, 0);
        cdvdWrite04(cdvdCdGetToc);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), iopRam)) << std::hex << address;
    }
    // This is a mirror of 0x1FFF00, which leaves 0x100 bytes before the end of the 2 MB of RAM.
    // The rest of the TOC is cut off and does not wrap around to address 0.
    setChannel3(0x801FFF00, 0);
    cdvdWrite04(cdvdCdGetToc);
    EXPECT_EQ(ram(0x1FFF00, 0x100), Bytes(stub.toc, stub.toc + 0x100));
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 0x1FFF00, iopRam));
}

TEST_F(CdvdTest, SCommandResults) {
    struct Case {
        const char* name;
        u8 command;
        Bytes params;
        Bytes result;
    };
    stub.answer = 0;
    // The cases share one drive and run in order: the clock read returns what the clock write
    // before it stored. The fifth byte sent, 0x55, reads back as 0, and so does the eighth, which
    // was not sent.
    const Case cases[] = {
        {"sub-channel", 0x02, {}, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"mechanism version", 0x03, {0x00}, {0x03, 0x06, 0x02, 0x00}},
        {"unknown mechanism query", 0x03, {0x77}, {0x80}},
        {"tray state", 0x05, {}, {0}},
        {"tray open", 0x06, {0}, {0}},
        {"tray close", 0x06, {1}, {0}},
        {"write clock", 0x09, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}, {0}},
        {"read clock", 0x08, {}, {0x11, 0x22, 0x33, 0x44, 0x00, 0x66, 0x77, 0x00}},
        {"power off", 0x0F, {}, {0}},
        {"forbid DVD", 0x15, {}, {5}},
        {"remote 2 read", 0x1E, {}, {0x00, 0x14, 0x00, 0x00, 0x00}},
        {"remote 2 6", 0x20, {}, {0x00, 0x01, 0x00}},
        {"wake-up time", 0x22, {}, Bytes(10, 0)},
        {"0x36", 0x36, {}, Bytes(15, 0)},
        {"unknown", 0x77, {}, {0}},
        {"named, unserved", 0x01, {}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeParams(c.params);
        cdvdWrite16(c.command);
        // An S-command uses up its parameters even if it is unknown, so the next case starts
        // filling from index 0.
        EXPECT_EQ(cdvdState.ParamP, 0);
        EXPECT_EQ(results(), c.result);
        // Reading past the last result byte gives 0.
        EXPECT_EQ(cdvdRead18(), 0);
    }
    EXPECT_NE(console.output.find("SCMD Unknown 77\n"), std::string::npos);
    EXPECT_NE(console.output.find("SCMD Unknown 1\n"), std::string::npos);
    EXPECT_NE(console.output.find("*Unknown Mecacon Command param[0]=77\n"), std::string::npos);

    // The plug-in's failures read as 0x80.
    stub.answer = -1;
    // Parameter 0 of command 0x06 opens the tray and 1 closes it; both must report the plug-in's
    // failure.
    for (auto [command, param] : {std::pair<u8, u8>{0x02, 0}, {0x06, 0}, {0x06, 1}}) {
        writeParams({param});
        cdvdWrite16(command);
        EXPECT_EQ(results().at(0), 0x80);
    }
    EXPECT_EQ(cdvdRead0B(), 0);
}

TEST_F(CdvdTest, EepromWordsAndIdsThroughSCommands) {
    Bytes nvm(cdvdNvmSize);
    for (u32 i = 0; i < nvm.size(); ++i) nvm[i] = static_cast<u8>(i * 7 + i / 256);
    writeFileBytes(dir.file("rom.NVM"), nvm);

    // The word address is sent high byte first. Word 0x1FF covers bytes 1022 and 1023, the last of
    // the image, and comes back after a status byte with its high byte first.
    writeParams({0x01, 0xFF});
    cdvdWrite16(0x0A);
    EXPECT_EQ(results(), (Bytes{0, nvm[1023], nvm[1022]}));
    // Word 0x200 would start at byte 1024, just past the image, so the only result is the error
    // byte.
    writeParams({0x02, 0x00});
    cdvdWrite16(0x0A);
    EXPECT_EQ(results(), (Bytes{0xFF}));

    // Word 0x10 is at byte 0x20. The value 0xABCD arrives high byte first but is stored low byte
    // first.
    writeParams({0x00, 0x10, 0xAB, 0xCD});
    cdvdWrite16(0x0B);
    EXPECT_EQ(results(), (Bytes{0}));
    nvm[0x20] = 0xCD, nvm[0x21] = 0xAB;
    EXPECT_EQ(readFileBytes(dir.file("rom.NVM")), nvm);

    // Console and i.LINK IDs at the offsets of BIOS 2.00's layout.
    writeParams({0x45});
    cdvdWrite16(0x03);
    EXPECT_EQ(results(), (Bytes{0, nvm[0x1C8], nvm[0x1C9], nvm[0x1CA], nvm[0x1CB], nvm[0x1CC], nvm[0x1CD],
                                nvm[0x1CE], nvm[0x1CF]}));
    // The first parameter is not part of the ID; the eight bytes after it are.
    writeParams({0, 1, 2, 3, 4, 5, 6, 7, 8});
    cdvdWrite16(0x13);
    EXPECT_EQ(results(), (Bytes{0}));
    cdvdWrite16(0x12);
    EXPECT_EQ(results(), (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(readFileBytes(dir.file("rom.NVM"))[0x1E0], 1);
}

TEST_F(CdvdTest, ConfigurationBlocks) {
    Bytes nvm(cdvdNvmSize);
    for (u32 i = 0; i < nvm.size(); ++i) nvm[i] = static_cast<u8>(i);
    writeFileBytes(dir.file("rom.NVM"), nvm);
    // The parameters are the mode (0 to read, 1 to write), the area and the number of blocks. Each
    // 0x41 that follows returns the next 16 bytes with no status byte in front.
    writeParams({0, 1, 2});  // read area 1, two blocks
    cdvdWrite16(0x40);
    EXPECT_EQ(results(), (Bytes{0}));
    for (u32 block = 0; block < 2; ++block) {
        cdvdWrite16(0x41);
        EXPECT_EQ(results(), Bytes(nvm.begin() + 0x2B0 + 16 * block, nvm.begin() + 0x2C0 + 16 * block));
    }
    // A third leaves the result bytes as they were.
    cdvdWrite16(0x41);
    // The result bytes are readable again from the start, so the guest sees the second block once
    // more.
    EXPECT_EQ(results(), Bytes(nvm.begin() + 0x2C0, nvm.begin() + 0x2D0));
    cdvdWrite16(0x43);
    EXPECT_EQ(results(), (Bytes{0}));
    EXPECT_EQ(cdvdState.config.configBlocks, 0);

    writeParams({1, 0, 1});  // write area 0, one block
    cdvdWrite16(0x40);
    results();
    // Reading while the area is open for writing yields the marker block and does not use up the
    // one announced block, so the write below still goes to block 0.
    cdvdWrite16(0x41);
    Bytes marker(16, 0);
    marker[0] = 0x80;
    EXPECT_EQ(results(), marker);
    Bytes block(16);
    for (int i = 0; i < 16; ++i) block[i] = static_cast<u8>(0xF0 + i);
    writeParams(block);
    cdvdWrite16(0x42);
    EXPECT_EQ(results(), (Bytes{0}));
    const Bytes written = readFileBytes(dir.file("rom.NVM"));
    EXPECT_EQ(Bytes(written.begin() + 0x270, written.begin() + 0x280), block);
}

TEST_F(CdvdTest, ClockCountsVerticalBlanks) {
    // Sixty ticks make a second, so after 59 the second has not moved yet.
    for (int i = 0; i < 59; ++i) cdvdClockTick();
    EXPECT_EQ(cdvdState.rtc[cdvdRtcSecond], 0);
    cdvdClockTick();
    EXPECT_EQ(cdvdState.rtc[cdvdRtcSecond], 1);
    EXPECT_EQ(cdvdState.rtcTicks, 0u);

    // 23:59:59 on day 29 of month 11: one second on, every field wraps into the year.
    u8* rtc = cdvdState.rtc;
    rtc[cdvdRtcSecond] = 59, rtc[cdvdRtcMinute] = 59, rtc[cdvdRtcHour] = 23;
    rtc[cdvdRtcDay] = 29, rtc[cdvdRtcMonth] = 11, rtc[cdvdRtcYear] = 4;
    for (int i = 0; i < 60; ++i) cdvdClockTick();
    // Day and month count from 0 here: day 29 is followed by day 0 and month 11 by month 0, which
    // carries into the year.
    EXPECT_EQ(Bytes(rtc, rtc + 8), (Bytes{0, 0, 0, 0, 0, 0, 0, 5}));
}

TEST_F(CdvdTest, EarlierConsoleModeResetsTheIopAndKeepsItsCycle) {
    // A value that a reset would not produce by chance. Event deadlines are measured against this
    // counter, so it has to survive although the program counter returns to the reset address.
    iopRegs.cycle = 123456;
    iopRegs.pc = 0x1234;
    cdvdState.Sector = 77;
    cdvdWrite14(0xFF);
    EXPECT_EQ(iopRegs.cycle, 123456u);
    EXPECT_EQ(iopRegs.pc, iopResetPc);
    EXPECT_EQ(iopHwWord(iopHwICFG), 8u);
    EXPECT_EQ(iopHwWord(iopHwICTRL), 1u);
    EXPECT_NE(varLog & (1u << 28), 0u);
    EXPECT_EQ(cdvdState.Sector, 0u);
    EXPECT_EQ(cdvdRead05(), 0x4E);
}

TEST_F(CdvdTest, RetriesThenTheReadIsAbandonedWithoutData) {
    iopHwSetWord(iopHwDICR, iopDicrEnable(3));
    setChannel3(0x8000, 0x00020200);
    std::memset(iopRam + 0x8000, 0x5A, 4096);
    stub.readResult = -1;
    // Three retries after the first attempt make four plug-in reads and four error lines.
    startRead(cdvdCdRead, 9, 2, 0, 0, 3);  // three retries
    runSectorEvents();
    EXPECT_EQ(stub.reads.size(), 4u);
    std::size_t lines = 0;
    // Moving one character past each match keeps find from returning the same line again.
    for (std::size_t at = 0; (at = console.output.find("READ ERROR 9\n", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 4u);
    EXPECT_EQ(iopRegs.eventMask & bit19, 0u);
    EXPECT_NE(iopHwWord(iopHwIREG) & iopIntCdrom, 0u);
    // Giving up ends the channel and raises the drive interrupt as a finished read does, so a
    // guest waiting for either goes on. The unmoved MADR and the filler show that no data came.
    EXPECT_EQ(iopHwWord(iopDmaReg(3, iopDmaChcr)) & iopDmaChcrBusy, 0u);
    EXPECT_NE(iopHwWord(iopHwDICR) & iopDicrFlag(3), 0u);
    EXPECT_EQ(iopHwWord(iopDmaReg(3, iopDmaMadr)), 0x8000u);
    EXPECT_EQ(ram(0x8000, 4096), Bytes(4096, 0x5A));

    // A buffer that never comes is the same failure.
    stub = StubDisc{};
    // The fresh stub also starts with an empty list of reads, so one retry gives a count of
    // exactly 2.
    stub.buffer = false;
    setChannel3(0x8000, 0x00020200);
    startRead(cdvdCdRead, 9, 2, 0, 0, 1);
    runSectorEvents();
    EXPECT_EQ(stub.reads.size(), 2u);
    EXPECT_EQ(ram(0x8000, 4096), Bytes(4096, 0x5A));

    // One failure among the retries costs only a retry.
    stub = StubDisc{};
    setChannel3(0x8000, 0x00010200);
    startRead(cdvdCdRead, 9, 1, 0, 0, 2);
    stub.readResult = -1;
    runSectorEvents(1);  // the first read fails
    stub.readResult = 0;
    runSectorEvents();
    stubReadTrack(9, 3);
    EXPECT_EQ(ram(0x8000, 2048), Bytes(stub.data, stub.data + 2048));
}

TEST_F(CdvdTest, NewDiscType) {
    stub.answer = 0x14;
    // The callback asks the plug-in for the disc type and keeps the answer for the type register.
    cdvdNewDiskCallback();
    EXPECT_EQ(cdvdRead0F(), 0x14);
}

TEST_F(CdvdTest, LoadedRecordsAreChecked) {
    struct Case {
        const char* name;
        std::function<void(CdvdState&)> change;
        bool sound;
    };
    // The sound cases sit on the limits. Giving up after three retries leaves retries at 4, one
    // above RetryCnt, and a fully read result leaves its index equal to its count. Each unsound
    // case goes just past such a limit or pairs values that no command sets together.
    const Case cases[] = {
        {"after reset", [](CdvdState&) {}, true},
        {"never reset", [](CdvdState& s) { s = {}; }, true},
        {"in a DVD read", [](CdvdState& s) { s.ReadMode = 3, s.blockSize = 2064, s.reading = 1, s.Speed = 4; }, true},
        {"after exhausted retries", [](CdvdState& s) { s.RetryCnt = 3, s.retries = 4; }, true},
        {"every result read", [](CdvdState& s) { s.ResultC = s.ResultP = 32; }, true},
        {"parameter index past the array", [](CdvdState& s) { s.ParamP = 33; }, false},
        {"parameter count past the array", [](CdvdState& s) { s.ParamC = 200; }, false},
        {"result count past the array", [](CdvdState& s) { s.ResultC = 33; }, false},
        {"result index past the count", [](CdvdState& s) { s.ResultC = 2, s.ResultP = 3; }, false},
        {"unknown block size", [](CdvdState& s) { s.ReadMode = 3, s.blockSize = 4096; }, false},
        {"block size of another mode", [](CdvdState& s) { s.ReadMode = 3, s.blockSize = 2352; }, false},
        {"read mode out of range", [](CdvdState& s) { s.ReadMode = 9; }, false},
        {"speed no command sets", [](CdvdState& s) { s.Speed = 3; }, false},
        {"retries past what is allowed", [](CdvdState& s) { s.RetryCnt = 2, s.retries = 9; }, false},
        {"more retries than a read allows", [](CdvdState& s) { s.RetryCnt = 1000; }, false},
        {"reading neither 0 nor 1", [](CdvdState& s) { s.reading = 2; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cdvdResetState();
        // The change is made to a copy, so the live drive state stays sound whatever the case
        // does.
        CdvdState record = cdvdState;
        c.change(record);
        const char* problem = cdvdStateCheck(reinterpret_cast<const u8*>(&record));
        // A null return means the record may be loaded; otherwise the text names the unit at
        // fault.
        EXPECT_EQ(problem == nullptr, c.sound);
        if (problem) {
            EXPECT_NE(std::string(problem).find("CDVD"), std::string::npos);
        }
    }
}

// --- whole reads from a disc image, through the guest driver ---

constexpr u32 requestChcr = 0x41000200;

// Runs reads as a guest program would. A disc image with two files is served through the plug-in
// interface, and a small IOP driver programs the channel and the drive and then stores the
// registers it saw. The tests compare those registers and IOP RAM with the image.
class CdvdDisc : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(guest.ready());
        Config.Ps2Out = 1;
        Config.FastDVD = 1;
        // Five full sectors and 700 bytes take six sectors on the disc, so the file does not end
        // on a sector boundary.
        file = discPattern(5 * 2048 + 700, 3);
        disc.addFile("SYSTEM.CNF", "BOOT2 = cdrom0:\\MAIN.ELF;1\r\n");
        disc.addFile("DATA.BIN", file);
        image = disc.build();
        for (const DiscImage::Listed& entry : DiscImage::listing(image))
            if (entry.path == "/DATA.BIN;1") extent = entry.extent;
        // The extent stays 0 if the listing did not contain the file, and the reads below would
        // then start at the wrong sector.
        ASSERT_NE(extent, 0u);
        imageBytes = readFileBytes(image);
        ASSERT_EQ(imageBytes.size() % 2048, 0u);
        ASSERT_TRUE(guest.loadElf("iop/cdvd_read.elf"));
    }
    void TearDown() override { Config.FastDVD = 0; }

    // The registers as the guest stored them, in the order of its outcome words.
    struct Outcome {
        u32 ireg, madr, bcr, chcr, dicr, status;
    };
    // Runs the guest driver for one read command, from its start and with no interrupt pending.
    Outcome read(u8 command, u32 sector, u32 count, u32 madr, u32 bcr, u8 mode = 0, u8 retries = 1) {
        iopRegs.pc = guest.symbol("_start");
        iopHwSetWord(iopHwIREG, 0);
        iopHwSetWord(iopHwDICR, 0);
        // The request block is 24 bytes: MADR, BCR and CHCR as words, the eleven command
        // parameters from byte 12, and the command itself in byte 23.
        const u32 request = guest.symbol("request");
        iopMemWrite32(request, madr);
        iopMemWrite32(request + 4, bcr);
        iopMemWrite32(request + 8, requestChcr);
        const Bytes params = readParams(sector, count, retries, 0, mode);
        for (u32 i = 0; i < params.size(); ++i) iopMemWrite8(request + 12 + i, params[i]);
        iopMemWrite8(request + 23, command);
        // EXPECT is used because ASSERT needs a function that returns void. The limit ends a run
        // in which the guest waits for an interrupt that does not come.
        EXPECT_TRUE(guest.runTo("done", 1000000));
        const u32 at = guest.symbol("outcome");
        return {iopMemRead32(at), iopMemRead32(at + 4), iopMemRead32(at + 8), iopMemRead32(at + 12),
                iopMemRead32(at + 16), iopMemRead32(at + 20)};
    }
    Bytes ram(u32 address, u32 size) const { return Bytes(iopRam + address, iopRam + address + size); }
    Bytes imageSector(u32 sector) const {
        return Bytes(imageBytes.begin() + 2048 * sector, imageBytes.begin() + 2048 * (sector + 1));
    }

    IopGuest guest;
    DiscImage disc;
    RecordingConsole console;
    Bytes file, imageBytes;
    std::string image;
    u32 extent = 0;
};

TEST_F(CdvdDisc, AFileReadIntoIopMemory) {
    const Outcome out = read(cdvdCdRead, extent, 6, 0x10000, 0x00060200);
    EXPECT_EQ(ram(0x10000, u32(file.size())), file);
    // Each sector is requested once and in order, with no repeats and no reading ahead past the
    // sixth.
    EXPECT_EQ(disc.sectorsRead(), (std::vector<u32>{extent, extent + 1, extent + 2, extent + 3, extent + 4, extent + 5}));
    EXPECT_EQ(disc.readModes(), std::vector<s32>(6, 3));
    EXPECT_NE(out.ireg & iopIntCdrom, 0u);
    EXPECT_NE(out.ireg & iopIntDma, 0u);
    EXPECT_EQ(out.chcr & iopDmaChcrBusy, 0u);
    EXPECT_NE(out.dicr & iopDicrFlag(3), 0u);
    EXPECT_EQ(out.madr, 0x10000u + 6 * 2048);
    EXPECT_EQ(out.bcr, 0x00000200u);
    EXPECT_EQ(out.status, cdvdStatusReading);
}

TEST_F(CdvdDisc, DvdBlocksFromTheDisc) {
    read(cdvdDvdRead, 16, 2, 0x20000, 0x00020204);
    for (u32 k = 0; k < 2; ++k) {
        const u32 block = 0x20000 + 2064 * k;
        // Sector 16 is numbered 0x030010, so its header reads 20 03 00 10. The blocks lie back to
        // back, 2064 bytes apart.
        const u32 n = 16 + k + 0x30000;
        EXPECT_EQ(ram(block, 4), (Bytes{0x20, u8(n >> 16), u8(n >> 8), u8(n)}));
        EXPECT_EQ(ram(block + 12, 2048), imageSector(16 + k));
    }
    // The volume descriptor names the standard.
    EXPECT_EQ(ram(0x20000 + 12 + 1, 5), (Bytes{'C', 'D', '0', '0', '1'}));
}

TEST_F(CdvdDisc, TheLastSectorThenOnePastTheEnd) {
    const u32 last = u32(imageBytes.size() / 2048) - 1;
    read(cdvdCdRead, last, 1, 0x30000, 0x00010200);
    EXPECT_EQ(ram(0x30000, 2048), imageSector(last));

    std::memset(iopRam + 0x30000, 0x77, 2048);
    // Drops what the successful read printed, so the count below covers the failing read alone.
    console.output.clear();
    const Outcome out = read(cdvdCdRead, last + 1, 1, 0x30000, 0x00010200, 0, 2);
    EXPECT_EQ(ram(0x30000, 2048), Bytes(2048, 0x77));
    EXPECT_EQ(out.madr, 0x30000u);
    // Nothing was transferred, so the block count is still 1 although the channel has ended.
    EXPECT_EQ(out.bcr, 0x00010200u);
    EXPECT_EQ(out.chcr & iopDmaChcrBusy, 0u);
    EXPECT_NE(out.ireg & iopIntCdrom, 0u);
    std::size_t lines = 0;
    const std::string line = "READ ERROR " + std::to_string(last + 1) + "\n";
    for (std::size_t at = 0; (at = console.output.find(line, at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 3u);
}

TEST_F(CdvdDisc, ASectorThatNeverReads) {
    for (bool null : {false, true}) {
        SCOPED_TRACE(null ? "no buffer" : "read fails");
        // The flag chooses how the sector fails: the read reports an error, or it succeeds with no
        // buffer to fetch. Both must end the same way.
        DiscImage::breakSector(extent + 1, null);
        std::memset(iopRam + 0x40000, 0x33, 3 * 2048);
        disc.clearReads();
        const Outcome out = read(cdvdCdRead, extent, 3, 0x40000, 0x00030200, 0, 4);
        // The sector before the bad one arrived; nothing after it.
        EXPECT_EQ(ram(0x40000, 2048), Bytes(file.begin(), file.begin() + 2048));
        EXPECT_EQ(ram(0x40800, 2 * 2048), Bytes(2 * 2048, 0x33));
        // Four retries give five attempts at the bad sector, and the sector after it is not tried.
        EXPECT_EQ(disc.sectorsRead(), (std::vector<u32>{extent, extent + 1, extent + 1, extent + 1, extent + 1,
                                                         extent + 1}));
        // The address has moved by the one good block, 0x40000 + 2048.
        EXPECT_EQ(out.madr, 0x40800u);
        EXPECT_EQ(out.chcr & iopDmaChcrBusy, 0u);
        EXPECT_NE(out.ireg & iopIntCdrom, 0u);
    }
    // The setting is static and outlives this test's image, so it is put back to a sector that
    // does not exist.
    DiscImage::breakSector(-1);
}

TEST_F(CdvdDisc, HostileChannelAddressesAndCounts) {
    struct Case {
        const char* name;
        u32 madr, bcr;
        bool delivered;
    };
    // The first block would end at 0x200400, past the RAM's 0x200000. In the wrapping case 0x8000
    // blocks of 0x8000 words are 2^32 bytes, which is 0 in 32 bits, and still the block must be
    // delivered.
    const Case cases[] = {
        {"block crosses the end of IOP RAM", 0x001FFC00, 0x00010200, false},
        {"block crosses the end of a RAM mirror", 0x807FFC00, 0x00010200, false},
        {"unmapped", 0x10000000, 0x00010200, false},
        {"hardware page", 0x1F801000, 0x00010200, false},
        {"block size 0", 0x00050000, 0x00010000, false},
        {"count times size wraps 32 bits", 0x00050000, 0x80008000, true},
        {"huge block count", 0x00058000, 0xFFFF0200, true},
    };
    const Bytes hwBefore(iopHwRegs + 0x1000, iopHwRegs + 0x1070);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes before(iopRam, iopRam + iopRamSize);
        const Outcome out = read(cdvdCdRead, extent, 1, c.madr, c.bcr);
        EXPECT_EQ(out.chcr & iopDmaChcrBusy, 0u);
        if (c.delivered) {
            EXPECT_EQ(ram(c.madr & 0x1FFFFF, 2048), Bytes(file.begin(), file.begin() + 2048));
            EXPECT_EQ(out.madr, c.madr + 2048);
            const u32 size = c.bcr & 0xFFFF;
            // The count drops by the channel blocks one sector fills. For 0xFFFF0200 that is 2048
            // / 2048 = 1, leaving 0xFFFE; for 0x8000-word blocks it is 2048 / 131072 = 0, so BCR
            // does not change.
            EXPECT_EQ(out.bcr, (((c.bcr >> 16) - 2048 / (4 * size)) << 16) | size);
        } else {
            // The channel ends with nothing moved; the drive waits for a channel that can take the block.
            EXPECT_EQ(out.madr, c.madr);
            EXPECT_EQ(out.bcr, c.bcr);
            EXPECT_NE(out.dicr & iopDicrFlag(3), 0u);
            EXPECT_EQ(iopRegs.eventMask & bit19, bit19);
            Bytes after(iopRam, iopRam + iopRamSize);
            // Only the guest's own request and outcome words changed.
            const u32 words = guest.symbol("request");
            // The 48 bytes are the six request words and the six outcome words, which the guest
            // run changes itself.
            std::copy(before.begin() + words, before.begin() + words + 48, after.begin() + words);
            EXPECT_TRUE(after == before);
        }
        EXPECT_TRUE(std::equal(hwBefore.begin(), hwBefore.end(), iopHwRegs + 0x1000));
        // A refused read is still waiting, so its event is cancelled before it can deliver into
        // the next case's channel.
        iopRegs.eventMask &= ~bit19;
    }
}

TEST_F(CdvdDisc, ADiscWithOnlyTheEarlierConsolesBootFileIsTypeTen) {
    DiscImage legacy;
    legacy.addFile("SYSTEM.CNF", "BOOT = cdrom:\\SLPS_000.01;1\r\n");
    legacy.build();
    s32(KORIM_STDCALL* const savedType)() = cdvdFuncs.CDVDgetDiskType;
    // The plug-in gives 0x12 for both discs, so the different results must come from the boot line
    // in SYSTEM.CNF.
    cdvdFuncs.CDVDgetDiskType = cdDiscType;
    cdvdNewDiskCallback();
    EXPECT_EQ(cdvdRead0F(), 0x10);
    disc.serve(image);  // this one boots a program of this console
    cdvdNewDiskCallback();
    EXPECT_EQ(cdvdRead0F(), 0x12);
    cdvdFuncs.CDVDgetDiskType = savedType;
}

// A state saved in the middle of a read, loaded, finishes the read as the
// uninterrupted run did.
class CdvdSaveState : public CdvdDisc {
protected:
    void SetUp() override {
        CdvdDisc::SetUp();
        // Works on a copy of the active backend whose reset does nothing, leaving the real
        // backend's own table unchanged.
        backend = *cpuBackendActive;
        backend.reset = [] {};
        savedBackend = cpuBackendActive;
        cpuBackendActive = &backend;
    }
    void TearDown() override {
        cpuBackendActive = savedBackend;
        CdvdDisc::TearDown();
    }
    // The read as the drive leaves it.
    struct Result {
        Bytes memory, drive, channel;
        // Compares RAM, the drive's record and the channel registers byte for byte, so any
        // difference between the two runs shows.
        bool operator==(const Result&) const = default;
    };
    Result finish() {
        runSectorEvents();
        Result r;
        r.memory = ram(0x60000, 6 * 2048);
        r.drive = Bytes(reinterpret_cast<u8*>(&cdvdState), reinterpret_cast<u8*>(&cdvdState) + sizeof cdvdState);
        // Twelve bytes cover the channel's three registers.
        r.channel = Bytes(iopHwRegs + iopDmaReg(3, 0), iopHwRegs + iopDmaReg(3, 0) + 12);
        return r;
    }
    void start(u32 bcr) {
        // Sets the channel and the drive directly instead of through the guest driver, so a test
        // can stop between two events and save there.
        setChannel3(0x60000, bcr);
        writeParams(readParams(extent, 6, 1, 0, 0));
        cdvdWrite04(cdvdCdRead);
    }

    cpuBackend backend{};
    cpuBackend* savedBackend = nullptr;
    TempDir dir;
};

TEST_F(CdvdSaveState, WhileThePluginReadIsOutstanding) {
    start(0x00060200);
    runSectorEvents(3);  // issued, two blocks delivered, the third read outstanding
    ASSERT_EQ(cdvdState.reading, 1u);
    ASSERT_EQ(cdvdState.Sector, extent + 2);
    const std::string path = dir.file("mid.state");
    ASSERT_EQ(SaveState(path.c_str()), 0);
    // Finishing first gives the reference result and also moves all the state on, so the load has
    // real work to undo.
    const Result straight = finish();
    EXPECT_EQ(Bytes(straight.memory.begin(), straight.memory.begin() + file.size()), file);

    // The plug-in's buffer now holds the last sector of the read: the loaded
    // read must ask for its sector again rather than take that.
    std::memset(iopRam + 0x60000, 0, 6 * 2048);
    ASSERT_EQ(LoadState(path.c_str()), 0);
    EXPECT_TRUE(finish() == straight);
}

TEST_F(CdvdSaveState, WhileTheFetchedBlockWaitsForTheChannel) {
    start(0x00020200);  // room for two blocks: the third waits with its data fetched
    // The first event issues a read, the next two each deliver a block and issue another, and the
    // fourth fetches the third block and finds the channel full. So reading is 0 although Sector
    // has not moved on.
    runSectorEvents(4);
    ASSERT_EQ(cdvdState.reading, 0u);
    ASSERT_EQ(cdvdState.Sector, extent + 2);
    ASSERT_EQ(iopHwWord(iopDmaReg(3, iopDmaChcr)) & iopDmaChcrBusy, 0u);
    const std::string path = dir.file("waiting.state");
    ASSERT_EQ(SaveState(path.c_str()), 0);
    // The guest gives the channel the room for the rest.
    auto resume = [&] {
        // Two blocks have been delivered, so the channel continues at 0x61000 with room for the
        // remaining four.
        setChannel3(0x60000 + 2 * 2048, 0x00040200);
        return finish();
    };
    const Result straight = resume();
    EXPECT_EQ(Bytes(straight.memory.begin(), straight.memory.begin() + file.size()), file);

    std::memset(iopRam + 0x60000, 0, 6 * 2048);
    ASSERT_EQ(LoadState(path.c_str()), 0);
    // After a load the shared pointer may point at another unit's buffer.
    static u8 elsewhere[2352];
    std::memset(elsewhere, 0xE5, sizeof elsewhere);
    // If the loaded read took its waiting block through this pointer, the 0xE5 bytes would appear
    // in the file's third sector.
    cdrSetTransferPointer(elsewhere);
    const Result loaded = resume();
    EXPECT_EQ(Bytes(loaded.memory.begin(), loaded.memory.begin() + file.size()), file);
    EXPECT_TRUE(loaded == straight);
}

TEST_F(CdvdSaveState, ADamagedRecordFailsTheLoad) {
    start(0x00060200);
    runSectorEvents(2);
    // The save writes the record as it stands, so the damage has to be caught on loading.
    cdvdState.blockSize = 4096;  // a size no read mode has
    const std::string path = dir.file("bad.state");
    ASSERT_EQ(SaveState(path.c_str()), 0);
    cdvdResetState();
    // Kept to show that the record is checked before it replaces the live state: after the failed
    // load not one byte may differ.
    const CdvdState before = cdvdState;
    RecordingMessages messages;
    EXPECT_EQ(LoadState(path.c_str()), -1);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find("CDVD"), std::string::npos);
    EXPECT_EQ(std::memcmp(&before, &cdvdState, sizeof before), 0);
}

}  // namespace
