// The EE register page: write rules, widths, channel starts, the probe, the
// serial console, reset and the raw save image.
#include <array>
#include <string>

#include "ee/counters.h"
#include "ee/dmac.h"
#include "ee/spr_dma.h"
#include "hw_fixture.h"
#include "iop/sif_dma.h"
#include "vector/dma_channels.h"
#include "vector/gif.h"
#include "vector/ipu.h"
#include "services/config.h"

namespace {

// Channel starts recorded by channel number.
std::array<int, dmaChannelCount> starts;
// A channel's start handler takes no argument, so the channel number is fixed as a template
// parameter and each channel gets a function of its own. Such a function can be stored as a plain
// pointer but cannot capture anything, which is why the counts live in a namespace-level array.
template <int N>
void recordStart() {
    ++starts[N];
}

// Puts counting handlers into the global dmaChannelStart table for the length of one test, so a
// CHCR write raises a count in starts instead of running a transfer.
class EeHwRegs : public EeHwTest {
protected:
    void SetUp() override {
        EeHwTest::SetUp();
        // The table must be copied before recordAll overwrites it: TearDown restores from this
        // copy, and one test compares it with the expected handlers.
        saved = std::to_array(dmaChannelStart);
        starts.fill(0);
        recordAll(std::make_integer_sequence<int, dmaChannelCount>{});
    }
    // The table is global and outlives the test, so the real handlers go back in before the base
    // fixture shuts the register page down. Otherwise later tests would still run the recorders.
    void TearDown() override {
        std::copy(saved.begin(), saved.end(), dmaChannelStart);
        EeHwTest::TearDown();
    }
    // The fold expands to one assignment per channel: entry 0 gets recordStart<0>, entry 1 gets
    // recordStart<1>, and so on in channel order.
    template <int... N>
    static void recordAll(std::integer_sequence<int, N...>) {
        ((dmaChannelStart[N] = recordStart<N>), ...);
    }
    std::array<DmaStartHandler, dmaChannelCount> saved;
};

}  // namespace

// A start depends on the access width as well as on the STR bit (0x100): a 32-bit write, or an
// 8-bit write to byte 1, starts the channel, while a 16-bit write carrying the same bit leaves it
// idle. The value is stored in each case.
TEST_F(EeHwRegs, ChcrWritesStartTheirChannel) {
    struct Case {
        const char* what;
        int width;
        u32 offset;  // from the channel's base
        u64 value;
        bool starts;
    };
    const Case cases[] = {
        {"32-bit STR", 32, 0, 0x00000100, true},
        {"32-bit STR with mode and tag bits", 32, 0, 0xFFFF0145, true},
        {"32-bit without STR", 32, 0, 0x000000FF, false},
        {"8-bit byte 1 with STR", 8, 1, 0x01, true},
        {"8-bit byte 1 without STR", 8, 1, 0xFE, false},
        {"8-bit byte 0", 8, 0, 0xFF, false},
        {"16-bit STR only stores", 16, 0, 0x0100, false},
    };
    for (const Case& c : cases) {
        for (int n = 0; n < dmaChannelCount; ++n) {
            SCOPED_TRACE(std::string(c.what) + ", channel " + std::to_string(n));
            eeHwReset();
            // The counts belong to the test and not to the register page, so eeHwReset does not
            // clear them.
            starts.fill(0);
            const u32 address = dmaChannelBase[n] + c.offset;
            if (c.width == 32) eeHwWrite32(address, static_cast<u32>(c.value));
            if (c.width == 16) eeHwWrite16(address, static_cast<u16>(c.value));
            if (c.width == 8) eeHwWrite8(address, static_cast<u8>(c.value));
            std::array<int, dmaChannelCount> expected{};
            if (c.starts) expected[n] = 1;
            // Comparing the whole array also catches a write that starts some other channel.
            EXPECT_EQ(starts, expected);
            // After the reset the word is zero, so a byte written at offset 1 must appear shifted
            // by 8 bits: 0x01 gives 0x00000100, which is STR, and 0xFE gives 0x0000FE00, which
            // lacks it.
            EXPECT_EQ(eeHwReg32(dmaChannelBase[n]), static_cast<u32>(c.value << (8 * c.offset)));
            EXPECT_EQ(dmaChannel(n)->chcr, eeHwReg32(dmaChannelBase[n]));
        }
    }
}

