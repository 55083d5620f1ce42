// IOP DMA: the channels started through the CHCR write, their end events and
// DMA interrupt, the bounds every transfer keeps, and the plug-in interrupt
// callbacks with their timed events.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "services/config.h"
#include "iop/iop.h"
#include "iop/iop_dma.h"
#include "iop/iop_hw.h"
#include "iop/plugin_callbacks.h"
#include "services/log.h"
#include "services/plugins.h"
#include "support/iop_guest.h"
#include "support/sinks.h"

namespace {

struct Transfer {
    std::string what;
    // The host pointer the core passed, compared with iopRam plus the guest address; null for the
    // interrupt calls.
    const void* memory;
    s32 size;
};
std::vector<Transfer> transfers;
// Address and length in words of each clear() the core asked of the active back end.
std::vector<std::pair<u32, u32>> clears;
// What irqTest() returns; 0 keeps a DEV9 or USB interrupt from being raised.
s32 irqTestAnswer = 1;

void KORIM_STDCALL spu2Write4(u16* memory, s32 halfwords) { transfers.push_back({"write4", memory, halfwords}); }
void KORIM_STDCALL spu2Read4(u16* memory, s32 halfwords) {
    // Leaves a mark in the target so that a test can see the pointer really leads into IOP RAM.
    memory[0] = 0xBEEF;
    transfers.push_back({"read4", memory, halfwords});
}
void KORIM_STDCALL spu2Write7(u16* memory, s32 halfwords) { transfers.push_back({"write7", memory, halfwords}); }
void KORIM_STDCALL spu2Interrupt4() { transfers.push_back({"interrupt4", nullptr, 0}); }
void KORIM_STDCALL spu2Interrupt7() { transfers.push_back({"interrupt7", nullptr, 0}); }
void KORIM_STDCALL dev9Write(u32* memory, s32 bytes) { transfers.push_back({"dev9write", memory, bytes}); }
void KORIM_STDCALL dev9Read(u32* memory, s32 bytes) { transfers.push_back({"dev9read", memory, bytes}); }
s32 KORIM_CDECL irqTest() { return irqTestAnswer; }
void recordClear(u32 address, u32 words) { clears.emplace_back(address, words); }

constexpr u32 chcr(int channel) { return 0x1F800000 + iopDmaReg(channel, iopDmaChcr); }

class IopDma : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(guest.ready());
        // Comes before the enable writes below, which a later reset could undo.
        iopHwReset();
        transfers.clear();
        clears.clear();
        irqTestAnswer = 1;
        spu2Funcs.SPU2writeDMA4Mem = spu2Write4;
        spu2Funcs.SPU2readDMA4Mem = spu2Read4;
        spu2Funcs.SPU2writeDMA7Mem = spu2Write7;
        spu2Funcs.SPU2interruptDMA4 = spu2Interrupt4;
        spu2Funcs.SPU2interruptDMA7 = spu2Interrupt7;
        dev9Funcs.DEV9writeDMA8Mem = dev9Write;
        dev9Funcs.DEV9readDMA8Mem = dev9Read;
        // A copy of the interpreter's table with only clear() replaced, so the shared iopIntOps is
        // never changed.
        recording = iopIntOps;
        recording.clear = recordClear;
        iopCpuOpsActive = &recording;
        iopRegs.eventMask = 0;
        iopHwWrite32(0x1F8010F0, 0xFFFFFFFF);  // every channel enabled
        iopHwWrite32(0x1F801570, 0xFFFFFFFF);
    }
    void TearDown() override {
        spu2Funcs = {};
        dev9Funcs = {};
        dev9IrqTest = nullptr;
        usbIrqTest = nullptr;
        // The active pointer refers to a member of this fixture and would dangle once the test
        // object is gone.
        iopCpuOpsActive = &iopIntOps;
        varLog = 0;
        Config.Ps2Out = 0;
    }
    // The control word must go last: its write starts the channel, which then uses the address and
    // count already stored.
    void start(int channel, u32 madr, u32 bcr, u32 control) {
        iopHwWrite32(0x1F800000 + iopDmaReg(channel, iopDmaMadr), madr);
        iopHwWrite32(0x1F800000 + iopDmaReg(channel, iopDmaBcr), bcr);
        iopHwWrite32(chcr(channel), control);
    }
    // No guest code runs: the clock is moved by hand and the events now due are served.
    void runCycles(u32 cycles) {
        iopRegs.cycle += cycles;
        iopTestEvents();
    }
    bool busy(int channel) { return (iopHwRead32(chcr(channel)) & iopDmaChcrBusy) != 0; }
    // Reads the host array directly, past the guest's memory mapping, so addresses must lie inside
    // iopRam.
    u32 ramWord(u32 address) {
        u32 value;
        std::memcpy(&value, iopRam + address, 4);
        return value;
    }

    IopGuest guest;
    RecordingConsole console;
    iopCpuOps recording{};
};

