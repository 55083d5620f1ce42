// The earlier console's CD-ROM controller, driven through its four ports as
// a guest drives it: commands and their replies with the acknowledgement
// handshake, sector reads through a disc plug-in (an in-process fake, and
// once the fixture library), DMA channel 3, and the save-state record.
#include "iop/cdrom.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "iop/iop.h"
#include "iop/iop_hw.h"
#include "services/config.h"
#include "services/log.h"
#include "services/plugins.h"
#include "services/savestate.h"
#include "support/files.h"
#include "support/iop_guest.h"
#include "support/plugin_fixtures.h"
#include "support/sinks.h"

namespace {

using Bytes = std::vector<u8>;

// Each test writes commands to the controller's ports, moves the IOP cycle counter on, runs the
// due events and reads the status and result bytes back. The Cdrom fixture puts fake functions
// into the disc plug-in table; they answer from the shared disc record and note what was asked of
// them. A second reply comes only after the first is acknowledged, which the reply helper does.
// CdromDma adds a sector already requested and the channel's enable bits, and CdromState passes
// the save-state record through gzip files.
constexpr u32 port0 = 0x1F801800, port1 = 0x1F801801, port2 = 0x1F801802, port3 = 0x1F801803;
// SetUp puts this into Config.PsxClk; the delays listed in ReadTimes hold for this clock.
constexpr u32 defaultClock = 36864000;
// Cycles from a command to its first reply, and from the acknowledgement to the second. CdlPause
// during reading is different: its first reply takes 0x40000.
constexpr u32 commandDelay = 2048;

// 12 becomes 1 x 16 + 2 = 0x12. Meant for 0 to 99; larger values lose their upper digits in the
// cast.
u8 bcd(u32 v) { return static_cast<u8>((v / 10) * 16 + v % 10); }

// The disc behind the controller: each raw sector holds a pattern of its
// number, with its position in the header and a chosen submode.
struct FakeDisc {
    // Sector numbers in the order asked for. Tests compare the whole list, so an extra read fails
    // them as a missing one does.
    std::vector<u32> reads;
    s32 readAnswer = 0;
    bool noBuffer = false;
    u8 submode = 0;
    u8 buffer[2352] = {};
    s32 tracksAnswer = 0;
    cdvdTN tracks = {1, 12};
    s32 trackAnswer = 0;
    u32 trackSector = 0;
    std::vector<u8> tracksAsked;
};
// Global, because the plug-in table takes plain functions that have no context argument; SetUp
// puts a new record in place.
FakeDisc disc;

// The raw sector the fake disc gives for a sector number.
Bytes rawSector(u32 sector) {
    Bytes bytes(2352);
    // Byte 24 of sector 16 is 24 x 7 + 16 x 3 + 1 = 217. Neighbouring sectors differ by 3 in each
    // patterned byte, so data from the wrong sector is noticed.
    for (u32 i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<u8>(i * 7 + sector * 3 + 1);
    const CdrMsf msf = cdrLsnToMsf(sector);
    // The header position is BCD, while cdrLsnToMsf gives plain numbers. Byte 15 and the subheader
    // bytes other than 18 keep the pattern.
    bytes[12] = bcd(msf.minutes);
    bytes[13] = bcd(msf.seconds);
    bytes[14] = bcd(msf.frames);
    bytes[18] = disc.submode;
    return bytes;
}

// Fills the buffer even when it answers with a failure, so the zeros that FailedReads expects can
// only come from the controller.
s32 KORIM_STDCALL fakeReadTrack(u32 sector, s32 mode) {
    disc.reads.push_back(sector);
    EXPECT_EQ(mode, 0) << "raw sectors";
    const Bytes raw = rawSector(sector);
    std::memcpy(disc.buffer, raw.data(), raw.size());
    return disc.readAnswer;
}
u8* KORIM_STDCALL fakeGetBuffer() { return disc.noBuffer ? nullptr : disc.buffer; }
s32 KORIM_STDCALL fakeGetTN(cdvdTN* tracks) {
    *tracks = disc.tracks;
    return disc.tracksAnswer;
}
s32 KORIM_STDCALL fakeGetTD(u8 track, cdvdTD* start) {
    // Kept as received, so TrackReplies can see that the guest's BCD 0x12 reaches the plug-in as
    // 12.
    disc.tracksAsked.push_back(track);
    start->lsn = disc.trackSector;
    return disc.trackAnswer;
}

std::vector<std::pair<u32, u32>> clears;
// Takes the place of the CPU's clear operation and only notes the range, whose length is in words.
void recordClear(u32 address, u32 words) { clears.emplace_back(address, words); }

struct Reply {
    u8 status;  // 0 when no reply was waiting
    Bytes bytes;
};

class Cdrom : public ::testing::Test {
protected:
    // Tests with case tables call this again for each case, since the framework runs it only once
    // per test. Whatever a case can change and the next relies on must therefore be set here.
    void SetUp() override {
        ASSERT_TRUE(guest.ready());
        Config.PsxClk = defaultClock;
        Config.FastDVD = 0;
        iopHwReset();
        // Drops events left by the reset, so that pending reports only what the test's commands
        // schedule.
        iopRegs.eventMask = 0;
        disc = FakeDisc{};
        clears.clear();
        cdvdFuncs.CDVDreadTrack = fakeReadTrack;
        cdvdFuncs.CDVDgetBuffer = fakeGetBuffer;
        cdvdFuncs.CDVDgetTN = fakeGetTN;
        cdvdFuncs.CDVDgetTD = fakeGetTD;
        // A copy of the interpreter's operations with clear alone replaced.
        recording = iopIntOps;
        recording.clear = recordClear;
        iopCpuOpsActive = &recording;
    }
    void TearDown() override {
        cdvdFuncs = {};
        // The active pointer refers to a member of this fixture, so it must be put back before the
        // fixture is destroyed.
        iopCpuOpsActive = &iopIntOps;
        varLog = 0;
        Config.Ps2Out = 0;
    }

    // The index decides what ports 1 to 3 mean. The other helpers change it and leave it changed,
    // so a test that uses a port directly selects its own index first.
    static void setIndex(u8 index) { iopHwWrite8(port0, index); }
    // The parameters go in first, because the write to port 1 is what starts the command.
    static void command(u8 code, const Bytes& params = {}) {
        setIndex(0);
        for (u8 p : params) iopHwWrite8(port2, p);
        iopHwWrite8(port1, code);
    }
    // Moving the counter delivers nothing by itself; iopTestEvents runs what has become due.
    static void run(u32 cycles) {
        iopRegs.cycle += cycles;
        iopTestEvents();
    }
    // The upper bits of port 3 read as set (0xE3 for status 3), so only the low three count.
    // Reading does not acknowledge, and index 1 stays selected.
    static u8 irqStatus() {
        setIndex(1);
        const u8 value = iopHwRead8(port3);
        return value ? static_cast<u8>(value & 7) : 0;
    }
    static Bytes results() {
        setIndex(1);
        Bytes out;
        while ((iopHwRead8(port0) & cdrCtrlResultReady) && out.size() < 16) out.push_back(iopHwRead8(port1));
        return out;
    }
    static void acknowledge() {
        setIndex(1);
        // Clears all three status bits. A waiting second stage is scheduled from this write.
        iopHwWrite8(port3, 7);
    }
    // Runs the cycles, then takes the reply that is waiting and acknowledges it.
    static Reply reply(u32 cycles = commandDelay) {
        run(cycles);
        // A braced list is evaluated left to right, so the status is read before the results, and
        // both before the acknowledgement.
        Reply r{irqStatus(), results()};
        acknowledge();
        return r;
    }
    static bool irqRaised() { return (iopHwWord(iopHwIREG) & iopIntCdrom) != 0; }
    static void clearIrq() { iopHwSetWord(iopHwIREG, 0); }
    static bool pending(int event) { return (iopRegs.eventMask >> event) & 1; }

    // Setloc, then ReadN up to the start of reading (its reply acknowledged).
    static void startReading(const Bytes& position, u8 mode = 0) {
        command(CdlSetmode, {mode});
        reply();
        command(CdlSetloc, position);
        reply();
        command(CdlReadN);
        const Reply start = reply();
        EXPECT_EQ(start.status, cdrStatAcknowledge);
    }
    // The next sector, acknowledged, and the guest's request for its bytes.
    static Reply nextSector() {
        const Reply r = reply(cdrReadTime);
        setIndex(0);
        // This request sets the read pointer into the sector buffer; where it starts depends on
        // the mode byte.
        iopHwWrite8(port3, 0x80);
        return r;
    }
    // Continues from wherever the read pointer stands, so successive calls deliver successive
    // bytes.
    static Bytes readPort2(u32 count) {
        Bytes out;
        for (u32 i = 0; i < count; ++i) out.push_back(iopHwRead8(port2));
        return out;
    }

    IopGuest guest;
    RecordingConsole console;
    iopCpuOps recording{};
};

TEST_F(Cdrom, SetlocPositionGoesToThePluginAndTheSectorIsDelivered) {
    startReading({0x00, 0x02, 0x16});
    EXPECT_EQ(disc.reads, (std::vector<u32>{22}));  // 0 x 4500 + 2 x 75 + 22 - 150
    const Reply sector = nextSector();
    EXPECT_EQ(sector.status, cdrStatDataReady);
    EXPECT_EQ(sector.bytes, (Bytes{cdrDriveMotorOn | cdrDriveReading}));
    // The next sector is asked for at once, one frame on.
    EXPECT_EQ(disc.reads, (std::vector<u32>{22, 23}));
    // The position last asked for, not the one delivered, and in BCD: frame 23 is 0x23.
    EXPECT_EQ(cdrState.lastPosition[0], 0x00);
    EXPECT_EQ(cdrState.lastPosition[1], 0x02);
    EXPECT_EQ(cdrState.lastPosition[2], 0x23);
    EXPECT_TRUE(pending(iopEventCdromSector));
}

// Frames wrap at 75 and seconds at 60. 0:59:74 is 59 x 75 + 74 - 150 = 4349, and the next
// position, 1:0:0, is 4500 - 150 = 4350.
TEST_F(Cdrom, ReadingAdvancesFramesSecondsAndMinutes) {
    struct Case {
        Bytes position;
        u32 sector, nextSector;
        u8 next[3];
    } cases[] = {
        {{0, 2, 74}, 74, 75, {0, 3, 0}},
        {{0, 59, 74}, 4349, 4350, {1, 0, 0}},
        {{9, 59, 74}, 44999 - 150, 44850, {10, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sector);
        SetUp();
        startReading(c.position);
        nextSector();
        EXPECT_EQ(disc.reads, (std::vector<u32>{c.sector, c.nextSector}));
        EXPECT_EQ(Bytes(cdrState.setPosition, cdrState.setPosition + 3), Bytes(c.next, c.next + 3));
    }
}

// Only mode bit 0x20 matters: with it the bytes start at the header, without it 12 bytes later.
// Bit 0x10 makes no difference.
TEST_F(Cdrom, SectorBytesStartPastTheHeadersUnlessTheModeAsksForThem) {
    struct Case {
        u8 mode;
        u32 skip;
    } cases[] = {{0x00, 12}, {0x10, 12}, {0x20, 0}, {0x30, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        SetUp();
        startReading({0, 2, 16}, c.mode);
        nextSector();
        const Bytes got = readPort2(cdrSectorBufferSize - c.skip);
        const Bytes raw = rawSector(16);
        // The buffer holds the 2340 bytes after the sync field, then 12 unused bytes.
        for (u32 i = 0; i < got.size(); ++i) {
            // With a skip of 12 the first byte read is buffer byte 12, which is raw byte 24, as
            // the buffer leaves out the 12 sync bytes.
            const u32 at = c.skip + i;
            const u8 expected = at < cdrSectorDataSize ? raw[12 + at] : 0;
            ASSERT_EQ(got[i], expected) << at;
        }
    }
}

TEST_F(Cdrom, Port2StopsAtTheEndOfTheSectorBuffer) {
    // Mode 0x20 starts at offset 0, so exactly cdrSectorBufferSize reads reach the end.
    startReading({0, 2, 16}, 0x20);
    nextSector();
    readPort2(cdrSectorBufferSize);
    EXPECT_EQ(readPort2(100), Bytes(100, 0));
    EXPECT_EQ(cdrGetTransferPointer(), cdrState.transfer + cdrSectorBufferSize);

    // A read pointer into another block (a CDVD plug-in's buffer) is never read through.
    u8 foreign[16];
    // The filler would show up in the result if the port read through this pointer.
    std::memset(foreign, 0x5A, sizeof foreign);
    cdrSetTransferPointer(foreign);
    EXPECT_EQ(readPort2(4), Bytes(4, 0));
    EXPECT_EQ(cdrGetTransferPointer(), foreign);
}

TEST_F(Cdrom, FailedReadsAreErrorReplies) {
    struct Case {
        const char* name;
        s32 readAnswer;
        bool noBuffer;
    } cases[] = {{"plug-in answers -1", -1, false}, {"no buffer", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        TempDir dir;
        emuLogFile = std::fopen(dir.file("emuLog.txt").c_str(), "w");
        std::setvbuf(emuLogFile, nullptr, _IONBF, 0);
        // Filled so that the zeros expected below prove the buffer was cleared on failure.
        std::memset(cdrState.transfer, 0xAA, sizeof cdrState.transfer);
        disc.readAnswer = c.readAnswer;
        disc.noBuffer = c.noBuffer;
        // 0:0:0 with no seek before it is passed on as it stands.
        startReading({0, 0, 0});
        // Drops the request raised by the replies of startReading, so irqRaised below speaks of
        // the error reply.
        clearIrq();
        const Reply r = reply(cdrReadTime);
        EXPECT_EQ(r.status, cdrStatError);
        ASSERT_FALSE(r.bytes.empty());
        EXPECT_EQ(r.bytes[0], cdrDriveMotorOn | cdrDriveReading | cdrDriveError);
        EXPECT_TRUE(irqRaised());
        EXPECT_EQ(Bytes(cdrState.transfer, cdrState.transfer + cdrSectorDataSize), Bytes(cdrSectorDataSize, 0));
        // The same position is tried again.
        const u32 before = static_cast<u32>(0 - 150);
        EXPECT_EQ(disc.reads, (std::vector<u32>{before, before}));
        std::fclose(emuLogFile);
        // The pointer is shared with the log service, which must not be left with a closed file.
        emuLogFile = nullptr;
        EXPECT_EQ(readFileText(dir.file("emuLog.txt")), " err\n");
    }
}

TEST_F(Cdrom, SectorLinesGoToTheLogFile) {
    TempDir dir;
    emuLogFile = std::fopen(dir.file("emuLog.txt").c_str(), "w");
    std::setvbuf(emuLogFile, nullptr, _IONBF, 0);
    startReading({0, 2, 16});
    nextSector();
    std::fclose(emuLogFile);
    emuLogFile = nullptr;
    // Only the delivered sector has a line; sector 17, already asked for, has none.
    EXPECT_EQ(readFileText(dir.file("emuLog.txt")), " 0:2:16\n");
}

// The seek keeps the position set before it, and a later Setloc of 0:0:0 stands for that one.
// Sector 16 is read, where FailedReads, without a seek, gets 0 - 150.
TEST_F(Cdrom, SetlocOfZeroTakesTheSeekPosition) {
    command(CdlSetloc, {0, 2, 16});
    reply();
    command(CdlSeekL);
    EXPECT_EQ(reply().status, cdrStatAcknowledge);
    EXPECT_EQ(reply().status, cdrStatComplete);
    startReading({0, 0, 0});
    EXPECT_EQ(disc.reads, (std::vector<u32>{16}));
}

TEST_F(Cdrom, PauseSecondReplyComesAfterTheAcknowledgement) {
    startReading({0, 2, 16});
    nextSector();
    command(CdlPause);
    EXPECT_FALSE(pending(iopEventCdromSector)) << "reading stops";
    // One cycle short of the delay, then one more: this pins the reply to the exact cycle. The
    // second stage is checked the same way below.
    run(0x40000 - 1);
    EXPECT_EQ(irqStatus(), 0);
    const Reply first = reply(1);
    EXPECT_EQ(first.status, cdrStatAcknowledge);
    // The first reply still shows the drive reading; that bit is gone only in the second.
    EXPECT_EQ(first.bytes, (Bytes{cdrDriveMotorOn | cdrDriveReading}));
    run(commandDelay - 1);
    EXPECT_EQ(irqStatus(), 0);
    const Reply second = reply(1);
    EXPECT_EQ(second.status, cdrStatComplete);
    EXPECT_EQ(second.bytes, (Bytes{cdrDriveMotorOn}));
}

TEST_F(Cdrom, SecondStageWaitsWhileTheFirstIsNotAcknowledged) {
    command(CdlInit);
    run(commandDelay);
    EXPECT_EQ(irqStatus(), cdrStatAcknowledge);
    // However long the guest waits, the second stage must not overwrite a reply it has not
    // acknowledged.
    run(1000000);
    EXPECT_EQ(results(), (Bytes{cdrDriveMotorOn}));
    EXPECT_EQ(cdrState.initDone, 0u);
    acknowledge();
    const Reply second = reply();
    EXPECT_EQ(second.status, cdrStatComplete);
    EXPECT_EQ(cdrState.initDone, 1u);
    EXPECT_FALSE(pending(iopEventCdrom));
}

// The enable byte governs only the interrupt line: with 0x18 the status still appears in port 3,
// so a guest that polls gets its reply.
TEST_F(Cdrom, InterruptEnableByte0x18KeepsTheInterruptLineQuiet) {
    for (u8 enable : {u8{0x1F}, u8{0x18}}) {
        SCOPED_TRACE(static_cast<int>(enable));
        SetUp();
        setIndex(1);
        iopHwWrite8(port2, enable);
        command(CdlNop);
        run(commandDelay);
        EXPECT_EQ(irqStatus(), cdrStatAcknowledge);
        EXPECT_EQ(irqRaised(), enable != 0x18);
    }
}

TEST_F(Cdrom, ParameterFifoHoldsEight) {
    // The ninth parameter is dropped; it neither replaces an earlier one nor wraps around.
    command(CdlNop, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(cdrState.paramCount, 8);
    EXPECT_EQ(Bytes(cdrState.param, cdrState.param + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    // Index 1, value 7 empties the FIFO and the control register.
    setIndex(1);
    iopHwWrite8(port2, 7);
    EXPECT_EQ(cdrState.paramCount, 0);
    EXPECT_EQ(cdrState.ctrl, 0);
}

TEST_F(Cdrom, Replies) {
    // Status 3 is an acknowledgement and 2 a completion; the byte 0x02 is cdrDriveMotorOn.
    struct Case {
        const char* name;
        u8 code;
        Bytes params;
        u8 status;
        Bytes bytes;
        u8 secondStatus;  // 0: no second stage
        Bytes secondBytes;
    } cases[] = {
        {"Nop", CdlNop, {}, 3, {0x00}, 0, {}},
        {"Sync", CdlSync, {}, 3, {0x02}, 0, {}},
        {"Stop", CdlStop, {}, 2, {0x00}, 0, {}},
        {"Standby", CdlStandby, {}, 2, {0x02}, 0, {}},
        {"Reset", CdlReset, {}, 3, {0x02}, 0, {}},
        {"Getmode", CdlGetmode, {}, 3, {0x02, 0, 1, 1, 0, 0}, 0, {}},
        {"Test 20", CdlTest, {0x20}, 3, {0x98, 0x06, 0x10, 0xC3}, 0, {}},
        {"Test 22", CdlTest, {0x22}, 3, {'f', 'o', 'r', ' ', 'E', 'u', 'r', 'o'}, 0, {}},
        {"Test 23", CdlTest, {0x23}, 3, {'C', 'X', 'D', '2', '9', '4', '0', 'Q'}, 0, {}},
        {"Test 24", CdlTest, {0x24}, 3, {'C', 'X', 'D', '2', '9', '4', '0', 'Q'}, 0, {}},
        {"Test other", CdlTest, {0x01}, 3, {}, 0, {}},
        {"ID", CdlID, {}, 3, {0x02}, 2, {0x00, 0x80, 0x00, 0x00, 'Y', 'A', 'R', 'V'}},
        {"ReadToc", CdlReadToc, {}, 3, {0x02}, 2, {0x02}},
        {"SeekP", CdlSeekP, {}, 3, {0x02}, 2, {0x02}},
        {"Init", CdlInit, {}, 3, {0x02}, 2, {0x02}},
        {"Forward", CdlForward, {}, 2, {0x02}, 0, {}},
        {"GetlocP", CdlGetlocP, {}, 3, {1, 1, 0, 0xFE, 0, 0, 0, 0}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        command(c.code, c.params);
        // Busy lasts from the command byte until its reply arrives.
        EXPECT_TRUE(iopHwRead8(port0) & cdrCtrlBusy);
        const Reply first = reply();
        EXPECT_FALSE(iopHwRead8(port0) & cdrCtrlBusy);
        EXPECT_EQ(first.status, c.status);
        EXPECT_EQ(first.bytes, c.bytes);
        // Run for commands with one stage too, where status 0 shows that nothing more comes.
        const Reply second = reply();
        EXPECT_EQ(second.status, c.secondStatus);
        if (c.secondStatus) {
            EXPECT_EQ(second.bytes, c.secondBytes);
        }
    }
}

TEST_F(Cdrom, LocationReplies) {
    command(CdlSetmode, {0x20});
    reply();
    command(CdlSetfilter, {3, 4});
    reply();
    command(CdlGetmode);
    EXPECT_EQ(reply().bytes, (Bytes{0x02, 0x20, 3, 4, 0, 0}));

    startReading({0, 16, 5}, 0x20);
    nextSector();
    // Header and subheader of the sector in the buffer.
    const Bytes raw = rawSector(16 * 75 + 5 - 150);
    command(CdlGetlocL);
    EXPECT_EQ(reply().bytes, Bytes(raw.begin() + 12, raw.begin() + 20));
    // The last position asked for (0:16:06), seconds lowered by 2 through binary.
    command(CdlGetlocP);
    // 16 seconds less 2 is 14, written 0x14; subtracting from the BCD byte happens to give the
    // same here. The last three bytes are the position unlowered.
    EXPECT_EQ(reply().bytes, (Bytes{1, 1, 0x00, 0x14, 0x06, 0x00, 0x16, 0x06}));
}

TEST_F(Cdrom, TrackReplies) {
    disc.tracks = {1, 12};
    command(CdlGetTN);
    EXPECT_EQ(reply().bytes, (Bytes{0x02, 0x01, 0x12}));
    // The reply holds 12 in BCD, while the state keeps the plain number.
    EXPECT_EQ(cdrState.tracks[1], 12);

    // A track starting at sector 0 starts at 0:2:0; the track number comes in BCD.
    disc.trackSector = 0;
    command(CdlGetTD, {0x12});
    EXPECT_EQ(reply().bytes, (Bytes{0x02, 0x00, 0x02, 0x00}));
    EXPECT_EQ(disc.tracksAsked, (Bytes{12}));
    disc.trackSector = 4500 * 3 + 75 * 25 + 33 - 150;
    command(CdlGetTD, {0x02});
    // The sector is 3:25:33, and the reply gives frames first, then seconds and minutes.
    EXPECT_EQ(reply().bytes, (Bytes{0x02, 0x33, 0x25, 0x03}));

    disc.tracksAnswer = -1;
    disc.trackAnswer = -1;
    for (u8 code : {u8{CdlGetTN}, u8{CdlGetTD}}) {
        command(code, {1});
        const Reply r = reply();
        EXPECT_EQ(r.status, cdrStatError) << int{code};
        ASSERT_FALSE(r.bytes.empty());
        EXPECT_EQ(r.bytes[0], 0x03) << int{code};
    }
}

TEST_F(Cdrom, PlayAndTrackSteps) {
    command(CdlPlay);
    EXPECT_EQ(reply().bytes, (Bytes{0x00})) << "the status before the change";
    EXPECT_EQ(cdrState.driveStatus, cdrDriveMotorOn | cdrDrivePlaying);
    command(CdlStop);
    EXPECT_EQ(reply().bytes, (Bytes{0x00})) << "playing stopped at the command";
    EXPECT_EQ(cdrState.playing, 0u);

    command(CdlBackward);
    reply();
    EXPECT_EQ(cdrState.currentTrack, 1u);
    // Set directly below the limit, so three steps would pass it: 169 goes to 170 and stays there.
    cdrState.currentTrack = 169;
    for (int i = 0; i < 3; ++i) {
        command(CdlForward);
        reply();
    }
    EXPECT_EQ(cdrState.currentTrack, 170u);
}

TEST_F(Cdrom, CommandsThatStopReading) {
    for (u8 code : {u8{CdlSetloc}, u8{CdlStandby}, u8{CdlStop}, u8{CdlPause}, u8{CdlInit}, u8{CdlReset}}) {
        SCOPED_TRACE(cdrCmdNames[code]);
        SetUp();
        startReading({0, 2, 16});
        // Makes sure that reading is under way, as the checks after the command would otherwise
        // prove nothing.
        ASSERT_TRUE(pending(iopEventCdromSector));
        command(code, {0, 2, 16});
        EXPECT_FALSE(pending(iopEventCdromSector));
        EXPECT_EQ(cdrState.reading, 0u);
        run(cdrReadTime);
        // The one read is that of startReading; a full read time later there is no second.
        EXPECT_EQ(disc.reads.size(), 1u);
    }
}

TEST_F(Cdrom, UnknownCommandsAreTracedAndNotAnswered) {
    Config.Ps2Out = 1;
    // Bit 27 switches on the controller's trace lines, and varLogToConsole sends them to the
    // recording console.
    varLog = (1u << 27) | varLogToConsole;
    for (u8 code : {u8{18}, u8{23}, u8{24}, u8{29}, u8{31}, u8{0xFF}}) {
        SCOPED_TRACE(int{code});
        console.output.clear();
        command(code);
        char line[32];
        std::snprintf(line, sizeof line, "Unknown Cmd: %x\n", code);
        EXPECT_NE(console.output.find(line), std::string::npos) << console.output;
        EXPECT_FALSE(pending(iopEventCdrom));
        // A busy bit left set here would stay set, as no reply comes to clear it.
        EXPECT_FALSE(cdrState.ctrl & cdrCtrlBusy);
    }
}

TEST_F(Cdrom, CommandClearsAnUnacknowledgedStatus) {
    command(CdlNop);
    run(commandDelay);
    EXPECT_EQ(irqStatus(), cdrStatAcknowledge);
    command(CdlNop);
    // The new command drops the old status at once, without an acknowledgement; port 3 shows none
    // until its own reply is due.
    EXPECT_EQ(irqStatus(), 0);
    EXPECT_EQ(reply().status, cdrStatAcknowledge);
}

TEST_F(Cdrom, AutoPauseAtTheEndOfAFile) {
    // Bit 0x80 of the submode marks the end of a file, and mode bit 0x02 asks for a pause there.
    disc.submode = 0x80;
    startReading({0, 2, 16}, 0x02);
    run(cdrReadTime);
    EXPECT_EQ(irqStatus(), cdrStatDataReady);
    EXPECT_EQ(disc.reads, (std::vector<u32>{16})) << "no further sector is asked for";
    EXPECT_EQ(cdrState.pendingReply, CdlPause);
    acknowledge();
    EXPECT_TRUE(pending(iopEventCdrom));
    // The pause that follows an end of file takes the ordinary delay, not the 0x40000 of a
    // CdlPause command.
    EXPECT_EQ(iopRegs.eventDelay[iopEventCdrom], commandDelay);
}

// Mode bit 0x80 is double speed and halves the time, rounding down: 283569 / 2 = 141784. FastDVD
// puts a fixed 500 in place of the time derived from the clock.
TEST_F(Cdrom, ReadTimes) {
    struct Case {
        u32 fast;
        u8 mode;
        u32 delay;
    } cases[] = {{0, 0x00, 283569}, {0, 0x80, 283569 / 2}, {1, 0x00, 500}, {1, 0x80, 250}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fast << " " << int{c.mode});
        SetUp();
        Config.FastDVD = c.fast;
        // FastDVD changed after SetUp had reset the hardware, so the controller is reset once more
        // under the new setting.
        cdrResetState();
        startReading({0, 2, 16}, c.mode);
        EXPECT_EQ(iopRegs.eventDelay[iopEventCdromSector], c.delay);
    }
    // TearDown does not restore this setting, and it would carry over into other fixtures.
    Config.FastDVD = 0;
}

TEST_F(Cdrom, PortReadsLeaveTheirValuesInTheHardwarePage) {
    EXPECT_EQ(iopHwRead8(port0), 0x18);
    EXPECT_EQ(iopHwRegs[0x1800], 0x18);
    EXPECT_EQ(iopHwRead8(port3), 0x00);
    command(CdlSync);
    run(commandDelay);
    setIndex(1);
    // 0x20 says a result is waiting and the 1 is the selected index. Reading the only result byte
    // clears 0x20 again below.
    EXPECT_EQ(iopHwRead8(port0), 0x18 | 0x20 | 1);
    EXPECT_EQ(iopHwRegs[0x1800], 0x18 | 0x20 | 1);
    EXPECT_EQ(iopHwRead8(port3), 0xE3);
    EXPECT_EQ(iopHwRegs[0x1803], 0xE3);
    EXPECT_EQ(iopHwRead8(port1), 0x02);
    EXPECT_EQ(iopHwRegs[0x1801], 0x02);
    EXPECT_EQ(iopHwRead8(port1), 0x00) << "past the results";
    EXPECT_EQ(iopHwRead8(port0), 0x18 | 1);
    setIndex(0);
    EXPECT_EQ(iopHwRead8(port3), 0xFF);
    EXPECT_EQ(iopHwRegs[0x1803], 0xFF);
}

TEST_F(Cdrom, Traces) {
    Config.Ps2Out = 1;
    varLog = (1u << 27) | varLogToConsole;
    iopRegs.pc = 0x00012340;
    // The reply is due at 0x100 + 2048 = 0x900, the time on the last trace line.
    iopRegs.cycle = 0x100;
    command(CdlSetloc, {0, 2, 0x16});
    run(commandDelay);
    EXPECT_EQ(console.output,
              "00012340 00000100: CD0 write: 0\n"
              "00012340 00000100: CD2 write: 0\n"
              "00012340 00000100: CD2 write: 2\n"
              "00012340 00000100: CD2 write: 16\n"
              "00012340 00000100: CD1 write: 2 (CdlSetloc)\n"
              "00012340 00000900: Cdr Interrupt 2\n");
}

// --- DMA channel 3 ---

class CdromDma : public Cdrom {
protected:
    void SetUp() override {
        Cdrom::SetUp();
        // The control register has four bits per channel, and bit 3 x 4 + 3 = 15 enables channel
        // 3. In the interrupt register below, bit 16 + 3 = 19 lets that channel interrupt.
        iopHwWrite32(0x1F8010F0, 1u << 15);
        iopHwWrite32(0x1F8010F4, 1u << 19);
        startReading({0, 2, 16}, 0x20);
        nextSector();
        clearIrq();
    }
    // The control word goes last, because its busy bit starts the transfer with the address and
    // count already written.
    void start(u32 madr, u32 bcr, u32 chcr) {
        iopHwWrite32(0x1F8010B0, madr);
        iopHwWrite32(0x1F8010B4, bcr);
        iopHwWrite32(0x1F8010B8, chcr);
    }
    bool busy() { return (iopHwWord(iopDmaReg(3, iopDmaChcr)) & iopDmaChcrBusy) != 0; }
    // Bit 24 + 3 = 27 is channel 3's flag in the interrupt register. It stays set, so tests with
    // several transfers rewrite that register before each one.
    bool ended() { return !busy() && (iopHwWord(iopHwDICR) & (1u << 27)) && (iopHwWord(iopHwIREG) & iopIntDma); }
    // The sector buffer's bytes from an offset, zeros past its end.
    static Bytes sectorData(u32 from, u32 count) {
        const Bytes raw = rawSector(16);
        Bytes out;
        for (u32 i = from; i < from + count; ++i) out.push_back(i < cdrSectorDataSize ? raw[12 + i] : 0);
        return out;
    }
};

TEST_F(CdromDma, CopiesTheSectorIntoIopMemory) {
    for (u32 chcr : {0x11000000u, 0x11400100u}) {
        SCOPED_TRACE(chcr);
        iopHwSetWord(iopHwDICR, 1u << 19);
        clearIrq();
        std::memset(iopRam + 0x10000, 0xEE, 0x1000);
        cdrSetTransferPointer(cdrState.transfer);
        clears.clear();
        // One block of 585 words, which is 2340 bytes: the sector without its sync bytes.
        start(0x10000, 0x00010000 | (2340 / 4), chcr);
        EXPECT_EQ(Bytes(iopRam + 0x10000, iopRam + 0x10000 + 2340), sectorData(0, 2340));
        EXPECT_EQ(iopRam[0x10000 + 2340], 0xEE);
        EXPECT_EQ(cdrGetTransferPointer(), cdrState.transfer + 2340);
        // The length is in words, not bytes.
        EXPECT_EQ(clears, (std::vector<std::pair<u32, u32>>{{0x10000, 585}}));
        EXPECT_TRUE(ended());
    }
}

TEST_F(CdromDma, SourceStopsAtTheEndOfTheSectorBuffer) {
    // 2300 + 52 = 2352, the buffer's end. Of those 52 bytes 40 are sector data; the remaining 216
    // of the 256 arrive as zeros, and the pointer stops at the end.
    cdrSetTransferPointer(cdrState.transfer + 2300);
    std::memset(iopRam + 0x10000, 0xEE, 0x200);
    start(0x10000, 0x00010000 | 0x40, 0x11000000);  // 256 bytes, 52 of them left
    EXPECT_EQ(Bytes(iopRam + 0x10000, iopRam + 0x10000 + 256), sectorData(2300, 256));
    EXPECT_EQ(iopRam[0x10000 + 256], 0xEE);
    EXPECT_EQ(cdrGetTransferPointer(), cdrState.transfer + cdrSectorBufferSize);
    EXPECT_TRUE(ended());

    // A pointer into another block delivers zeros and stays where it is.
    u8 foreign[16];
    cdrSetTransferPointer(foreign);
    start(0x10000, 0x00010004, 0x11000000);
    EXPECT_EQ(Bytes(iopRam + 0x10000, iopRam + 0x10010), Bytes(16, 0));
    EXPECT_EQ(cdrGetTransferPointer(), foreign);
}

// A range that does not lie wholly in RAM is refused as a whole, not cut short: 0x1FFF00 + 2340
// passes 0x200000, and the last page stays untouched. The channel still ends and interrupts, so
// the guest does not hang.
TEST_F(CdromDma, DestinationOutsideIopRamMovesNothing) {
    struct Case {
        const char* name;
        u32 madr, words;
    } cases[] = {
        {"past the end of RAM", 0x001FFF00, 585},
        {"unmapped", 0x00900000, 16},
        {"hardware page", 0x1F801000, 16},
        {"long", 0x001F0000, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(iopRam + 0x1FF000, 0xEE, 0x1000);
        std::memset(iopRam + 0x10000, 0xEE, 0x1000);
        iopHwSetWord(iopHwDICR, 1u << 19);
        cdrSetTransferPointer(cdrState.transfer);
        start(c.madr, 0x00010000 | c.words, 0x11000000);
        EXPECT_EQ(Bytes(iopRam + 0x1FF000, iopRam + 0x200000), Bytes(0x1000, 0xEE));
        EXPECT_EQ(Bytes(iopRam + 0x10000, iopRam + 0x11000), Bytes(0x1000, 0xEE));
        EXPECT_EQ(cdrGetTransferPointer(), cdrState.transfer);
        EXPECT_TRUE(ended());
    }
}

TEST_F(CdromDma, OtherModes) {
    // No data request armed: the channel waits.
    cdrState.dataRequest = 0;
    start(0x10000, 0x00010004, 0x11000000);
    EXPECT_TRUE(busy());
    // The CDVD drive's mode is not ours.
    cdrState.dataRequest = 1;
    start(0x10000, 0x00010004, 0x41000200);
    EXPECT_TRUE(busy());
    // Anything else is traced and ended.
    Config.Ps2Out = 1;
    varLog = (1u << 27) | varLogToConsole;
    iopRam[0x10000] = 0xEE;
    start(0x10000, 0x00010004, 0x01000201);
    EXPECT_NE(console.output.find("Unknown cddma 1000201\n"), std::string::npos) << console.output;
    EXPECT_EQ(iopRam[0x10000], 0xEE);
    EXPECT_TRUE(ended());
}

// --- the fixture disc plug-in ---

TEST_F(Cdrom, FixturePluginIsAskedForTheSector) {
    FixturePlugins plugins;
    // Loading puts the fixture library's functions in place of the fakes from SetUp.
    ASSERT_EQ(pluginsLoad(), 0);
    // Leaves out whatever calls the loading itself made.
    plugins.clearLog();
    startReading({0x00, 0x02, 0x16});
    nextSector();
    EXPECT_EQ(plugins.callsWith({"CDVDreadTrack"}), (std::vector<std::string>{"CDVD CDVDreadTrack 22 0", "CDVD CDVDreadTrack 23 0"}));
    // The fixture fills its sector with the sector number's low byte.
    EXPECT_EQ(readPort2(8), Bytes(8, 22));
    pluginsRelease();
}

// --- the save-state record ---

class CdromState : public Cdrom {
protected:
    Bytes save() {
        const std::string path = dir.file("cdr.gz");
        gzFile out = gzopen(path.c_str(), "wb");
        EXPECT_EQ(cdrStateFreeze(out, freezeModeWrite), 0);
        gzclose(out);
        gzFile in = gzopen(path.c_str(), "rb");
        // One byte more than a record needs, so a record that is too long shows in the size.
        Bytes bytes(cdrStateRecordSize + 1);
        // gzread gives -1 on an error; the lower bound turns that into an empty result.
        bytes.resize(static_cast<std::size_t>(std::max(0, gzread(in, bytes.data(), static_cast<unsigned>(bytes.size())))));
        gzclose(in);
        return bytes;
    }
    // Writes the bytes as they are, which lets a test offer a damaged record, and returns the
    // controller's own answer.
    int load(const Bytes& bytes) {
        const std::string path = dir.file("load.gz");
        gzFile out = gzopen(path.c_str(), "wb");
        gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size()));
        gzclose(out);
        gzFile in = gzopen(path.c_str(), "rb");
        const int result = cdrStateFreeze(in, freezeModeRead);
        gzclose(in);
        return result;
    }
    static u32 word(const Bytes& bytes, u32 offset) {
        u32 value;
        // Copied, since the offset need not be aligned for a direct read.
        std::memcpy(&value, bytes.data() + offset, 4);
        return value;
    }
    TempDir dir;
};

TEST_F(CdromState, RecordKeepsTheReadPointerAsAnOffsetIntoItsBuffer) {
    startReading({0, 2, 16});
    nextSector();
    readPort2(88);  // 12 + 88 bytes in
    const Bytes record = save();
    ASSERT_EQ(record.size(), cdrStateRecordSize);
    EXPECT_EQ(word(record, 2360), 0u) << "no host address in the file";
    EXPECT_EQ(word(record, 39348), 100u);
    EXPECT_EQ(Bytes(record.begin() + 7, record.begin() + 7 + 2352), Bytes(cdrState.transfer, cdrState.transfer + 2352));

    cdrResetState();
    ASSERT_EQ(load(record), 0);
    EXPECT_EQ(cdrGetTransferPointer(), cdrState.transfer + 100);
    EXPECT_EQ(cdrState.reading, cdrReadingN);
    EXPECT_EQ(readPort2(1), Bytes{rawSector(16)[12 + 100]});

    // A pointer into another block is saved as one that loads as null.
    u8 foreign[16];
    cdrSetTransferPointer(foreign);
    const Bytes other = save();
    // This offset stands for no position in the buffer.
    EXPECT_EQ(word(other, 39348), 0xFFFFFFFFu);
    ASSERT_EQ(load(other), 0);
    EXPECT_EQ(cdrGetTransferPointer(), nullptr);
    EXPECT_EQ(readPort2(1), Bytes{0});
}

TEST_F(CdromState, RecordsThatDoNotHoldTogetherAreRefused) {
    // Taken from a freshly reset controller, whose counts and indexes are 0, so one changed byte
    // is enough to break the agreement between them.
    const Bytes good = save();
    struct Case {
        const char* name;
        u32 offset;
        u8 value;
        bool sound;
    } cases[] = {
        {"pointer at the buffer's end", 39348 + 1, 0x09, true},  // 2352 = 0x930
        {"pointer past the buffer", 39348 + 1, 0x0A, false},
        {"parameter count 9", 2384, 9, false},
        {"parameter index apart from the count", 2385, 3, false},
        {"result count 9", 2386, 9, false},
        {"result index past the count", 2387, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes record = good;
        // For the two pointer cases the table's value only picks the offset to write: 2352, the
        // end, is allowed, as a fully read buffer leaves it there, and 2353 is not.
        if (c.offset > 39348) {
            const u32 offset = c.value == 0x09 ? 2352 : 2353;
            std::memcpy(record.data() + 39348, &offset, 4);
        } else {
            record[c.offset] = c.value;
        }
        EXPECT_EQ(cdrStateRecordSound(record.data()), c.sound);
        cdrResetState();
        // A marker: a record that loads sets it to the saved 0, and a refused one must leave 77.
        cdrState.track = 77;
        EXPECT_EQ(load(record), c.sound ? 0 : -1);
        EXPECT_EQ(cdrState.track, c.sound ? 0 : 77) << "a refused record changes nothing";
    }
}

}  // namespace
