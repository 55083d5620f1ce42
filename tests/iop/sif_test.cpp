// The SIF: FIFO rings, both transfer directions as either side starts them,
// their ends and errors, SIF2, the flag words and the save-state record.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "ee/hw.h"
#include "ee/memory.h"
#include "services/config.h"
#include "iop/iop.h"
#include "iop/sif_dma.h"
#include "services/log.h"
#include "support/files.h"
#include "support/iop_guest.h"
#include "support/sinks.h"

namespace {

// D_STAT keeps a channel's interrupt flag at the bit of its channel number, so SIF0, EE channel 5,
// reports at bit 5.
constexpr u32 dStatSif0 = 1u << 5;
constexpr u32 dStatSif1 = 1u << 6;
constexpr u32 dStatSif2 = 1u << 7;
constexpr u32 chcrStart = 0x100;
constexpr u32 chcrChainStart = 0x104;  // MOD 1 (chain) and STR

// The address is not masked, so it has to stay below bit 30 or it would set the flags. 0x2000 with
// END gives 0x40002000.
u32 iopTagWord0(u32 address, bool end, bool irq) {
    return address | (end ? 1u << 30 : 0) | (irq ? 1u << 31 : 0);
}
// A destination tag: QWC counts quadwords, while the IOP tag beside it counts words, so 2 here
// goes with 8 there.
u32 eeTagWord0(u32 qwc, bool end, bool irq) { return qwc | (end ? 1u << 30 : 0) | (irq ? 1u << 31 : 0); }
// The id sits in bits 28-30, above the quadword count: eeSourceTag(7, 2), an end tag with two
// quadwords, is 0x70000002. Bit 31, the tag's IRQ flag, stays clear for ids 0 to 7.
u32 eeSourceTag(u32 id, u32 qwc) { return (id << 28) | qwc; }

// Holds the guest and the captured console for one test. The RAM arrays, the two FIFOs, Config and
// varLog are globals, so the tests share them and rely on the setup and teardown here for a known
// start.
class Sif : public ::testing::Test {
protected:
    // A fatal assertion in SetUp makes GoogleTest skip the test body, so no test runs on a guest
    // that is not ready or on a ring that still holds words.
    void SetUp() override {
        ASSERT_TRUE(guest.ready());
        Config.Ps2Out = 1;
        varLog = 0;
        ASSERT_EQ(sif0.fifoCount, 0u);  // eeHwInit emptied both
        ASSERT_EQ(sif1.fifoCount, 0u);
    }
    // These globals outlive the fixture. Without this a tracing test would leave its trace on for
    // the tests after it.
    void TearDown() override {
        Config.Ps2Out = 0;
        varLog = 0;
    }

    // Writes straight into the RAM array, past the address map and the hardware registers. The
    // address is a plain offset and is not checked against the RAM size.
    static void eePut(u32 address, const std::vector<u32>& words) {
        std::memcpy(eeRam + address, words.data(), words.size() * 4);
    }
    static u32 eeWord(u32 address) {
        u32 v;
        std::memcpy(&v, eeRam + address, 4);
        return v;
    }
    static void iopPut(u32 address, const std::vector<u32>& words) {
        std::memcpy(iopRam + address, words.data(), words.size() * 4);
    }
    static u32 iopWord(u32 address) {
        u32 v;
        std::memcpy(&v, iopRam + address, 4);
        return v;
    }
    // Adds 1 to every byte lane per word, apart from carries: seed 0x11111111 gives 0x11111111,
    // 0x12121212 and so on. The step is odd, so no value comes twice in 32-bit arithmetic and a
    // shifted, lost or doubled word shows up in a comparison.
    static void fillPattern(u8* base, u32 address, u32 words, u32 seed) {
        for (u32 i = 0; i < words; ++i) {
            const u32 v = seed + i * 0x01010101u;
            std::memcpy(base + address + 4 * i, &v, 4);
        }
    }

    // Starts an EE channel through its CHCR register, as the guest does.
    static void eeStart(int n, u32 chcr, u32 madr, u32 qwc, u32 tadr = 0) {
        dmaChannelRegs* ch = dmaChannel(n);
        ch->madr = madr;
        ch->qwc = qwc;
        ch->tadr = tadr;
        // The CHCR write has to come last: with STR set it starts the transfer at once, using the
        // three registers filled above.
        eeHwWrite32(dmaChannelBase[n], chcr);
    }
    // Stores the registers first and then calls the DMA entry itself, passing the values read
    // back. The busy bit must be in CHCR before the call, because the run decides on it and clears
    // it when the IOP side ends.
    static void iopStart9(u32 tadr) {
        iopHwSetWord(iopDma9Tadr, tadr);
        iopHwSetWord(iopDma9Chcr, 0x01000000);
        iopDmaSIF0(iopHwWord(iopDma9Madr), 0, iopHwWord(iopDma9Chcr));
    }
    // Takes no tag address: on SIF1 the IOP tag arrives as the first four words of the EE's data
    // and names the destination.
    static void iopStart10() {
        iopHwSetWord(iopDma10Chcr, 0x01000000);
        iopDmaSIF1(iopHwWord(iopDma10Madr), 0, iopHwWord(iopDma10Chcr));
    }
    static bool eeStarted(int n) { return dmaChannel(n)->chcr & dmaChcrStr; }
    // The argument is the address of a CHCR register, such as iopDma9Chcr, not its value.
    static bool iopBusy(u32 chcr) { return iopHwWord(chcr) & iopDmaChcrBusy; }
    static u32 dStat() { return eeHwReg32(D_STAT); }

