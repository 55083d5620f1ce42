/*
 * Tests the byte protocol of the SIO: a first byte selects a pad, the multitap or a memory card,
 * and the bytes after it step that device's state until its packet ends. The fixture drives it as
 * a guest would, writing a byte and then reading its reply, and ends packets through the control
 * register. All of this works on the global sioState, so every test begins with a reset and card
 * files in a temporary directory. The card tests go from the protocol down to the file, checking
 * page addresses, old image sizes, bounds and failed opens. The last tests save and load the
 * state, and expect records with inconsistent indices to be refused.
 */
#include "iop/sio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "services/config.h"
#include "iop/iop.h"
#include "services/plugins.h"
#include "support/files.h"
#include "support/plugin_fixtures.h"
#include "support/sinks.h"

namespace {

// Card file byte i of a recognisable image.
u8 patternByte(u32 i) { return static_cast<u8>(i * 31 + (i >> 9)); }

// The low byte of i * 31 repeats every 256 bytes. The i >> 9 term shifts the pattern from one
// 512-byte block to the next, so data taken from the wrong block does not match.
std::vector<u8> patternImage(u32 size) {
    std::vector<u8> bytes(size);
    for (u32 i = 0; i < size; i++) bytes[i] = patternByte(i);
    return bytes;
}

class SioTest : public ::testing::Test {
protected:
    // CPU registers and the hardware page are cleared before sioReset, so no scheduled event or
    // raised interrupt is left from an earlier test. The card paths name files that do not exist
    // yet, and tests that need an image write it themselves.
    void SetUp() override {
        std::memset(&iopRegs, 0, sizeof iopRegs);
        std::memset(iopHwRegs, 0, 0x2000);
        sioReset();
        std::snprintf(Config.Mcd1, sizeof Config.Mcd1, "%s", dir.file("card1.ps2").c_str());
        std::snprintf(Config.Mcd2, sizeof Config.Mcd2, "%s", dir.file("card2.ps2").c_str());
    }
    // Writes each byte and reads the reply byte after it, as the guest does.
    std::vector<u8> exchange(const std::vector<u8>& bytes) {
        // The read is part of the exchange and not a mere look at the reply: for a selected card,
        // a read at the end of the reply moves the card state on.
        std::vector<u8> replies;
        for (u8 b : bytes) {
            sioWrite8(b);
            replies.push_back(sioRead8());
        }
        return replies;
    }
    // Ends the running packet as SIO2 does before each transfer, keeping the port.
    void endPacket() {
        // Writing 0 ends the packet but also drops the port bit, so the old value is written back.
        // Without that, a test on port 2 would carry on with the first card.
        const u16 ctrl = sioState.ctrl;
        sioWriteControl(0);
        sioWriteControl(ctrl);
    }
    // Bit 0x2000 chooses the second port, and 0x0002 is set for both.
    void selectPort(int port) { sioWriteControl(port == 2 ? 0x2002 : 0x0002); }
    // Addresses a card page: 0x81 0x21, four sector bytes, check byte, two more.
    void setSector(u32 sector) {
        endPacket();
        // The sector goes out low byte first. The check byte is sent as 0 whatever the sector is,
        // and the assertions below hold for non-zero sectors too.
        exchange({0x81, 0x21, static_cast<u8>(sector), static_cast<u8>(sector >> 8), static_cast<u8>(sector >> 16),
                  static_cast<u8>(sector >> 24), 0x00, 0xFF, 0xFF});
        ASSERT_EQ(sioState.cardState, sioCardIdle);
        ASSERT_EQ(sioState.sector, sector);
    }
    // A 0x43 read of length bytes; returns the data as the reply held it.
    std::vector<u8> readData(u8 length) {
        endPacket();
        exchange({0x81, 0x43, length});
        // The data lies behind four reply bytes, followed by its XOR check and the terminator. For
        // 16 bytes that is data at 4 to 19, the check at 20 and the terminator at 21. It is copied
        // before the remaining bytes are clocked out.
        std::vector<u8> data(sioState.reply + 4, sioState.reply + 4 + length);
        EXPECT_EQ(sioState.reply[3], 0x2B);
        EXPECT_EQ(sioState.reply[length + 4], sioXorChecksum(data.data(), length));
        EXPECT_EQ(sioState.reply[length + 5], sioState.terminator);
        while (sioState.cardState == sioCardData) exchange({0xFF});
        return data;
    }
    // A 0x42 write of data with its check byte, then the two bytes after it.
    void writeData(const std::vector<u8>& data) {
        endPacket();
        // The length travels in one byte, so data must stay below 256 bytes. The frame for 8 data
        // bytes is 3 + 8 + 1 + 2 = 14 bytes.
        std::vector<u8> bytes = {0x81, 0x42, static_cast<u8>(data.size())};
        bytes.insert(bytes.end(), data.begin(), data.end());
        bytes.push_back(sioXorChecksum(data.data(), static_cast<u32>(data.size())));
        bytes.insert(bytes.end(), {0xFF, 0xFF});
        exchange(bytes);
    }
    // The event mask has one bit per event, so this tells whether an SIO interrupt is still
    // pending.
    bool eventScheduled() const { return iopRegs.eventMask & (1u << iopEventSio); }

