// The scratchpad DMA channels: normal, interleave and chain transfers in both
// directions, the memory FIFO feed, and the bounds that keep every copy
// inside its memory and every chain finite.
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ee/dmac.h"
#include "ee/spr_dma.h"
#include "hw_fixture.h"
#include "support/ee_guest.h"

namespace {

// Drives the two scratchpad DMA channels through their hardware registers and compares memory,
// channel registers, D_STAT and console text with hand-computed results. A test patterns memory,
// fills in the channel's registers and then writes STR to CHCR. That write must come last, because
// the transfer runs to its end inside it and the checks follow directly. The fixture replaces the
// two FIFO drain hooks with recorders that append to this shared list, so a test can see which
// channel was handed how many quadwords.
std::vector<std::pair<int, int>> drains;  // (MFD, qwc)
// A drain hook receives just the quadword count, so each MFD value gets its own recorder, and the
// recorder called tells which hook ran.
void recordVif1Drain(int qwc) { drains.emplace_back(dCtrlMfdVif1, qwc); }
void recordGifDrain(int qwc) { drains.emplace_back(dCtrlMfdGif, qwc); }

constexpr u32 fromSprChcr = 0x1000D000;
constexpr u32 toSprChcr = 0x1000D400;
// D_STAT has one completion bit per channel number: channel 8 gives 0x100 and channel 9 gives
// 0x200. The bits stay set across transfers until a reset, so a test that runs both channels sees
// their sum.
constexpr u32 fromSprDone = 1u << dmaChannelFromSpr;
constexpr u32 toSprDone = 1u << dmaChannelToSpr;

// Places a mode in the MOD field of CHCR. Chain mode becomes 0x4, so together with STR (0x100) a
// plain chain start writes 0x104.
u32 chcrMode(u32 mode) { return mode << dmaChcrModShift; }

// Fixture that gives each test known memory contents and recorded drains. Table-driven tests call
// restart() again for each case, since registers, D_STAT bits, drains and console text would
// otherwise carry over from the case before.
class SprDma : public EeHwTest {
protected:
    void SetUp() override {
        EeHwTest::SetUp();
        // The real hooks have to be copied before they are overwritten; TearDown puts this copy
        // back so that later tests in the same process don't call the recorders.
        saved = std::to_array(sprMfifoDrain);
        sprMfifoDrain[dCtrlMfdVif1] = recordVif1Drain;
        sprMfifoDrain[dCtrlMfdGif] = recordGifDrain;
        restart();
    }
    void TearDown() override {
        std::copy(saved.begin(), saved.end(), sprMfifoDrain);
        EeHwTest::TearDown();
    }

    // A fresh start for each case of a table: registers cleared, memory patterned.
    void restart() {
        eeHwReset();
        eeRegisters = {};
        varLog = 0;
        drains.clear();
        // Cleared after the reset, so that a test's expected console text starts from nothing.
        console.output.clear();
        // The factors 7 and 13 are odd, so the 256 bytes of one period all differ, and a copy
        // shifted by a few bytes shows up in a comparison. The two patterns also differ from each
        // other, which tells moved data from untouched data.
        for (u32 i = 0; i < scratchpadSize; ++i) scratchpad[i] = static_cast<u8>(i * 7 + 3);
        for (u32 i = 0; i < 0x400000; ++i) ram[i] = static_cast<u8>(i * 13 + 5);
        // RAM above 4 MB is zeroed rather than patterned; tests that work at the end of RAM rely
        // on it differing from the scratchpad pattern or fill it themselves.
        std::memset(ram + 0x400000, 0, eeRamSize - 0x400000);
    }

    // These pointers give direct access to the register block. Setting MADR, QWC, SADR or TADR
    // through them starts nothing; the start comes from the CHCR write through eeHwWrite32 or
    // eeHwWrite8.
    static dmaChannelRegs* from() { return dmaChannel(dmaChannelFromSpr); }
    static dmaChannelRegs* to() { return dmaChannel(dmaChannelToSpr); }

    // Stores words one after another from the given offset. The mask folds each word's start into
    // the scratchpad, so offsets must be multiples of 4: a word at 0x3FFC still fits, while one at
    // 0x3FFE would cross the end.
    void putScratchpadWords(u32 offset, std::initializer_list<u32> words) {
        for (u32 word : words) {
            std::memcpy(scratchpad + (offset & (scratchpadSize - 1)), &word, 4);
            offset += 4;
        }
    }
    // The address is a plain index into RAM and is not masked, so it has to be at least 4 bytes
    // below the end of RAM.
    u32 ramWord(u32 address) const {
        u32 word;
        std::memcpy(&word, ram + address, 4);
        return word;
    }
    u32 scratchpadWord(u32 offset) const {
        u32 word;
        std::memcpy(&word, scratchpad + offset, 4);
        return word;
    }

