// SIO2: port commands through the SIO's byte protocol, the reply buffer, the
// receive words, the interrupt, DMA channels 11 and 12 with their bounds, and
// the checks on a loaded record.
#include "iop/sio2.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "iop/iop.h"
#include "iop/iop_hw.h"
#include "iop/sio.h"
#include "services/config.h"
#include "services/plugins.h"
#include "services/savestate.h"
#include "support/files.h"
#include "support/iop_guest.h"
#include "support/sinks.h"

namespace {

// What the stub pads were asked, as "<pad> start <port>" or "<pad> poll <byte>".
std::vector<std::string> padCalls;
// Appends in call order, so a test can compare the whole sequence across both pads with one
// vector.
void padCall(int pad, const char* what, unsigned value) {
    padCalls.push_back(std::to_string(pad) + " " + what + " " + std::to_string(value));
}
// Each pad answers with its number in the high nibble and a running count, so
// the reply shows which pad gave every byte.
u8 padCount[3];
// The comma operator logs the call first and then yields the reply byte. The high nibble 1 marks
// pad 1.
u8 KORIM_STDCALL pad1Start(s32 port) { return padCall(1, "start", port), 0x10; }
u8 KORIM_STDCALL pad2Start(s32 port) { return padCall(2, "start", port), 0x20; }
// 0x41 as the second byte: a four-byte exchange, so a five-byte command ends the packet.
u8 KORIM_STDCALL pad1Poll(u8 value) { return padCall(1, "poll", value), ++padCount[1] == 1 ? 0x41 : 0x10 + padCount[1]; }
// The prefix increment runs before the comparison, so the first poll gives 0x41 and the second
// gives 0x20 + 2 = 0x22. SetUp must zero the counts, or a later test would miss the 0x41.
u8 KORIM_STDCALL pad2Poll(u8 value) { return padCall(2, "poll", value), ++padCount[2] == 1 ? 0x41 : 0x20 + padCount[2]; }

constexpr u32 hw = 0x1F800000;
constexpr u32 regCtrl = 0x1F808268, regRecv1 = 0x1F80826C, regRecv2 = 0x1F808270, regRecv3 = 0x1F808274;
constexpr u32 regDataIn = 0x1F808260, regDataOut = 0x1F808264;
// Gives the full guest address that iopHwWrite32 takes. iopHwWord is called with the bare
// iopDmaReg offset instead, so the two forms must not be mixed.
u32 chcr(int channel) { return hw + iopDmaReg(channel, iopDmaChcr); }
u32 madr(int channel) { return hw + iopDmaReg(channel, iopDmaMadr); }
u32 bcr(int channel) { return hw + iopDmaReg(channel, iopDmaBcr); }

class Sio2Test : public ::testing::Test {
protected:
    // The pad function tables are globals, so they are saved before the stubs go in and TearDown
    // puts them back. State and counters are zeroed here because they outlive a single test.
    void SetUp() override {
        ASSERT_TRUE(guest.ready());
        Config.Ps2Out = 1;
        std::memset(&sio2State, 0, sizeof sio2State);
        padCalls.clear();
        std::memset(padCount, 0, sizeof padCount);
        savedPads[0] = pad1Funcs;
        savedPads[1] = pad2Funcs;
        pad1Funcs.PADstartPoll = pad1Start;
        pad1Funcs.PADpoll = pad1Poll;
        pad2Funcs.PADstartPoll = pad2Start;
        pad2Funcs.PADpoll = pad2Poll;
        // Points the first card at a file in the temporary directory, so card commands stay away
        // from the user's own card.
        std::snprintf(Config.Mcd1, sizeof Config.Mcd1, "%s", dir.file("card1.ps2").c_str());
        // Both SIO2 channels enabled, their interrupts too.
        iopHwWrite32(hw + iopHwDPCR2, iopDpcrEnable(11 - 7) | iopDpcrEnable(12 - 7));
        iopHwWrite32(hw + iopHwDICR2, iopDicrEnable(11 - 7) | iopDicrEnable(12 - 7));
    }
    void TearDown() override {
        pad1Funcs = savedPads[0];
        pad2Funcs = savedPads[1];
    }
    // A transfer as the drivers run it: reset, params, bytes, start.
    void transfer(const std::vector<u32>& params, const std::vector<u8>& bytes) {
        // The reset has to come first, because it empties the reply and rewinds the param table.
        // Later, the bytes are matched to params from entry 0.
        iopHwWrite32(regCtrl, 0);
        for (std::size_t i = 0; i < params.size(); ++i) iopHwWrite32(0x1F808200 + 4 * u32(i), params[i]);
        // Bytes are handled as they arrive, so the params must already be in place. The replies
        // have been collected by the time the start is written.
        for (u8 b : bytes) iopHwWrite8(regDataIn, b);
        iopHwWrite32(regCtrl, sio2CtrlStart);
    }
    // Every read moves the reply position on, so consecutive calls return consecutive parts of the
    // reply. Asking for more than is left gives zeros and the overrun line.
    std::vector<u8> readReply(std::size_t n) {
        std::vector<u8> reply;
        for (std::size_t i = 0; i < n; ++i) reply.push_back(iopHwRead8(regDataOut));
        return reply;
    }

