// DMAC and INTC helpers: raising and delivering interrupts, DMA address
// translation with its bounds, chain tags, chain walks and the MFIFO ring.
#include <string>
#include <vector>

#include "ee/dmac.h"
#include "hw_fixture.h"
#include "iop/iop.h"
#include "vector/vu.h"
#include "services/config.h"

namespace {

using Dmac = EeHwTest;

// The chain tests share this channel; ChainThatNeverEndsIsStopped sees it printed as channel 1.
dmaChannelRegs* testChannel() { return dmaChannel(dmaChannelVif1); }

}  // namespace

// Each raise ORs one bit into its status register, at the position given by the line or channel
// number. Counter 3 is bit 12 because intcLineCounter0 is 9, and the second half shows that new
// raises keep the bits already there.
TEST_F(Dmac, RaiseSetsTheirBits) {
    intcRaise(intcLineVBlankStart);
    intcRaise(intcLineCounter0 + 3);
    EXPECT_EQ(eeHwRead32(INTC_STAT), (1u << 2) | (1u << 12));
    dmacRaise(dmaChannelSif1);
    dmacRaise(dmaChannelToSpr);
    EXPECT_EQ(eeHwRead32(D_STAT), (1u << 6) | (1u << 9));
    enableInterrupts();  // the interrupt test runs as well; the bits are the same
    intcRaise(intcLineGs);
    dmacRaise(dmaChannelVif0);
    EXPECT_EQ(eeHwRead32(INTC_STAT), (1u << 0) | (1u << 2) | (1u << 12));
    EXPECT_EQ(eeHwRead32(D_STAT), (1u << 0) | (1u << 6) | (1u << 9));
}

TEST_F(Dmac, InterruptHandlersWaitForEnabledInterrupts) {
    eeHwSetReg32(INTC_STAT, 4);
    eeHwSetReg32(INTC_MASK, 4);
    eeHwSetReg32(D_STAT, 0x00040004);
    // Delivery needs IE (bit 0) and EIE (bit 16) set, with EXL (bit 1) and ERL (bit 2) clear. In
    // order, the values have neither enable, EIE alone, EXL set, ERL set, IE alone, and EXL set
    // although both interrupt mask bits, 10 and 11, are on.
    for (u32 status : {0x00000000u, 0x00010000u, 0x00010003u, 0x00010005u, 0x00000001u, 0x00010C03u}) {
        eeRegisters.CP0[cop0Status] = status;
        EXPECT_EQ(intcInterrupt(), 0) << std::hex << status;
        EXPECT_EQ(dmacInterrupt(), 0) << std::hex << status;
    }
    EXPECT_EQ(console.output, "");
}

TEST_F(Dmac, IntcInterrupt) {
    enableInterrupts();
    varLog = (1u << eeHwTraceBit) | varLogToConsole;
    eeHwSetReg32(INTC_STAT, 0x0C);
    eeHwSetReg32(INTC_MASK, 0x04);
    // The trace prints the lines that are both pending and unmasked: 0x0C & 0x04 = 4.
    EXPECT_EQ(intcInterrupt(), 1);
    EXPECT_EQ(console.output, "00000000 00000000: intcInterrupt 4\n");

    console.output.clear();
    enableInterrupts();  // the interrupt taken has set EXL
    eeHwSetReg32(INTC_MASK, 0x10);  // cleared before the event fired
    // No pending line matches mask 0x10, yet the result is still 1. The return value tells that
    // interrupts were enabled, not that one was delivered; the console text tells these two apart.
    EXPECT_EQ(intcInterrupt(), 1);
    EXPECT_EQ(console.output, "*KORIM*: intcInterrupt already cleared\n");
}