    IopGuest guest;
    RecordingConsole console;
};

// ---- FIFO rings ----

TEST_F(Sif, RingCopiesWrapAtTheRingEnd) {
    struct Case {
        u32 startPos;
        u32 words;
        u32 endPos;
    };
    // A copy that ends exactly at the ring's end leaves the position at 1024, and the next copy
    // treats that as 0. Starting at 1022, four words split into two at the end and two at the
    // front, which leaves position 2.
    const Case cases[] = {{0, 4, 4}, {1020, 4, 1024}, {1022, 4, 2}, {1024, 4, 4}, {0, 1024, 1024}, {512, 1024, 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE("start " + std::to_string(c.startPos) + ", words " + std::to_string(c.words));
        sifClearFifos();
        // Moving both positions together keeps the ring empty, so the copy can start anywhere
        // without stale words before it.
        sif1.fifoReadPos = sif1.fifoWritePos = c.startPos;
        std::vector<u32> in(c.words), out(c.words);
        for (u32 i = 0; i < c.words; ++i) in[i] = 0xA0000000 + i;
        sif1FifoWrite(in.data(), c.words);
        EXPECT_EQ(sif1.fifoWritePos, c.endPos);
        // The count is what tells a full ring from an empty one: from 512, 1024 words bring the
        // write position back to 512, equal to the read position.
        EXPECT_EQ(sif1.fifoCount, c.words);
        // The first word sits at the start position, a position of 1024 acting as 0.
        EXPECT_EQ(sif1.fifo[c.startPos % sifFifoWords], in[0]);
        sif1FifoRead(out.data(), c.words);
        EXPECT_EQ(sif1.fifoReadPos, c.endPos);
        EXPECT_EQ(sif1.fifoCount, 0u);
        EXPECT_EQ(out, in);
    }
}

TEST_F(Sif, RingTracesCountAndPosition) {
    // sifTraceBit is a bit number and needs the shift; varLogToConsole is already a mask.
    varLog = (1u << sifTraceBit) | varLogToConsole;
    const u32 words[3] = {1, 2, 3};
    sif0FifoWrite(words, 3);
    u32 back[2];
    sif0FifoRead(back, 2);
    // The number after the equals sign is the count left in the ring. The position is the write
    // position for a plus line and the read position for a minus line: 3 - 2 leaves 1, with the
    // read position at 2.
    EXPECT_NE(console.output.find("  SIF0 + 3 = 3 (pos=3)\n"), std::string::npos) << console.output;
    EXPECT_NE(console.output.find("  SIF0 - 2 = 1 (pos=2)\n"), std::string::npos) << console.output;
}

// ---- SIF0, IOP to EE ----

TEST_F(Sif, Sif0EeStartAloneMovesNothingThenIopStartRunsItAll) {
    // Words 0 and 1 are for the IOP side: source, flags and 8 words. Words 2 and 3 are the EE's
    // destination tag: 2 quadwords, IRQ, to 0x100000. That tag travels through the FIFO ahead of
    // the data.
    iopPut(0x1000, {iopTagWord0(0x2000, true, false), 8, eeTagWord0(2, false, true), 0x100000});
    fillPattern(iopRam, 0x2000, 8, 0x11111111);
    eeStart(dmaChannelSif0, chcrStart, 0, 0);
    EXPECT_EQ(sif0.fifoCount, 0u);
    // With nothing in the FIFO there is no destination tag to read, so the channel keeps STR and
    // waits for the IOP.
    EXPECT_TRUE(eeStarted(dmaChannelSif0));

    // DICR2 counts its channels from 7, so channel 9 is bit 2 of the enables and of the flags.
    iopHwSetWord(iopDmaDicr2, 1u << (iopDicrEnableShift + 2));
    iopStart9(0x1000);
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(eeWord(0x100000 + 4 * i), iopWord(0x2000 + 4 * i)) << i;
    EXPECT_EQ(sif0.fifoCount, 0u);
    EXPECT_FALSE(eeStarted(dmaChannelSif0));
    EXPECT_TRUE(dStat() & dStatSif0);  // the EE tag's IRQ
    EXPECT_FALSE(iopBusy(iopDma9Chcr));
    EXPECT_EQ(iopHwWord(iopDmaDicr2) >> iopDicrFlagShift, 1u << 2);  // channel 9's flag
    EXPECT_TRUE(iopHwWord(iopHwIREG) & iopIregDma);
    // One tag of 16 bytes was used, so TADR moved from 0x1000 to 0x1010.
    EXPECT_EQ(iopHwWord(iopDma9Tadr), 0x1010u);
    EXPECT_EQ(sif0.iopTag[0], 0u);
}

// Five words become eight, since the EE takes whole quadwords. That is 0x20 bytes, which brings
// MADR to 0x100020, and the eighth word at offset 0x1C has to be the real one from IOP RAM.
TEST_F(Sif, Sif0BlockLengthRoundsUpToFourWords) {
    iopPut(0x1000, {iopTagWord0(0x2000, true, false), 5, eeTagWord0(2, false, true), 0x100000});
    fillPattern(iopRam, 0x2000, 8, 0x01020304);
    eeStart(dmaChannelSif0, chcrStart, 0, 0);
    iopStart9(0x1000);
    EXPECT_EQ(dmaChannel(dmaChannelSif0)->madr, 0x100020u);  // two quadwords
    EXPECT_EQ(eeWord(0x10001C), iopWord(0x201C));
    EXPECT_EQ(sif0.fifoCount, 0u);
    // The IOP interrupt of channel 9 stays off without its DICR2 enable.
    EXPECT_EQ(iopHwWord(iopDmaDicr2), 0u);
    EXPECT_FALSE(iopHwWord(iopHwIREG) & iopIregDma);
}

// 3000 words are almost three times what the ring holds. The IOP side starts first and has to wait
// for room, so the later EE start must keep both sides taking turns until all 750 quadwords are
// through. The IOP tag has IRQ without END, and that ends channel 9 too.
TEST_F(Sif, Sif0LargeBlockDrainsInTheSameRun) {
    iopPut(0x1000, {iopTagWord0(0x4000, false, true), 3000, eeTagWord0(750, false, true), 0x200000});
    fillPattern(iopRam, 0x4000, 3000, 0x5A000000);
    iopStart9(0x1000);
    eeStart(dmaChannelSif0, chcrStart, 0, 0);
    EXPECT_EQ(std::memcmp(eeRam + 0x200000, iopRam + 0x4000, 3000 * 4), 0);
    EXPECT_EQ(dmaChannel(dmaChannelSif0)->qwc, 0u);
    EXPECT_TRUE(dStat() & dStatSif0);
    EXPECT_FALSE(iopBusy(iopDma9Chcr));
}

TEST_F(Sif, Sif0EndTagStopsSilentlyAndALaterStartReadsANewTag) {
    iopPut(0x1000, {iopTagWord0(0x2000, true, false), 4, eeTagWord0(1, true, false), 0x100000,
                    iopTagWord0(0x3000, true, false), 4, eeTagWord0(1, false, true), 0x100100});
    iopPut(0x2000, {1, 2, 3, 4});
    iopPut(0x3000, {5, 6, 7, 8});
    iopStart9(0x1000);
    eeStart(dmaChannelSif0, chcrStart, 0, 0);
    EXPECT_FALSE(eeStarted(dmaChannelSif0));
    // The EE tag has END but no IRQ, so the channel stops without raising its D_STAT flag.
    EXPECT_FALSE(dStat() & dStatSif0);
    EXPECT_EQ(eeWord(0x100000), 1u);
    EXPECT_FALSE(iopBusy(iopDma9Chcr));
    // Both marks must be back at 0, or the next start would go on with the finished tag instead of
    // reading a new one from the FIFO.
    EXPECT_EQ(sif0.eeTagSeen, 0u);
    EXPECT_EQ(sif0.eeEnd, 0u);

    eeStart(dmaChannelSif0, chcrStart, 0, 0);
    iopStart9(0x1010);
    EXPECT_EQ(eeWord(0x100100), 5u);
    EXPECT_EQ(eeWord(0x10010C), 8u);
    EXPECT_TRUE(dStat() & dStatSif0);
    EXPECT_FALSE(iopBusy(iopDma9Chcr));
    EXPECT_EQ(sif0.fifoCount, 0u);
}

TEST_F(Sif, Sif0TracesTheRun) {
    varLog = (1u << sifTraceBit) | varLogToConsole;
    // Id 2, IRQ and one quadword make up 0xA0000001, the second number in the expected destination
    // tag line.
    iopPut(0x1000, {iopTagWord0(0x2000, true, false), 4, eeTagWord0(1, false, true) | (2u << 28), 0x100000});
    eeStart(dmaChannelSif0, chcrStart, 0, 0);
    iopStart9(0x1000);
    const char* lines[] = {
        "EE: dmaSIF0 chcr = 100, madr = 0, qwc  = 0, tadr = 0\n",
        "IOP: dmaSIF0 chcr = 1000000, madr = 0, bcr = 0, tadr = 1000\n",
        "SIF0 DMA start...\n",
        " SIF0 Tag: madr=2000, tadr=1010, counter=4 (00000004_40002000)\n",
        "   END\n",
        " EE SIF dest chain tag madr:00100000 qwc:0001 id:2 irq:1(00100000_A0000001)\n",
        "+++++++++++ 4 of 4\n",
        "----------- 4 of 4\n",
        " IOP SIF Stopped\n",
        " EE SIF interrupt\n",
    };
    // Searching from the last hit makes the order of the lines count while allowing others in
    // between. A miss leaves the start where it was, so the remaining lines are still checked.
    size_t from = 0;
    for (const char* line : lines) {
        const size_t at = console.output.find(line, from);
        EXPECT_NE(at, std::string::npos) << line << console.output;
        if (at != std::string::npos) from = at;
    }
}

TEST_F(Sif, Sif0TagAtTheEndOfMappedMemory) {
    // The tag's last quadword of IOP memory is mapped, what follows it is not.
    const u32 tadr = 0x007FFFF0;
    const u32 tag[4] = {iopTagWord0(0x2000, true, false), 4, eeTagWord0(1, false, true), 0x100000};
    // The mask folds the mirrored address onto the RAM array, where the tag fills the last 16
    // bytes.
    std::memcpy(iopRam + (tadr & (iopRamSize - 1)), tag, sizeof tag);
    iopPut(0x2000, {7, 7, 7, 7});
    eeStart(dmaChannelSif0, chcrStart, 0, 0);
    iopStart9(tadr);
    EXPECT_EQ(eeWord(0x100000), 7u);
    EXPECT_FALSE(iopBusy(iopDma9Chcr));
    EXPECT_TRUE(dStat() & dStatSif0);
}

TEST_F(Sif, Sif0DestinationTagSetsChcrUpperHalf) {
    // Comes to 0xB0AB0001. The upper half, 0xB0AB, must appear in CHCR; the lower half is the
    // quadword count and is left out of the comparison.
    const u32 word0 = eeTagWord0(1, false, true) | (3u << 28) | 0x00AB0000;
    iopPut(0x1000, {iopTagWord0(0x2000, true, false), 4, word0, 0x100000});
    eeStart(dmaChannelSif0, chcrStart, 0, 0);
    iopStart9(0x1000);
    EXPECT_EQ(dmaChannel(dmaChannelSif0)->chcr & 0xFFFF0000, word0 & 0xFFFF0000);
}

// One guest write starts at most a bounded amount of work: a transfer far
// longer than any real one stops the EE channel with a bus error.
TEST_F(Sif, Sif0TransferWithoutEndIsStopped) {
    struct Case {
        const char* name;
        u32 tadr;
        u32 blockWords;
        bool chain;  // every 16 bytes of IOP RAM a tag without END for a block at 0
    };
    const Case cases[] = {
        {"one block far longer than any transfer", 0x1000, 0xFFFFFC, false},
        // TADR would walk the RAM's mirrors for hours.
        {"a chain across mirrored IOP RAM", 0, 0x3FFC, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases end in the same error, so the registers and the console are cleared first;
        // otherwise the second could pass on what the first left behind.
        eeHwReset();
        iopHwSetWord(iopDma9Chcr, 0);
        console.output.clear();
        // The EE reads empty destination tags from the data (and from the tags' words 2-3).
        std::memset(iopRam, 0, iopRamSize);
        if (c.chain) {
            for (u32 at = 0; at < iopRamSize; at += 16) iopPut(at, {iopTagWord0(0, false, false), c.blockWords, 0, 0});
        } else {
            iopPut(c.tadr, {iopTagWord0(0x100000, false, false), c.blockWords, 0, 0});
        }
        eeStart(dmaChannelSif0, chcrStart, 0, 0);
        iopStart9(c.tadr);
        EXPECT_FALSE(eeStarted(dmaChannelSif0));
        EXPECT_EQ(dStat() & (dStatBeis | dStatSif0), dStatBeis | dStatSif0);
        EXPECT_NE(console.output.find("SIF0 transfer has no end"), std::string::npos) << console.output;
        // A tag takes 16 bytes, so the distance TADR moved gives the number of blocks begun. A
        // block puts 4 tag words and its data into the FIFO, and iopCounter is the part of the
        // current block not yet sent. For the single block that is 0x1000000 less the counter.
        const u64 blocks = (iopHwWord(iopDma9Tadr) - c.tadr) / 16;
        const u64 sent = blocks * (4 + c.blockWords) - sif0.iopCounter;
        EXPECT_GE(sent, u64{sifTransferWordLimit});
        // The stop may come late by up to one full ring of words.
        EXPECT_LE(sent, u64{sifTransferWordLimit} + sifFifoWords);
        sifClearFifos();
    }
}

TEST_F(Sif, Sif0UnmappedEeAddressIsABusError) {
    iopPut(0x1000, {iopTagWord0(0x2000, true, false), 4, eeTagWord0(1, false, true), 0x0F000000});
    eeStart(dmaChannelSif0, chcrStart, 0, 0);
    iopStart9(0x1000);
    EXPECT_EQ(dStat() & (dStatBeis | dStatSif0), dStatBeis | dStatSif0);
    EXPECT_FALSE(eeStarted(dmaChannelSif0));
    // The tag's four words were already taken. Only the four data words remain, because the
    // destination is found unmapped before they leave the ring.
    EXPECT_EQ(sif0.fifoCount, 4u);  // the block waits in the FIFO
}

TEST_F(Sif, Sif0UnmappedIopTagStopsTheIopSide) {
    eeStart(dmaChannelSif0, chcrStart, 0, 0);
    iopStart9(0x0F000000);
    EXPECT_FALSE(iopBusy(iopDma9Chcr));
    EXPECT_EQ(sif0.fifoCount, 0u);
    EXPECT_NE(console.output.find("SIF0 IOP tag address 0f000000 has no memory"), std::string::npos) << console.output;
}

TEST_F(Sif, EeStartWarnsAboutWordsLeftInTheFifo) {
    const u32 words[2] = {1, 2};
    sif0FifoWrite(words, 2);
    sif1FifoWrite(words, 2);
    eeStart(dmaChannelSif0, 0, 0, 0);
    eeStart(dmaChannelSif1, 0, 0, 0);
    // A write without STR starts nothing.
    EXPECT_EQ(console.output, "");
    // Two words were written and none read, so the positions are 2 and 0 in both rings. The
    // warning belongs to a start, hence this second write with STR.
    eeHwWrite32(dmaChannelBase[dmaChannelSif0], chcrStart);
    eeHwWrite32(dmaChannelBase[dmaChannelSif1], chcrStart);
    EXPECT_NE(console.output.find("warning, sif0.fifoReadPos != sif0.fifoWritePos\n"), std::string::npos);
    EXPECT_NE(console.output.find("warning, sif1.fifoReadPos != sif1.fifoWritePos\n"), std::string::npos);
}

// ---- SIF1, EE to IOP ----

TEST_F(Sif, Sif1NormalTransferLeavesIopChannelWaiting) {
    std::vector<u32> data(1200);
    // The first quadword is the IOP tag and the other 1196 words are its block. In all 1200 words,
    // or 300 quadwords, have to pass through a ring of 1024.
    data[0] = iopTagWord0(0x10000, false, false);
    data[1] = 1196;
    for (u32 i = 4; i < 1200; ++i) data[i] = 0xC0000000 + i;
    eePut(0x100000, data);
    iopStart10();
    eeStart(dmaChannelSif1, chcrStart, 0x100000, 300);
    EXPECT_EQ(dmaChannel(dmaChannelSif1)->qwc, 0u);
    EXPECT_EQ(sif1.fifoCount, 0u);
    EXPECT_TRUE(dStat() & dStatSif1);
    EXPECT_FALSE(eeStarted(dmaChannelSif1));
    // A tag without END or IRQ does not finish channel 10; it stays busy for the next tag from the
    // EE.
    EXPECT_TRUE(iopBusy(iopDma10Chcr));
    EXPECT_EQ(std::memcmp(iopRam + 0x10000, data.data() + 4, 1196 * 4), 0);
    EXPECT_EQ(iopHwWord(iopDma10Madr), 0x10000u + 1196 * 4);
}

TEST_F(Sif, Sif1IopTagEndsTheIopSide) {
    struct Case {
        const char* what;
        u32 flags;  // word 0 bits 24-31
        bool stillBusy;
        bool interrupt;
    };
    const Case cases[] = {
        {"no flag", 0x00, true, false},
        {"END", 0x40, false, false},
        {"IRQ", 0x80, false, true},
        {"IRQ and END", 0xC0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sifClearFifos();
        // The row without flags leaves channel 10 busy, so the IOP registers are reset. The
        // interrupt enable has to be set after this.
        iopHwReset();
        iopHwSetWord(iopDmaDicr2, 1u << (iopDicrEnableShift + 3));
        eePut(0x100000, {(c.flags << 24) | 0x8000, 4, 0, 0, 9, 8, 7, 6});
        iopStart10();
        eeStart(dmaChannelSif1, chcrStart, 0x100000, 2);
        EXPECT_EQ(iopWord(0x8000), 9u);
        EXPECT_EQ(iopWord(0x800C), 6u);
        EXPECT_EQ(iopBusy(iopDma10Chcr), c.stillBusy);
        EXPECT_EQ((iopHwWord(iopDmaDicr2) >> iopDicrFlagShift) == (1u << 3), c.interrupt);
        EXPECT_EQ((iopHwWord(iopHwIREG) & iopIregDma) != 0, c.interrupt);
        // Expected to be 0 in every row: the one that stays busy carries no flags, and the others
        // clear theirs when the channel ends.
        EXPECT_EQ(sif1.iopTagFlags, c.stillBusy ? c.flags : 0u);
    }
}

TEST_F(Sif, Sif1IrqTagEndsWhenTheFifoFirstRunsEmpty) {
    // The block claims 8 words but the EE sends only 4 of them.
    eePut(0x100000, {0x80008000, 8, 0, 0, 1, 2, 3, 4});
    iopStart10();
    eeStart(dmaChannelSif1, chcrStart, 0x100000, 2);
    // With IRQ in its tag the channel ends once the ring is empty, even in mid-block: 4 of 8 words
    // arrived, so the counter stays at 4.
    EXPECT_FALSE(iopBusy(iopDma10Chcr));
    EXPECT_EQ(sif1.iopCounter, 4u);  // the rest is still to come
    EXPECT_FALSE(eeStarted(dmaChannelSif1));
    EXPECT_TRUE(dStat() & dStatSif1);
}

TEST_F(Sif, Sif1ChainWalksSourceTags) {
    // cnt (1 qw: IOP tag) -> next 0x2000 -> ref (data at 0x3000) -> call 0x4000
    // [cnt 1 qw, ret] -> end (2 qw). The IOP block, without END (which would
    // end it as soon as the FIFO first runs empty), takes every data word.
    eePut(0x1000, {eeSourceTag(1, 1), 0, 0, 0, 0x00008000, 16, 0, 0});
    // The cnt tag at 0x1000 is followed by its one quadword, so the next tag is read from 0x1020.
    eePut(0x1020, {eeSourceTag(2, 0), 0x2000, 0, 0});
    eePut(0x2000, {eeSourceTag(3, 1), 0x3000, 0, 0});
    eePut(0x3000, {1, 2, 3, 4});
    eePut(0x2010, {eeSourceTag(5, 0), 0x4000, 0, 0});
    eePut(0x4000, {eeSourceTag(1, 1), 0, 0, 0, 5, 6, 7, 8});
    eePut(0x4020, {eeSourceTag(6, 0), 0, 0, 0});
    // The call at 0x2010 saves 0x2020 as its return address, so the end tag must lie here for ret
    // to find it.
    eePut(0x2020, {eeSourceTag(7, 2), 0, 0, 0, 9, 10, 11, 12, 13, 14, 15, 16});
    iopStart10();
    eeStart(dmaChannelSif1, chcrChainStart, 0, 0, 0x1000);
    const std::vector<u32> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(iopWord(0x8000 + 4 * i), expected[i]) << i;
    EXPECT_EQ(sif1.iopCounter, 0u);
    EXPECT_TRUE(iopBusy(iopDma10Chcr));  // waits for a tag with END or IRQ
    EXPECT_FALSE(eeStarted(dmaChannelSif1));
    EXPECT_TRUE(dStat() & dStatSif1);
    // The end tag's own 16 bytes and its two quadwords move TADR from 0x2020 to 0x2050.
    EXPECT_EQ(dmaChannel(dmaChannelSif1)->tadr, 0x2050u);
    // The call filled this slot with 0x2020, and ret emptied it again.
    EXPECT_EQ(dmaChannel(dmaChannelSif1)->asr0, 0u);
    EXPECT_EQ(sif1.eeTagRead, 0u);
    EXPECT_EQ(sif1.eeEnd, 0u);
}

TEST_F(Sif, Sif1RefeAndRetWithoutReturnAddress) {
    struct Case {
        u32 word0;
        u32 addr;
        u32 madr;
        u32 tadr;
    };
    // refe: MADR = ADDR, TADR += 16. ret without a return address: QWC = 0
    // and TADR = 0, where the zero quadword reads as a refe to 0.
    const Case cases[] = {{eeSourceTag(0, 0), 0x5000, 0x5000, 0x1010}, {eeSourceTag(6, 3), 0, 0, 0x10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word0);
        sifClearFifos();
        eeHwReset();
        eePut(0x1000, {c.word0, c.addr, 0, 0});
        eeStart(dmaChannelSif1, chcrChainStart, 0, 0, 0x1000);
        iopStart10();
        EXPECT_EQ(dmaChannel(dmaChannelSif1)->madr, c.madr);
        EXPECT_EQ(dmaChannel(dmaChannelSif1)->tadr, c.tadr);
        EXPECT_EQ(dmaChannel(dmaChannelSif1)->qwc, 0u);
    }
}

TEST_F(Sif, Sif1CallUsesSecondReturnSlotWhenFirstIsTaken) {
    eePut(0x1000, {eeSourceTag(5, 0), 0x1000, 0, 0});  // call itself: never ends
    // A nonzero value marks the first return slot as taken. The call must leave it alone and save
    // 0x1000 + 16 in the second. As the call carries no data, the limit that stops the loop has to
    // count tags as well.
    dmaChannel(dmaChannelSif1)->asr0 = 0x7770;
    iopStart10();
    eeStart(dmaChannelSif1, chcrChainStart, 0, 0, 0x1000);
    EXPECT_EQ(dmaChannel(dmaChannelSif1)->asr0, 0x7770u);
    EXPECT_EQ(dmaChannel(dmaChannelSif1)->asr1, 0x1010u);
    // The endless chain is stopped as a bus error.
    EXPECT_EQ(dStat() & (dStatBeis | dStatSif1), dStatBeis | dStatSif1);
    EXPECT_FALSE(eeStarted(dmaChannelSif1));
    EXPECT_NE(console.output.find("SIF1 transfer has no end"), std::string::npos);
}

TEST_F(Sif, Sif1TransferWithoutEndIsStopped) {
    // Sixteen ref tags of 0xFFFF quadwords each, then an end tag; the data
    // starts with an IOP tag that takes every word.
    for (u32 t = 0; t < 16; ++t) eePut(0x1000 + 16 * t, {eeSourceTag(3, 0xFFFF), 0x100000, 0, 0});
    eePut(0x1100, {eeSourceTag(7, 0), 0, 0, 0});
    // The IOP tag is read once only: its count is so large that all later words, including this
    // quadword when the next ref sends it again, are taken as data.
    eePut(0x100000, {iopTagWord0(0, false, false), 0xFFFFFFFF, 0, 0});
    iopStart10();
    eeStart(dmaChannelSif1, chcrChainStart, 0, 0, 0x1000);
    EXPECT_FALSE(eeStarted(dmaChannelSif1));
    EXPECT_EQ(dStat() & (dStatBeis | dStatSif1), dStatBeis | dStatSif1);
    EXPECT_NE(console.output.find("SIF1 transfer has no end"), std::string::npos) << console.output;
    // A ref tag moves TADR by 16 and its data lies elsewhere, so the distance gives the number of
    // tags read. Each counts as 4 words plus 0xFFFF quadwords, less what QWC says is still unsent
    // in the last one.
    const u32 tags = (dmaChannel(dmaChannelSif1)->tadr - 0x1000) / 16;
    const u64 sent = u64{tags} * 4 + u64{tags} * 0xFFFF * 4 - dmaChannel(dmaChannelSif1)->qwc * 4;
    EXPECT_LE(sent, u64{sifTransferWordLimit} + sifFifoWords);
    EXPECT_GE(sent, u64{sifTransferWordLimit});
}

TEST_F(Sif, Sif1UnmappedEeAddressesAreBusErrors) {
    struct Case {
        const char* what;
        u32 chcr;
        u32 madr;
        u32 qwc;
        u32 tadr;
    };
    // The first row fails on the data address in normal mode, the second on the address of the
    // chain's first tag.
    const Case cases[] = {{"MADR", chcrStart, 0x0F000000, 1, 0}, {"TADR", chcrChainStart, 0, 0, 0x0F000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        eeHwReset();
        iopStart10();
        eeStart(dmaChannelSif1, c.chcr, c.madr, c.qwc, c.tadr);
        EXPECT_EQ(dStat() & (dStatBeis | dStatSif1), dStatBeis | dStatSif1);
        EXPECT_FALSE(eeStarted(dmaChannelSif1));
    }
}

TEST_F(Sif, Sif1DataReachesIopRamWhileRamWritesAreOff) {
    // This gate applies to the IOP's own stores. DMA data has to land in RAM regardless, and
    // iopWord looks at the array directly.
    iopMemWrite32(iopCacheControlAddress, 0);  // RAM writes off
    eePut(0x100000, {0x40008000, 4, 0, 0, 0xDEADBEEF, 2, 3, 4});
    iopStart10();
    eeStart(dmaChannelSif1, chcrStart, 0x100000, 2);
    iopMemWrite32(iopCacheControlAddress, 0x1E988);
    EXPECT_EQ(iopWord(0x8000), 0xDEADBEEFu);
}

TEST_F(Sif, Sif1UnmappedIopAddressDropsTheWords) {
    // The word is END plus address 0x00F00000. Words without a destination are still taken from
    // the ring, so the EE side is not held up and END can finish channel 10.
    eePut(0x100000, {0x40F00000, 4, 0, 0, 1, 2, 3, 4});  // 0x00F00000 has no memory
    iopStart10();
    eeStart(dmaChannelSif1, chcrStart, 0x100000, 2);
    EXPECT_EQ(sif1.fifoCount, 0u);
    EXPECT_FALSE(iopBusy(iopDma10Chcr));
}

// ---- SIF2 and the registers ----

TEST_F(Sif, Sif2FinishesAtOnce) {
    // No IOP side is started: SIF2 needs no partner here, and the start itself clears STR and
    // raises the flag.
    eeStart(dmaChannelSif2, chcrStart, 0x1000, 4);
    EXPECT_FALSE(eeStarted(dmaChannelSif2));
    EXPECT_TRUE(dStat() & dStatSif2);
    EXPECT_EQ(console.output, "*KORIM*: dmaSIF2\n");
}

TEST_F(Sif, FlagWordsToggleOnlyForTheOtherSide) {
    // Both addresses reach the same word. A 1 written twice by the EE leaves the bit set, and a 1
    // written by the IOP clears it for both sides.
    eeHwWrite32(0x1000F230, 1);
    EXPECT_EQ(eeHwRead32(0x1000F230), 1u);
    eeHwWrite32(0x1000F230, 1);
    EXPECT_EQ(eeHwRead32(0x1000F230), 1u);
    iopMemWrite32(0x1D000030, 1);
    EXPECT_EQ(eeHwRead32(0x1000F230), 0u);
    EXPECT_EQ(iopMemRead32(0x1D000030), 0u);
}

// ---- Save states ----

TEST_F(Sif, FreezeRestoresAMidTransferStateExactly) {
    // Half a SIF0 transfer: the EE side waits with its tag read and words queued.
    iopPut(0x1000, {iopTagWord0(0x2000, true, false), 2000, eeTagWord0(100, false, true), 0x100000});
    eeStart(dmaChannelSif0, chcrStart, 0, 0);
    iopStart9(0x1000);
    dmaChannel(dmaChannelSif0)->chcr &= ~dmaChcrStr;  // as if stopped by the guest
    const u32 words[5] = {1, 2, 3, 4, 5};
    // Gives SIF1 contents of its own, so that a load restoring only SIF0 would fail the
    // comparison.
    sif1FifoWrite(words, 5);
    sif1.iopTagFlags = 0x40;
    const Sif0Fifo saved0 = sif0;
    const Sif1Fifo saved1 = sif1;

    TempDir dir;
    const std::string path = dir.file("sif.gz");
    gzFile out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(sifFifoFreeze(out, 1), 0);
    // Closing writes the end of the gzip stream, so it must come before gzip tests the file.
    gzclose(out);
    EXPECT_EQ(runCommand("gzip -t " + path), 0);

    sifClearFifos();
    gzFile in = gzopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    // gzdirect returns 1 when zlib passes a file through as plain bytes; 0 shows that the record
    // really is compressed.
    EXPECT_EQ(gzdirect(in), 0);
    EXPECT_EQ(sifFifoFreeze(in, 0), 0);
    gzclose(in);
    EXPECT_EQ(std::memcmp(&sif0, &saved0, sizeof sif0), 0);
    EXPECT_EQ(std::memcmp(&sif1, &saved1, sizeof sif1), 0);
    // Shows that the saved state was in mid-transfer. The EE tag takes 400 of the 2000 words; the
    // other 1600 exceed the ring's 1024, so words are queued and at least 576 are unsent.
    EXPECT_GT(sif0.fifoCount, 0u);
    EXPECT_GT(sif0.iopCounter, 0u);
}

TEST_F(Sif, FreezeRefusesPositionsOutsideTheRing) {
    struct Case {
        const char* what;
        u32 Sif0Fifo::*field;
        u32 value;
    };
    // Position 1024 and count 1024 are both valid, so 1025 is the first bad value. 0x80000000
    // would slip through a signed comparison with the upper bound.
    const Case cases[] = {{"read position", &Sif0Fifo::fifoReadPos, 1025},
                          {"write position", &Sif0Fifo::fifoWritePos, 0x80000000},
                          {"count", &Sif0Fifo::fifoCount, 1025}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        console.output.clear();
        sifClearFifos();
        sif0.*c.field = c.value;
        // A valid count in the other ring. It is still 3 when the load begins, so finding 0
        // afterwards shows that one bad field empties both rings.
        sif1.fifoCount = 3;
        TempDir dir;
        const std::string path = dir.file("bad.gz");
        gzFile out = gzopen(path.c_str(), "wb");
        sifFifoFreeze(out, 1);
        gzclose(out);
        sif0 = {};
        gzFile in = gzopen(path.c_str(), "rb");
        // A bad record does not fail the load: the call returns 0, logs the message and leaves
        // empty rings.
        EXPECT_EQ(sifFifoFreeze(in, 0), 0);
        gzclose(in);
        EXPECT_EQ(sif0.*c.field, 0u);
        EXPECT_EQ(sif1.fifoCount, 0u);
        EXPECT_NE(console.output.find("SIF FIFO state out of range"), std::string::npos);
    }
}

TEST_F(Sif, OtherFreezeModesDoNothing) {
    sif0.fifoCount = 7;
    // The null file shows that a mode other than 0 and 1 returns before any file access.
    EXPECT_EQ(sifFifoFreeze(nullptr, 2), 0);
    EXPECT_EQ(sif0.fifoCount, 7u);
}

}  // namespace