    std::array<SprMfifoDrain, sprMfifoDrainCount> saved{};
};

// Normal transfers in both directions against a byte model: byte i of the
// block lies at scratchpad offset (SADR + i) mod 16 KB.
TEST_F(SprDma, NormalTransfersWrapTheScratchpad) {
    // The offsets pick out the boundaries: 0x3FC0 with 64 bytes ends exactly at 0x4000, 0x3FE0
    // puts 32 bytes before the end and 32 at offset 0, and 0x1238 is not quadword aligned. 0x800
    // quadwords are 32 KB, twice round the scratchpad, and 0xFFFF is the largest count 16 bits can
    // hold.
    struct Case {
        u32 sadr;
        u32 qwc;
    };
    const Case cases[] = {
        {0x0000, 1}, {0x3FC0, 4}, {0x3FE0, 4}, {0x1238, 2}, {0x0010, 0x800}, {0x2000, 0xFFFF},
    };
    const u32 madr = 0x00100000;
    for (bool toScratchpad : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (toScratchpad ? "toSPR" : "fromSPR") << std::hex
                                            << " sadr " << c.sadr << " qwc " << c.qwc);
            restart();
            // The models read from these snapshots, not from live memory, so the expected result
            // doesn't depend on what the transfer has done.
            const std::vector<u8> ramBefore(ram, ram + 0x400000);
            const std::vector<u8> sprBefore(scratchpad, scratchpad + scratchpadSize);
            std::vector<u8> ramModel = ramBefore;
            std::vector<u8> sprModel = sprBefore;
            const u32 bytes = c.qwc * 16;
            // Bytes go in ascending order, so when a long toSPR transfer passes the same
            // scratchpad offset more than once, the last byte written is the one expected to
            // remain.
            for (u32 i = 0; i < bytes; ++i) {
                const u32 offset = (c.sadr + i) & (scratchpadSize - 1);
                if (toScratchpad)
                    sprModel[offset] = ramBefore[madr + i];
                else
                    ramModel[madr + i] = sprBefore[offset];
            }
            dmaChannelRegs* channel = toScratchpad ? to() : from();
            channel->madr = madr;
            channel->qwc = c.qwc;
            channel->sadr = c.sadr;
            eeHwWrite32(toScratchpad ? toSprChcr : fromSprChcr, dmaChcrStr);
            // Comparing the full 4 MB and the whole scratchpad also catches bytes written outside
            // the block, and a source that was changed by the copy.
            EXPECT_TRUE(std::memcmp(ram, ramModel.data(), ramModel.size()) == 0);
            EXPECT_TRUE(std::memcmp(scratchpad, sprModel.data(), sprModel.size()) == 0);
            EXPECT_EQ(channel->sadr, c.sadr + bytes);  // advanced, never wrapped itself
            EXPECT_EQ(channel->madr, madr + bytes);
            EXPECT_EQ(channel->qwc, 0u);
            EXPECT_EQ(channel->chcr & dmaChcrStr, 0u);
            EXPECT_EQ(eeHwRead32(D_STAT), toScratchpad ? toSprDone : fromSprDone);
            EXPECT_EQ(console.output, "");
        }
    }
}

TEST_F(SprDma, FromSprNormalOfFourQuadwordsAtTheScratchpadEnd) {
    from()->madr = 0x00100000;
    from()->qwc = 4;
    // 0x3FC0 plus 64 bytes is 0x4000: the block fits without wrapping, and SADR is left one past
    // the last offset instead of at 0.
    from()->sadr = 0x3FC0;
    eeHwWrite32(fromSprChcr, dmaChcrStr);
    EXPECT_EQ(std::memcmp(ram + 0x00100000, scratchpad + 0x3FC0, 64), 0);
    EXPECT_EQ(from()->sadr, 0x4000u);
    EXPECT_EQ(from()->madr, 0x00100040u);
    EXPECT_EQ(from()->qwc, 0u);
    EXPECT_EQ(from()->chcr & dmaChcrStr, 0u);
    EXPECT_EQ(eeHwRead32(D_STAT), fromSprDone);
}