TEST_F(Dmac, DmacInterrupt) {
    enableInterrupts();
    varLog = (1u << eeHwTraceBit) | varLogToConsole;
    struct Case {
        u32 dStat;
        bool raises;
    };
    // The low half of D_STAT holds status and the high half holds masks. 0x00040004 pairs bit 2
    // with its mask at bit 18 and raises; in 0x00080004 the mask at bit 19 belongs to channel 3,
    // so channel 2 stays masked. The last row has masks but nothing pending.
    const Case cases[] = {
        {0x00008000, true},   // bus error, whatever the mask
        {0x00000004, false},  // finished but masked
        {0x00040004, true},
        {0x00080004, false},
        {0xFFFF0000, false},
    };
    for (const Case& c : cases) {
        console.output.clear();
        enableInterrupts();  // an interrupt taken sets EXL and moves pc to its vector
        // The raising cases share one expected trace line, so the state the previous interrupt
        // changed must be put back first.
        eeRegisters.pc = 0;
        eeHwSetReg32(D_STAT, c.dStat);
        // As with INTC, 1 comes back even when nothing is raised, so the console output is what
        // separates the cases.
        EXPECT_EQ(dmacInterrupt(), 1) << std::hex << c.dStat;
        EXPECT_EQ(console.output, c.raises ? "00000000 00000000: dmacInterrupt 1\n" : "")
            << std::hex << c.dStat;
    }
}

TEST_F(Dmac, AddressTranslation) {
    struct Case {
        u32 address;
        u8* expected;
        // Bytes from the aligned address to the end of its host block, 0 when there is no memory.
        // For 0x80000123 the low four bits are dropped first, so the count starts at 0x120.
        u32 bytesLeft;
        const char* console;
    };
    // Bit 31 selects the scratchpad and only the low 14 bits then count: 0x80004010 becomes offset
    // 0x10 and 0xFFFFFFF0 becomes 0x3FF0. Other addresses go through the page table, which reaches
    // the scratchpad at 0x70000000 too.
    const Case cases[] = {
        {0x00000000, ram, eeRamSize, ""},
        {0x00100000, ram + 0x100000, eeRamSize - 0x100000, ""},
        {0x01FFFFF0, ram + 0x1FFFFF0, 16, ""},
        {0x21FFFFF0, nullptr, 0, "*KORIM*: DMA error: 21fffff0\n"},
        {0x80000123, scratchpad + 0x120, scratchpadSize - 0x120,
         "*KORIM*: DMA address not 128bit aligned: 80000123\n"},
        {0x80004010, scratchpad + 0x10, scratchpadSize - 0x10, ""},  // wraps at 16 KB
        {0x80003FF0, scratchpad + 0x3FF0, 16, ""},
        {0xFFFFFFF0, scratchpad + 0x3FF0, 16, ""},
        {0x70000100, scratchpad + 0x100, scratchpadSize - 0x100, ""},  // through the page table
        {0x10000000, nullptr, 0, "*KORIM*: DMA error: 10000000\n"},    // the register page, id 1
        {0x20000000, nullptr, 0, "*KORIM*: DMA error: 20000000\n"},
        {0x0000100F, ram + 0x1000, eeRamSize - 0x1000,
         "*KORIM*: DMA address not 128bit aligned: 0000100f\n"},
    };
    for (const Case& c : cases) {
        // The trace shows the address in decimal: 0x00100000 appears as 1048576.
        SCOPED_TRACE(std::to_string(c.address));
        console.output.clear();
        // A junk start value proves that the failing cases write 0 themselves and don't leave the
        // caller's count alone.
        u32 bytesLeft = 0x12345;
        EXPECT_EQ(dmaAddrToHostBounded(c.address, bytesLeft), c.expected);
        EXPECT_EQ(bytesLeft, c.bytesLeft);
        EXPECT_EQ(console.output, c.console);
        console.output.clear();
        // The unbounded form must give the same pointer, null included.
        EXPECT_EQ(dmaAddrToHost(c.address), c.expected);
    }
}

TEST_F(Dmac, TranslationOfAPageOfNoKnownBlockStopsAtThePage) {
    // Two pages long, but only the first is mapped. What follows it in host memory must not count:
    // 0x1000 - 0xF00 leaves 0x100 bytes.
    alignas(0x1000) static u8 page[0x2000];
    lut[0x30000000 >> 12] = reinterpret_cast<uintptr_t>(page);
    u32 bytesLeft;
    EXPECT_EQ(dmaAddrToHostBounded(0x30000F00, bytesLeft), page + 0xF00);
    EXPECT_EQ(bytesLeft, 0x100u);
}