    TempDir dir;
    RecordingMessages messages;
};

TEST_F(SioTest, ResetState) {
    // Dirties a reply byte so the test can see that the reset clears the buffer too.
    sioState.reply[7] = 9;
    sioReset();
    EXPECT_EQ(sioState.status, 5);
    EXPECT_EQ(sioState.terminator, 0x5A);
    EXPECT_EQ(sioState.packetSize, 0u);
    EXPECT_EQ(sioState.reply[7], 0);
}

TEST_F(SioTest, ControlWrites) {
    sioState.status = 0x207;
    // Bit 0x10 acts on the write and is not stored, so ctrl reads 0x0002. It clears 0x200 in the
    // status and leaves the lower bits: 0x207 becomes 0x007.
    sioWriteControl(0x0012);
    EXPECT_EQ(sioState.ctrl, 0x0002);
    EXPECT_EQ(sioState.status, 0x0007);

    exchange({0x81});
    ASSERT_TRUE(eventScheduled());
    // Bit 0x40 resets the port. The pending event has to go as well, or an interrupt would arrive
    // for a packet that no longer exists.
    sioWriteControl(0x0042);
    EXPECT_FALSE(eventScheduled());
    EXPECT_EQ(sioState.cardState, sioCardIdle);
    EXPECT_EQ(sioState.position, 0u);
    EXPECT_EQ(sioState.status, 5);

    exchange({0x01});
    // A control value of 0 also ends a running packet, which endPacket relies on.
    sioWriteControl(0);
    EXPECT_EQ(sioState.padState, sioPadIdle);
}

TEST_F(SioTest, ReadWithoutReplyGivesFF) {
    // The buffer holds a byte, but the status does not report one as received, so the read must
    // give 0xFF and not 0x12.
    sioState.reply[0] = 0x12;
    EXPECT_EQ(sioRead8(), 0xFF);
}

TEST_F(SioTest, UnknownFirstByteIsIgnored) {
    // No device answers to 0x33, so no event is scheduled and the packet size stays 0.
    exchange({0x33});
    EXPECT_FALSE(eventScheduled());
    EXPECT_EQ(sioState.status, 5);
    EXPECT_EQ(sioState.packetSize, 0u);
}

TEST_F(SioTest, FirstBytesSetRecv1) {
    const struct {
        u8 byte;
        u32 recv1;
    } cases[] = {{0x01, 0x1100}, {0x21, 0x1D100}, {0x61, 0x1100}, {0x81, 0x1100}};
    for (const auto& c : cases) {
        sioReset();
        // Clears the value left by the previous case, so a first byte that failed to set it would
        // be noticed.
        sio2SetRecv1(0);
        sioWrite8(c.byte);
        EXPECT_EQ(sio2GetRecv1(), c.recv1) << std::hex << unsigned(c.byte);
        // With both bits masked, this demands that receive-ready is set and transmit-empty is
        // clear while the byte is in progress.
        EXPECT_EQ(sioState.status & (sioStatusRxReady | sioStatusTxEmpty), sioStatusRxReady);
        EXPECT_EQ(sioState.packetSize, 1u);
        EXPECT_TRUE(eventScheduled());
    }
}

TEST_F(SioTest, WithoutAPadTheExchangeStillAdvancesAndTheEventFires) {
    sioWriteControl(0x0000);
    sioState.reply[0] = 0x77;
    sioWrite8(0x01);
    // No pad plugin is loaded, so nothing overwrites the marker in the reply, yet the state
    // machine moves on and the interrupt is still scheduled.
    EXPECT_EQ(sioState.reply[0], 0x77);
    EXPECT_EQ(sioState.padState, sioPadSelected);
    ASSERT_TRUE(eventScheduled());
    EXPECT_EQ(iopRegs.eventDelay[iopEventSio], sioEventDelay);
    // Stops one cycle short of the delay to show that the event is not early. The single cycle
    // added below is the one that fires it.
    iopRegs.cycle += sioEventDelay - 1;
    iopTestEvents();
    EXPECT_EQ(sioState.status & sioStatusIrq, 0);
    iopRegs.cycle += 1;
    iopTestEvents();
    EXPECT_EQ(sioState.status & sioStatusIrq, sioStatusIrq);
    EXPECT_EQ(iopHwWord(iopHwIREG) & 0x80u, 0x80u);
    EXPECT_FALSE(eventScheduled());
}

TEST_F(SioTest, PadByteWithoutBit6EndsThePacket) {
    // 0x3F has bits 0 to 5 set and bit 6 clear, so it is the largest value below the accepted 0x40
    // range.
    exchange({0x01, 0x3F});
    EXPECT_EQ(sioState.padState, sioPadIdle);
}

// replyEnd is the index of the last reply byte, so a packet is replyEnd + 1 bytes long.
struct PadCase {
    int port;
    u8 second;  // the fixture pad answers each byte with the byte plus one
    u32 replyEnd;
};

class SioPadTest : public SioTest, public ::testing::WithParamInterface<PadCase> {};

TEST_P(SioPadTest, ReplyLengthFollowsThePadsMode) {
    const PadCase& c = GetParam();
    FixturePlugins plugins;
    ASSERT_EQ(pluginsLoad(), 0);
    // Drops the calls made while loading, so the log holds just what the exchange caused.
    plugins.clearLog();
    selectPort(c.port);
    std::vector<u8> bytes = {0x01, c.second};
    // Runs up to and including replyEnd, so the last byte sent is the one that ends the packet.
    for (u32 i = 2; i <= c.replyEnd; i++) bytes.push_back(static_cast<u8>(0x10 + i));
    std::vector<u8> replies = exchange(bytes);
    EXPECT_EQ(sioState.replyEnd, c.replyEnd);
    EXPECT_EQ(sioState.padState, sioPadIdle);
    EXPECT_EQ(sioState.packetSize, c.replyEnd + 1);
    ASSERT_EQ(replies.size(), c.replyEnd + 1);
    EXPECT_EQ(replies[0], 0xFF);
    EXPECT_EQ(replies[1], static_cast<u8>(c.second + 1));
    // The byte sent at index i was 0x10 + i and the pad adds one, which gives 0x11 + i.
    for (u32 i = 2; i <= c.replyEnd; i++) EXPECT_EQ(replies[i], static_cast<u8>(0x11 + i)) << i;
    std::vector<std::string> calls = plugins.callsWith({"PADstartPoll"});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (c.port == 1 ? "PAD1" : "PAD2") + std::string(" PADstartPoll ") + std::to_string(c.port));
    // The last byte raised no event; the status says the reply is over.
    EXPECT_EQ(sioState.status & (sioStatusRxReady | sioStatusTxEmpty), sioStatusTxEmpty);
    // A finished packet leaves the port ready for a new first byte without a control write in
    // between.
    exchange({0x01});
    EXPECT_EQ(sioState.padState, sioPadSelected);
}

