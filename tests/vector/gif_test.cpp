// The GIF DMA channel: normal and chain transfers on path 3, their timed
// completion, path-3 masking, the memory FIFO drain, and the bounds that keep
// every block inside its memory and every walk finite.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ee/branch_update.h"
#include "ee/dmac.h"
#include "ee/hw_fixture.h"
#include "services/plugins.h"
#include "vector/gif.h"

namespace {

// One GSgifTransfer3 call: the quadwords and every word it was given.
struct Path3Call {
    u32 quadwords;
    // The words are copied out of guest memory at the time of the call, so a test can still
    // compare them after it has overwritten the block. There are quadwords * 4 of them, except
    // where a test installs a recorder that keeps counts only.
    std::vector<u32> words;
    // Memberwise equality lets EXPECT_EQ compare whole call lists, so the order, the split into
    // calls and the data are checked together.
    bool operator==(const Path3Call&) const = default;
};
std::vector<Path3Call> path3;

void KORIM_STDCALL recordPath3(u32* data, u32 quadwords) {
    // The copy reads quadwords * 16 bytes from data on. A count that ran past the end of guest
    // memory would therefore be read right here, which is why the tests care about how blocks are
    // cut.
    path3.push_back({quadwords, std::vector<u32>(data, data + quadwords * 4)});
}

constexpr u32 gifChcr = 0x1000A000;
constexpr u32 gifDone = 1u << dmaChannelGif;

// Builds word 0 of a DMA tag: the count in the low bits, the id above it and optionally the
// interrupt bit. A ref tag of 3 quadwords gives 0x30000003. The count is not masked, and callers
// may OR further bits into the result.
u32 tagWord(u32 qwc, u32 id, bool irq = false) { return qwc | (id << dmaTagIdShift) | (irq ? dmaTagIrq : 0); }
u32 chcrMode(u32 mode) { return mode << dmaChcrModShift; }

// Fixture for the channel: it hooks the path-3 entry of the plug-in table, empties the global call
// list and fills memory with a recognisable pattern. The hook is removed again before the base
// class tears down, so it does not outlive the test.
class Gif : public EeHwTest {
protected:
    void SetUp() override {
        EeHwTest::SetUp();
        gsFuncs.GSgifTransfer3 = recordPath3;
        path3.clear();
        // Each RAM word holds its own address: a block's words name where they came from.
        for (u32 a = 0; a < 0x400000; a += 4) std::memcpy(ram + a, &a, 4);
        // Scratchpad words carry 0x70000000 on top of their offset. Offset 0x3FE0 holds 0x70003FE0
        // while RAM address 0x3FE0 holds 0x00003FE0, so a block taken from the wrong memory fails
        // the comparison.
        for (u32 a = 0; a < scratchpadSize; a += 4) {
            const u32 word = 0x70000000 | a;
            std::memcpy(scratchpad + a, &word, 4);
        }
    }
    void TearDown() override {
        gsFuncs.GSgifTransfer3 = nullptr;
        EeHwTest::TearDown();
    }

    // Assigning through this pointer is a plain store that starts nothing. Tests use it to prepare
    // MADR, QWC and TADR, and then start the channel with a write to CHCR through eeHwWrite32 or
    // its siblings.
    static dmaChannelRegs* gif() { return dmaChannel(dmaChannelGif); }

    // The words of qwc quadwords of the address pattern, from a guest address.
    static std::vector<u32> block(u32 address, u32 qwc, u32 base = 0) {
        // The expected words are computed, not read from memory. They match only where the SetUp
        // pattern is still in place: below 0x400000 in RAM, or in the scratchpad with base
        // 0x70000000, and not where a test has put a tag.
        std::vector<u32> words;
        for (u32 i = 0; i < qwc * 4; ++i) words.push_back(base | (address + i * 4));
        return words;
    }
    // The tag replaces four words of the address pattern, so blocks compared through block() must
    // not cover it. Words 2 and 3 are the upper half, which shows up in the trace when TTE is set.
    void putTag(u32 address, u32 word0, u32 addr, u32 w2 = 0, u32 w3 = 0) { putWords(address, {word0, addr, w2, w3}); }