TEST_F(IopDma, Spu2ChannelsEndEightyCyclesPerWordLater) {
    // A channel's enable bit is 16 + n and its flag bit 24 + n. Channel 4 uses n = 4 in the first
    // register; channel 7 starts the second one, so its n is 0.
    struct Case {
        int channel;
        u32 dicr, enable, flag;
        const char* transfer;
        const char* interrupt;
    } cases[] = {
        {4, 0x1F8010F4, 1u << 20, 1u << 28, "write4", "interrupt4"},
        {7, 0x1F801574, 1u << 16, 1u << 24, "write7", "interrupt7"},
    };
    for (const Case& c : cases) {
        for (bool enabled : {true, false}) {
            SCOPED_TRACE(testing::Message() << "channel " << c.channel << (enabled ? " enabled" : " disabled"));
            transfers.clear();
            iopHwSetWord(iopHwIREG, 0);
            iopHwSetWord(c.dicr & 0xFFFF, enabled ? c.enable : 0);
            // BCR holds blocks in the upper half and words per block in the lower: 4 * 0x10 is 64
            // words, so 128 halfwords, and 64 * 80 gives an end after 5120 cycles.
            start(c.channel, 0x2000, 0x00040010, 0x01000201);
            ASSERT_EQ(transfers.size(), 1u);
            EXPECT_EQ(transfers[0].what, c.transfer);
            EXPECT_EQ(transfers[0].memory, iopRam + 0x2000);
            EXPECT_EQ(transfers[0].size, 128);
            runCycles(5119);
            EXPECT_TRUE(busy(c.channel));
            runCycles(1);
            EXPECT_FALSE(busy(c.channel));
            ASSERT_EQ(transfers.size(), 2u);
            EXPECT_EQ(transfers[1].what, c.interrupt);
            // Without the enable bit neither the flag nor IREG changes, but the channel still ends
            // and the plug-in's interrupt function is still called.
            EXPECT_EQ(iopHwWord(c.dicr & 0xFFFF), enabled ? c.enable | c.flag : 0u);
            EXPECT_EQ(iopHwWord(iopHwIREG), enabled ? iopIntDma : 0u);
        }
    }
}

TEST_F(IopDma, Spu2ReadsIntoMemory) {
    // Bit 0 of the control word clear means towards memory. One block of 4 words is 8 halfwords,
    // and the low byte of 0xBEEF lands first.
    start(4, 0x3000, 0x00010004, 0x01000200);
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].size, 8);
    EXPECT_EQ(iopRam[0x3000], 0xEF);
}

TEST_F(IopDma, Spu2WithAnUnknownControlStaysBusy) {
    iopHwSetWord(iopHwDICR, 1u << 20);
    // The busy bit alone matches neither direction, so no transfer is made and no end event is
    // queued; nothing is left that would clear the busy bit.
    start(4, 0x2000, 0x00040010, 0x01000000);
    runCycles(100000);
    EXPECT_TRUE(busy(4));
    EXPECT_TRUE(transfers.empty());
    EXPECT_EQ(iopHwWord(iopHwIREG), 0u);
    EXPECT_EQ(iopRegs.eventMask, 0u);
}

TEST_F(IopDma, OrderingTableRunsDownwardAndEndsWithTheMarker) {
    iopHwSetWord(iopHwDICR, 1u << 22);
    // Four entries are written from 0x1010 down, each holding the address of the word below it,
    // and the last, at 0x1004, holds the end marker. The words on either side, 0x1000 and 0x1014,
    // must stay untouched. The channel ends within the write, with no cycles run.
    start(6, 0x00001010, 4, 0x11000002);
    EXPECT_EQ(ramWord(0x1010), 0x00100Cu);
    EXPECT_EQ(ramWord(0x100C), 0x001008u);
    EXPECT_EQ(ramWord(0x1008), 0x001004u);
    EXPECT_EQ(ramWord(0x1004), 0xFFFFFFu);
    EXPECT_EQ(ramWord(0x1000), 0u);
    EXPECT_EQ(ramWord(0x1014), 0u);
    EXPECT_FALSE(busy(6));
    EXPECT_EQ(iopHwWord(iopHwDICR), (1u << 22) | (1u << 30));
    EXPECT_EQ(iopHwWord(iopHwIREG), iopIntDma);
}