TEST_F(SprDma, ByteOneOfChcrStartsTheChannel) {
    from()->madr = 0x00100000;
    from()->qwc = 1;
    // STR is bit 8 of CHCR, so it is bit 0 of the byte at offset 1. A guest that writes just this
    // byte must start the channel as a full word write does.
    eeHwWrite8(fromSprChcr + 1, 1);
    EXPECT_EQ(std::memcmp(ram + 0x00100000, scratchpad, 16), 0);
    EXPECT_EQ(eeHwRead32(D_STAT), fromSprDone);
    to()->madr = 0x00200000;
    to()->qwc = 1;
    eeHwWrite8(toSprChcr + 1, 1);
    EXPECT_EQ(std::memcmp(scratchpad, ram + 0x00200000, 16), 0);
    // The fromSPR bit from the first transfer is still set, so both bits are expected.
    EXPECT_EQ(eeHwRead32(D_STAT), fromSprDone | toSprDone);
}

// A MADR without memory changes nothing; one that runs off the end of RAM
// stops there, with what was moved accounted.
TEST_F(SprDma, MemoryWithoutMemoryStopsTheCopy) {
    // RAM ends at 0x02000000. From 0x01FFFFE0 two of the four quadwords fit: 32 bytes move, QWC
    // stays at 2 and the message names 0x02000000, the first address without memory. From
    // 0x01FFFFF0 one quadword ends exactly at the limit and nothing is reported.
    struct Case {
        u32 madr;
        u32 qwc;
        u32 movedBytes;
        const char* output;
    };
    const Case cases[] = {
        {0x20000000, 4, 0, "*KORIM*: DMA error: 20000000\n"},
        {0x10000000, 4, 0, "*KORIM*: DMA error: 10000000\n"},  // the register page
        {0x01FFFFE0, 4, 32, "*KORIM*: DMA error: 02000000\n"},
        {0x01FFFFF0, 1, 16, ""},
    };
    for (bool toScratchpad : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (toScratchpad ? "toSPR" : "fromSPR") << std::hex
                                            << " madr " << c.madr);
            restart();
            const std::vector<u8> sprBefore(scratchpad, scratchpad + scratchpadSize);
            // The end of RAM is zero after restart(); a distinct fill makes the bytes that toSPR
            // brings in recognisable.
            std::memset(ram + eeRamSize - 64, 0xA5, 64);
            dmaChannelRegs* channel = toScratchpad ? to() : from();
            channel->madr = c.madr;
            channel->qwc = c.qwc;
            channel->sadr = 0x100;
            eeHwWrite32(toScratchpad ? toSprChcr : fromSprChcr, dmaChcrStr);
            EXPECT_EQ(console.output, c.output);
            EXPECT_EQ(channel->madr, c.madr + c.movedBytes);
            EXPECT_EQ(channel->qwc, c.qwc - c.movedBytes / 16);
            EXPECT_EQ(channel->sadr, 0x100 + c.movedBytes);
            EXPECT_EQ(channel->chcr & dmaChcrStr, 0u);
            // A data copy that hits missing memory still completes the channel, and D_STAT shows
            // the completion bit without BEIS. A missing tag is treated differently, as the chain
            // tests show.
            EXPECT_EQ(eeHwRead32(D_STAT), toScratchpad ? toSprDone : fromSprDone);
            // Cases that move nothing have addresses outside RAM; masking them below would select
            // an unrelated place, so their contents are not compared.
            if (c.movedBytes != 0) {
                const u8* memory = ram + (c.madr & (eeRamSize - 1));
                if (toScratchpad)
                    EXPECT_EQ(std::memcmp(scratchpad + 0x100, memory, c.movedBytes), 0);
                else
                    EXPECT_EQ(std::memcmp(memory, sprBefore.data() + 0x100, c.movedBytes), 0);
            }
        }
    }
}

TEST_F(SprDma, ToSprInterleaveTakesTwoOfEveryFourQuadwords) {
    // QWC counts moved and skipped quadwords alike: 8 makes two rounds of 2 moved and 2 skipped.
    // MADR therefore advances by 8 quadwords, to 0x00100080, while SADR advances by the 4 moved
    // ones, from 0x40 to 0x80.
    eeHwSetReg32(D_SQWC, (2u << dSqwcTqwcShift) | 2);
    to()->madr = 0x00100000;
    to()->qwc = 8;
    to()->sadr = 0x40;
    eeHwWrite32(toSprChcr, dmaChcrStr | chcrMode(dmaModeInterleave));
    EXPECT_EQ(std::memcmp(scratchpad + 0x40, ram + 0x00100000, 32), 0);
    EXPECT_EQ(std::memcmp(scratchpad + 0x60, ram + 0x00100040, 32), 0);
    EXPECT_EQ(scratchpad[0x80], static_cast<u8>(0x80 * 7 + 3));  // nothing more
    EXPECT_EQ(to()->madr, 0x00100080u);
    EXPECT_EQ(to()->sadr, 0x80u);
    EXPECT_EQ(to()->qwc, 0u);
    EXPECT_EQ(to()->chcr & dmaChcrStr, 0u);
    EXPECT_EQ(eeHwRead32(D_STAT), toSprDone);
}