TEST_F(EeHwRegs, StartTableHoldsEachChannelsStart) {
    // The entries stand in channel-number order. The comparison uses the saved copy because the
    // live table holds the recorders by now.
    const std::array<DmaStartHandler, dmaChannelCount> expected = {
        dmaVIF0, dmaVIF1Timed, dmaGIF, dmaIPU0, dmaIPU1Start, dmaSIF0, dmaSIF1, dmaSIF2, dmaSPR0, dmaSPR1};
    EXPECT_EQ(saved, expected);
}

// The recorder never clears STR, so the bit is still set at the second write. A count of 2 shows
// that the start follows from the value written, not from STR going from 0 to 1.
TEST_F(EeHwRegs, ChcrStartWhileRunningStartsAgain) {
    eeHwWrite32(dmaChannelBase[dmaChannelSif0], 0x100);
    eeHwWrite32(dmaChannelBase[dmaChannelSif0], 0x100);
    EXPECT_EQ(starts[dmaChannelSif0], 2);
}

TEST_F(EeHwRegs, OnlyGifStartsThroughA64BitWrite) {
    for (int n = 0; n < dmaChannelCount; ++n) {
        SCOPED_TRACE(n);
        eeHwReset();
        starts.fill(0);
        // The low word is 0x00000100, so STR is set for each channel. The high word 0xAAAA0001 is
        // there to show whether the upper half gets stored.
        eeHwWrite64(dmaChannelBase[n], 0xAAAA000100000100ull);
        std::array<int, dmaChannelCount> expected{};
        if (n == dmaChannelGif) {
            expected[n] = 1;
            // Only the low word is stored.
            EXPECT_EQ(eeHwReg32(dmaChannelBase[n] + 4), 0u);
        } else {
            EXPECT_EQ(eeHwReg32(dmaChannelBase[n] + 4), 0xAAAA0001u);
        }
        EXPECT_EQ(starts, expected);
        EXPECT_EQ(eeHwReg32(dmaChannelBase[n]), 0x100u);
    }
}

// The two halves of D_STAT follow different rules: a 1 written to bits 0-15 clears that bit, and a
// 1 written to bits 16-31 inverts it. For 0x12345678 written with all ones, the low half becomes 0
// and the high half 0x1234 ^ 0xFFFF = 0xEDCB.
TEST_F(EeHwRegs, DStatClearsStatusAndFlipsMask) {
    struct Case {
        u32 before;
        u32 written;
        u32 after;
    };
    const Case cases[] = {
        {0x00040004, 0x00000104, 0x00040000},  // status bit 2 clears, the mask stays
        {0x00040000, 0x00040000, 0x00000000},  // mask bit 2 flips off
        {0x00000000, 0x00040000, 0x00040000},  // and on again
        {0x0000FFFF, 0x00008001, 0x00007FFE},  // BEIS clears like any status bit
        {0x12345678, 0xFFFFFFFF, 0xEDCB0000},
        {0x0000FFFF, 0x00000000, 0x0000FFFF},
    };
    for (const Case& c : cases) {
        for (int width : {32, 64}) {
            SCOPED_TRACE(std::to_string(width) + "-bit write of " + std::to_string(c.written));
            // The starting value has to go in by a raw store, since eeHwWrite32 would apply the
            // clear and flip rules to it.
            eeHwSetReg32(D_STAT, c.before);
            if (width == 32)
                eeHwWrite32(D_STAT, c.written);
            else
                eeHwWrite64(D_STAT, 0xFFFFFFFF00000000ull | c.written);
            EXPECT_EQ(eeHwRead32(D_STAT), c.after);
            EXPECT_EQ(eeHwReg32(D_STAT + 4), 0u);
        }
    }
}