// The length follows the low nibble of the pad's answer, which is the second byte plus one: 0x40
// gives 0x41 and 2 + 2 * 1 = 4, 0x72 gives 0x73 and 2 + 2 * 3 = 8. A nibble of 0 counts as 16, so
// 0x6F gives 0x70 and 2 + 2 * 16 = 34.
INSTANTIATE_TEST_SUITE_P(Modes, SioPadTest,
                         ::testing::Values(PadCase{1, 0x40, 4}, PadCase{1, 0x72, 8}, PadCase{2, 0x6F, 34},
                                           PadCase{2, 0x40, 4}));

TEST_F(SioTest, MultitapProbeReturnsToIdle) {
    std::vector<u8> replies = exchange({0x21, 0x12});
    EXPECT_EQ(sioState.replyEnd, 5u);
    EXPECT_EQ(sioState.reply[5], 0x5A);
    EXPECT_EQ(sioState.reply[4], 0x2B);
    // Five bytes have now been sent and the last index is 5, so the tap is still running. The
    // sixth byte ends the packet.
    exchange({0, 0, 0});
    EXPECT_EQ(sioState.multitapState, sioMultitapRunning);
    exchange({0});
    EXPECT_EQ(sioState.multitapState, sioMultitapIdle);
    // With the tap idle again, 0x81 counts as a first byte and selects the card.
    exchange({0x81});
    EXPECT_EQ(sioState.cardState, sioCardSelected);
}