TEST_F(Dmac, SourceChainTags) {
    struct Case {
        const char* name;
        u32 id;
        u32 asr0, asr1;  // before
        // 1 when this tag is the last of the chain, 0 when another follows.
        int result;
        // Data behind the tag starts at TADR + 0x10 = 0x1010, and three quadwords later, at
        // 0x1040, is the address that cnt and end move on to and call pushes. Tags of the ref
        // family take their data from ADDR instead, so ref and refs find the next tag at 0x1010,
        // while refe leaves TADR where it was.
        u32 madr, tadr, newAsr0, newAsr1;  // after
    };
    // Every case starts with TADR 0x1000, ADDR (in MADR) 0x8000 and QWC 3.
    const Case cases[] = {
        {"refe", dmaTagRefe, 0, 0, 1, 0x8000, 0x1000, 0, 0},
        {"cnt", dmaTagCnt, 0, 0, 0, 0x1010, 0x1040, 0, 0},
        {"next", dmaTagNext, 0, 0, 0, 0x1010, 0x8000, 0, 0},
        {"ref", dmaTagRef, 0, 0, 0, 0x8000, 0x1010, 0, 0},
        {"refs", dmaTagRefs, 0, 0, 0, 0x8000, 0x1010, 0, 0},
        {"call, empty stack", dmaTagCall, 0, 0, 0, 0x1010, 0x8000, 0x1040, 0},
        {"call, one level", dmaTagCall, 0x500, 0, 0, 0x1010, 0x8000, 0x500, 0x1040},
        {"call, full stack", dmaTagCall, 0x500, 0x600, 0, 0x1010, 0x8000, 0x500, 0x1040},
        {"ret, two levels", dmaTagRet, 0x500, 0x600, 0, 0x1010, 0x600, 0x500, 0},
        {"ret, one level", dmaTagRet, 0x500, 0, 0, 0x1010, 0x500, 0, 0},
        {"ret, empty stack", dmaTagRet, 0, 0, 1, 0x1010, 0, 0, 0},
        {"end", dmaTagEnd, 0, 0, 1, 0x1010, 0x1040, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dmaChannelRegs* ch = testChannel();
        ch->tadr = 0x1000;
        ch->madr = 0x8000;
        ch->qwc = 3;
        // A zero ASR means an empty level, so no separate depth is kept. Call fills asr0 first and
        // then asr1, overwriting asr1 when both are in use; ret takes asr1 before asr0 and clears
        // the one it took.
        ch->asr0 = c.asr0;
        ch->asr1 = c.asr1;
        EXPECT_EQ(dmaSrcChainTag(ch, c.id), c.result);
        EXPECT_EQ(ch->madr, c.madr);
        EXPECT_EQ(ch->tadr, c.tadr);
        EXPECT_EQ(ch->asr0, c.newAsr0);
        EXPECT_EQ(ch->asr1, c.newAsr1);
        // The tag step only computes addresses; QWC must survive for the transfer that comes after
        // it.
        EXPECT_EQ(ch->qwc, 3u);

        // The destination form agrees, except that call and ret end the chain untouched.
        ch->tadr = 0x1000;
        ch->madr = 0x8000;
        ch->asr0 = c.asr0;
        ch->asr1 = c.asr1;
        if (c.id == dmaTagCall || c.id == dmaTagRet) {
            // The -1 differs from the 1 of an ordinary last tag. MADR still holds ADDR, which is
            // where the walk then moves this tag's data; see DestinationChainEndsAfterCallData.
            EXPECT_EQ(dmaDstChainTag(ch, c.id), -1);
            EXPECT_EQ(ch->madr, 0x8000u);
            EXPECT_EQ(ch->tadr, 0x1000u);
            EXPECT_EQ(ch->asr0, c.asr0);
            EXPECT_EQ(ch->asr1, c.asr1);
        } else {
            EXPECT_EQ(dmaDstChainTag(ch, c.id), c.result);
            EXPECT_EQ(ch->madr, c.madr);
            EXPECT_EQ(ch->tadr, c.tadr);
        }
    }
}

TEST_F(Dmac, CallStackOfThreeCallsAndTwoReturns) {
    dmaChannelRegs* ch = testChannel();
    // Loads the channel as if a tag had just been read at tadr: the step expects ADDR already in
    // MADR and the count in QWC.
    auto apply = [&](u32 tadr, u32 addr, u32 qwc, u32 id) {
        ch->tadr = tadr;
        ch->madr = addr;
        ch->qwc = qwc;
        return dmaSrcChainTag(ch, id);
    };
    // The return address skips the tag and its data: 0x1000 + 0x10 + 1 * 16 = 0x1020. The second
    // call gives 0x2000 + 0x10 + 2 * 16 = 0x2030.
    EXPECT_EQ(apply(0x1000, 0x2000, 1, dmaTagCall), 0);
    EXPECT_EQ(ch->asr0, 0x1020u);
    EXPECT_EQ(apply(0x2000, 0x3000, 2, dmaTagCall), 0);
    EXPECT_EQ(ch->asr1, 0x2030u);
    // With both levels in use, the third call replaces 0x2030 by 0x3010. The way back to the
    // second caller is lost, so the returns below go to 0x3010 and then straight to 0x1020.
    EXPECT_EQ(apply(0x3000, 0x4000, 0, dmaTagCall), 0);
    EXPECT_EQ(ch->asr0, 0x1020u);
    EXPECT_EQ(ch->asr1, 0x3010u);
    EXPECT_EQ(apply(0x4000, 0, 0, dmaTagRet), 0);
    EXPECT_EQ(ch->tadr, 0x3010u);
    EXPECT_EQ(apply(0x3010, 0, 0, dmaTagRet), 0);
    EXPECT_EQ(ch->tadr, 0x1020u);
    // Both levels are empty now, so this ret ends the chain and leaves TADR at 0.
    EXPECT_EQ(apply(0x1020, 0, 0, dmaTagRet), 1);
    EXPECT_EQ(ch->tadr, 0u);
}

namespace {

// What one tag's transfer saw.
struct Block {
    u32 madr;
    u32 qwc;
    // Stays 0 for a tag without data.
    u32 firstWord;
    bool operator==(const Block&) const = default;
};

// Transfer callback for dmaChainWalk: context is the vector to append to. It returns 0 to let the
// walk go on and -1 to stop it, in which case nothing is recorded.
int recordBlock(dmaChannelRegs* ch, const u32*, void* context) {
    auto& blocks = *static_cast<std::vector<Block>*>(context);
    u32 first = 0;
    u32 bytesLeft;
    // An empty block is recorded without touching memory, so its MADR need not point at any.
    if (ch->qwc) {
        const u8* p = dmaAddrToHostBounded(ch->madr, bytesLeft);
        if (!p || bytesLeft < ch->qwc * 16) return -1;
        std::memcpy(&first, p, 4);
    }
    blocks.push_back({ch->madr, ch->qwc, first});
    // Leaves the channel as a finished transfer would: MADR past the data and QWC at 0.
    ch->madr += ch->qwc * 16;
    ch->qwc = 0;
    return 0;
}

constexpr u32 tag(u32 id, u32 qwc, bool irq = false) {
    return (id << dmaTagIdShift) | qwc | (irq ? dmaTagIrq : 0);
}

}  // namespace

TEST_F(Dmac, SourceChainWalkFollowsEveryTag) {
    // cnt at 0x1000 with two quadwords; next to 0x2000; ref of one quadword at
    // 0x9000; call 0x3000 (cnt, ret); refe-free end after the return.
    putWords(0x1000, {tag(dmaTagCnt, 2), 0, 0, 0, 0xC0, 0, 0, 0, 0xC1, 0, 0, 0});
    // The data of next lies behind its tag, at 0x1040; 0x2000 is only where the following tag is
    // read.
    putWords(0x1030, {tag(dmaTagNext, 1), 0x2000, 0, 0, 0xD0, 0, 0, 0});
    putWords(0x2000, {tag(dmaTagRef, 1), 0x9000, 0, 0});
    putWords(0x9000, {0xE0});
    putWords(0x2010, {tag(dmaTagCall, 0), 0x3000, 0, 0});
    putWords(0x3000, {tag(dmaTagRet, 1), 0, 0, 0, 0xF0});
    // The extra upper bits must reach CHCR. They also set the tag's IRQ bit, bit 31, which stops
    // nothing here because CHCR has no TIE; the id stays that of end.
    putWords(0x2020, {tag(dmaTagEnd, 1) | 0xABC00000, 0, 0, 0, 0xF1});
    dmaChannelRegs* ch = testChannel();
    ch->tadr = 0x1000;
    ch->chcr = dmaChcrStr | 0x4;
    std::vector<Block> blocks;
    EXPECT_EQ(dmaChainWalk(ch, dmaChainSource, recordBlock, &blocks), dmaChainEnded);
    // The call at 0x2010 has no data but still yields a block, and pushes 0x2020. The ret
    // transfers its own quadword at 0x3010 before the walk goes on at 0x2020.
    const std::vector<Block> expected = {
        {0x1010, 2, 0xC0}, {0x1040, 1, 0xD0}, {0x9000, 1, 0xE0},
        {0x2020, 0, 0},    {0x3010, 1, 0xF0}, {0x2030, 1, 0xF1},
    };
    EXPECT_EQ(blocks, expected);
    EXPECT_EQ(ch->tadr, 0x2040u);
    // The upper half of CHCR comes from the last tag read; the lower half keeps what the channel
    // was started with.
    EXPECT_EQ(ch->chcr, dmaChcrStr | 0x4 | ((tag(dmaTagEnd, 1) | 0xABC00000) & 0xFFFF0000));
    EXPECT_EQ(ch->asr0, 0u);
    // A normal end leaves D_STAT alone: the walk doesn't raise the channel's completion bit
    // itself.
    EXPECT_EQ(eeHwRead32(D_STAT), 0u);
}

TEST_F(Dmac, ChainWalkStopsAtIrqOnlyWithTie) {
    putWords(0x1000, {tag(dmaTagCnt, 0, true), 0, 0, 0});
    putWords(0x1010, {tag(dmaTagEnd, 0), 0, 0, 0});
    dmaChannelRegs* ch = testChannel();
    std::vector<Block> blocks;
    ch->tadr = 0x1000;
    ch->chcr = dmaChcrTie;
    // The stop comes after the tag's block has been passed to the callback, hence the one entry.
    EXPECT_EQ(dmaChainWalk(ch, dmaChainSource, recordBlock, &blocks), dmaChainIrq);
    EXPECT_EQ(blocks.size(), 1u);
    // The first walk has moved TADR on, so the second needs its start set again.
    ch->tadr = 0x1000;
    ch->chcr = 0;
    EXPECT_EQ(dmaChainWalk(ch, dmaChainSource, recordBlock, &blocks), dmaChainEnded);
    // The list isn't cleared between the walks: one block from the first and two from the second.
    EXPECT_EQ(blocks.size(), 3u);
}

TEST_F(Dmac, ChainWalkWithoutMemorySetsBusError) {
    putWords(0x1000, {tag(dmaTagNext, 0), 0x20000000, 0, 0});
    dmaChannelRegs* ch = testChannel();
    ch->tadr = 0x1000;
    std::vector<Block> blocks;
    // The first tag is valid and its empty block is delivered; the walk fails when it reads the
    // next tag at 0x20000000, where nothing is mapped.
    EXPECT_EQ(dmaChainWalk(ch, dmaChainSource, recordBlock, &blocks), dmaChainBusError);
    EXPECT_EQ(eeHwRead32(D_STAT), dStatBeis);
    EXPECT_EQ(blocks.size(), 1u);
    EXPECT_EQ(console.output, "*KORIM*: DMA error: 20000000\n");
}

TEST_F(Dmac, ChainThatNeverEndsIsStopped) {
    putWords(0x1000, {tag(dmaTagNext, 0), 0x1000, 0, 0});  // points at itself
    dmaChannelRegs* ch = testChannel();
    ch->tadr = 0x1000;
    u32 calls = 0;
    // The lambda captures nothing and gets its counter through context, as recordBlock gets its
    // vector.
    auto count = [](dmaChannelRegs*, const u32*, void* context) {
        ++*static_cast<u32*>(context);
        return 0;
    };
    EXPECT_EQ(dmaChainWalk(ch, dmaChainSource, count, &calls), dmaChainTooLong);
    // One callback per tag: the limit counts tags, so a loop of empty blocks is stopped as well.
    EXPECT_EQ(calls, dmaChainTagLimit);
    EXPECT_EQ(eeHwRead32(D_STAT) & dStatBeis, dStatBeis);
    EXPECT_EQ(console.output,
              "*KORIM*: DMA chain of channel 1 has no end after 1048576 tags, stopped at tag 00001000\n");
}

TEST_F(Dmac, DestinationChainEndsAfterCallData) {
    putWords(0x1000, {tag(dmaTagCnt, 1), 0, 0, 0, 0xA0, 0, 0, 0});
    // A destination chain has no call stack. The tag's one quadword goes to ADDR, 0x5000, not to
    // the memory behind the tag at 0x1030, after which the walk ends with nothing pushed.
    putWords(0x1020, {tag(dmaTagCall, 1), 0x5000, 0, 0});
    putWords(0x5000, {0xB0});
    dmaChannelRegs* ch = testChannel();
    ch->tadr = 0x1000;
    std::vector<Block> blocks;
    EXPECT_EQ(dmaChainWalk(ch, dmaChainDestination, recordBlock, &blocks), dmaChainEnded);
    const std::vector<Block> expected = {{0x1010, 1, 0xA0}, {0x5000, 1, 0xB0}};
    EXPECT_EQ(blocks, expected);
    EXPECT_EQ(ch->asr0, 0u);
}

TEST_F(Dmac, ChainWalkStopsWhenTheTransferGivesUp) {
    putWords(0x1000, {tag(dmaTagRef, 2), 0x01FFFFF0, 0, 0});  // the data would run past RAM
    dmaChannelRegs* ch = testChannel();
    ch->tadr = 0x1000;
    std::vector<Block> blocks;
    // Two quadwords need 32 bytes and only 16 remain before the end of RAM, so recordBlock returns
    // -1 before it stores anything.
    EXPECT_EQ(dmaChainWalk(ch, dmaChainSource, recordBlock, &blocks), dmaChainTransferError);
    EXPECT_TRUE(blocks.empty());
}

TEST_F(Dmac, MfifoRingWraps) {
    eeHwSetReg32(D_RBOR, 0x00100000);
    // RBSR is a mask of quadword offsets, so the ring is 0xFF0 + 16 = 0x1000 bytes. A write at
    // 0x00100FF0 has 16 bytes before the end and puts the other 16 at the base.
    eeHwSetReg32(D_RBSR, 0xFF0);
    std::vector<u8> data(32);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i + 1);
    EXPECT_EQ(mfifoRingWrite(0x00100FF0, data.data(), 32), 0);
    EXPECT_EQ(std::memcmp(ram + 0x100FF0, data.data(), 16), 0);
    EXPECT_EQ(std::memcmp(ram + 0x100000, data.data() + 16, 16), 0);
    // The bytes just outside the ring stay 0; the data holds 1 to 32, so a stray write would show.
    EXPECT_EQ(ram[0x101000], 0);
    EXPECT_EQ(ram[0x0FFFFF], 0);
}