// INTC_STAT bits clear where a 1 is written: 0x1FFF with 5 written leaves 0x1FFA. INTC_MASK bits
// flip instead: 4 with 0xC written gives 4 ^ 0xC = 8.
TEST_F(EeHwRegs, IntcStatClearsAndIntcMaskFlips) {
    struct Case {
        u32 address;
        u32 before;
        u32 written;
        u32 after;
    };
    const Case cases[] = {
        {INTC_STAT, 0x00001FFF, 0xFFFFFFFF, 0x00000000},
        {INTC_STAT, 0x00001FFF, 0x00000005, 0x00001FFA},
        {INTC_STAT, 0x00000004, 0x00000000, 0x00000004},
        {INTC_MASK, 0x00000004, 0xFFFF0000, 0x00000004},  // bits 16-31 are ignored
        {INTC_MASK, 0x00000004, 0x0000000C, 0x00000008},  // bits 2 and 3 flip
        {INTC_MASK, 0x00000000, 0x0000FFFF, 0x0000FFFF},
    };
    for (const Case& c : cases) {
        for (int width : {32, 64}) {
            SCOPED_TRACE(std::to_string(width) + "-bit write at " + std::to_string(c.address));
            eeHwSetReg32(c.address, c.before);
            if (width == 32)
                eeHwWrite32(c.address, c.written);
            else
                eeHwWrite64(c.address, 0xFFFFFFFF00000000ull | c.written);
            EXPECT_EQ(eeHwRead32(c.address), c.after);
        }
    }
}

TEST_F(EeHwRegs, NarrowWritesToInterruptRegistersOnlyStore) {
    for (u32 address : {D_STAT, INTC_STAT, INTC_MASK}) {
        SCOPED_TRACE(address);
        eeHwSetReg32(address, 0x00040004);
        // Under the 32-bit rules this value would clear or flip bit 2 and leave 0x00040000. A
        // plain store puts the same halfword back, so the register does not change.
        eeHwWrite16(address, 0x0004);
        EXPECT_EQ(eeHwReg32(address), 0x00040004u);
        // Writing zero would change nothing under a clear or flip rule, yet here it wipes byte 2,
        // and 0x00040004 becomes 0x00000004.
        eeHwWrite8(address + 2, 0x00);
        EXPECT_EQ(eeHwReg32(address), 0x00000004u);
    }
}

// Registers without a write rule act as little-endian memory, so a value written at one width can
// be read back in pieces or as part of a wider one. With 0x89ABCDEF stored, byte 0 is 0xEF and the
// halfword at offset 2 is 0x89AB.
TEST_F(EeHwRegs, PlainRegistersServeEveryWidth) {
    const u32 address = D_PCR;
    eeHwWrite32(address, 0x89ABCDEF);
    eeHwWrite32(address + 4, 0x01234567);
    EXPECT_EQ(eeHwRead8(address), 0xEF);
    EXPECT_EQ(eeHwRead8(address + 3), 0x89);
    EXPECT_EQ(eeHwRead16(address + 2), 0x89AB);
    EXPECT_EQ(eeHwRead32(address), 0x89ABCDEFu);
    EXPECT_EQ(eeHwRead64(address), 0x0123456789ABCDEFull);

    eeHwWrite64(D_SQWC, 0x1122334455667788ull);
    EXPECT_EQ(eeHwRead32(D_SQWC), 0x55667788u);
    EXPECT_EQ(eeHwRead32(D_SQWC + 4), 0x11223344u);
    eeHwWrite64(D_CTRL, 0x0000000500000008ull);  // D_CTRL keeps both words
    EXPECT_EQ(eeHwRead64(D_CTRL), 0x0000000500000008ull);
    EXPECT_EQ(dCtrlMfd(eeHwRead32(D_CTRL)), dCtrlMfdVif1);

    // Each byte holds its own offset, so a swap of the two halves or of bytes within them would
    // show. The last byte, at offset 15, must read 0x0F.
    const u64 quad[2] = {0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull};
    eeHwWrite128(0x1000E100, quad);
    u64 back[2] = {};
    eeHwRead128(0x1000E100, back);
    EXPECT_EQ(back[0], quad[0]);
    EXPECT_EQ(back[1], quad[1]);
    EXPECT_EQ(eeHwRead8(0x1000E10F), 0x0F);

    // The halfword lands in bits 16-31 and the byte that follows in bits 8-15. Each narrow write
    // must leave the rest of the word alone, which gives 0xBEEF0000 and then 0xBEEF1200.
    eeHwWrite16(0x1000E202, 0xBEEF);
    EXPECT_EQ(eeHwRead32(0x1000E200), 0xBEEF0000u);
    eeHwWrite8(0x1000E201, 0x12);
    EXPECT_EQ(eeHwRead32(0x1000E200), 0xBEEF1200u);
}