TEST_F(SioTest, MultitapOtherByteAfterResetStaysInsideTheReply) {
    exchange({0x21, 0x00});
    EXPECT_EQ(sioState.multitapState, sioMultitapSelected);
    EXPECT_EQ(sioState.reply[0], 0x5A);
    // The tap is still selected after the other byte, and a 0x21 here sets a reply end of 6, where
    // the probe byte 0x12 sets 5.
    exchange({0x21});
    EXPECT_EQ(sioState.replyEnd, 6u);
}

TEST_F(SioTest, CardSelectAnswersAndWaitsForACommand) {
    sioWrite8(0x81);
    EXPECT_EQ(sioRead8(), 0xFF);
    sioState.position = 3;  // a read at replyEnd answers the selection
    EXPECT_EQ(sioRead8(), 0x5D);
    EXPECT_EQ(sioState.cardState, sioCardAnswered);
    EXPECT_EQ(sioState.status & (sioStatusRxReady | sioStatusTxEmpty), sioStatusRxReady);
    // An answered selection does not tie up the port: a pad's first byte is accepted without
    // ending the packet first.
    exchange({0x01});
    EXPECT_EQ(sioState.padState, sioPadSelected);
}

TEST_F(SioTest, CardInformation) {
    std::vector<u8> replies = exchange({0x81, 0x26});
    EXPECT_EQ(sioState.replyEnd, 12u);
    EXPECT_EQ(sio2GetRecv3(), 0x83u);
    const u8 expected[13] = {0xFF, 0xFF, 0x2B, 0x00, 0x02, 0x10, 0x00, 0x00, 0x40, 0x00, 0x00, 0x52, 0x5A};
    EXPECT_EQ(std::vector<u8>(sioState.reply, sioState.reply + 13), std::vector<u8>(expected, expected + 13));
    // The check byte covers the eight bytes from index 3 to 10. The non-zero ones are 0x02, 0x10
    // and 0x40, and their XOR is 0x52.
    EXPECT_EQ(sioXorChecksum(expected + 3, 8), 0x52);
    // Two bytes are already sent, so eleven more reach index 12, the end of the reply.
    for (int i = 0; i < 11; i++) exchange({0});
    EXPECT_EQ(sioState.cardState, sioCardIdle);
}

TEST_F(SioTest, TerminatorCommands) {
    exchange({0x81, 0x27, 0x55});
    EXPECT_EQ(sioState.terminator, 0x55);
    EXPECT_EQ(sioState.reply[4], 0x55);
    EXPECT_EQ(sio2GetRecv3(), 0x8Bu);
    // Ending the packet keeps the new terminator, unlike sioReset, which puts 0x5A back. The next
    // command can therefore report 0x55.
    sioWriteControl(0);
    exchange({0x81, 0x28, 0x01});
    EXPECT_EQ(sioState.reply[3], 0x55);
    EXPECT_EQ(sioState.reply[4], 0x5A);
}

TEST_F(SioTest, UnknownCardCommandEndsTheCardState) {
    exchange({0x81, 0x99});
    EXPECT_EQ(sioState.cardState, sioCardIdle);
    EXPECT_EQ(sioState.reply[2], 0x2B);
    EXPECT_EQ(sioState.reply[3], 0x5A);
}

TEST_F(SioTest, LegacyCommandsKeepPositionInsideTheReply) {
    exchange({0x81, 0x52});
    EXPECT_EQ(sioState.legacyRw, 1u);
    EXPECT_EQ(sioState.cardState, sioCardSelected);
    // This command leaves the card selected, so no reply end stops the following bytes. 400 of
    // them would run well past a 256-byte reply if the position were not held.
    for (int i = 0; i < 400; i++) sioWrite8(0);
    EXPECT_LE(sioState.position, 255u);
}

