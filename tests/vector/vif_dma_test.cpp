// The VIF DMA channels: normal blocks and chains with their timed
// completions, interrupt codes and tag requests, TTE, VIF1's read-back of GS
// data, the memory FIFO drain into VIF1, and the bounds that end hostile
// chains with the error bits.
#include <string>
#include <vector>

#include "ee/backend.h"
#include "ee/branch_update.h"
#include "ee/dmac.h"
#include "ee/fifo.h"
#include "ee/hw_fixture.h"
#include "services/plugins.h"
#include "vector/dma_channels.h"
#include "vector/vif.h"
#include "vector/vu.h"
#include "vif_fixture.h"

namespace {

// Indexed by channel number, 0 for VIF0 and 1 for VIF1. start() writes to these hardware
// addresses, while channel() reaches the same channels through their register block.
constexpr u32 vifChcr[2] = {0x10008000, 0x10009000};
constexpr u32 chain = dmaModeChain << dmaChcrModShift;
constexpr u32 toVif = dmaChcrDir;

// A VIFcode has the command in bits 24 and up, NUM from bit 16 and the immediate in the low half.
// Nothing is masked, so an immediate above 0xFFFF would spill into NUM.
constexpr u32 code(u32 cmd, u32 num, u32 imm) { return cmd << 24 | num << 16 | imm; }
// First word of a DMA tag: the quadword count in the low half, then the id and the request bit.
// The count is not masked, so it has to stay within 0xFFFF, the largest value used here.
u32 tagWord(u32 qwc, u32 id, bool irq = false) { return qwc | (id << dmaTagIdShift) | (irq ? dmaTagIrq : 0); }

// At namespace scope because the GSreadFIFO hook is a plain function pointer, so its lambda cannot
// capture a fixture member.
int fifoReads = 0;

// Drives both VIF channels with the same helpers. The number n serves at once as channel, event
// bit and D_STAT bit, which is why one loop over 0 and 1 can cover both units.
class VifDma : public EeHwTest {
protected:
    void SetUp() override {
        EeHwTest::SetUp();
        vifResetUnits();
        cpuBackendActive = &eeInterpBackend;
        fifoReads = 0;
        // Each quadword the GS gives back counts the reads.
        gsFuncs.GSreadFIFO = [](u128* destination) KORIM_STDCALL {
            ++fifoReads;
            // All four words carry the read's number, so memory shows which read filled it: the
            // third gives 0x65000003.
            for (u32& w : destination->UL) w = 0x65000000 | static_cast<u32>(fifoReads);
        };
    }
    void TearDown() override {
        gsFuncs.GSreadFIFO = nullptr;
        EeHwTest::TearDown();
    }

    static dmaChannelRegs* channel(int n) { return dmaChannel(n); }
    static vifRegisterBlock* regs(int n) { return n == 0 ? vif0Registers : vif1Registers; }
    static vifState& state(int n) { return n == 0 ? vif0 : vif1; }
    static bool pending(int event) { return (eeRegisters.eventMask & (1u << event)) != 0; }
    static u32 delay(int event) { return eeRegisters.eventDelay[event]; }
    static u32 dStat() { return eeHwReg32(D_STAT); }
    static u32 intcStat() { return eeHwReg32(INTC_STAT); }

    // Stores the words straight into the RAM array, with no hardware handler involved. The mask
    // folds each address into RAM, so an address past the end lands at the start and does not
    // overrun the array.
    void put(u32 address, const std::vector<u32>& words) {
        for (u32 w : words) {
            std::memcpy(ram + (address & (eeRamSize - 1)), &w, 4);
            address += 4;
        }
    }
    void putTag(u32 address, u32 word0, u32 addr, u32 w2 = 0, u32 w3 = 0) { put(address, {word0, addr, w2, w3}); }