// Each register of each channel gets a different value, for example 0x103 for MADR of channel 3,
// so a field at the wrong offset or a record at the wrong base cannot match by chance.
TEST_F(EeHwRegs, ChannelRecordsAreViewsOfTheImage) {
    for (int n = 0; n < dmaChannelCount; ++n) {
        SCOPED_TRACE(n);
        const u32 base = dmaChannelBase[n];
        eeHwWrite32(base + dmaMadrOffset, 0x100 + n);
        eeHwWrite32(base + dmaQwcOffset, 0x200 + n);
        eeHwWrite32(base + dmaTadrOffset, 0x300 + n);
        eeHwWrite32(base + dmaAsr0Offset, 0x400 + n);
        eeHwWrite32(base + dmaAsr1Offset, 0x500 + n);
        eeHwWrite32(base + dmaSadrOffset, 0x600 + n);
        const dmaChannelRegs* ch = dmaChannel(n);
        EXPECT_EQ(ch->madr, 0x100u + n);
        EXPECT_EQ(ch->qwc, 0x200u + n);
        EXPECT_EQ(ch->tadr, 0x300u + n);
        EXPECT_EQ(ch->asr0, 0x400u + n);
        EXPECT_EQ(ch->asr1, 0x500u + n);
        EXPECT_EQ(ch->sadr, 0x600u + n);
        EXPECT_EQ(dmaChannelIndex(ch), n);
    }
    // The start of the image is a valid address but no channel's base, so the lookup must answer
    // -1 rather than the nearest channel.
    EXPECT_EQ(dmaChannelIndex(reinterpret_cast<const dmaChannelRegs*>(eeHwRegs)), -1);
}

// A 64-bit write to GIF_MODE copies its bits 0 and 2 into GIF_STAT, clearing as well as setting
// them: all ones give 5, and 4 written after that leaves 4. The other GIF_STAT bits are kept, so
// 0x0A with 1 written becomes 0x0B.
TEST_F(EeHwRegs, GifModeSetsGifStatBits) {
    eeHwWrite64(GIF_MODE, 1);
    EXPECT_EQ(eeHwReg32(GIF_STAT), 1u);
    eeHwWrite64(GIF_MODE, 0xFFFFFFFF);
    EXPECT_EQ(eeHwReg32(GIF_STAT), 5u);
    eeHwWrite64(GIF_MODE, 4);
    EXPECT_EQ(eeHwReg32(GIF_STAT), 4u);
    eeHwWrite64(GIF_MODE, 0);
    EXPECT_EQ(eeHwReg32(GIF_STAT), 0u);
    EXPECT_EQ(eeHwReg32(GIF_MODE), 0u);  // nothing stored at GIF_MODE by 64-bit writes

    eeHwSetReg32(GIF_STAT, 0x0A);  // other GIF_STAT bits stay
    eeHwWrite64(GIF_MODE, 1);
    EXPECT_EQ(eeHwReg32(GIF_STAT), 0x0Bu);

    eeHwWrite32(GIF_MODE, 0x5);  // a 32-bit write only stores
    EXPECT_EQ(eeHwReg32(GIF_MODE), 5u);
    EXPECT_EQ(eeHwReg32(GIF_STAT), 0x0Bu);

    eeHwWrite32(GIF_STAT, 0xFFFFFFFF);  // GIF_STAT writes are ignored
    eeHwWrite64(GIF_STAT, 0);
    EXPECT_EQ(eeHwReg32(GIF_STAT), 0x0Bu);
}