TEST_F(Dmac, MfifoRingWrapsAsOftenAsTheCountNeeds) {
    const u32 rbor = 0x00200000, rbsr = 0x3F0, size = rbsr + 16;
    eeHwSetReg32(D_RBOR, rbor);
    eeHwSetReg32(D_RBSR, rbsr);
    // Three full laps and 48 bytes more: 3 * 1024 + 48 = 3120.
    const u32 bytes = 3 * size + 48;
    std::vector<u8> data(bytes);
    // The i / 251 term makes the laps differ. i * 7 alone repeats every 256 bytes, which divides
    // the ring size, so each lap would write the same values and a missing one would go unnoticed.
    for (u32 i = 0; i < bytes; ++i) data[i] = static_cast<u8>(i * 7 + i / 251);
    // The ring position of an address outside the ring comes from its masked bits.
    const u32 address = 0x00E00350;
    ASSERT_EQ(mfifoRingWrite(address, data.data(), bytes), 0);
    std::vector<u8> expected(size);
    // Later laps overwrite earlier ones, as in the ring itself. The start is 0x00E00350 & 0x3F0 =
    // 0x350, and the last 48 bytes end at 0x380.
    for (u32 i = 0; i < bytes; ++i) expected[((address & rbsr) + i) % size] = data[i];
    EXPECT_EQ(std::memcmp(ram + rbor, expected.data(), size), 0);
    EXPECT_EQ(ram[rbor + size], 0);
    EXPECT_EQ(ram[rbor - 1], 0);
}