    // The write goes through the hardware handler, so setting STR already runs the start code. A
    // normal block's data has been consumed by the time this returns, and tests look at the
    // results directly afterwards.
    static void start(int n, u32 chcr) { eeHwWrite32(vifChcr[n], chcr | dmaChcrStr); }
    // Fires the channel's event as the per-branch update would once it is due;
    // the handler's result (1: the channel ended).
    static int fire(int n) {
        // Moves the clock to the exact cycle the event is due, then calls the handler directly.
        // cpuTestEvents is bypassed, so its bookkeeping of the event mask does not happen here.
        eeRegisters.cycle = eeRegisters.eventStart[n] + eeRegisters.eventDelay[n];
        return n == 0 ? vif0Interrupt() : vif1InterruptTimed();
    }
    // Fires events until the channel ends; the events it took.
    static int runToEnd(int n, int bound = 100) {
        // Starts at 1 because the call that ends the channel counts too: results 0, 0, 1 give 3. A
        // channel that does not end returns the bound, so the tests' exact counts also catch a
        // walk that hangs.
        int events = 1;
        while (fire(n) == 0 && events < bound) ++events;
        return events;
    }
};

TEST_F(VifDma, NormalBlocksGoAtOnceAndEndAfterTheirCycles) {
    struct Case {
        int n;
        // Eight quadwords cost VIF0 4 cycles, two quadwords a cycle, and VIF1 16, two cycles a
        // quadword.
        u32 delay;  // for 8 quadwords of VIFcodes
        u32 busy;
    };
    for (const Case& c : {Case{0, 4, vif0StatDmaBusy}, Case{1, 16, vif1StatDmaBusy}}) {
        SCOPED_TRACE(c.n);
        eeRegisters = {};
        eeHwSetReg32(D_STAT, 0);
        eeRegisters.cycle = 500;
        std::vector<u32> words(32, code(vifNOP, 0, 0));
        // The mark is the very last of the 32 words, so reading 0x77 back shows that the whole
        // block was parsed, not just its beginning.
        words[31] = code(vifMARK, 0, 0x77);
        put(0x4000, words);
        channel(c.n)->madr = 0x4000;
        channel(c.n)->qwc = 8;
        start(c.n, toVif);
        EXPECT_EQ(regs(c.n)->mark.value, 0x77u);
        EXPECT_EQ(channel(c.n)->madr, 0x4080u);
        EXPECT_EQ(channel(c.n)->qwc, 0u);
        // The data is already through, but the unit still has to look busy to the guest until the
        // completion event comes due.
        EXPECT_EQ(regs(c.n)->stat.value & c.busy, c.busy);
        ASSERT_TRUE(pending(c.n));
        EXPECT_EQ(eeRegisters.eventStart[c.n], 500u);
        EXPECT_EQ(delay(c.n), c.delay);
        // Not yet due one cycle early; then the end.
        eeRegisters.cycle = 500 + c.delay - 1;
        cpuTestEvents();
        EXPECT_TRUE(channel(c.n)->chcr & dmaChcrStr);
        eeRegisters.cycle = 500 + c.delay;
        cpuTestEvents();
        EXPECT_FALSE(pending(c.n));
        EXPECT_EQ(channel(c.n)->chcr & dmaChcrStr, 0u);
        EXPECT_EQ(dStat(), 1u << c.n);
        EXPECT_EQ(regs(c.n)->stat.value & vifStatFifoCount, 0u);
    }
}

// A chain walks one tag per event, each event paid with the step before it.
TEST_F(VifDma, AChainTakesOneEventPerTagAndOneToEnd) {
    for (int n : {0, 1}) {
        SCOPED_TRACE(n);
        eeHwSetReg32(D_STAT, 0);
        // A cnt tag's data follows it and the next tag follows the data: 0x1000 + 0x10 + 2 * 0x10
        // = 0x1030, then 0x1030 + 0x10 + 4 * 0x10 = 0x1080.
        putTag(0x1000, tagWord(2, dmaTagCnt), 0);
        putTag(0x1030, tagWord(4, dmaTagCnt), 0);
        putTag(0x1080, tagWord(2, dmaTagEnd), 0);
        channel(n)->qwc = 0;
        channel(n)->tadr = 0x1000;
        start(n, chain | toVif);
        ASSERT_TRUE(pending(n));
        EXPECT_EQ(delay(n), 0u);  // no block before the first tag
        const u32 perQuadword2 = n == 0 ? 1 : 4;  // cycles per two quadwords
        std::vector<u32> delays;
        int events = 0;
        int ended = 0;
        while (!ended && events < 10) {
            ended = fire(n);
            ++events;
            // The delay is read after the handler has walked a tag, so it is the cost of that
            // tag's block. The ending event schedules nothing and is left out.
            if (!ended) delays.push_back(delay(n));
        }
        EXPECT_EQ(events, 4);
        // For blocks of 2, 4 and 2 quadwords this is 1, 2, 1 cycles on VIF0 and 4, 8, 4 on VIF1.
        // The fourth event ends the channel.
        EXPECT_EQ(delays, (std::vector<u32>{perQuadword2, 2 * perQuadword2, perQuadword2}));
        // The end tag at 0x1080 also moves TADR past its two quadwords: 0x1080 + 0x30.
        EXPECT_EQ(channel(n)->tadr, 0x10B0u);
        EXPECT_EQ(channel(n)->chcr & dmaChcrStr, 0u);
        EXPECT_EQ(dStat(), 1u << n);
        EXPECT_EQ(state(n).done, 1u);
    }
}

TEST_F(VifDma, InterruptCodesAreSignalledOneAtATime) {
    for (int n : {0, 1}) {
        SCOPED_TRACE(n);
        eeHwSetReg32(INTC_STAT, 0);
        const u32 line = 1u << (n == 0 ? intcLineVif0 : intcLineVif1);
        put(0x2000, {code(vifNOP | vifCmdInterrupt, 0, 0), code(vifNOP | vifCmdInterrupt, 0, 0), 0, 0});
        channel(n)->madr = 0x2000;
        channel(n)->qwc = 1;
        start(n, toVif);
        // Both codes are consumed by the start and counted. The end event then signals one of them
        // and leaves the other in the count.
        EXPECT_EQ(state(n).irq, 2);
        EXPECT_EQ(runToEnd(n), 1);
        EXPECT_EQ(intcStat(), line);
        EXPECT_EQ(state(n).irq, 1);
        // The next start only signals the second one.
        eeHwSetReg32(INTC_STAT, 0);
        // Clears what the first request left in STAT, so the last check sees just the bits that
        // the second start sets.
        regs(n)->stat.value = 0;
        channel(n)->madr = 0x2000;
        channel(n)->qwc = 1;
        // fire() does not go through the event dispatch, so the first start's event bit is dropped
        // by hand. Otherwise the check that nothing is pending could see the old one.
        eeRegisters.eventMask = 0;
        start(n, toVif);
        EXPECT_EQ(intcStat(), line);
        EXPECT_EQ(state(n).irq, 0);
        // The block was not touched: this start used up the outstanding request and returned
        // without moving data or scheduling an event.
        EXPECT_EQ(channel(n)->qwc, 1u);
        EXPECT_FALSE(pending(n));
        EXPECT_EQ(regs(n)->stat.value, n == 1 ? vifStatCodeInterrupt : 0u);
    }
}

// A tag's request under TIE ends the walk after that tag's data; on VIF1 an
// end tag's request counts too, on VIF0 it does not.
TEST_F(VifDma, TagRequestsEndTheWalk) {
    struct Case {
        int n;
        u32 id;
        bool statBit;
    };
    const Case cases[] = {{0, dmaTagCnt, true}, {1, dmaTagCnt, true}, {0, dmaTagEnd, false}, {1, dmaTagEnd, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "VIF" << c.n << " id " << c.id);
        console.output.clear();
        regs(c.n)->stat.value = 0;
        putTag(0x1000, tagWord(1, c.id, true), 0, 0, 0);
        put(0x1010, {code(vifMARK, 0, 0x55), 0, 0, 0});
        // The tag a cnt walk would take next. Stopping at the request leaves TADR pointing at it
        // and ends after two events, where walking on would need a third.
        putTag(0x1020, tagWord(0, dmaTagEnd), 0);
        regs(c.n)->mark.value = 0;
        channel(c.n)->qwc = 0;
        channel(c.n)->tadr = 0x1000;
        start(c.n, chain | toVif | dmaChcrTie);
        EXPECT_EQ(runToEnd(c.n), 2);
        EXPECT_EQ(regs(c.n)->mark.value, 0x55u);
        EXPECT_EQ(channel(c.n)->tadr, 0x1020u);
        EXPECT_EQ((regs(c.n)->stat.value & vifStatTagInterrupt) != 0, c.statBit);
        EXPECT_EQ(console.output, c.n == 0 && c.statBit ? "dmaIrq Set\n" : "");
    }
}

// FBRST bit 3 resumes the walk that a tag request stopped, at TADR.
TEST_F(VifDma, StallCancelResumesTheWalk) {
    putTag(0x1000, tagWord(1, dmaTagCnt, true), 0);
    put(0x1010, {code(vifMARK, 0, 1), 0, 0, 0});
    putTag(0x1020, tagWord(1, dmaTagEnd), 0);
    put(0x1030, {code(vifMARK, 0, 2), 0, 0, 0});
    channel(1)->qwc = 0;
    channel(1)->tadr = 0x1000;
    start(1, chain | toVif | dmaChcrTie);
    EXPECT_EQ(runToEnd(1), 2);
    EXPECT_EQ(vif1Registers->mark.value, 1u);
    // No new CHCR write follows: the FBRST write alone clears done and sets the walk going again,
    // here from the tag at 0x1020.
    eeHwWrite32(VIF1_REGS_FIRST + 0x10, vifFbrstStallCancel);
    EXPECT_EQ(vif1.done, 0u);
    EXPECT_EQ(runToEnd(1), 2);
    EXPECT_EQ(vif1Registers->mark.value, 2u);
    EXPECT_EQ(vif1Registers->stat.value & vifStatStallBits, 0u);
}

TEST_F(VifDma, TteFeedsTheTagsUpperHalf) {
    for (int n : {0, 1}) {
        SCOPED_TRACE(n);
        eeHwSetReg32(INTC_STAT, 0);
        putTag(0x1000, tagWord(0, dmaTagCnt), 0, code(vifMARK, 0, 0x33), code(vifNOP, 0, 0));
        putTag(0x1010, tagWord(0, dmaTagEnd), 0);
        channel(n)->qwc = 0;
        channel(n)->tadr = 0x1000;
        start(n, chain | toVif | dmaChcrTte);
        fire(n);
        EXPECT_EQ(regs(n)->mark.value, 0x33u);
        // The tag has no data of its own, so this one cycle is for the two words from its upper
        // half, on either unit.
        EXPECT_EQ(delay(n), 1u);
        EXPECT_EQ(runToEnd(n), 2);
        // An interrupt code there ends a VIF1 walk, and is signalled at the end
        // although the tag's data that follows has none.
        putTag(0x1000, tagWord(1, dmaTagCnt), 0, code(vifNOP | vifCmdInterrupt, 0, 0), 0);
        put(0x1010, {0, 0, 0, 0});
        channel(n)->chcr = 0;
        channel(n)->tadr = 0x1000;
        start(n, chain | toVif | dmaChcrTte);
        // VIF0 walks on to the refe tag of zeros after it.
        EXPECT_EQ(runToEnd(n), n == 1 ? 2 : 3);
        // The same address for two reasons: VIF1 stopped before the tag at 0x1020, while VIF0 took
        // that refe tag, which leaves TADR on itself.
        EXPECT_EQ(channel(n)->tadr, 0x1020u);
        EXPECT_EQ(intcStat(), 1u << (n == 0 ? intcLineVif0 : intcLineVif1));
        EXPECT_EQ(state(n).irq, 0);
    }
}

// GS data back into memory: one GS read per quadword, the FIFO image last
// holding the last one read.
TEST_F(VifDma, ReadBackAsksTheGsForEveryQuadword) {
    for (u32 qwc : {1u, 3u}) {
        SCOPED_TRACE(qwc);
        fifoReads = 0;
        eeHwSetReg32(D_STAT, 0);
        std::memset(ram + 0x3000, 0xAA, 0x40);
        // The transfer has to empty the FIFO count yet leave the direction bit alone, as the STAT
        // check below expects.
        vif1Registers->stat.value = vifStatFifoCount | vifStatDirection;
        channel(1)->madr = 0x3000;
        channel(1)->qwc = qwc;
        // Without the direction bit in CHCR the channel moves data from VIF1 to memory.
        start(1, 0);
        EXPECT_EQ(fifoReads, static_cast<int>(qwc));
        for (u32 q = 0; q < qwc; ++q) {
            u32 word;
            // Offset 12 is the last word of the quadword, so a store that wrote less than 16 bytes
            // would show up.
            std::memcpy(&word, ram + 0x3000 + q * 16 + 12, 4);
            EXPECT_EQ(word, 0x65000001u + q) << q;
        }
        // The first byte behind the block still holds the fill pattern, so nothing was written
        // beyond QWC quadwords.
        EXPECT_EQ(ram[0x3000 + qwc * 16], 0xAA);
        u32 image;
        std::memcpy(&image, eeHwRegs + (VIF1_FIFO_FIRST & eeHwPageMask), 4);
        EXPECT_EQ(image, 0x65000000u + qwc);
        EXPECT_EQ(vif1Registers->stat.value, vifStatDirection);
        // Unlike a block sent to the VIF, the read-back leaves MADR at its start and counts down
        // QWC alone.
        EXPECT_EQ(channel(1)->madr, 0x3000u);
        EXPECT_EQ(channel(1)->qwc, 0u);
        ASSERT_TRUE(pending(1));
        EXPECT_EQ(delay(1), 0u);
        EXPECT_EQ(fire(1), 1);
        EXPECT_EQ(channel(1)->chcr & dmaChcrStr, 0u);
        EXPECT_EQ(dStat(), 1u << 1);
    }
}

// A destination without memory ends the read-back as a bus error, not with
// STR set for good; a destination running off its memory keeps what fitted.
TEST_F(VifDma, ReadBackIntoNothingEndsWithBeis) {
    struct Case {
        const char* name;
        u32 madr, qwc;
        int reads;
        u32 qwcAfter;
    };
    // With no memory at all the GS is not asked and QWC stays at 2. One quadword before the end of
    // RAM, a single read fits and 3 - 1 = 2 remain.
    const Case cases[] = {
        {"unmapped", 0x03000000, 2, 0, 2},
        {"off the end of RAM", eeRamSize - 16, 3, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fifoReads = 0;
        eeHwSetReg32(D_STAT, 0);
        channel(1)->madr = c.madr;
        channel(1)->qwc = c.qwc;
        start(1, 0);
        EXPECT_EQ(fifoReads, c.reads);
        EXPECT_EQ(channel(1)->qwc, c.qwcAfter);
        // The bus error is raised by the start itself. The channel's own bit comes later, with the
        // event that clears STR.
        EXPECT_EQ(dStat(), dStatBeis);
        EXPECT_EQ(fire(1), 1);
        EXPECT_EQ(channel(1)->chcr & dmaChcrStr, 0u);
        EXPECT_EQ(dStat(), dStatBeis | (1u << 1));
    }
}

// Hostile chains end with the error bits, every block inside its memory.
TEST_F(VifDma, HostileChainsEndWithTheErrorBits) {
    struct Case {
        const char* name;
        std::vector<std::vector<u32>> tags;  // at 0x1000, 0x1010, ...
        u32 tadr;
        std::string console;
        u32 mark;  // 0x44 when RAM's last quadword went
    };
    const Case cases[] = {
        {"a tag address outside RAM", {}, 0x03000000, "*KORIM*: DMA error: 03000000\n", 0},
        {"a block past the end of RAM",
         {{tagWord(0xFFFF, dmaTagRef), eeRamSize - 16}},
         0x1000,
         "*KORIM*: DMA error: 02000000\n",
         0x44},
        {"a block from nowhere", {{tagWord(4, dmaTagRef), 0x03000000}}, 0x1000, "*KORIM*: DMA error: 03000000\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        console.output.clear();
        eeHwSetReg32(D_STAT, 0);
        u32 at = 0x1000;
        for (const std::vector<u32>& tag : c.tags) {
            put(at, tag);
            at += 16;
        }
        // Planted in RAM's last quadword. The oversized ref block may deliver just this one before
        // it reaches 02000000, the address in its message, so mark 0x44 tells a clipped block from
        // a refused one.
        put(eeRamSize - 16, {code(vifMARK, 0, 0x44), 0, 0, 0});
        vif1Registers->mark.value = 0;
        channel(1)->qwc = 0;
        channel(1)->tadr = c.tadr;
        start(1, chain | toVif);
        // One event meets the bad address and a second ends the channel, so the error path closes
        // like an ordinary chain.
        EXPECT_EQ(runToEnd(1), 2);
        EXPECT_EQ(console.output, c.console);
        EXPECT_EQ(dStat(), dStatBeis | (1u << 1));
        EXPECT_EQ(channel(1)->chcr & dmaChcrStr, 0u);
        EXPECT_EQ(vif1Registers->mark.value, c.mark);
    }
}

TEST_F(VifDma, ALoopOfNextTagsStopsAfterTheTagLimit) {
    // An empty next tag that points at itself: no data moves and TADR stays put, so nothing but
    // the tag count can stop the walk.
    putTag(0x1000, tagWord(0, dmaTagNext), 0x1000);
    channel(0)->qwc = 0;
    channel(0)->tadr = 0x1000;
    start(0, chain | toVif);
    // The default bound of 100 would cut the loop off long before the limit, so the bound is set
    // just above the expected count.
    const int events = runToEnd(0, static_cast<int>(dmaChainTagLimit) + 10);
    // One event for each of the 1048576 tags, one that stops the walk and one that ends the
    // channel.
    EXPECT_EQ(events, static_cast<int>(dmaChainTagLimit) + 2);
    EXPECT_EQ(console.output, "*KORIM*: DMA chain of channel 0 has no end after 1048576 tags, stopped at tag 00001000\n");
    EXPECT_EQ(dStat(), dStatBeis | 1u);
    EXPECT_EQ(channel(0)->chcr & dmaChcrStr, 0u);
}

// A normal block that reaches the end of its memory stops there: what went
// is accounted in MADR and QWC and the rest is a bus error.
TEST_F(VifDma, ANormalBlockStopsAtTheEndOfItsMemory) {
    put(eeRamSize - 32, {code(vifMARK, 0, 1), 0, 0, 0, code(vifMARK, 0, 2), 0, 0, 0});
    channel(0)->madr = eeRamSize - 32;
    channel(0)->qwc = 5;
    start(0, toVif);
    EXPECT_EQ(vif0Registers->mark.value, 2u);
    // Two of the five quadwords fit, so MADR lands exactly on the end of RAM and QWC keeps the
    // other three.
    EXPECT_EQ(channel(0)->madr, eeRamSize);
    EXPECT_EQ(channel(0)->qwc, 3u);
    EXPECT_EQ(dStat(), dStatBeis);
    // The delay pays for the two quadwords that went, at VIF0's two per cycle, not for the five
    // requested.
    EXPECT_EQ(delay(0), 1u);
    EXPECT_EQ(fire(0), 1);
    EXPECT_EQ(dStat(), dStatBeis | 1u);
}

TEST_F(VifDma, AVif1StartWhileTheRingDrainsIntoItDoesNothing) {
    eeHwSetReg32(D_CTRL, dCtrlMfdVif1 << dCtrlMfdShift);
    put(0x2000, {code(vifMARK, 0, 9), 0, 0, 0});
    channel(1)->madr = 0x2000;
    channel(1)->qwc = 1;
    start(1, toVif);
    EXPECT_EQ(vif1Registers->mark.value, 0u);
    EXPECT_FALSE(pending(1));
    EXPECT_EQ(vif1Registers->stat.value, 0u);
    // STR stays set because the channel is now waiting for the ring: mfifoVIF1transfer feeds it,
    // not the start.
    EXPECT_TRUE(channel(1)->chcr & dmaChcrStr);
}

// The memory FIFO drain into VIF1: a 4 KB ring at 0x00100000.
class VifMfifo : public VifDma {
protected:
    static constexpr u32 rbor = 0x00100000;
    // Offset mask of the ring. It wraps at 4 KB and keeps quadword alignment: 0xFF0 + 0x10 =
    // 0x1000, masked to 0.
    static constexpr u32 rbsr = 0x0FF0;
    void SetUp() override {
        VifDma::SetUp();
        eeHwSetReg32(D_CTRL, dCtrlMfdVif1 << dCtrlMfdShift);
        eeHwSetReg32(D_RBOR, rbor);
        eeHwSetReg32(D_RBSR, rbsr);
        // Set in the register block and not through start(), so no handler runs. The channel
        // simply looks started, and each test then calls mfifoVIF1transfer with the number of
        // quadwords now in the ring.
        channel(1)->chcr = dmaChcrStr | chain | toVif;
    }
};

TEST_F(VifMfifo, TheCountTagsSpendAndTheEndTag) {
    // cnt with 3 quadwords spends 4, ref 1: 5 of 6 available, the end tag waits.
    putTag(rbor, tagWord(3, dmaTagCnt), 0);
    put(rbor + 0x10, {code(vifMARK, 0, 1), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    putTag(rbor + 0x40, tagWord(1, dmaTagRef), 0x00200000);
    put(0x00200000, {code(vifSTMOD, 0, 2), 0, 0, 0});
    putTag(rbor + 0x50, tagWord(1, dmaTagEnd), 0);
    put(rbor + 0x60, {code(vifMARK, 0, 3), 0, 0, 0});
    channel(1)->tadr = rbor;
    // All five are spent: the cnt tag with its data takes 4 and the ref tag 1, as its data lies
    // outside the ring.
    mfifoVIF1transfer(5);
    EXPECT_EQ(vif1Registers->mark.value, 1u);
    EXPECT_EQ(vif1Registers->mode.value, 2u);
    EXPECT_EQ(channel(1)->tadr, rbor + 0x50);
    EXPECT_TRUE(channel(1)->chcr & dmaChcrStr);
    EXPECT_EQ(dStat(), 1u << 1);  // raised at every drain
    // The drain moves its data within the call, so no completion event is scheduled.
    EXPECT_FALSE(pending(1));
    eeHwSetReg32(D_STAT, 0);
    // One quadword for the end tag and one for its data.
    mfifoVIF1transfer(2);
    EXPECT_EQ(vif1Registers->mark.value, 3u);
    EXPECT_EQ(channel(1)->chcr & dmaChcrStr, 0u);
    // TADR stops just past the end tag and does not skip its data, unlike the end tag of an
    // ordinary chain.
    EXPECT_EQ(channel(1)->tadr, rbor + 0x60);
    EXPECT_EQ(dStat(), 1u << 1);
}

TEST_F(VifMfifo, RingBlocksWrapAndTteFeedsTheTag) {
    channel(1)->chcr |= dmaChcrTte;
    // The tag sits two quadwords before the ring's end, so its first data quadword is the ring's
    // last and its second comes from the ring's base.
    putTag(rbor + 0xFE0, tagWord(2, dmaTagEnd) | 0x00AB0000, 0, code(vifITOP, 0, 0x12), 0);
    put(rbor + 0xFF0, {code(vifMARK, 0, 7), 0, 0, 0});
    put(rbor, {code(vifSTMOD, 0, 1), 0, 0, 0});
    channel(1)->tadr = rbor + 0xFE0;
    mfifoVIF1transfer(3);
    EXPECT_EQ(vif1Registers->itops.value, 0x12u);
    EXPECT_EQ(vif1Registers->mark.value, 7u);
    EXPECT_EQ(vif1Registers->mode.value, 1u);
    // The tag's upper half is copied into CHCR: id 7 for end gives 0x7000, combined with the
    // 0x00AB planted in the tag.
    EXPECT_EQ(channel(1)->chcr & dmaChcrTagMask, 0x70AB0000u);
    // MADR wraps with the data: offset 0xFF0 + 2 * 0x10 = 0x1010, masked to 0x010.
    EXPECT_EQ(channel(1)->madr, rbor + 0x10);
    EXPECT_EQ(channel(1)->chcr & dmaChcrStr, 0u);
}

// Tags that cannot be served end the drain as a bus error.
TEST_F(VifMfifo, UnservedTagsEndTheDrainWithBeis) {
    struct Case {
        const char* name;
        u32 rborValue;
        u32 id;
        std::string console;
    };
    const Case cases[] = {
        {"next", rbor, dmaTagNext, "*KORIM*: mfifoVIF1transfer: tag id 2 at 00100000 is not served in the ring, drain stopped\n"},
        {"call", rbor, dmaTagCall, "*KORIM*: mfifoVIF1transfer: tag id 5 at 00100000 is not served in the ring, drain stopped\n"},
        {"ret", rbor, dmaTagRet, "*KORIM*: mfifoVIF1transfer: tag id 6 at 00100000 is not served in the ring, drain stopped\n"},
        {"a ring without memory", 0x03000000, dmaTagEnd, "*KORIM*: DMA error: 03000000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        console.output.clear();
        eeHwSetReg32(D_STAT, 0);
        eeHwSetReg32(D_RBOR, c.rborValue);
        putTag(rbor, tagWord(1, c.id), rbor);
        put(rbor + 0x10, {code(vifMARK, 0, 5), 0, 0, 0});
        vif1Registers->mark.value = 0;
        // Zero lies outside the ring, yet the messages name the ring's base: TADR supplies just an
        // offset that is folded into the ring before the tag is read.
        channel(1)->tadr = 0;
        mfifoVIF1transfer(4);
        EXPECT_EQ(console.output, c.console);
        EXPECT_EQ(vif1Registers->mark.value, 0u);
        EXPECT_EQ(dStat(), dStatBeis | (1u << 1));
        // These errors raise the channel's bit in D_STAT but leave STR set, unlike a drain that
        // reaches its end tag.
        EXPECT_TRUE(channel(1)->chcr & dmaChcrStr);
    }
}

TEST_F(VifMfifo, AnInterruptRequestIsReportedAndTheDrainGoesOn) {
    channel(1)->chcr |= dmaChcrTie;
    putTag(rbor, tagWord(0, dmaTagCnt, true), 0);
    putTag(rbor + 0x10, tagWord(1, dmaTagEnd), 0);
    put(rbor + 0x20, {code(vifMARK, 0, 6), 0, 0, 0});
    channel(1)->tadr = rbor;
    // Three quadwords cover the empty cnt tag, the end tag and its data. Mark 6 can appear only if
    // the drain went past the requesting tag, where an ordinary chain would have stopped.
    mfifoVIF1transfer(3);
    EXPECT_EQ(console.output, "mfifoVIF1transfer: dmaIrq Set\n");
    EXPECT_EQ(vif1Registers->mark.value, 6u);
}

}  // namespace