TEST_F(EeHwRegs, DEnablerReadsDEnablew) {
    EXPECT_EQ(eeHwRead32(D_ENABLER), dEnablewResetValue);
    EXPECT_EQ(eeHwRead32(D_ENABLEW), dEnablewResetValue);
    eeHwWrite32(D_ENABLEW, 0x1234);
    EXPECT_EQ(eeHwRead32(D_ENABLER), 0x1234u);
    eeHwWrite32(D_ENABLEW, 0x1201);
    EXPECT_EQ(eeHwRead32(D_ENABLER), 0x1201u);
    eeHwWrite32(D_ENABLER, 0x5555);  // stored, but reads still show D_ENABLEW
    EXPECT_EQ(eeHwRead32(D_ENABLER), 0x1201u);
}

// All ones are written first, so a zero read back shows that the write had no effect on what is
// read, not merely that the word was still clear.
TEST_F(EeHwRegs, FixedWordsReadZero) {
    for (u32 address : {EE_ZERO_F130, EE_ZERO_F410, EE_ZERO_F430}) {
        eeHwWrite32(address, 0xFFFFFFFF);
        EXPECT_EQ(eeHwRead32(address), 0u) << std::hex << address;
    }
}

// Each read of EE_PROBE moves the sequence on by one step. Reset does not rewind it, so an extra
// read ahead of the loop would put the expected values out of step.
TEST_F(EeHwRegs, ProbeSequence) {
    // After two groups of 0x1F, 0x1F, 0, pairs of 0x1F and pairs of 0 alternate up to read 31.
    // From there on the value stays 0x1F.
    const u32 first[] = {0x1F, 0x1F, 0, 0x1F, 0x1F, 0, 0x1F, 0x1F, 0, 0, 0x1F, 0x1F, 0, 0, 0x1F, 0x1F,
                         0,    0,    0x1F, 0x1F, 0, 0, 0x1F, 0x1F, 0, 0, 0x1F, 0x1F, 0, 0, 0x1F};
    for (std::size_t i = 0; i < std::size(first); ++i)
        EXPECT_EQ(eeHwRead32(EE_PROBE), first[i]) << "read " << i + 1;
    for (int i = 0; i < 100; ++i) EXPECT_EQ(eeHwRead32(EE_PROBE), 0x1Fu);
    eeHwReset();  // the step count survives resets
    EXPECT_EQ(eeHwRead32(EE_PROBE), 0x1Fu);
}

TEST_F(EeHwRegs, CounterRegistersReachTheCounters) {
    eeCounters[1].mode = 0x3C5;
    eeCounters[1].target = 0x1234;
    eeCounters[0].hold = 0x77;
    // If 0x10001030 were wrongly routed to counter 2's HOLD, this value would be involved; the
    // plain image word must return 0xCAFE instead.
    eeCounters[2].hold = 0x88;
    EXPECT_EQ(eeHwRead32(0x10000810), 0x3C5u);
    EXPECT_EQ(eeHwRead16(0x10000810), 0x3C5);
    EXPECT_EQ(eeHwRead32(0x10000820), 0x1234u);
    EXPECT_EQ(eeHwRead32(0x10000030), 0x77u);
    // Counters 2 and 3 have no HOLD: a plain image word.
    eeHwWrite32(0x10001030, 0xCAFE);
    EXPECT_EQ(eeHwRead32(0x10001030), 0xCAFEu);
    // 8-bit reads and narrow writes use the image.
    eeHwWrite16(0x10000810, 0x5A5A);
    EXPECT_EQ(eeHwRead8(0x10000810), 0x5A);
    // The 16-bit write changed only the image, so the byte read gives 0x5A while the counter
    // itself still holds its old mode.
    EXPECT_EQ(eeCounters[1].mode, 0x3C5u);
}