TEST_F(IopDma, OrderingTableEdgeCasesWriteNothingButStillEnd) {
    struct Case {
        const char* name;
        u32 madr, bcr, control;
    } cases[] = {
        {"other control", 0x1010, 4, 0x01000002},
        {"count 0", 0x1010, 0, 0x11000002},
        {"below address 0", 0x0008, 4, 0x11000002},
        {"into an unmapped page", 0x00800000, 2, 0x11000002},
        {"unmapped page", 0x00900000, 4, 0x11000002},
    };
    // A table has to fit as a whole before its first word is written: four entries from 0x0008
    // would pass below address 0, and even those at 0x8, 0x4 and 0x0 are left alone. The channel
    // must end and interrupt all the same, or a guest waiting for it would hang.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(iopRam, 0, 0x4000);
        iopHwSetWord(iopHwDICR, 1u << 22);
        iopHwSetWord(iopHwIREG, 0);
        start(6, c.madr, c.bcr, c.control);
        for (u32 at = 0; at < 0x4000; at += 4) ASSERT_EQ(ramWord(at), 0u) << at;
        EXPECT_FALSE(busy(6));
        EXPECT_EQ(iopHwWord(iopHwIREG), iopIntDma);
    }
}

TEST_F(IopDma, TransfersLeavingIopMemoryMoveNothing) {
    start(4, 0x001FFFF0, 0x00010008, 0x01000201);  // 32 bytes from 16 below the end of RAM
    start(7, 0x00900000, 0x00010004, 0x01000201);  // unmapped
    start(8, 0x001FFFF0, 0xFFFFFFFF, 0x01000201);  // an enormous length
    // Has to run before the clock moves, because the end events record interrupt calls in the same
    // list.
    for (const Transfer& t : transfers) ADD_FAILURE() << t.what << " " << t.size;
    EXPECT_TRUE(busy(4));  // the SPU2 channels still end by their events
    // Channel 4 was given 8 words, so its end is due after 640 cycles although nothing was moved.
    runCycles(80 * 8);
    EXPECT_FALSE(busy(4));
    EXPECT_FALSE(busy(8));
    // Inside the block, right up to its end, is fine.
    transfers.clear();
    // Four words are 16 bytes, from 0x1FFFF0 exactly to the end of RAM at 0x200000: the bound is
    // inclusive of the last byte.
    start(8, 0x001FFFF0, 0x00010004, 0x01000201);
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].memory, iopRam + 0x1FFFF0);
    EXPECT_EQ(transfers[0].size, 16);
}

TEST_F(IopDma, Dev9ComparesOnlyDirectionAndStartBits) {
    iopHwSetWord(iopHwDICR2, 1u << 17);
    // Bit 1 is set besides the usual 0x01000201 and must be ignored. The size is in bytes: 2
    // blocks * 2 words * 4 is 16.
    start(8, 0x4000, 0x00020002, 0x01000203);
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].what, "dev9write");
    EXPECT_EQ(transfers[0].size, 16);
    EXPECT_FALSE(busy(8));
    EXPECT_EQ(iopHwWord(iopHwDICR2), (1u << 17) | (1u << 25));
    start(8, 0x4000, 0x00020002, 0x01000200);
    EXPECT_EQ(transfers.back().what, "dev9read");
}

TEST_F(IopDma, GpuReadBackMovesNothingAndClearsTranslations) {
    iopRam[0x5000] = 0x77;
    start(2, 0x5000, 0x00100002, 0x01000200);
    EXPECT_EQ(iopRam[0x5000], 0x77);
    // The length passed to clear() is in words, 0x10 blocks * 2, not in bytes.
    EXPECT_EQ(clears, (std::vector<std::pair<u32, u32>>{{0x5000, 32}}));
    EXPECT_FALSE(busy(2));
}