    IopGuest guest;
    TempDir dir;
    RecordingConsole console;
    PADpluginFuncs savedPads[2];
};

// Bit 0 of a param picks the port and the length starts at bit 8: 0x340 means 3 bytes on the first
// port, 0x541 means 5 on the second. The control value must therefore change at the fourth byte,
// to 0x2002.
TEST_F(Sio2Test, EachPortCommandSelectsItsPortBeforeItsFirstByte) {
    sio2SetCtrl(0);
    sio2SetParam(0, 0x00000340);  // 3 bytes, first port
    sio2SetParam(1, 0x00000541);  // 5 bytes, second port
    sio2SetParam(2, 0);
    // Bytes no SIO device takes as a first byte leave the SIO control alone.
    std::vector<u16> ctrlAfter;
    for (int i = 0; i < 9; ++i) {
        sio2_fifoIn(0x00);
        ctrlAfter.push_back(sioState.ctrl);
        // After eight bytes, 3 + 5, both commands are used up and the reply has one byte for each
        // byte sent.
        if (i == 7) {
            EXPECT_EQ(sio2State.replyLength, 8u);
        }
    }
    EXPECT_EQ(ctrlAfter, (std::vector<u16>{0x0002, 0x0002, 0x0002, 0x2002, 0x2002, 0x2002, 0x2002, 0x2002, 0x2002}));
    // The ninth byte started nothing: param[2] is 0.
    EXPECT_EQ(sio2State.cmdport, 2u);
    // The zero param leaves no command open, yet the ninth byte still gets a reply byte, which is
    // why the reply length is 9.
    EXPECT_EQ(sio2State.cmdlength, 0u);
    EXPECT_EQ(sio2State.replyLength, 9u);
}

TEST_F(Sio2Test, PadsAnswerOnTheirPortsAndTheReplyIsReadBackFromItsStart) {
    const std::vector<u8> command = {0x01, 0x42, 0x00, 0x00, 0x00};
    std::vector<u8> bytes = command;
    bytes.insert(bytes.end(), command.begin(), command.end());
    transfer({0x00000500, 0x00000501}, bytes);

    // The opening 0x01 reaches a pad as PADstartPoll with the port number, and the four bytes
    // after it arrive as polls. 66 is 0x42 in decimal.
    EXPECT_EQ(padCalls, (std::vector<std::string>{"1 start 1", "1 poll 66", "1 poll 0", "1 poll 0", "1 poll 0",
                                                  "2 start 2", "2 poll 66", "2 poll 0", "2 poll 0", "2 poll 0"}));
    // CTRL = 1 raised the interrupt and reads back without its bit.
    EXPECT_NE(iopHwWord(iopHwIREG) & iopIntSio2, 0u);
    EXPECT_EQ(iopHwRead32(regCtrl), 0u);
    // 0x10 comes from pad 1's start call, 0x41 from its first poll and 0x12 to 0x14 from polls two
    // to four. Pad 2 gives the same run with a high nibble of 2, after its own 0x41.
    EXPECT_EQ(readReply(10), (std::vector<u8>{0x10, 0x41, 0x12, 0x13, 0x14, 0x20, 0x41, 0x22, 0x23, 0x24}));
    EXPECT_EQ(iopHwRead32(regRecv1), 0x1100u);
    EXPECT_EQ(iopHwRead32(regRecv2), 0xFu);

    // Past the reply: 0 and the overrun line.
    console.output.clear();
    EXPECT_EQ(iopHwRead8(regDataOut), 0);
    EXPECT_EQ(console.output, "*KORIM*: buffer overrun\n");
    // A second start hands the same reply out again.
    iopHwWrite32(regCtrl, sio2CtrlStart);
    EXPECT_EQ(readReply(2), (std::vector<u8>{0x10, 0x41}));
}

TEST_F(Sio2Test, ResetEmptiesTheReplyRewindsTheTableAndResetsTheSio) {
    // Three bytes of a five-byte pad exchange leave the pad running, so the reset has a packet to
    // cut short.
    transfer({0x00000300}, {0x01, 0x42, 0x00});
    ASSERT_EQ(sio2State.replyLength, 3u);
    ASSERT_EQ(sioState.padState, sioPadRunning);
    // The value written is kept in ctrl as well as acting as a reset, and the reset is passed on
    // to the SIO so that its pad state returns to idle.
    sio2SetCtrl(0x0C);
    EXPECT_EQ(sio2State.ctrl, 0x0Cu);
    EXPECT_EQ(sio2State.replyLength, 0u);
    EXPECT_EQ(sio2State.cmdport, 0u);
    EXPECT_EQ(sio2State.cmdlength, 0u);
    EXPECT_EQ(sioState.ctrl, sio2SioReset);
    EXPECT_EQ(sioState.padState, sioPadIdle);
}

TEST_F(Sio2Test, Recv3HandsTheCardsCodeOnceThenThePacketSize) {
    // Card on the first port: 0x81, set sector 0x21, four sector bytes, check, two more.
    transfer({0x00000900}, {0x81, 0x21, 0x10, 0x00, 0x00, 0x00, 0x10, 0xFF, 0xFF});
    // The four sector bytes are little-endian: 0x10, 0, 0, 0 gives sector 0x10.
    EXPECT_EQ(sioState.sector, 0x10u);
    EXPECT_EQ(iopHwRead32(regRecv3), 0x8Cu);
    // Reading this register changes it. The second read gives 0x8C shifted left by 16 bits, so an
    // extra read anywhere before this line would break the expectation.
    EXPECT_EQ(iopHwRead32(regRecv3), 0x8C0000u);
}

TEST_F(Sio2Test, MoreThanSixteenPortCommandsStartNoSeventeenth) {
    iopHwWrite32(regCtrl, 0);
    for (u32 i = 0; i < sio2ParamCount; ++i) sio2SetParam(int(i), 0x00000100);  // one byte each, first port
    for (int i = 0; i < 40; ++i) sio2_fifoIn(0x00);
    // Sixteen one-byte commands use up the table. The other 24 bytes must not move cmdport past
    // its end, but they still add to the reply, giving 40.
    EXPECT_EQ(sio2State.cmdport, sio2ParamCount);
    EXPECT_EQ(sio2State.cmdlength, 0u);
    EXPECT_EQ(sio2State.replyLength, 40u);
}

TEST_F(Sio2Test, AFullReplyDropsFurtherBytesWithALine) {
    iopHwWrite32(regCtrl, 0);
    // The params are still zero from SetUp, so no port command starts and the loop does nothing
    // but fill the reply to its last byte.
    for (u32 i = 0; i < sio2ReplySize; ++i) sio2_fifoIn(0x00);
    // Cleared after the fill, so the comparison sees just what the one surplus byte printed.
    console.output.clear();
    sio2_fifoIn(0x00);
    EXPECT_EQ(sio2State.replyLength, sio2ReplySize);
    EXPECT_EQ(console.output, "*KORIM*: sendSize >= 1024\n");
}

TEST_F(Sio2Test, DmaFeedsTheCommandBytesAndWritesTheReplyBack) {
    // DMA moves whole words, so the two five-byte commands are padded with 0xEE from 10 to 12
    // bytes. The padding follows the last command and is answered with 0xFF.
    const std::vector<u8> command = {0x01, 0x42, 0x00, 0x00, 0x00, 0x01, 0x42, 0x00, 0x00, 0x00, 0xEE, 0xEE};
    for (std::size_t i = 0; i < command.size(); ++i) iopMemWrite8(0x1000 + u32(i), command[i]);
    iopHwWrite32(regCtrl, 0);
    sio2SetParam(0, 0x00000500);
    sio2SetParam(1, 0x00000501);
    iopHwWrite32(madr(11), 0x1000);
    iopHwWrite32(bcr(11), 0x00030001);  // 3 blocks of 1 word
    // The CHCR write starts the channel, so address and block count are set before it. The
    // transfer is finished when the write returns, as the clear busy bit on the next line shows.
    iopHwWrite32(chcr(11), sio2Dma11Chcr);
    EXPECT_EQ(iopHwWord(iopDmaReg(11, iopDmaChcr)) & iopDmaChcrBusy, 0u);
    // Channels 7 and up count from 0 in DICR2, so channel 11 is flag 11 - 7 = 4 and channel 12 is
    // flag 5.
    EXPECT_NE(iopHwWord(iopHwDICR2) & iopDicrFlag(4), 0u);
    ASSERT_EQ(sio2State.replyLength, 12u);

    // The start comes before channel 12 runs, so that the DMA takes the reply from its first byte.
    iopHwWrite32(regCtrl, sio2CtrlStart);
    iopHwWrite32(madr(12), 0x2000);
    iopHwWrite32(bcr(12), 0x00010004);  // 1 block of 4 words: 12 reply bytes and 4 zeros
    console.output.clear();
    iopHwWrite32(chcr(12), sio2Dma12Chcr);
    const std::vector<u8> expected = {0x10, 0x41, 0x12, 0x13, 0x14, 0x20, 0x41, 0x22, 0x23, 0x24, 0xFF, 0xFF,
                                      0, 0, 0, 0};
    std::vector<u8> written;
    for (u32 i = 0; i < 16; ++i) written.push_back(iopMemRead8(0x2000 + i));
    EXPECT_EQ(written, expected);
    // Four bytes are missing from the reply, but the transfer prints a single overrun line.
    EXPECT_EQ(console.output, "*KORIM*: buffer overrun\n");
    EXPECT_EQ(iopHwWord(iopDmaReg(12, iopDmaChcr)) & iopDmaChcrBusy, 0u);
    EXPECT_NE(iopHwWord(iopHwDICR2) & iopDicrFlag(5), 0u);
}

// The channels answer to one CHCR value each. With a different one the register keeps what was
// written, no completion flag appears and no bytes move.
TEST_F(Sio2Test, DmaWithAnotherChcrLeavesTheChannelRunning) {
    for (auto [channel, value] : {std::pair{11, 0x01000200u}, std::pair{12, 0x41000201u}}) {
        SCOPED_TRACE(channel);
        iopHwWrite32(madr(channel), 0x1000);
        iopHwWrite32(bcr(channel), 0x00010001);
        iopHwWrite32(chcr(channel), value);
        EXPECT_EQ(iopHwWord(iopDmaReg(channel, iopDmaChcr)), value);
        EXPECT_EQ(iopHwWord(iopHwDICR2) & 0xFF000000u, 0u);
    }
    EXPECT_EQ(sio2State.replyLength, 0u);
}

// Spans that leave IOP RAM move nothing, and the channel still ends.
TEST_F(Sio2Test, HostileDmaSpansMoveNothing) {
    struct Case {
        const char* name;
        u32 madr;
        u32 bcr;
        u32 fed;  // command bytes DMA 11 may take
    };
    // The first span is 8 words, 32 bytes, with 16 left before the 2 MB end of RAM. In the
    // wrapping case 0x8000 blocks of 0x8000 words are 0x40000000 words, and times 4 that is 2^32
    // bytes, which a 32-bit size would see as 0.
    const Case cases[] = {
        {"past the end of RAM", 0x001FFFF0, 0x00010008, 0},
        {"huge block count", 0x00001000, 0xFFFFFFFF, 0},
        {"block count times size wraps 32 bits", 0x00001000, 0x80008000, 0},
        {"unmapped", 0x12340000, 0x00010001, 0},
        {"ROM", 0x1FC00000, 0x00010001, 0},
        {"hardware page", 0x1F801000, 0x00010001, 4},
    };
    // The reply's bytes would be recognisable wherever they landed.
    iopHwWrite32(regCtrl, 0);
    for (int i = 0; i < 16; ++i) sio2_fifoIn(0x00);
    // Overwrites the replies with a marker but leaves replyLength at 16, so channel 12 has real
    // data it could write.
    std::memset(sio2State.reply, 0xA5, 16);
    iopHwWrite32(regCtrl, sio2CtrlStart);
    const std::vector<u8> ramBefore(iopRam, iopRam + iopRamSize);
    const std::vector<u8> hwBefore(iopHwRegs, iopHwRegs + 0x1000);
    // The table is indexed by the upper 16 address bits, so 0x1FC0 stands for 0x1FC00000. The
    // pointer can be null, and the ROM comparison is then skipped.
    u8* rom = iopPageReadLut[0x1FC0];
    const std::vector<u8> romBefore = rom ? std::vector<u8>(rom, rom + 0x100) : std::vector<u8>{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int channel : {11, 12}) {
            iopHwWrite32(madr(channel), c.madr);
            iopHwWrite32(bcr(channel), c.bcr);
            iopHwWrite32(chcr(channel), channel == 11 ? sio2Dma11Chcr : sio2Dma12Chcr);
            EXPECT_EQ(iopHwWord(iopDmaReg(channel, iopDmaChcr)) & iopDmaChcrBusy, 0u);
        }
        EXPECT_TRUE(std::equal(ramBefore.begin(), ramBefore.end(), iopRam));
        EXPECT_TRUE(std::equal(hwBefore.begin(), hwBefore.end(), iopHwRegs));
        if (rom) {
            EXPECT_TRUE(std::equal(romBefore.begin(), romBefore.end(), rom));
        }
        // The register image may be read, never written.
        EXPECT_EQ(sio2State.replyLength, 16u + c.fed);
        // Takes off the four bytes the hardware page case feeds, so that every case counts from
        // 16.
        sio2State.replyLength = 16;
    }
}