TEST_F(EeHwRegs, VifBlocksStoreNothingHere) {
    // CYCLE is set by VIFcodes only; the VIFs' handlers store nothing for it.
    eeHwWrite32(VIF0_REGS_FIRST + 0x40, 0x1234);
    eeHwWrite64(VIF1_REGS_FIRST + 0x40, 0x5678);
    // eeHwReg32 looks straight into the image and skips the routing of reads, so this checks
    // storage alone.
    EXPECT_EQ(eeHwReg32(VIF0_REGS_FIRST + 0x40), 0u);
    EXPECT_EQ(eeHwReg32(VIF1_REGS_FIRST + 0x40), 0u);
}

TEST_F(EeHwRegs, SifRegistersAreNotStoredHere) {
    eeHwWrite32(SIF_REGS_FIRST + 0x30, 1);
    EXPECT_EQ(eeHwReg32(SIF_REGS_FIRST + 0x30), 0u);
    // Addresses between the sixteen words are plain image words.
    eeHwWrite32(SIF_REGS_FIRST + 0x34, 1);
    EXPECT_EQ(eeHwReg32(SIF_REGS_FIRST + 0x34), 1u);
}

TEST_F(EeHwRegs, ResetClearsAllButDEnablew) {
    // Raw stores are needed for the fill: eeHwWrite32 would start channels, flip mask bits and
    // pass values on to other units instead of leaving the pattern in each word.
    for (u32 offset = 0; offset < eeHwRegsSize; offset += 4) eeHwSetReg32(0x10000000 + offset, 0xA5A5A5A5);
    eeHwReset();
    for (u32 offset = 0; offset < eeHwRegsSize; offset += 4) {
        const u32 expected = 0x10000000 + offset == D_ENABLEW ? dEnablewResetValue : 0;
        // ASSERT stops at the first wrong word, which avoids a failure message for each word after
        // it.
        ASSERT_EQ(eeHwReg32(0x10000000 + offset), expected) << std::hex << offset;
    }
    EXPECT_EQ(eeHwRead32(D_ENABLER), dEnablewResetValue);
}

// Copying the bytes back must reproduce the state exactly. Sent through eeHwWrite32 to the cleared
// page, the D_STAT value 0x00040004 would come out as 0x00040000, and the GIF CHCR with STR set
// would start the channel.
TEST_F(EeHwRegs, SavedImageRestoresWithoutWriteRules) {
    eeHwWrite32(dmaChannelBase[dmaChannelVif1] + dmaMadrOffset, 0x00123450);
    eeHwSetReg32(D_STAT, 0x00040004);
    eeHwSetReg32(dmaChannelBase[dmaChannelGif], dmaChcrStr);
    // The copy is taken before the reset because the reset clears the image in place.
    std::vector<u8> image(eeHwRegs, eeHwRegs + eeHwRegsSize);
    eeHwReset();
    std::memcpy(eeHwRegs, image.data(), eeHwRegsSize);
    EXPECT_EQ(dmaChannel(dmaChannelVif1)->madr, 0x00123450u);
    EXPECT_EQ(eeHwRead32(D_STAT), 0x00040004u);
    EXPECT_EQ(starts, (std::array<int, dmaChannelCount>{}));
}