TEST_F(SprDma, FromSprInterleaveSkipsInMemory) {
    // One quadword moves and three are skipped. With QWC 7 the second round has 3 left, moves 1
    // and then skips 3 although 2 remain. MADR still takes the full skip, ending 2 * 4 quadwords
    // on at 0x00100080, and the count must not wrap below zero and keep the loop running.
    eeHwSetReg32(D_SQWC, (1u << dSqwcTqwcShift) | 3);
    const std::vector<u8> ramBefore(ram, ram + 0x00100100);
    from()->madr = 0x00100000;
    from()->qwc = 7;  // the last skip runs past QWC
    from()->sadr = 0;
    eeHwWrite32(fromSprChcr, dmaChcrStr | chcrMode(dmaModeInterleave));
    EXPECT_EQ(std::memcmp(ram + 0x00100000, scratchpad, 16), 0);
    EXPECT_EQ(std::memcmp(ram + 0x00100010, ramBefore.data() + 0x00100010, 48), 0);
    EXPECT_EQ(std::memcmp(ram + 0x00100040, scratchpad + 16, 16), 0);
    EXPECT_EQ(std::memcmp(ram + 0x00100050, ramBefore.data() + 0x00100050, 0xB0), 0);
    EXPECT_EQ(from()->madr, 0x00100080u);
    EXPECT_EQ(from()->sadr, 0x20u);
    EXPECT_EQ(eeHwRead32(D_STAT), fromSprDone);
}

TEST_F(SprDma, InterleaveBlockWithoutMemoryIsSkipped) {
    eeHwSetReg32(D_SQWC, (2u << dSqwcTqwcShift) | 2);
    // The first round moves the last 32 bytes of RAM and skips 32 more, so the second starts at
    // 0x02000020 and finds no memory. QWC goes 8, 4, then 2, since the failed round subtracts its
    // skip but not its move, and the transfer ends there.
    to()->madr = 0x01FFFFE0;
    to()->qwc = 8;
    to()->sadr = 0;
    eeHwWrite32(toSprChcr, dmaChcrStr | chcrMode(dmaModeInterleave));
    EXPECT_EQ(std::memcmp(scratchpad, ram + 0x01FFFFE0, 32), 0);
    EXPECT_EQ(console.output, "*KORIM*: DMA error: 02000020\n");
    EXPECT_EQ(to()->madr, 0x02000040u);  // the second block advanced by its skip only
    EXPECT_EQ(to()->qwc, 2u);
    EXPECT_EQ(to()->sadr, 0x20u);
    EXPECT_EQ(eeHwRead32(D_STAT), toSprDone);
}

// Nothing moved and nothing skipped would never progress: the start ends at once.
TEST_F(SprDma, InterleaveOfNothingEndsAtOnce) {
    for (int n : {dmaChannelFromSpr, dmaChannelToSpr}) {
        SCOPED_TRACE(n);
        dmaChannelRegs* channel = dmaChannel(n);
        channel->madr = 0x00100000;
        channel->qwc = 8;
        // CHCR is the first register of a channel's block, so the channel base is also its
        // address.
        eeHwWrite32(dmaChannelBase[n], dmaChcrStr | chcrMode(dmaModeInterleave));
        EXPECT_EQ(channel->chcr & dmaChcrStr, 0u);
        EXPECT_EQ(channel->madr, 0x00100000u);
        // The loop doesn't reset between channels, so the second pass still sees the first
        // channel's bit; the mask checks just the current one.
        EXPECT_NE(eeHwRead32(D_STAT) & (1u << n), 0u);
    }
}