TEST_F(Dmac, MfifoRingStopsAtMemoryItCannotReach) {
    // An 8 KB ring whose second half lies past the end of RAM.
    eeHwSetReg32(D_RBOR, 0x01FFF000);
    eeHwSetReg32(D_RBSR, 0x1FF0);
    std::vector<u8> data(32, 0x5A);
    // Position 0xFF0 lands on 0x01FFFFF0, the last quadword of RAM. The other 16 bytes would go to
    // 0x02000000, so the call fails after a partial write.
    EXPECT_EQ(mfifoRingWrite(0x00000FF0, data.data(), 32), -1);
    EXPECT_EQ(ram[eeRamSize - 1], 0x5A);  // the first piece stays written
    EXPECT_EQ(ram[eeRamSize - 16], 0x5A);

    eeHwSetReg32(D_RBOR, 0x20000000);
    // Here the base itself has no memory, so the first piece already fails.
    EXPECT_EQ(mfifoRingWrite(0, data.data(), 16), -1);
}

TEST_F(Dmac, DmaAtTheEndOfRamAndScratchpadStaysInside) {
    // A guest that asks for more than its block holds learns where the block ends.
    u32 bytesLeft;
    const u8* p = dmaAddrToHostBounded(0x01FFFFC0, bytesLeft);
    EXPECT_EQ(p + bytesLeft, ram + eeRamSize);
    p = dmaAddrToHostBounded(0x80003FC0, bytesLeft);
    EXPECT_EQ(p + bytesLeft, scratchpad + scratchpadSize);
    p = dmaAddrToHostBounded(0x70003FC0, bytesLeft);
    EXPECT_EQ(p + bytesLeft, scratchpad + scratchpadSize);
    // A RAM mirror (KSEG1 through the table) is a block of its own.
    p = dmaHostAddressBounded(0xA1FFFFF8, bytesLeft);
    // This function takes the address as a plain one; dmaAddrToHostBounded would read bit 31 as
    // the scratchpad. It doesn't align either: offset 0x1FFFFF8 is kept, with 8 bytes left.
    EXPECT_EQ(p, ram + 0x1FFFFF8);
    EXPECT_EQ(bytesLeft, 8u);
}