TEST_F(Sio2Test, LoadedRecordsAreChecked) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*damage)(Sio2State&);
        bool sound;
    };
    // The limits are inclusive: a length or position equal to the buffer size and a cmdport equal
    // to the table size are sound, and one more is not. Params hold a nine-bit length, so 0x200 is
    // the first cmdlength that cannot occur.
    const Case cases[] = {
        {"as saved", [](Sio2State&) {}, true},
        {"full reply", [](Sio2State& s) { s.replyLength = s.replyPosition = sio2ReplySize; }, true},
        {"position past the length after a reset", [](Sio2State& s) { s.replyPosition = 12, s.replyLength = 0; }, true},
        {"every command started", [](Sio2State& s) { s.cmdport = sio2ParamCount; }, true},
        {"reply length past the buffer", [](Sio2State& s) { s.replyLength = sio2ReplySize + 1; }, false},
        {"reply position past the buffer", [](Sio2State& s) { s.replyPosition = 0x80000000; }, false},
        {"command port past the table", [](Sio2State& s) { s.cmdport = sio2ParamCount + 1; }, false},
        {"command longer than a param can say", [](Sio2State& s) { s.cmdlength = 0x200; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sio2State record{};
        record.replyLength = 8;
        c.damage(record);
        // The check returns null for a sound record and otherwise a message, which has to name the
        // SIO2 so the user can tell which part of a state was refused.
        const char* problem = sio2StateCheck(reinterpret_cast<const u8*>(&record));
        EXPECT_EQ(problem == nullptr, c.sound);
        if (problem) {
            EXPECT_NE(std::string(problem).find("SIO2"), std::string::npos);
        }
    }
}

TEST_F(Sio2Test, TheRecordRoundTripsAndADamagedOneIsRefusedWhole) {
    // Seven bytes stop two bytes into the second command, so the saved record has a command under
    // way rather than a freshly reset state.
    transfer({0x00000500, 0x00000501}, {0x01, 0x42, 0x00, 0x00, 0x00, 0x01, 0x42});
    readReply(3);
    const Sio2State saved = sio2State;
    const std::string path = dir.file("sio2.gz");
    gzFile out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(sio2StateFreeze(out, freezeModeWrite), 0);
    Sio2State damaged = saved;
    damaged.cmdport = 40;
    // Written straight to the stream, because the record has to hold a value the running state
    // does not have: cmdport 40 in a table of 16. The second load finds it right after the first
    // record.
    gzwrite(out, &damaged, sizeof damaged);
    gzclose(out);

    // Disturbs the running state, so the comparison below can pass only if the load really
    // restored it.
    iopHwWrite32(regCtrl, 0);
    gzFile in = gzopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(sio2StateFreeze(in, freezeModeRead), 0);
    EXPECT_EQ(std::memcmp(&sio2State, &saved, sizeof saved), 0);
    // Three bytes were read before saving, so reading goes on at the fourth, 0x13.
    EXPECT_EQ(readReply(2), (std::vector<u8>{0x13, 0x14}));
    const Sio2State before = sio2State;
    EXPECT_EQ(sio2StateFreeze(in, freezeModeRead), -1);
    // A refused record must leave the running state untouched to the last byte, not partly loaded.
    EXPECT_EQ(std::memcmp(&sio2State, &before, sizeof before), 0);
    gzclose(in);
}

}  // namespace