TEST_F(SioTest, MissingCardIsCreatedBlankAtFirstAccess) {
    setSector(0);
    std::vector<u8> data = readData(16);
    EXPECT_EQ(data, std::vector<u8>(16, 0));
    std::vector<u8> file = readFileBytes(dir.file("card1.ps2"));
    ASSERT_EQ(file.size(), mcdCardSize);
    // Every page is 512 data bytes and 16 spare bytes, and the spare part is not zero even on a
    // blank page. A new card file filled with zeros alone would fail here.
    const std::vector<u8> spare = {0x77, 0x7F, 0x7F, 0x77, 0x7F, 0x7F, 0x77, 0x7F, 0x7F, 0x77, 0x7F, 0x7F, 0, 0, 0, 0};
    // The first two pages and the last one show that the formatting runs at the right stride up to
    // the end of the file.
    for (u32 page : {0u, 1u, mcdPageCount - 1}) {
        const auto start = file.begin() + page * mcdPageSize;
        EXPECT_EQ(std::vector<u8>(start, start + 512), std::vector<u8>(512, 0)) << page;
        EXPECT_EQ(std::vector<u8>(start + 512, start + 528), spare) << page;
    }
    // Creating a missing card is normal and must not show the user a message.
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(SioTest, DefaultCardNameIsInTheMemcardsFolder) {
    ScopedWorkingDir cwd(dir.path());
    // The default path is relative, so the working directory is moved into the temporary directory
    // and the folder is made before the first access.
    ASSERT_EQ(mkdir("memcards", 0755), 0);
    Config.Mcd2[0] = '\0';
    selectPort(2);
    u8 byte;
    // Reading one byte is enough to have the card file created at its full size.
    mcdRead(&byte, 0, 1);
    EXPECT_EQ(readFileBytes(dir.file("memcards/Mcd002.ps2")).size(), mcdCardSize);
}

TEST_F(SioTest, ReadsContinueThroughThePage) {
    writeFileBytes(dir.file("card1.ps2"), patternImage(mcdCardSize));
    setSector(16);
    std::vector<u8> image = patternImage(8704);
    // Sector 16 starts at 16 * 528 = 8448, so the first 128 bytes end at 8576. The second read
    // sets no sector and goes on from there to 8704.
    EXPECT_EQ(readData(128), std::vector<u8>(image.begin() + 8448, image.begin() + 8576));
    std::vector<u8> second = readData(128);
    EXPECT_EQ(second, std::vector<u8>(image.begin() + 8576, image.end()));
}

TEST_F(SioTest, SecondPortUsesTheSecondCard) {
    writeFileBytes(dir.file("card2.ps2"), patternImage(mcdCardSize));
    // Selected before setSector, whose endPacket keeps the port, so addressing and reading both go
    // to the second card.
    sioWriteControl(0x2002);
    setSector(1);
    std::vector<u8> image = patternImage(mcdPageSize + 8);
    EXPECT_EQ(readData(8), std::vector<u8>(image.begin() + mcdPageSize, image.end()));
}

struct LegacyImageCase {
    u32 size;
    u32 shift;
};

class SioLegacyImageTest : public SioTest, public ::testing::WithParamInterface<LegacyImageCase> {};

TEST_P(SioLegacyImageTest, HeaderIsSkipped) {
    const LegacyImageCase& c = GetParam();
    writeFileBytes(dir.file("card1.ps2"), patternImage(c.size));
    u8 data[8];
    mcdRead(data, 100, 8);
    for (u32 i = 0; i < 8; i++) EXPECT_EQ(data[i], patternByte(100 + c.shift + i)) << i;
}

// Both old formats are 131072 bytes of card behind a header: 131136 - 131072 = 64 and 134976 -
// 131072 = 3904. The size must match exactly, so one byte more means no header is skipped.
INSTANTIATE_TEST_SUITE_P(Sizes, SioLegacyImageTest,
                         ::testing::Values(LegacyImageCase{131136, 64}, LegacyImageCase{134976, 3904},
                                           LegacyImageCase{131137, 0}, LegacyImageCase{mcdCardSize, 0}));

TEST_F(SioTest, ReadsFarPastTheImageGiveZeros) {
    writeFileBytes(dir.file("card1.ps2"), patternImage(131136));
    u8 data[8];
    std::memset(data, 0xAA, sizeof data);
    // Adding the 64-byte header to 0xFFFFFFF0 wraps to 0x30 in 32 bits, which would return real
    // image bytes. The 0xAA fill shows that the zeros were actually written.
    mcdRead(data, 0xFFFFFFF0u, 8);
    EXPECT_EQ(std::vector<u8>(data, data + 8), std::vector<u8>(8, 0));
}

TEST_F(SioTest, ShortCardFileReadsZerosPastItsEnd) {
    writeFileBytes(dir.file("card1.ps2"), patternImage(1000));
    u8 data[8];
    std::memset(data, 0xAA, sizeof data);
    // The read straddles the end of a 1000-byte file: bytes 996 to 999 come from it and the other
    // four must be zeroed.
    mcdRead(data, 996, 8);
    for (u32 i = 0; i < 4; i++) EXPECT_EQ(data[i], patternByte(996 + i));
    for (u32 i = 4; i < 8; i++) EXPECT_EQ(data[i], 0);
}

TEST_F(SioTest, UnopenableCardIsNeverOverwritten) {
    // A directory under the card's name exists but cannot be opened as a card. It stands for any
    // open failure that must not be mistaken for a missing file.
    ASSERT_EQ(mkdir(dir.file("card1.ps2").c_str(), 0755), 0);
    setSector(0);
    std::vector<u8> data = readData(4);
    EXPECT_EQ(data, std::vector<u8>(4, 0));
    ASSERT_FALSE(messages.texts.empty());
    EXPECT_EQ(messages.texts[0], "Failed loading MemCard " + dir.file("card1.ps2"));
    struct stat info;
    ASSERT_EQ(stat(dir.file("card1.ps2").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST_F(SioTest, ReadModeInvertsAfter0x82OnTheLastReadSector) {
    writeFileBytes(dir.file("card1.ps2"), patternImage(mcdCardSize));
    setSector(2);
    std::vector<u8> plain = readData(8);
    endPacket();
    exchange({0x81, 0x82, 0x00});
    EXPECT_EQ(sioState.readMode, sioReadModeInverted);
    // The first read moved the offset on by 8. It is set back so that the second read covers the
    // same bytes and can be compared with their complement.
    sioState.sectorOffset = 0;
    std::vector<u8> inverted = readData(8);
    for (u32 i = 0; i < 8; i++) EXPECT_EQ(inverted[i], static_cast<u8>(~plain[i]));
    endPacket();
    // A write command switches the inversion off again, even before its length byte.
    exchange({0x81, 0x42});
    EXPECT_EQ(sioState.readMode, 0);
}

TEST_F(SioTest, WriteDataWithAGoodCheckByteReachesTheCard) {
    std::vector<u8> image = patternImage(mcdCardSize);
    writeFileBytes(dir.file("card1.ps2"), image);
    setSector(3);
    const std::vector<u8> data = {1, 2, 3, 4, 5, 6, 7, 0x80};
    writeData(data);
    EXPECT_EQ(sioState.cardState, sioCardIdle);
    // A good write advances the offset as a read does, so the next block would land behind this
    // one.
    EXPECT_EQ(sioState.sectorOffset, data.size());
    std::copy(data.begin(), data.end(), image.begin() + 3 * mcdPageSize);
    // Compares the whole file, so a byte written outside the eight at page 3 is caught as well.
    EXPECT_EQ(readFileBytes(dir.file("card1.ps2")), image);
    // The card's status after the write: 0x81 then 0x81 reports a write.
    exchange({0x81, 0x81});
    EXPECT_EQ(sio2GetRecv1(), 0x1600u);
}

TEST_F(SioTest, WriteDataWithABadCheckByteWritesNothing) {
    std::vector<u8> image = patternImage(mcdCardSize);
    writeFileBytes(dir.file("card1.ps2"), image);
    setSector(3);
    // The right check byte is 0x10 ^ 0x20 = 0x30, and 0x31 is sent. The packet still runs to its
    // end, but neither the file nor the offset may change.
    exchange({0x81, 0x42, 2, 0x10, 0x20, 0x31, 0xFF, 0xFF});
    EXPECT_EQ(sioState.cardState, sioCardIdle);
    EXPECT_EQ(sioState.sectorOffset, 0u);
    EXPECT_EQ(readFileBytes(dir.file("card1.ps2")), image);
}

TEST_F(SioTest, WritesPastTheImageAreDropped) {
    writeFileBytes(dir.file("card1.ps2"), patternImage(131136));
    const u8 data[4] = {1, 2, 3, 4};
    // With the 64-byte header added, this write fills the last four bytes of the file. The next
    // one would cross the end by two bytes and is dropped whole, and the third would wrap around
    // to offset 0x30.
    mcdWrite(data, 131136 - 64 - 4, 4);
    mcdWrite(data, 131136 - 64 - 2, 4);
    mcdWrite(data, 0xFFFFFFF0u, 4);
    std::vector<u8> image = patternImage(131136);
    std::copy(data, data + 4, image.end() - 4);
    EXPECT_EQ(readFileBytes(dir.file("card1.ps2")), image);
}

// Pages past the card's 16384 are no part of it, even in a longer file, and
// sector × 528 never wraps onto a real page.
TEST_F(SioTest, SectorsPastTheCardNeitherReadNorWrite) {
    struct Case {
        u32 sector;
        u32 fileSize;
    };
    // In 32 bits, 0x7C1F08 * 528 = 2^32 + 128 would land on byte 128 of the card, and 0x80000000 *
    // 528 is a multiple of 2^32 and would land on byte 0. The longer files show that the limit is
    // the card's size and not the file's.
    const Case cases[] = {
        {mcdPageCount, mcdCardSize},
        {mcdPageCount, mcdCardSize + 2 * mcdPageSize},  // a file longer than the card
        {mcdPageCount + 1, mcdCardSize + 2 * mcdPageSize},
        {0x7C1F08, mcdCardSize},    // 32-bit offset 128
        {0x80000000, mcdCardSize},  // 32-bit offset 0
        {0xFFFFFFFF, mcdCardSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sector);
        const std::vector<u8> image = patternImage(c.fileSize);
        writeFileBytes(dir.file("card1.ps2"), image);
        setSector(c.sector);
        EXPECT_EQ(readData(8), std::vector<u8>(8, 0));
        // Set again because the read has moved the offset, and the write is meant to start at the
        // beginning of the page.
        setSector(c.sector);
        writeData({1, 2, 3, 4});
        EXPECT_EQ(sioState.cardState, sioCardIdle);
        EXPECT_EQ(readFileBytes(dir.file("card1.ps2")), image);
    }
    // The last page of the card is still reached, up to its last byte.
    writeFileBytes(dir.file("card1.ps2"), patternImage(mcdCardSize + mcdPageSize));
    u8 last[8];
    // Four bytes belong to the card and four lie beyond it. The file does hold data there, but the
    // read must give zeros.
    mcdRead(last, mcdCardSize - 4, 8);
    for (u32 i = 0; i < 4; i++) EXPECT_EQ(last[i], patternByte(mcdCardSize - 4 + i)) << i;
    for (u32 i = 4; i < 8; i++) EXPECT_EQ(last[i], 0) << i;
}

TEST_F(SioTest, DataLengthsTheReplyCannotHoldEndTheCommand) {
    for (u8 command : {u8(0x42), u8(0x43)}) {
        sioWriteControl(0);
        setSector(0);
        // The check and terminator follow the data at length + 4 and length + 5. For 251 the
        // terminator would fall at index 256, outside a 256-byte reply, while 250 would just fit.
        exchange({0x81, command, 251});
        EXPECT_EQ(sioState.cardState, sioCardIdle);
        EXPECT_EQ(sioState.replyEnd, 133u);
        EXPECT_EQ(sioState.sectorOffset, 0u);
    }
}

TEST_F(SioTest, XorChecksum) {
    const u8 data[4] = {0x0F, 0xF0, 0x55, 0x01};
    EXPECT_EQ(sioXorChecksum(data, 0), 0);
    EXPECT_EQ(sioXorChecksum(data, 2), 0xFF);
    // 0x0F ^ 0xF0 is 0xFF, with 0x55 that is 0xAA, and with 0x01 it is 0xAB. An empty range gives
    // 0.
    EXPECT_EQ(sioXorChecksum(data, 4), 0xAB);
}

TEST_F(SioTest, FreezeRoundTrip) {
    // Saves in the middle of a card command, so the record carries a filled reply and a live card
    // state.
    exchange({0x81, 0x26});
    sioState.sector = 0x1234;
    const SioState saved = sioState;
    const std::string path = dir.file("sio.state");
    gzFile out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(sioStateFreeze(out, 1), 0);
    gzclose(out);

    sioReset();
    gzFile in = gzopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(sioStateFreeze(in, 0), 0);
    EXPECT_EQ(std::memcmp(&sioState, &saved, sizeof saved), 0);
    // Mode 1 saves and 0 loads. Any other value, such as 7 here, is not treated as a failure.
    EXPECT_EQ(sioStateFreeze(in, 7), 0);
    gzclose(in);
}

// A record whose indices do not agree would have the next byte read or write
// outside the reply: it is refused and the running state stays.
TEST_F(SioTest, FreezeRefusesRecordsThatDoNotHoldTogether) {
    struct Case {
        const char* name;
        u32 cardState, cardCommand, replyEnd, position, padState, multitapState, legacyRw;
        bool valid;
    };
    constexpr u32 data = sioCardData;
    // A card data phase is sound only while the position lies inside the frame, so write data at
    // position 4 of reply end 5 passes and read data at 10 of 10 does not. A legacy command may
    // stand beyond its reply end, since its position is held at 255 rather than ended there.
    const Case cases[] = {
        // name                                              card  cmd   end  pos  pad  tap  legacy
        {"position past the reply",                          0,    0,    0,   0x10000, 0, 0, 0, false},
        {"reply end past the reply",                         0,    0,    0xFFFFFFFF, 0, 0, 0, 0, false},
        {"write data shorter than its frame",                data, 0x42, 3,   0,   0,   0,   0,  false},
        {"write data at the reply's end with reply end 0",   data, 0x42, 0,   255, 0,   0,   0,  false},
        {"write data at the reply's end with reply end 1",   data, 0x42, 1,   255, 0,   0,   0,  false},
        {"read data past its reply end",                     data, 0x43, 10,  10,  0,   0,   0,  false},
        {"unknown card state",                               7,    0,    0,   0,   0,   0,   0,  false},
        {"unknown pad state",                                0,    0,    0,   0,   3,   0,   0,  false},
        {"unknown multitap state",                           0,    0,    0,   0,   0,   3,   0,  false},
        {"unknown legacy command",                           0,    0,    0,   0,   0,   0,   3,  false},
        {"write data in its data phase",                     data, 0x42, 5,   4,   0,   0,   0,  true},
        {"legacy command past its reply end",                sioCardSelected, 0, 3, 255, 0, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a sound reset state, so a refusal can come from the listed fields and
        // nothing else.
        sioReset();
        SioState record = sioState;
        record.cardState = c.cardState;
        record.cardCommand = static_cast<u8>(c.cardCommand);
        record.replyEnd = c.replyEnd;
        record.position = c.position;
        record.padState = c.padState;
        record.multitapState = c.multitapState;
        record.legacyRw = c.legacyRw;
        const std::string path = dir.file("sio.state");
        gzFile out = gzopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        // Written directly instead of through sioStateFreeze, so the file holds exactly the fields
        // set above.
        gzwrite(out, &record, sizeof record);
        gzclose(out);

        sioReset();
        // Gives the running state a sector the record does not have, so the comparison at the end
        // can tell which of the two is in place.
        sioState.sector = 0x77;
        const SioState running = sioState;
        gzFile in = gzopen(path.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(sioStateFreeze(in, 0), c.valid ? 0 : -1);
        // A refused record is still read in full, so whatever follows it in a save file would be
        // read from the right place.
        EXPECT_EQ(gztell(in), static_cast<z_off_t>(sizeof record));  // the stream stays in step
        gzclose(in);
        EXPECT_EQ(sioStateHoldsTogether(record), c.valid);
        EXPECT_EQ(std::memcmp(&sioState, c.valid ? &record : &running, sizeof record), 0);
        // The next bytes stay inside the reply either way.
        exchange({0x00, 0x11, 0x22});
    }
}

}  // namespace