// In this direction the tags lie in the scratchpad at SADR, each directly followed by its data,
// and word 1 of the tag gives the RAM destination. Three tags and four data quadwords bring SADR
// to 0x70, and MADR ends one quadword past the last destination.
TEST_F(SprDma, FromSprChainWalksTagsInTheScratchpad) {
    // cnts (ID 0) to 0x00100000; a cnt (ID 1) of 2 to 0x00100100; end (ID 7) to 0x00100200.
    putScratchpadWords(0x00, {0x00000001, 0x00100000, 0, 0});
    putScratchpadWords(0x10, {0x11111111, 0x11111112, 0x11111113, 0x11111114});
    putScratchpadWords(0x20, {0x10000002, 0x00100100, 0, 0});
    putScratchpadWords(0x30, {0x22222221, 0x22222222, 0x22222223, 0x22222224,
                              0x33333331, 0x33333332, 0x33333333, 0x33333334});
    putScratchpadWords(0x50, {0xF0000001, 0x00100200, 0, 0});
    putScratchpadWords(0x60, {0x44444441, 0x44444442, 0x44444443, 0x44444444});
    putScratchpadWords(0x70, {0x10000001, 0x00100300, 0, 0});  // never read
    varLog = (1u << sprTraceBit) | varLogToConsole;
    from()->sadr = 0;
    eeHwWrite32(fromSprChcr, dmaChcrStr | chcrMode(dmaModeChain));
    // The cnts tag puts its ADDR into D_STADR; the cnt and end tags that follow leave it alone.
    EXPECT_EQ(eeHwRead32(D_STADR), 0x00100000u);
    EXPECT_EQ(ramWord(0x00100000), 0x11111111u);
    EXPECT_EQ(ramWord(0x0010000C), 0x11111114u);
    EXPECT_EQ(ramWord(0x00100100), 0x22222221u);
    EXPECT_EQ(ramWord(0x0010011C), 0x33333334u);
    EXPECT_EQ(ramWord(0x00100200), 0x44444441u);
    EXPECT_NE(ramWord(0x00100300), 0x88888881u);
    EXPECT_EQ(from()->sadr, 0x70u);
    EXPECT_EQ(from()->madr, 0x00100210u);
    // CHCR keeps the upper 16 bits of the last tag, here 0xF000 from 0xF0000001, next to the mode
    // bits, with STR cleared.
    EXPECT_EQ(from()->chcr, 0xF0000000u | chcrMode(dmaModeChain));
    EXPECT_EQ(eeHwRead32(D_STAT), fromSprDone);
    EXPECT_EQ(console.output,
              "dmaSPR0 chcr = 104, madr = 0, qwc  = 0, sadr = 0\n"
              "dmaChain 00100000_00000001 size=1, id=0, addr=100000\n"
              "dmaChain 00100100_10000002 size=2, id=1, addr=100100\n"
              "dmaChain 00100200_f0000001 size=1, id=7, addr=100200\n");
}