// Runs without the fixture, on the memory map that eeMemInit builds, so the expected pointers are
// the emulator's own blocks.
TEST(DmacMemoryMap, EveryHostBlockBoundsItsCopies) {
    Config.Cpu = 1;  // eeMemInit starts the IOP: its interpreter, the recompiler is not here
    ASSERT_EQ(eeMemInit(), 0);
    ASSERT_EQ(eeHwInit(), 0);
    struct Case {
        u32 address;
        u8* expected;
        u32 bytesLeft;
    };
    // Most rows take the last quadword of a block, where a bound that is too wide would show at
    // once. 0x1E03FFF0 and 0x1E040000 are neighbours for the guest but lie in different host
    // blocks, so a copy must not run from one into the other.
    const Case cases[] = {
        {0x00000000, eeRam, eeRamSize},
        {0x01FFFFF0, eeRam + 0x1FFFFF0, 16},
        {0x1C1FFFF0, iopRam + 0x1FFFF0, 16},
        {0x1C3FFFF0, iopRam + 0x1FFFF0, 16},  // each mirror of IOP RAM ends on its own
        {0x11000FF0, VU0.Micro + 0xFF0, 16},
        {0x11003FF0, VU0.Micro + 0xFF0, 16},  // VU0's one page, seen four times
        {0x11007FF0, VU0.Mem + 0xFF0, 16},
        {0x1100BFF0, VU1.Micro + 0x3FF0, 16},
        {0x1100FFF0, VU1.Mem + 0x3FF0, 16},
        {0x1E03FFF0, eeRom1 + 0x3FFF0, 16},
        {0x1E040000, eeErom, eeEromSize},
        {0x1E47FFF0, eeRom2 + 0x7FFF0, 16},
        {0x1FFFFFF0, biosRom + 0x3FFFF0, 16},
        {0x70003FF0, scratchpadMem + 0x3FF0, 16},
        {0x80003FF0, scratchpadMem + 0x3FF0, 16},
        {0x10000000, nullptr, 0},
        {0x12000000, nullptr, 0},
        {0x20000000, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.address));
        // Starts nonzero so that the rows without memory prove the count is set to 0.
        u32 bytesLeft = 1;
        EXPECT_EQ(dmaAddrToHostBounded(c.address, bytesLeft), c.expected);
        EXPECT_EQ(bytesLeft, c.bytesLeft);
    }
    // Shut down in the reverse order of the start.
    eeHwShutdown();
    eeMemShutdown();
}