TEST_F(EeHwRegs, ShutdownTwiceIsHarmless) {
    eeHwShutdown();
    EXPECT_EQ(eeHwRegs, nullptr);
    eeHwShutdown();
    EXPECT_EQ(eeHwRegs, nullptr);
    ASSERT_EQ(eeHwInit(), 0);  // for the fixture's own shutdown
}

// Bytes are held back until a newline arrives; then the line is printed once, between the colour
// marks {2} and {7}.
TEST_F(EeHwRegs, SerialConsolePrintsLinesInGreen) {
    for (char c : std::string("abc\n")) eeHwWrite8(EE_SERIAL_OUT, static_cast<u8>(c));
    EXPECT_EQ(console.output, "{2}abc\n{7}");
    EXPECT_EQ(eeHwReg32(EE_SERIAL_OUT), 0u);  // the console byte is not stored

    console.output.clear();
    // Guest text may contain percent signs, and they must come out unchanged, so the line may not
    // be used as a format string.
    for (char c : std::string("100%s %n%d\n")) eeHwWrite8(EE_SERIAL_OUT, static_cast<u8>(c));
    EXPECT_EQ(console.output, "{2}100%s %n%d\n{7}");

    console.output.clear();
    eeHwWrite8(EE_SERIAL_OUT, 10);
    EXPECT_EQ(console.output, "{2}\n{7}");

    console.output.clear();  // the text ends at a NUL byte
    // The bytes are listed one by one because a string built from a literal would end at the NUL.
    // The 'c' after it is lost, but the newline still ends the line.
    for (char c : {'a', 'b', '\0', 'c', '\n'}) eeHwWrite8(EE_SERIAL_OUT, static_cast<u8>(c));
    EXPECT_EQ(console.output, "{2}ab\n{7}");
}

// Only the first eeSerialLineSize - 1 characters of an overlong line are kept and the rest are
// dropped. Filling up prints nothing by itself; the newline still does.
TEST_F(EeHwRegs, SerialConsoleLineIsBounded) {
    for (int i = 0; i < 3000; ++i) eeHwWrite8(EE_SERIAL_OUT, static_cast<u8>('a' + i % 26));
    EXPECT_EQ(console.output, "");
    eeHwWrite8(EE_SERIAL_OUT, 10);
    std::string expected;
    for (u32 i = 0; i < eeSerialLineSize - 1; ++i) expected += static_cast<char>('a' + i % 26);
    EXPECT_EQ(console.output, "{2}" + expected + "\n{7}");

    console.output.clear();
    // A short line afterwards shows that the printed line emptied the buffer and that nothing of
    // the long one remains.
    for (char c : std::string("next\n")) eeHwWrite8(EE_SERIAL_OUT, static_cast<u8>(c));
    EXPECT_EQ(console.output, "{2}next\n{7}");
}

TEST_F(EeHwRegs, TraceLines) {
    // The area bits choose what is traced, and varLogToConsole sends it to the recording console.
    // Both are needed for the output checked here.
    varLog = (1u << eeHwTraceBit) | (1u << eeDmaTraceBit) | varLogToConsole;
    // These two values form the prefix of the hardware lines, each as eight hex digits. The DMA
    // start lines carry no prefix.
    eeRegisters.pc = 0x00100008;
    eeRegisters.cycle = 0x42;
    eeHwWrite32(D_STAT, 0x4);
    EXPECT_EQ(console.output, "00100008 00000042: DMAC_STAT Write 32bit 4\n");
    console.output.clear();
    // The recorder stands in for the real VIF1 start, so no transfer runs that could add output of
    // its own.
    eeHwWrite32(dmaChannelBase[dmaChannelVif1], 0x145);
    EXPECT_EQ(console.output, "VIF1dma CHCR 145\n");
    console.output.clear();
    eeHwWrite8(dmaChannelBase[dmaChannelToSpr] + 1, 0x1);
    EXPECT_EQ(console.output, "toSPRdma8 1\n");
    console.output.clear();
    eeHwWrite32(0x1000A020, 0x10);
    EXPECT_EQ(console.output,
              "00100008 00000042: Hardware write DMA2_QWC 32bit at 1000a020 with value 10\n");
    console.output.clear();
    eeHwRead32(0x1000A010);
    EXPECT_EQ(console.output, "00100008 00000042: Hardware read DMA2_MADR 32bit at 1000a010, ret 0\n");
    console.output.clear();
    // Status is set to a recognisable value because the line for an unknown register ends with it
    // in brackets.
    eeRegisters.CP0[cop0Status] = 0x70030C13;
    eeHwWrite32(0x1000E200, 0x99);
    EXPECT_EQ(console.output,
              "00100008 00000042: Unknown Hardware write 32 at 1000e200 with value 99 (70030c13)\n");

    console.output.clear();
    varLog = varLogToConsole;  // the area bits off: nothing
    eeHwWrite32(D_STAT, 0x4);
    eeHwWrite32(dmaChannelBase[dmaChannelVif1], 0x145);
    EXPECT_EQ(console.output, "");
}