// A guest can build a chain that never reaches an end tag, and since the start runs inside the
// register write, the emulator would hang there. The walk has to give up, report it and raise BEIS
// along with the completion bit.
TEST_F(SprDma, FromSprChainWithoutEndIsStopped) {
    struct Case {
        const char* name;
        std::array<u32, 4> tag;  // fills the whole scratchpad
    };
    // An empty tag advances SADR by 16 bytes and finds the next empty tag. The other one takes
    // 0xFFFF quadwords plus its own, 0x10000 in all: 1 MB, or 64 times round the 16 KB, so the
    // same tag comes up again.
    const Case cases[] = {
        {"empty tags", {0, 0, 0, 0}},
        // Each tag's data runs once round the scratchpad back to the same tag.
        {"a megabyte per tag", {0x1000FFFF, 0x00100000, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        for (u32 offset = 0; offset < scratchpadSize; offset += 16)
            std::memcpy(scratchpad + offset, c.tag.data(), 16);
        eeHwWrite32(fromSprChcr, dmaChcrStr | chcrMode(dmaModeChain));
        // rfind with position 0 tests for a prefix, which leaves the count after these words open.
        EXPECT_EQ(console.output.rfind("*KORIM*: DMA chain of channel 8 has no end after ", 0), 0u)
            << console.output;
        EXPECT_EQ(from()->chcr & dmaChcrStr, 0u);
        EXPECT_EQ(eeHwRead32(D_STAT), fromSprDone | dStatBeis);
    }
}

// One start of the same tag list with different CHCR bits. The number of expected quadwords also
// fixes the final SADR, at 16 bytes each.
struct ToSprChainCase {
    const char* name;
    u32 chcr;
    std::vector<std::array<u32, 4>> expected;  // scratchpad quadwords from 0 on
    u32 tadr;
    u32 dStat;
    const char* output;
};

// Here the tags lie in RAM at TADR. The tag kind decides where the data comes from and where the
// next tag is: cnt goes on behind its data, next jumps to ADDR, ref takes data from ADDR and goes
// on behind the tag itself. After end, TADR stands behind its data: 0x00200110 plus tag and one
// quadword is 0x00200130.
TEST_F(SprDma, ToSprChainWalksTagsInMemory) {
    // 0x00200000 cnt 1 (data follows); 0x00200020 next 1 to 0x00200100;
    // 0x00200100 ref 2 from 0x00300000; 0x00200110 end 1 (IRQ set).
    const std::array<u32, 4> cntTag = {0x10000001, 0, 0xC1, 0xC2};
    const std::array<u32, 4> cntData = {0xA1, 0xA2, 0xA3, 0xA4};
    const std::array<u32, 4> nextTag = {0x20000001, 0x00200100, 0xD1, 0xD2};
    const std::array<u32, 4> nextData = {0xB1, 0xB2, 0xB3, 0xB4};
    const std::array<u32, 4> refTag = {0x30000002, 0x00300000, 0xE1, 0xE2};
    const std::array<u32, 4> ref0 = {0x01, 0x02, 0x03, 0x04};
    const std::array<u32, 4> ref1 = {0x05, 0x06, 0x07, 0x08};
    const std::array<u32, 4> endTag = {0xF0000001, 0, 0xF1, 0xF2};
    const std::array<u32, 4> endData = {0x91, 0x92, 0x93, 0x94};
    const ToSprChainCase cases[] = {
        {"plain", chcrMode(dmaModeChain),
         {cntData, nextData, ref0, ref1, endData}, 0x00200130, toSprDone, ""},
        {"with the tags", chcrMode(dmaModeChain) | dmaChcrTte,
         {cntTag, cntData, nextTag, nextData, refTag, ref0, ref1, endTag, endData}, 0x00200130, toSprDone,
         ""},
        // TIE with the cnt tag's IRQ bit: the walk ends after its data.
        {"interrupt", chcrMode(dmaModeChain) | dmaChcrTie, {cntData}, 0x00200020, toSprDone,
         "SPR1dmaIrq Set\n"},
    };
    for (const ToSprChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        auto put = [&](u32 address, const std::array<u32, 4>& q) { std::memcpy(ram + address, q.data(), 16); };
        put(0x00200000, cntTag);
        // IRQ is bit 31 of the tag's first word, the top bit of its fourth byte in little-endian
        // order. It is set after the tag was stored, and just in the TIE case, so that the other
        // cases walk past the cnt tag.
        if (c.chcr & dmaChcrTie) ram[0x00200003] |= 0x80;
        put(0x00200010, cntData);
        put(0x00200020, nextTag);
        put(0x00200030, nextData);
        put(0x00200100, refTag);
        put(0x00300000, ref0);
        put(0x00300010, ref1);
        put(0x00200110, endTag);
        put(0x00200120, endData);
        to()->tadr = 0x00200000;
        to()->sadr = 0;
        eeHwWrite32(toSprChcr, dmaChcrStr | c.chcr);
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            std::array<u32, 4> got;
            std::memcpy(got.data(), scratchpad + 16 * i, 16);
            EXPECT_EQ(got, c.expected[i]) << "quadword " << i;
        }
        EXPECT_EQ(to()->sadr, 16 * c.expected.size());
        EXPECT_EQ(to()->tadr, c.tadr);
        EXPECT_EQ(to()->chcr & dmaChcrStr, 0u);
        EXPECT_EQ(eeHwRead32(D_STAT), c.dStat);
        EXPECT_EQ(console.output, c.output);
    }
}

// The start line shows 0x144: STR 0x100, TTE 0x40 and chain mode 0x4. The tag transfer is traced
// before the tag is decoded, and it prints the tag's fourth word ahead of its third.
TEST_F(SprDma, ToSprChainTraces) {
    putWords(0x00200000, {0x70000001, 0, 0x12345678, 0x9ABCDEF0});
    putWords(0x00200010, {1, 2, 3, 4});
    varLog = (1u << sprTraceBit) | varLogToConsole;
    to()->tadr = 0x00200000;
    eeHwWrite32(toSprChcr, dmaChcrStr | dmaChcrTte | chcrMode(dmaModeChain));
    EXPECT_EQ(console.output,
              "dmaSPR1 chcr = 0x144, madr = 0x0, qwc  = 0x0\n        tadr = 0x200000, sadr = 0x0\n"
              "SPR TTE: 9abcdef0_12345678\n"
              "dmaChain 00000000_70000001 size=1, id=7, addr=0\n");
}

// Call and ret have no meaning in a destination chain: their data comes from
// ADDR, then the chain ends.
TEST_F(SprDma, ToSprCallAndRetEndTheChain) {
    // For both IDs TADR stays on the tag and ASR0 stays 0, so no return address is pushed. The
    // SADR of 0x10 shows that one quadword moved and the cnt tag behind it was not followed.
    for (u32 id : {dmaTagCall, dmaTagRet}) {
        SCOPED_TRACE(id);
        restart();
        putWords(0x00200000, {(id << dmaTagIdShift) | 1, 0x00300000, 0, 0});
        putWords(0x00200010, {0x10000001, 0x00300000, 0, 0});  // never read
        putWords(0x00300000, {0x51, 0x52, 0x53, 0x54});
        to()->tadr = 0x00200000;
        eeHwWrite32(toSprChcr, dmaChcrStr | chcrMode(dmaModeChain));
        EXPECT_EQ(scratchpadWord(0), 0x51u);
        EXPECT_EQ(to()->sadr, 0x10u);
        EXPECT_EQ(to()->tadr, 0x00200000u);
        EXPECT_EQ(to()->asr0, 0u);
        EXPECT_EQ(eeHwRead32(D_STAT), toSprDone);
    }
}

// Without a readable tag the chain can't know where to go, so this sets BEIS beside the completion
// bit, unlike a failed data copy in a normal transfer.
TEST_F(SprDma, ToSprTagWithoutMemoryIsABusError) {
    to()->tadr = 0x20000000;
    eeHwWrite32(toSprChcr, dmaChcrStr | chcrMode(dmaModeChain));
    EXPECT_EQ(console.output, "*KORIM*: DMA error: 20000000\n");
    EXPECT_EQ(to()->chcr & dmaChcrStr, 0u);
    EXPECT_EQ(eeHwRead32(D_STAT), toSprDone | dStatBeis);
}

TEST_F(SprDma, ToSprChainWithoutEndIsStopped) {
    struct Case {
        const char* name;
        u32 tag0;
    };
    // ADDR is the tag's own address, so the walk returns to it each time. The first tag moves
    // nothing per pass and the second nearly 1 MB; both have to be stopped.
    const Case cases[] = {
        {"an empty next tag to itself", 0x20000000},
        {"a megabyte next tag to itself", 0x2000FFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        putWords(0x00100000, {c.tag0, 0x00100000, 0, 0});
        to()->tadr = 0x00100000;
        eeHwWrite32(toSprChcr, dmaChcrStr | chcrMode(dmaModeChain));
        EXPECT_EQ(console.output.rfind("*KORIM*: DMA chain of channel 9 has no end after ", 0), 0u)
            << console.output;
        EXPECT_EQ(to()->chcr & dmaChcrStr, 0u);
        EXPECT_EQ(eeHwRead32(D_STAT), toSprDone | dStatBeis);
    }
}

// The memory FIFO: fromSPR writes into the ring, folds MADR into it and hands
// the quadwords to the draining channel.
TEST_F(SprDma, FromSprFeedsTheMemoryFifo) {
    struct Case {
        u32 mfd;
        u32 madr;
        u32 sadr;
        u32 madrAfter;
    };
    // The ring covers 0x00100000 to 0x00100FFF and a transfer is 0x100 bytes. From 0x00100F80 half
    // of it fits, the rest starts again at the ring's base, and MADR folds from 0x00101080 to
    // 0x00100080. The outside address 0x400 is taken as ring offset 0x400, giving 0x00100500 at
    // the end.
    const Case cases[] = {
        {dCtrlMfdGif, 0x00100000, 0x0000, 0x00100100},
        {dCtrlMfdGif, 0x00100F80, 0x0000, 0x00100080},  // the ring wraps
        {dCtrlMfdVif1, 0x00100F80, 0x3F80, 0x00100080},  // and the scratchpad too
        {dCtrlMfdVif1, 0x00000400, 0x0000, 0x00100500},  // outside: the ring position of MADR
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mfd " << c.mfd << std::hex << " madr " << c.madr);
        restart();
        const std::vector<u8> ramBefore(ram, ram + 0x400000);
        eeHwSetReg32(D_CTRL, c.mfd << dCtrlMfdShift);
        eeHwSetReg32(D_RBOR, 0x00100000);
        // RBSR is a mask for quadword offsets: 0xFF0 makes a ring of 4 KB.
        eeHwSetReg32(D_RBSR, 0xFF0);
        from()->madr = c.madr;
        from()->qwc = 16;
        from()->sadr = c.sadr;
        eeHwWrite32(fromSprChcr, dmaChcrStr);
        std::vector<u8> ringModel(ramBefore.begin() + 0x00100000, ramBefore.begin() + 0x00101000);
        for (u32 i = 0; i < 256; ++i)
            ringModel[((c.madr & 0xFF0) + i) & 0xFFF] = scratchpad[(c.sadr + i) & (scratchpadSize - 1)];
        EXPECT_EQ(std::memcmp(ram + 0x00100000, ringModel.data(), ringModel.size()), 0);
        // For the address outside the ring, the RAM at MADR itself must stay as it was, because
        // the data belongs in the ring.
        if (c.madr < 0x00100000) {
            EXPECT_EQ(std::memcmp(ram + c.madr, ramBefore.data() + c.madr, 256), 0);
        }
        EXPECT_EQ(from()->madr, c.madrAfter);
        EXPECT_EQ(from()->qwc, 0u);
        EXPECT_EQ(from()->sadr, c.sadr + 256);
        // One drain call with the full 16 quadwords is expected, even where the copy wraps and
        // takes two pieces.
        EXPECT_EQ(drains, (std::vector<std::pair<int, int>>{{static_cast<int>(c.mfd), 16}}));
        EXPECT_EQ(eeHwRead32(D_STAT), fromSprDone);
        EXPECT_EQ(console.output, "");
    }
}

TEST_F(SprDma, WithoutMemoryFifoNothingDrains) {
    // Neither value selects the memory FIFO, so the ring registers are set but must have no
    // effect: MADR advances without being folded into the ring.
    for (u32 mfd : {0u, 1u}) {
        SCOPED_TRACE(mfd);
        restart();
        eeHwSetReg32(D_CTRL, mfd << dCtrlMfdShift);
        eeHwSetReg32(D_RBOR, 0x00100000);
        eeHwSetReg32(D_RBSR, 0xFF0);
        from()->madr = 0x00200000;
        from()->qwc = 2;
        eeHwWrite32(fromSprChcr, dmaChcrStr);
        EXPECT_EQ(std::memcmp(ram + 0x00200000, scratchpad, 32), 0);
        EXPECT_EQ(from()->madr, 0x00200020u);
        EXPECT_TRUE(drains.empty());
    }
}

TEST_F(SprDma, RingWithoutMemoryIsReported) {
    eeHwSetReg32(D_CTRL, dCtrlMfdGif << dCtrlMfdShift);
    // The ring base replaces the upper part of MADR, so the copy goes to 0x20000000 and that
    // address is reported. The draining channel is still called with the full count, and D_STAT
    // shows a plain completion.
    eeHwSetReg32(D_RBOR, 0x20000000);
    eeHwSetReg32(D_RBSR, 0xFF0);
    from()->madr = 0x00100000;  // has memory, the ring has none
    from()->qwc = 1;
    eeHwWrite32(fromSprChcr, dmaChcrStr);
    EXPECT_EQ(console.output, "*KORIM*: DMA error: 20000000\n");
    EXPECT_EQ(eeHwRead32(D_STAT), fromSprDone);
    EXPECT_EQ(drains, (std::vector<std::pair<int, int>>{{dCtrlMfdGif, 1}}));
}

// A guest program fills the scratchpad, sends it to RAM with fromSPR and
// brings it back to another scratchpad offset with toSPR.
TEST(SprDmaGuest, RoundTripThroughTheRegisters) {
    Config.Ps2Out = 1;
    RecordingConsole console;
    EeGuest guest;
    ASSERT_TRUE(guest.ready());
    ASSERT_EQ(eeHwInit(), 0);
    eeHwReset();
    ASSERT_TRUE(guest.loadElf("ee/spr_dma.elf"));
    ASSERT_TRUE(guest.runTo("done"));
    for (u32 i = 0; i < 8; ++i) {
        // Eight words are two quadwords. The copy at 0x00180000 checks the way out to RAM, and the
        // one at scratchpad offset 0x100 the way back.
        EXPECT_EQ(guest.read32(0x00180000 + 4 * i), 0x1000 + i) << i;
        EXPECT_EQ(guest.read32(0x70000100 + 4 * i), 0x1000 + i) << i;
    }
    EXPECT_EQ(guest.gpr(2), fromSprDone | toSprDone);  // D_STAT as the guest read it
    EXPECT_EQ(console.output, "");
    eeHwShutdown();
    Config.Ps2Out = 0;
}

}  // namespace
