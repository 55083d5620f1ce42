// DMA channels 3 and 4 of the IPU: normal blocks pulled as the bit reader
// empties the FIFO, chains with every tag kind (call and ret through the
// address stack), the completion event, re-issuing a waiting command, and the
// faults of addresses without memory.
#include <string>
#include <vector>

#include "ee/branch_update.h"
#include "support/sinks.h"
#include "vector/gif.h"
#include "vector/ipu_guest.h"

namespace {

constexpr u32 cmd(u32 code) { return code << ipuCmdCodeShift; }
constexpr u32 tagWord(u32 qwc, u32 id) { return qwc | (id << dmaTagIdShift); }
constexpr u32 chainTags = 0x00300000;

class IpuDma : public IpuGuest {
protected:
    void SetUp() override {
        IpuGuest::SetUp();
        // Quadword q of the stream area holds q in each word.
        for (u32 q = 0; q < 0x1000; ++q)
            for (u32 w = 0; w < 4; ++w) std::memcpy(ram + streamBase + q * 16 + w * 4, &q, 4);
        command(cmd(ipuCmdBclr));
    }
    static dmaChannelRegs* in() { return dmaChannel(dmaChannelIpuTo); }
    static dmaChannelRegs* out() { return dmaChannel(dmaChannelIpuFrom); }
    static u32 dStat() { return eeHwReg32(D_STAT); }
    // The next stream word through FDEC (bytes in memory order, so the word
    // as memory holds it is the byte-swapped result), then past it.
    u32 nextWord() {
        const u32 word = __builtin_bswap32(fdec(0));
        command(cmd(ipuCmdFdec) | 32);
        return word;
    }
    // SETIQ reads 4 quadwords: the bit reader's way of taking input.
    void takeFourQuadwords() { command(cmd(ipuCmdSetiq)); }
    void runChain() {
        in()->tadr = chainTags;
        startInput(0, 0, dmaModeChain);
    }
};

TEST_F(IpuDma, NormalBlockIsPulledAsTheFifoEmptiesAndEndsThroughItsEvent) {
    startInput(streamBase, 20);
    EXPECT_EQ(ipuInFifoCount(), 8u);
    EXPECT_EQ(in()->qwc, 12u);
    EXPECT_TRUE(in()->chcr & dmaChcrStr);
    takeFourQuadwords();
    takeFourQuadwords();
    EXPECT_EQ(in()->qwc, 4u);
    takeFourQuadwords();
    EXPECT_TRUE(in()->chcr & dmaChcrStr);
    takeFourQuadwords();
    EXPECT_EQ(in()->qwc, 0u);
    EXPECT_FALSE(in()->chcr & dmaChcrStr);
    // The last run moved 4 quadwords: the channel's bit follows two cycles later.
    ASSERT_TRUE(eeRegisters.eventMask & (1u << eeEventIpuInDma));
    EXPECT_EQ(eeRegisters.eventDelay[eeEventIpuInDma], 2u);
    EXPECT_FALSE(dStat() & (1u << dmaChannelIpuTo));
    eeRegisters.cycle += 2;
    cpuTestEvents();
    EXPECT_TRUE(dStat() & (1u << dmaChannelIpuTo));
    // Quadwords 16 to 19 are still to be read, in order.
    for (u32 q = 16; q < 20; ++q) {
        EXPECT_EQ(nextWord(), q);
        command(cmd(ipuCmdFdec) | 63);
        command(cmd(ipuCmdFdec) | 33);
    }
}

TEST_F(IpuDma, OneEndTagMovesItsDataOverSeveralRunsAndReadsNoFurtherTag) {
    putWords(chainTags, {tagWord(20, dmaTagEnd), 0, 0, 0});
    // Right after the data: a tag pointing nowhere, which must not be read.
    putWords(chainTags + 16 + 20 * 16, {tagWord(1, dmaTagRef), 0x20000000, 0, 0});
    runChain();
    for (int n = 0; n < 5; ++n) takeFourQuadwords();
    EXPECT_FALSE(in()->chcr & dmaChcrStr);
    EXPECT_FALSE(dStat() & dStatBeis);
    EXPECT_EQ(in()->madr, chainTags + 16 + 20 * 16);
}

TEST_F(IpuDma, CallAndRetGoThroughTheAddressStack) {
    // call (1 quadword after it) -> sub: ret (1 quadword) -> back: end (1 quadword).
    const u32 sub = chainTags + 0x100;
    putWords(chainTags, {tagWord(1, dmaTagCall), sub, 0, 0, 0xA, 0xA, 0xA, 0xA});
    putWords(chainTags + 32, {tagWord(1, dmaTagEnd), 0, 0, 0, 0xC, 0xC, 0xC, 0xC});
    putWords(sub, {tagWord(1, dmaTagRet), 0, 0, 0, 0xB, 0xB, 0xB, 0xB});
    runChain();
    EXPECT_FALSE(in()->chcr & dmaChcrStr);
    EXPECT_EQ(in()->asr0, 0u);
    EXPECT_EQ(ipuInFifoCount(), 3u);
    EXPECT_EQ(nextWord(), 0xAu);
    command(cmd(ipuCmdFdec) | 63);
    command(cmd(ipuCmdFdec) | 33);
    EXPECT_EQ(nextWord(), 0xBu);
    command(cmd(ipuCmdFdec) | 63);
    command(cmd(ipuCmdFdec) | 33);
    EXPECT_EQ(nextWord(), 0xCu);
}

TEST_F(IpuDma, RetWithNothingToReturnToEndsTheChain) {
    putWords(chainTags, {tagWord(1, dmaTagRet), 0, 0, 0, 7, 7, 7, 7});
    runChain();
    EXPECT_FALSE(in()->chcr & dmaChcrStr);
    EXPECT_EQ(ipuInFifoCount(), 1u);
    EXPECT_EQ(in()->tadr, 0u);
}

TEST_F(IpuDma, AChainOfEmptyTagsRoundItselfIsStopped) {
    putWords(chainTags, {tagWord(0, dmaTagNext), chainTags, 0, 0});
    runChain();
    EXPECT_FALSE(in()->chcr & dmaChcrStr);
    EXPECT_TRUE(dStat() & dStatBeis);
    EXPECT_NE(console.output.find("has no end"), std::string::npos);
}

// The command re-issued when the first tag's data is in needs the second
// tag's too: its pull reads on into the next tag, and the command runs once.
TEST_F(IpuDma, AReissuedCommandPullsOnIntoTheNextTag) {
    putWords(chainTags, {tagWord(1, dmaTagCnt), 0, 0, 0, 0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10});
    putWords(chainTags + 32, {tagWord(1, dmaTagEnd), 0, 0, 0, 0x11121314, 0x15161718, 0x191A1B1C, 0x1D1E1F20});
    command(cmd(ipuCmdBclr) | 100);
    command(cmd(ipuCmdFdec) | 20);  // bits 120 to 151: across the two tags
    ASSERT_TRUE(busy());
    runChain();
    EXPECT_FALSE(busy());
    EXPECT_EQ(console.output.find("Out of Fifo's"), std::string::npos);
    // Bytes in memory order: the first quadword's last byte is 0x0D.
    EXPECT_EQ(ipuRead32(IPU_CMD), 0x0D141312u);
    // Put back after the peek: 8 bits before the second quadword, now the current one.
    EXPECT_EQ(ipuRegs.bitPointer, -8);
}

TEST_F(IpuDma, TagTransferIsReportedAndTheTagNotSent) {
    putWords(chainTags, {tagWord(1, dmaTagEnd), 0, 0x33, 0x44, 9, 9, 9, 9});
    in()->tadr = chainTags;
    eeHwWrite32(ipuInChcr, dmaChcrStr | dmaChcrTte | (dmaModeChain << dmaChcrModShift));
    EXPECT_NE(console.output.find("Warning! IPU1 TTE: 44_33, Please report to KORIM Team\n"), std::string::npos);
    EXPECT_EQ(nextWord(), 9u);
}

struct FaultCase {
    const char* name;
    int channel;
    u32 mode;
    u32 madr;
    u32 tadr;
};

class IpuDmaFault : public IpuDma, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(IpuDmaFault, AnAddressWithoutMemorySetsTheErrorBitsAndMovesNothing) {
    const FaultCase c = GetParam();
    if (c.channel == dmaChannelIpuFrom) {
        // Output waiting in the FIFO: a BDEC with the channel stopped.
        command(cmd(ipuCmdBdec) | ipuCmdBdecIntra);
        ASSERT_EQ(ipuOutFifoCount(), 8u);
    }
    dmaChannelRegs* channel = dmaChannel(c.channel);
    channel->madr = c.madr;
    channel->qwc = 4;
    channel->tadr = c.tadr;
    const u32 outBefore = ipuOutFifoCount();
    eeHwWrite32(dmaChannelBase[c.channel], dmaChcrStr | (c.mode << dmaChcrModShift));
    EXPECT_EQ(dStat() & (dStatBeis | (1u << c.channel)), dStatBeis | (1u << c.channel));
    EXPECT_FALSE(channel->chcr & dmaChcrStr);
    EXPECT_EQ(channel->madr, c.madr);
    EXPECT_EQ(ipuOutFifoCount(), outBefore);
    if (c.channel == dmaChannelIpuTo && c.mode == dmaModeNormal) {
        EXPECT_EQ(ipuInFifoCount(), 0u);
    }
    EXPECT_FALSE(eeRegisters.eventMask & (1u << eeEventIpuInDma));
}

INSTANTIATE_TEST_SUITE_P(Channels, IpuDmaFault,
                         ::testing::Values(FaultCase{"out_madr", dmaChannelIpuFrom, dmaModeNormal, 0x20000000, 0},
                                           FaultCase{"in_madr", dmaChannelIpuTo, dmaModeNormal, 0x20000000, 0},
                                           FaultCase{"in_chain_madr", dmaChannelIpuTo, dmaModeChain, 0x20000000, 0},
                                           FaultCase{"in_hardware_page", dmaChannelIpuTo, dmaModeNormal, 0x10002000, 0}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(IpuDma, AnUnmappedTagAddressFaultsTheChain) {
    in()->tadr = 0x20000000;
    startInput(0, 0, dmaModeChain);
    EXPECT_EQ(dStat() & (dStatBeis | (1u << dmaChannelIpuTo)), dStatBeis | (1u << dmaChannelIpuTo));
    EXPECT_FALSE(in()->chcr & dmaChcrStr);
}

TEST_F(IpuDma, OutputChannelInAnotherModeSaysSoAndMovesAsNormal) {
    RecordingMessages messages;
    command(cmd(ipuCmdBdec) | ipuCmdBdecIntra);
    out()->madr = outputBase;
    out()->qwc = 48;
    eeHwWrite32(ipuOutChcr, dmaChcrStr | (dmaModeChain << dmaChcrModShift));
    ASSERT_FALSE(messages.texts.empty());
    EXPECT_EQ(messages.texts[0], "IPU0 out: not a normal transfer!");
    EXPECT_EQ(out()->madr, outputBase + 48 * 16);
    EXPECT_FALSE(busy());
    EXPECT_TRUE(dStat() & (1u << dmaChannelIpuFrom));
}

TEST_F(IpuDma, OutputEndingPastTheStallAddressDrainsTheGif) {
    eeHwSetReg32(D_CTRL, (3u << 4) | (2u << 6));
    eeHwSetReg32(D_STADR, outputBase);
    command(cmd(ipuCmdBdec) | ipuCmdBdecIntra);
    startOutput(outputBase, 48);
    EXPECT_EQ(eeHwReg32(D_CTRL) & (3u << 6), 0u);
    EXPECT_TRUE(eeRegisters.eventMask & (1u << eeEventGifDma));
}

}  // namespace