// Uses the real map built by eeMemInit instead of the fixture's small table, to show that guest
// addresses in different segments lead to the same register page and that its write rules still
// apply.
TEST(EeHwMemoryMap, RegistersAreReachedThroughTheMap) {
    RecordingConsole console;
    Config.Ps2Out = 1;
    Config.Cpu = 1;  // eeMemInit starts the IOP: its interpreter, the recompiler is not here
    ASSERT_EQ(eeMemInit(), 0);
    ASSERT_EQ(eeHwInit(), 0);
    eeHwReset();
    // The mask was cleared by the reset, so flipping bits 2 and 3 gives exactly 0xC. The read
    // below uses the address without the segment bits and must find the same register.
    eeMemWrite32(0xB000F010, 0x0000000C);  // KSEG1 view of INTC_MASK
    u32 word = 0;
    ASSERT_EQ(eeMemRead32(0x1000F010, &word), 0);
    EXPECT_EQ(word, 0x0000000Cu);
    ASSERT_EQ(eeMemRead32(0x9000F520, &word), 0);
    EXPECT_EQ(word, dEnablewResetValue);
    const u64 quad[2] = {0x1122334455667788ull, 0x99AABBCCDDEEFF00ull};
    eeMemWrite128(0x1000E100, quad);
    u64 back[2] = {};
    ASSERT_EQ(eeMemRead128(0xB000E100, back), 0);
    EXPECT_EQ(back[1], quad[1]);
    // Byte writes through the map must reach the serial console as well, not just land in the
    // image.
    for (char c : std::string("hi\n")) eeMemWrite8(0xB000F180, static_cast<u8>(c));
    EXPECT_EQ(console.output, "{2}hi\n{7}");
    eeHwShutdown();
    eeMemShutdown();
    Config.Ps2Out = 0;
}

TEST_F(EeHwRegs, IpuRegistersGoToTheIpu) {
    eeHwWrite32(0x10002010, 0x5);  // stored first, then handed to the IPU
    EXPECT_EQ(eeHwReg32(0x10002010), 5u);
    eeHwWrite64(0x10002020, 0x7);  // a 64-bit write stores nothing here
    EXPECT_EQ(eeHwReg32(0x10002020), 0u);
    eeHwSetReg32(0x10002030, 0x1234);  // reads come from the IPU, not the image
    // The expected value is asked from the IPU itself, so the test needs no knowledge of its
    // state, only that the read is passed on.
    EXPECT_EQ(eeHwRead32(0x10002030), ipuRead32(0x10002030));
    EXPECT_EQ(eeHwRead64(0x10002030), ipuRead64(0x10002030));
    eeHwSetReg32(0x10002040, 0x99);  // past the last IPU register: a plain word
    EXPECT_EQ(eeHwRead32(0x10002040), 0x99u);
}