    static bool eventQueued() { return (eeRegisters.eventMask & (1u << eeEventGifDma)) != 0; }
};

// Data moves inside the CHCR write itself, while the end is only scheduled. Ten quadwords advance
// MADR by 0xA0, from 0x12340 to 0x123E0, and give a delay of 10 / 2 = 5 cycles. Until then STR and
// the busy bits of GIF_STAT stay set and D_STAT stays clear.
TEST_F(Gif, ANormalBlockGoesAtOnceAndEndsHalfACyclePerQuadwordLater) {
    eeRegisters.cycle = 1000;
    gif()->madr = 0x00012340;
    gif()->qwc = 10;
    eeHwWrite32(gifChcr, dmaChcrStr);
    ASSERT_EQ(path3.size(), 1u);
    EXPECT_EQ(path3[0], (Path3Call{10, block(0x00012340, 10)}));
    EXPECT_EQ(gif()->madr, 0x000123E0u);
    EXPECT_EQ(gif()->qwc, 0u);
    EXPECT_EQ(eeHwReg32(GIF_STAT), gifStatDmaBusy);
    EXPECT_EQ(eeHwReg32(D_STAT), 0u);
    ASSERT_TRUE(eventQueued());
    EXPECT_EQ(eeRegisters.eventStart[eeEventGifDma], 1000u);
    EXPECT_EQ(eeRegisters.eventDelay[eeEventGifDma], 5u);

    // Four cycles after the start the event is not yet due; at 1005 the elapsed time equals the
    // delay and it fires. The call count is checked once more at the end, because completion must
    // not send the block again.
    eeRegisters.cycle = 1004;
    cpuTestEvents();
    EXPECT_TRUE(eventQueued());
    EXPECT_TRUE(gif()->chcr & dmaChcrStr);
    eeRegisters.cycle = 1005;
    cpuTestEvents();
    EXPECT_FALSE(eventQueued());
    EXPECT_EQ(gif()->chcr, 0u);
    EXPECT_EQ(eeHwReg32(D_STAT), gifDone);
    EXPECT_EQ(eeHwReg32(GIF_STAT), 0u);
    EXPECT_EQ(path3.size(), 1u);
}

// STR lies in byte 1 of CHCR, so a byte write there has to start the channel just as the wider
// writes do. Three quadwords give a delay of 3 / 2 = 1, rounded down.
TEST_F(Gif, EachCHCRWriteThatSetsStrStartsTheChannel) {
    struct Case {
        const char* name;
        void (*write)();
    };
    const Case cases[] = {
        {"32-bit", [] { eeHwWrite32(gifChcr, dmaChcrStr); }},
        {"8-bit, byte 1", [] { eeHwWrite8(gifChcr + 1, dmaChcrByte1Str); }},
        {"64-bit", [] { eeHwWrite64(gifChcr, dmaChcrStr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        path3.clear();
        // No events run between the cases, so the previous start has left STR set. Clearing it
        // makes every case begin from an idle channel.
        gif()->chcr = 0;
        gif()->madr = 0x4000;
        gif()->qwc = 3;
        c.write();
        EXPECT_EQ(path3, (std::vector<Path3Call>{{3, block(0x4000, 3)}}));
        EXPECT_EQ(eeRegisters.eventDelay[eeEventGifDma], 1u);
    }
}

// The completion handler is called directly here, without a transfer. It may clear the DMA's own
// bits in GIF_STAT but has to leave 0x2, which belongs to another unit; storing a plain 0 would
// lose the mask status.
TEST_F(Gif, TheCompletionKeepsOtherGifStatBits) {
    eeHwSetReg32(GIF_STAT, 0x2);  // VIF1's path-3 mask status
    gif()->chcr = dmaChcrStr;
    EXPECT_EQ(gifDmaDone(), 1);
    EXPECT_EQ(eeHwReg32(GIF_STAT), 0x2u);
    EXPECT_EQ(eeHwReg32(D_STAT), gifDone);
}

// Either the VIF1 flag or the mask bit of GIF_MODE blocks path 3, but the intermittent bit
// overrides both. The last two cases have a mask source set and still transfer.
TEST_F(Gif, Path3MaskingEndsTheStartAtOnce) {
    struct Case {
        u32 vif1Flag;
        u32 gifMode;
        bool masked;
    };
    const Case cases[] = {
        {0, 0, false},
        {1, 0, true},
        {0, gifModeMaskPath3, true},
        {1, gifModeMaskPath3, true},
        {1, gifModeIntermittent, false},
        {0, gifModeMaskPath3 | gifModeIntermittent, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flag " << c.vif1Flag << " GIF_MODE " << c.gifMode);
        // A full reset per case is needed because the unmasked cases leave an event queued and STR
        // set, which would make the next case's checks meaningless.
        eeHwReset();
        eeRegisters = {};
        path3.clear();
        eeHwSetReg32(VIF1_PATH3_MASK, c.vif1Flag);
        eeHwWrite32(GIF_MODE, c.gifMode);  // a 32-bit write stores
        gif()->madr = 0x1000;
        gif()->qwc = 2;
        eeHwWrite32(gifChcr, dmaChcrStr);
        if (c.masked) {
            EXPECT_TRUE(path3.empty());
            EXPECT_EQ(gif()->chcr, 0u);
            EXPECT_EQ(eeHwReg32(D_STAT), gifDone);
            EXPECT_FALSE(eventQueued());
            // A masked start moves nothing, so QWC keeps its 2. The channel nevertheless reports
            // completion: STR drops and D_STAT is raised within the write, with no event to wait
            // for.
            EXPECT_EQ(gif()->qwc, 2u);
            EXPECT_EQ(eeHwReg32(GIF_STAT), 0u);
        } else {
            EXPECT_EQ(path3.size(), 1u);
            EXPECT_EQ(gif()->chcr, dmaChcrStr);
            EXPECT_EQ(eeHwReg32(D_STAT), 0u);
            EXPECT_TRUE(eventQueued());
        }
    }
}

// While D_CTRL assigns the memory FIFO to the GIF, the data comes through mfifoGIFtransfer
// instead. The CHCR write is stored with STR still set, but no block is sent, no event is queued
// and no status changes.
TEST_F(Gif, AStartWhileTheMemoryFifoDrainsIntoTheGifDoesNothing) {
    eeHwSetReg32(D_CTRL, dCtrlMfdGif << dCtrlMfdShift);
    gif()->madr = 0x1000;
    gif()->qwc = 2;
    eeHwWrite32(gifChcr, dmaChcrStr | chcrMode(dmaModeChain));
    EXPECT_TRUE(path3.empty());
    EXPECT_FALSE(eventQueued());
    EXPECT_EQ(gif()->chcr, dmaChcrStr | chcrMode(dmaModeChain));
    EXPECT_EQ(eeHwReg32(D_STAT), 0u);
    EXPECT_EQ(eeHwReg32(GIF_STAT), 0u);
    // VIF1's drain leaves the GIF channel to run.
    eeHwSetReg32(D_CTRL, dCtrlMfdVif1 << dCtrlMfdShift);
    // MADR and QWC still hold 0x1000 and 2 because the ignored start consumed nothing, so a
    // normal-mode start now has a block to send.
    gif()->chcr = 0;
    eeHwWrite32(gifChcr, dmaChcrStr);
    EXPECT_EQ(path3.size(), 1u);
}

// The walk visits four tags. The cnt data follows its tag at 0x1010, which puts the next tag at
// 0x1030; the ref data lies elsewhere, so its successor is at 0x1040. The next tag carries no data
// and causes no plug-in call, and the end tag at 0x2000 sends the quadword behind it.
TEST_F(Gif, AChainSendsTheDataBlocksNeverTheTags) {
    eeRegisters.cycle = 50;
    putTag(0x1000, tagWord(2, dmaTagCnt) | 0x00AB0000, 0, 0x11111111, 0x22222222);
    putTag(0x1030, tagWord(3, dmaTagRef), 0x00200000);
    putTag(0x1040, tagWord(0, dmaTagNext), 0x2000);
    putTag(0x2000, tagWord(1, dmaTagEnd) | 0x00CD0000, 0);
    varLog = (1u << gifTraceBit) | varLogToConsole;
    gif()->tadr = 0x1000;
    eeHwWrite32(gifChcr, dmaChcrStr | dmaChcrTte | chcrMode(dmaModeChain));
    EXPECT_EQ(path3, (std::vector<Path3Call>{{2, block(0x1010, 2)}, {3, block(0x00200000, 3)}, {1, block(0x2010, 1)}}));
    // The upper 16 bits of the last tag's word 0 land in the upper half of CHCR, here 0x70CD,
    // while the control bits below stay as written. The filler 0x00CD0000 in the tag makes that
    // copy visible.
    EXPECT_EQ(gif()->chcr, 0x70CD0000u | dmaChcrStr | dmaChcrTte | chcrMode(dmaModeChain));
    EXPECT_EQ(gif()->madr, 0x2020u);
    EXPECT_EQ(gif()->tadr, 0x2020u);
    EXPECT_EQ(gif()->qwc, 0u);
    // The chain raises its DMAC bit at once, and event 2 later ends it.
    EXPECT_EQ(eeHwReg32(D_STAT), gifDone);
    ASSERT_TRUE(eventQueued());
    EXPECT_EQ(eeRegisters.eventStart[eeEventGifDma], 50u);
    // Each block is halved and rounded down before the sum: 2 / 2 + 3 / 2 + 1 / 2. Halving the
    // total of 6 quadwords would give 3.
    EXPECT_EQ(eeRegisters.eventDelay[eeEventGifDma], 2u);  // 1 + 1 + 0
    EXPECT_EQ(logChannel, 4);
    EXPECT_EQ(console.output,
              "dmaGIF chcr = 144, madr = 0, qwc  = 0\n        tadr = 1000, asr0 = 0, asr1 = 0\n"
              "GIF TTE: 22222222_11111111\n"
              "dmaChain 00000000_10ab0002 size=2, id=1, addr=0\n"
              "GIF TTE: 0_0\n"
              "dmaChain 00200000_30000003 size=3, id=3, addr=200000\n"
              "GIF TTE: 0_0\n"
              "dmaChain 00002000_20000000 size=0, id=2, addr=2000\n"
              "GIF TTE: 0_0\n"
              "dmaChain 00000000_70cd0001 size=1, id=7, addr=0\n");
}

// A nonzero QWC at the start of a chain is a block still to be sent from MADR, and it goes before
// the first tag is read. Its 4 quadwords count toward the delay too: 4 / 2 + 1 / 2 = 2.
TEST_F(Gif, AChainSendsThePendingBlockFirst) {
    putTag(0x1000, tagWord(1, dmaTagRefe), 0x3000);
    gif()->madr = 0x5000;
    gif()->qwc = 4;
    gif()->tadr = 0x1000;
    eeHwWrite32(gifChcr, dmaChcrStr | chcrMode(dmaModeChain));
    EXPECT_EQ(path3, (std::vector<Path3Call>{{4, block(0x5000, 4)}, {1, block(0x3000, 1)}}));
    EXPECT_EQ(eeRegisters.eventDelay[eeEventGifDma], 2u);
}

// With TIE the walk stops after the block of the tag that carries the interrupt bit, so one block
// goes out. Without TIE the bit is ignored and the end tag at 0x1020 is reached, giving two.
// Completion is the same in both cases.
TEST_F(Gif, AnInterruptRequestEndsTheWalkWhenTieIsSet) {
    putTag(0x1000, tagWord(1, dmaTagCnt, true), 0);
    putTag(0x1020, tagWord(1, dmaTagEnd), 0);
    for (bool tie : {true, false}) {
        SCOPED_TRACE(tie ? "TIE" : "no TIE");
        path3.clear();
        console.output.clear();
        varLog = (1u << gifTraceBit) | varLogToConsole;
        gif()->tadr = 0x1000;
        gif()->chcr = 0;
        eeHwWrite32(gifChcr, dmaChcrStr | (tie ? dmaChcrTie : 0) | chcrMode(dmaModeChain));
        EXPECT_EQ(path3.size(), tie ? 1u : 2u);
        EXPECT_EQ(console.output.find("dmaIrq Set\n") != std::string::npos, tie);
        EXPECT_TRUE(eventQueued());
        EXPECT_EQ(eeHwReg32(D_STAT), gifDone);
    }
}

// A tag address that maps to no memory ends the walk as a bus error. The channel must still raise
// its done bit and queue its end, or a guest waiting for STR to clear would wait forever.
TEST_F(Gif, AnUnmappedTagSetsBeisAndTheChannelStillEnds) {
    gif()->tadr = 0x03000000;
    eeHwWrite32(gifChcr, dmaChcrStr | chcrMode(dmaModeChain));
    EXPECT_TRUE(path3.empty());
    EXPECT_EQ(eeHwReg32(D_STAT), dStatBeis | gifDone);
    EXPECT_TRUE(eventQueued());
    EXPECT_EQ(console.output, "*KORIM*: DMA error: 03000000\n");
    // No block added to the delay, so the event is already due without the cycle counter moving.
    eeRegisters.cycle = 0;
    cpuTestEvents();
    EXPECT_EQ(gif()->chcr & dmaChcrStr, 0u);
}

// Unlike a bad tag, a bad data address in normal mode does not set BEIS. MADR and QWC keep their
// values because nothing was moved.
TEST_F(Gif, AnUnmappedBlockSendsNothingAndCompletesNormally) {
    gif()->madr = 0x03000000;
    gif()->qwc = 6;
    eeHwWrite32(gifChcr, dmaChcrStr);
    EXPECT_TRUE(path3.empty());
    EXPECT_EQ(console.output, "*KORIM*: DMA error: 03000000\n");
    EXPECT_EQ(gif()->madr, 0x03000000u);
    EXPECT_EQ(gif()->qwc, 6u);
    ASSERT_TRUE(eventQueued());
    // The delay counts quadwords sent, not asked for: 0 here, where a block of 6 would give 3.
    EXPECT_EQ(eeRegisters.eventDelay[eeEventGifDma], 0u);
    EXPECT_EQ(eeHwReg32(D_STAT), 0u);
    cpuTestEvents();
    EXPECT_EQ(eeHwReg32(D_STAT), gifDone);
}

// RAM and the scratchpad treat their ends differently. From 0x01FFFFE0 only two of four quadwords
// fit, so the block is cut and QWC keeps 2. From scratchpad offset 0x3FE0 the other two come from
// offset 0 as a second call, while MADR simply counts on to 0x80004020.
TEST_F(Gif, BlocksStayInsideTheirMemory) {
    struct Case {
        const char* name;
        u32 madr;
        u32 qwc;
        std::vector<Path3Call> calls;
        u32 madrAfter;
        u32 qwcAfter;
        const char* console;
    };
    // The address pattern covers only the first 4 MB, so the expected words for the end of RAM are
    // read from memory: 32 bytes, or two quadwords.
    const std::vector<u32> ramEnd = [&] {
        std::vector<u32> words(8);
        std::memcpy(words.data(), ram + eeRamSize - 32, 32);
        return words;
    }();
    const Case cases[] = {
        {"RAM's end stops the block", 0x01FFFFE0, 4, {{2, ramEnd}}, 0x02000000, 2, "*KORIM*: DMA error: 02000000\n"},
        {"the scratchpad wraps", 0x80003FE0, 4,
         {{2, block(0x3FE0, 2, 0x70000000)}, {2, block(0x0000, 2, 0x70000000)}}, 0x80004020, 0, ""},
        {"a block inside RAM goes whole", 0x00100000, 0x100, {{0x100, block(0x00100000, 0x100)}}, 0x00101000, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        path3.clear();
        console.output.clear();
        gif()->madr = c.madr;
        gif()->qwc = c.qwc;
        gif()->chcr = 0;
        eeHwWrite32(gifChcr, dmaChcrStr);
        EXPECT_EQ(path3, c.calls);
        EXPECT_EQ(gif()->madr, c.madrAfter);
        EXPECT_EQ(gif()->qwc, c.qwcAfter);
        EXPECT_EQ(console.output, c.console);
    }
}

// A next tag that points to itself never ends by its own rules. The large count shows that the
// quadword limit holds; the count of 0 never adds to that total, so the walk has to stop there too
// without any data being sent.
TEST_F(Gif, AnEndlessChainStops) {
    struct Case {
        const char* name;
        u32 qwc;  // of a next tag that names itself
        const char* consoleStart;
    };
    const Case cases[] = {
        {"big blocks", 0xFFFF, "*KORIM*: DMA chain of channel 2 has no end after "},
        {"empty blocks", 0, "*KORIM*: DMA chain of channel 2 has no end after "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        eeHwReset();
        path3.clear();
        console.output.clear();
        // This recorder keeps counts only. Copying the words as recordPath3 does would take about
        // 1 MB for a call of 0xFFFF quadwords.
        gsFuncs.GSgifTransfer3 = [](u32*, u32 quadwords) KORIM_STDCALL { path3.push_back({quadwords, {}}); };
        putTag(0x1000, tagWord(c.qwc, dmaTagNext), 0x1000);
        gif()->tadr = 0x1000;
        eeHwWrite32(gifChcr, dmaChcrStr | chcrMode(dmaModeChain));
        u64 sent = 0;
        for (const Path3Call& call : path3) sent += call.quadwords;
        EXPECT_LE(sent, gifChainQwcLimit);
        // A search that may match only at position 0 is a starts-with test; the number after the
        // prefix is left open.
        EXPECT_EQ(console.output.rfind(c.consoleStart, 0), 0u) << console.output;
        EXPECT_EQ(eeHwReg32(D_STAT), dStatBeis | gifDone);
        EXPECT_TRUE(eventQueued());
    }
}

// The memory FIFO: a 4 KB ring at 0x00100000.
class GifMfifo : public Gif {
protected:
    static constexpr u32 rbor = 0x00100000;
    // RBSR works as a mask for quadword offsets inside the ring: an address is folded as RBOR |
    // (address & 0xFF0), so offsets run from 0 to 0xFF0.
    static constexpr u32 rbsr = 0x0FF0;
    void SetUp() override {
        Gif::SetUp();
        eeHwSetReg32(D_CTRL, dCtrlMfdGif << dCtrlMfdShift);
        eeHwSetReg32(D_RBOR, rbor);
        eeHwSetReg32(D_RBSR, rbsr);
        // STR is stored directly, as if the guest had started the channel earlier. The tests then
        // play the part of the ring's filler by calling mfifoGIFtransfer with the number of
        // quadwords that arrived.
        gif()->chcr = dmaChcrStr | chcrMode(dmaModeChain);
    }
};

// The count of 16 is more than enough. The cnt tag uses 3 quadwords of the ring, the ref tag 1
// because its data lies outside, and the end tag 2. The end tag therefore finishes the drain,
// which clears STR itself instead of queueing an event.
TEST_F(GifMfifo, TheDrainSendsRingAndReferencedBlocks) {
    putTag(rbor + 0x100, tagWord(2, dmaTagCnt), 0);
    putTag(rbor + 0x130, tagWord(3, dmaTagRef), 0x00200000);
    putTag(rbor + 0x140, tagWord(1, dmaTagEnd), 0);
    varLog = (1u << gifTraceBit) | varLogToConsole;
    gif()->tadr = 0x100;  // folded into the ring first
    mfifoGIFtransfer(16);
    EXPECT_EQ(path3, (std::vector<Path3Call>{
                         {2, block(rbor + 0x110, 2)}, {3, block(0x00200000, 3)}, {1, block(rbor + 0x150, 1)}}));
    EXPECT_EQ(gif()->chcr & dmaChcrStr, 0u);
    // After the end tag TADR stops right behind the tag, while MADR has moved past its data.
    EXPECT_EQ(gif()->tadr, rbor + 0x150);
    EXPECT_EQ(gif()->madr, rbor + 0x160);
    EXPECT_EQ(eeHwReg32(D_STAT), gifDone);
    EXPECT_FALSE(eventQueued());
    EXPECT_EQ(eeHwReg32(GIF_STAT), 0u);
    EXPECT_EQ(console.output,
              "mfifoGIFtransfer qwc=0x10\n"
              "dmaChain 00000000_10000002 size=2, id=1, addr=0\n"
              "dmaChain 00200000_30000003 size=3, id=3, addr=200000\n"
              "dmaChain 00000000_70000001 size=1, id=7, addr=0\n");
}

// The cnt tag and its two quadwords use up the count of 3 exactly, so the end tag behind them is
// not read. TADR waits there at offset 0x30 and STR stays set, yet D_STAT is raised for this part
// of the drain as well.
TEST_F(GifMfifo, TheCountEndsTheDrainAndLeavesTheChannelRunning) {
    putTag(rbor, tagWord(2, dmaTagCnt), 0);
    putTag(rbor + 0x30, tagWord(1, dmaTagEnd), 0);
    gif()->tadr = rbor;
    mfifoGIFtransfer(3);
    EXPECT_EQ(path3.size(), 1u);
    EXPECT_TRUE(gif()->chcr & dmaChcrStr);
    EXPECT_EQ(gif()->tadr, rbor + 0x30);
    EXPECT_EQ(eeHwReg32(D_STAT), gifDone);
    // The next fill goes on at the end tag.
    mfifoGIFtransfer(1);
    // One quadword is enough to read the end tag, and its block is then sent whole although tag
    // and data together take two.
    EXPECT_EQ(path3.size(), 2u);
    EXPECT_EQ(gif()->chcr & dmaChcrStr, 0u);
}

// A block that reaches the end of the ring continues at RBOR, one plug-in call per contiguous
// piece. From offset 0xFF0, 0x201 quadwords split into 1 + 0x100 + 0x100, and MADR finishes folded
// back to the ring's start.
TEST_F(GifMfifo, RingBlocksWrapAtTheRingsEnd) {
    struct Piece {
        u32 offset;  // in the ring
        u32 qwc;
    };
    struct Case {
        const char* name;
        u32 tagOffset;
        u32 qwc;
        std::vector<Piece> pieces;
        u32 madrAfter;
    };
    const Case cases[] = {
        {"one quadword before the end, three after", 0xFE0, 4, {{0xFF0, 1}, {0, 3}}, rbor + 0x30},
        // The whole ring goes twice, the tag's own quadword included.
        {"a block longer than the ring wraps twice", 0xFE0, 0x201, {{0xFF0, 1}, {0, 0x100}, {0, 0x100}}, rbor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putTag(rbor + c.tagOffset, tagWord(c.qwc, dmaTagCnt), 0);
        std::vector<Path3Call> expected;
        for (const Piece& piece : c.pieces) {
            // The expected words are read after putTag, because the long block also sends the
            // tag's own quadword, where the address pattern is gone.
            std::vector<u32> words(piece.qwc * 4);
            std::memcpy(words.data(), ram + rbor + piece.offset, piece.qwc * 16);
            expected.push_back({piece.qwc, words});
        }
        path3.clear();
        gif()->chcr = dmaChcrStr;
        gif()->tadr = rbor + c.tagOffset;
        // The count covers the tag and its data exactly, so the drain stops before it reads
        // whatever lies behind the block.
        mfifoGIFtransfer(static_cast<int>(c.qwc) + 1);
        EXPECT_EQ(path3, expected);
        EXPECT_EQ(gif()->madr, c.madrAfter);
        EXPECT_EQ(gif()->qwc, 0u);
    }
}

// A ref block is the ring's only while it starts inside it: its last quadword
// wraps, the quadword just past its end is ordinary memory.
TEST_F(GifMfifo, ReferencedBlocksAtTheRingsEdges) {
    // The start address alone decides. A block from rbor - 16 runs into the ring but goes out in
    // one piece as ordinary memory, whereas one that starts on the last ring quadword is split and
    // continues at rbor.
    struct Case {
        const char* name;
        u32 addr;
        std::vector<Path3Call> sent;
        u32 madrAfter;
    };
    const Case cases[] = {
        {"the ring's last quadword", rbor + rbsr, {{1, block(rbor + rbsr, 1)}, {1, block(rbor, 1)}}, rbor + 0x10},
        {"just past the ring", rbor + rbsr + 16, {{2, block(rbor + rbsr + 16, 2)}}, rbor + rbsr + 48},
        {"just before the ring", rbor - 16, {{2, block(rbor - 16, 2)}}, rbor + 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        path3.clear();
        putTag(rbor + 0x100, tagWord(2, dmaTagRef), c.addr);
        gif()->tadr = rbor + 0x100;
        // A ref tag takes only its own quadword from the ring, so a count of 1 serves this tag and
        // nothing after it.
        mfifoGIFtransfer(1);
        EXPECT_EQ(path3, c.sent);
        EXPECT_EQ(gif()->madr, c.madrAfter);
        EXPECT_EQ(gif()->tadr, rbor + 0x110);
    }
}

// They end the drain as a bus error: the guest learns that the ring is stuck.
TEST_F(GifMfifo, TagsThatMoveNothingAlongTheRingStopTheDrain) {
    for (u32 id : {u32{dmaTagNext}, u32{dmaTagCall}, u32{dmaTagRet}}) {
        SCOPED_TRACE(id);
        path3.clear();
        console.output.clear();
        // Status bits would otherwise carry over from the previous id and let the check below pass
        // without the drain having set them.
        eeHwSetReg32(D_STAT, 0);
        putTag(rbor, tagWord(1, id), rbor);
        gif()->tadr = rbor;
        mfifoGIFtransfer(4);
        EXPECT_TRUE(path3.empty());
        EXPECT_TRUE(gif()->chcr & dmaChcrStr);
        // TADR still points at the refused tag and STR stays set, so neither the tag nor its data
        // has been consumed.
        EXPECT_EQ(gif()->tadr, rbor);
        EXPECT_EQ(eeHwReg32(D_STAT), dStatBeis | gifDone);
        EXPECT_EQ(console.output, "*KORIM*: mfifoGIFtransfer: tag id " + std::to_string(id) +
                                      " at 00100000 is not served in the ring, drain stopped\n");
    }
}

// The interrupt bit is reported only while some count is left. Of the 4 quadwords the first tag
// and its data take 2, so it prints the line; the end tag takes the other 2 and prints nothing.
// Unlike in the plain chain walk, TIE does not cut the drain short.
TEST_F(GifMfifo, AnInterruptRequestIsReportedAndTheDrainGoesOn) {
    putTag(rbor, tagWord(1, dmaTagCnt, true), 0);
    putTag(rbor + 0x20, tagWord(1, dmaTagEnd, true), 0);
    gif()->chcr |= dmaChcrTie;
    gif()->tadr = rbor;
    mfifoGIFtransfer(4);
    EXPECT_EQ(path3.size(), 2u);
    EXPECT_EQ(console.output, "mfifoGIFTransfer: dmaIrq Set\n");  // the end tag's count is spent
}

// TADR is folded into the ring before the tag is looked up, so the error names 0x03000000, the bad
// RBOR, although TADR was 0.
TEST_F(GifMfifo, AnUnmappedRingSetsBeis) {
    eeHwSetReg32(D_RBOR, 0x03000000);
    gif()->tadr = 0;
    mfifoGIFtransfer(2);
    EXPECT_TRUE(path3.empty());
    EXPECT_EQ(eeHwReg32(D_STAT), dStatBeis | gifDone);
    EXPECT_EQ(gif()->tadr, 0x03000000u);
    EXPECT_EQ(console.output, "*KORIM*: DMA error: 03000000\n");
}

// A count of 0 still folds TADR, 0x2345670 & 0xFF0 = 0x670, and still raises D_STAT, but the end
// tag at the ring's start is left unread.
TEST_F(GifMfifo, NoQuadwordsNoTag) {
    putTag(rbor, tagWord(1, dmaTagEnd), 0);
    gif()->tadr = 0x2345670;
    mfifoGIFtransfer(0);
    EXPECT_TRUE(path3.empty());
    EXPECT_EQ(gif()->tadr, rbor + 0x670);
    EXPECT_EQ(eeHwReg32(D_STAT), gifDone);
}

}  // namespace