TEST_F(IopDma, ChannelTraces) {
    Config.Ps2Out = 1;
    varLog = (1u << 24) | varLogToConsole;
    // Control lacks 0x10000000, so the unknown line follows the general one. The traced size is
    // the raw BCR value, as 40010 for channel 4 shows, not the product of its halves.
    start(6, 0x1010, 1, 0x01000002);
    start(4, 0x2000, 0x00040010, 0x01000201);
    EXPECT_EQ(console.output,
              "*** DMA 6 - OT *** 1000002 addr = 1010 size = 1\n"
              "*** DMA 6 - OT unknown *** 1000002 addr = 1010 size = 1\n"
              "*** DMA 4 - SPU mem2spu *** 1000201 addr = 2000 size = 40010\n");
}

TEST_F(IopDma, DmaInterruptNeedsTheChannelEnable) {
    iopHwSetWord(iopHwDICR, 0x00800000);  // master bits do not matter
    iopDmaIrq(2);
    EXPECT_EQ(iopHwWord(iopHwIREG), 0u);
    iopHwSetWord(iopHwDICR, 1u << 18);
    iopDmaIrq(2);
    EXPECT_EQ(iopHwWord(iopHwDICR), (1u << 18) | (1u << 26));
    EXPECT_EQ(iopHwWord(iopHwIREG), iopIntDma);
    iopHwSetWord(iopHwDICR2, 1u << 21);
    // The argument counts from the second register's first channel: 5 means enable bit 21 and flag
    // bit 29.
    iopDmaIrq2(5);
    EXPECT_EQ(iopHwWord(iopHwDICR2), (1u << 21) | (1u << 29));
}

TEST_F(IopDma, SifChannelsWaitForTheEeSide) {
    Config.Ps2Out = 1;
    varLog = (1u << 13) | varLogToConsole;
    iopHwWrite32(0x1F80152C, 0x40);
    varLog = (1u << 13) | varLogToConsole;
    // Drops whatever the TADR write above traced, so only the start of the channel is compared.
    console.output.clear();
    start(9, 0x100, 0x200, 0x01000000);
    EXPECT_EQ(console.output, "IOP: dmaSIF0 chcr = 1000000, madr = 100, bcr = 200, tadr = 40\n");
    EXPECT_TRUE(busy(9));  // the transfer runs when the EE channel starts
}

TEST_F(IopDma, PluginInterruptCallbacks) {
    // These two raise their bits at once, and the second adds to IREG without clearing the first.
    // The DEV9 and USB requests below take a delay and go through a timed event instead.
    spu2IrqRequest();
    EXPECT_EQ(iopHwWord(iopHwIREG), iopIntSpu);
    fwIrqRequest();
    EXPECT_EQ(iopHwWord(iopHwIREG), iopIntSpu | iopIntFwre);

    struct Case {
        void (*request)(u32);
        PluginIrqTest* test;
        u32 bit;
    } cases[] = {{dev9IrqRequest, &dev9IrqTest, iopIntPcmcia}, {usbIrqRequest, &usbIrqTest, iopIntUsb}};
    for (const Case& c : cases) {
        // With no test function installed the interrupt is raised unasked; with one, its answer
        // decides.
        for (auto [installed, answer, raised] : {std::tuple{false, 0, true}, {true, 1, true}, {true, 0, false}}) {
            SCOPED_TRACE(testing::Message() << std::hex << c.bit << " " << installed << answer);
            iopHwSetWord(iopHwIREG, 0);
            *c.test = installed ? irqTest : nullptr;
            irqTestAnswer = answer;
            c.request(0);
            EXPECT_EQ(iopHwWord(iopHwIREG), 0u);  // not before the branch test
            iopBranchTest();
            EXPECT_EQ(iopHwWord(iopHwIREG), raised ? c.bit : 0u);
            // The event is used up even when the test function declines, so the request is not
            // tried again.
            EXPECT_EQ(iopRegs.eventMask, 0u);
        }
    }
}

TEST_F(IopDma, ASecondRequestRestartsTheWait) {
    usbIrqRequest(100);
    runCycles(60);
    usbIrqRequest(100);
    // 120 cycles after the first request, which alone would have fired at 100. The second, made at
    // 60, moves the end to 160, reached by the 40 cycles below.
    runCycles(60);
    EXPECT_EQ(iopHwWord(iopHwIREG), 0u);
    runCycles(40);
    EXPECT_EQ(iopHwWord(iopHwIREG), iopIntUsb);
}

}  // namespace
