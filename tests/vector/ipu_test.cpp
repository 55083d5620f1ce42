// The IPU's registers and commands: what IPU_CTRL, IPU_BP and IPU_TOP report,
// the results of FDEC and VDEC on known bits, waiting for input or for
// channel 3 and resuming, the reset, and the bit reader at the edges of its
// buffer.
#include <algorithm>
#include <string>
#include <vector>

#include "ee/fifo.h"
#include "support/ipu_streams.h"
#include "vector/ipu_decoder.h"
#include "vector/ipu_guest.h"

namespace {

constexpr u32 cmd(u32 code) { return code << ipuCmdCodeShift; }

class Ipu : public IpuGuest {
protected:
    void SetUp() override {
        IpuGuest::SetUp();
        // Interrupt status starts clear, so interrupted() reports what the test's own commands
        // raised.
        clearInterrupt();
    }
    // BCLR with a bit offset, then the bytes (padded to quadwords) through the FIFO port.
    void feed(std::vector<u8> bytes, u32 bitOffset = 0) {
        command(cmd(ipuCmdBclr) | bitOffset);
        // Rounds up to whole quadwords with zeros: five bytes become 16. The zeros are real input
        // to the IPU, so a short stream does not leave a command waiting.
        bytes.resize((bytes.size() + 15) & ~std::size_t(15), 0);
        writeInputFifo(bytes.data(), static_cast<u32>(bytes.size() / 16));
    }
    // The same bytes through channel 4 from RAM.
    void feedByDma(const std::vector<u8>& bytes, u32 bitOffset = 0) {
        command(cmd(ipuCmdBclr) | bitOffset);
        std::memcpy(ram + streamBase, bytes.data(), bytes.size());
        // The count is rounded up but nothing is padded here, so the last quadword also carries
        // whatever RAM holds after the bytes.
        startInput(streamBase, static_cast<u32>((bytes.size() + 15) / 16));
    }
    bool interrupted() const { return (eeHwReg32(INTC_STAT) & (1u << intcLineIpu)) != 0; }
    void clearInterrupt() { eeHwSetReg32(INTC_STAT, 0); }
    // The raw signed pointer. It goes negative when a peek has buffered the next quadword while
    // the position is still in the one before; IPU_BP shows only its low bits.
    s32 bitPointer() const { return ipuRegs.bitPointer; }
    // The 64-bit view of IPU_CMD has its own busy flag in bit 63, apart from the one in IPU_CTRL.
    bool commandBusy() { return (ipuRead64(IPU_CMD) >> 63) != 0; }
};

TEST_F(Ipu, CtrlAfterAResetKeepsTheFieldsWrittenWithIt) {
    feed({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33});
    command(cmd(ipuCmdFdec) | 40);
    // Makes sure there is buffered input for the reset to clear; otherwise the zero checks below
    // would prove little.
    ASSERT_NE(control() & ipuCtrlInCountMask, 0u);
    const u32 fields = (2u << ipuCtrlIdpShift) | ipuCtrlAs | ipuCtrlIvf | ipuCtrlQst | ipuCtrlMp1 | (3u << ipuCtrlPctShift);
    ipuWrite32(IPU_CTRL, ipuCtrlReset | fields);
    // The reset bit itself does not read back, and the busy, error and count bits are clear, so
    // exactly the written fields remain.
    EXPECT_EQ(control(), fields);
    EXPECT_EQ(ipuRead32(IPU_BP), 0u);
    EXPECT_EQ(ipuRead64(IPU_CMD), 0u);
}

TEST_F(Ipu, BpReportsThePointerTheFifoAndTheBufferedQuadwords) {
    std::vector<u8> stream(48);
    for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<u8>(i);
    feed(stream, 120);
    // The peek crosses into the second quadword and is put back: -8 in the first.
    command(cmd(ipuCmdFdec));
    EXPECT_EQ(ipuRead32(IPU_CMD), 0x0F101112u);
    ASSERT_EQ(bitPointer(), -8);
    // The pointer -8 shows as 120 in seven bits. Of the three quadwords fed, the peek pulled two
    // into the buffer and left one in the FIFO.
    EXPECT_EQ(ipuRead32(IPU_BP), 120u | (1u << ipuBpInCountShift) | (2u << ipuBpFpShift));
    // Skipping 48 bits from -8 lands on bit 40 of the second quadword, so the first is dropped and
    // one stays buffered.
    command(cmd(ipuCmdFdec) | 48);
    EXPECT_EQ(ipuRead32(IPU_BP), 40u | (1u << ipuBpInCountShift) | (1u << ipuBpFpShift));
}

TEST_F(Ipu, TopPeeksTheNextWordAndFindsAStartCode) {
    feed({0x00, 0x00, 0x01, 0xB3, 0x55});
    const s32 before = bitPointer();
    const u64 top = ipuRead64(IPU_TOP);
    EXPECT_EQ(top, 0x000001B3u);
    EXPECT_EQ(bitPointer(), before);
    EXPECT_TRUE(control() & ipuCtrlScd);
    // A 32-bit read is expected to give zero although the pointer has not moved, so the tests take
    // the word through ipuRead64.
    EXPECT_EQ(ipuRead32(IPU_TOP), 0u);
}

// One command on a known stream: the word written and the IPU_CTRL value it runs under, then the
// expected result, final bit pointer and error flag.
struct SymbolCase {
    const char* name;
    std::vector<u8> stream;
    u32 word;
    u32 control;
    u32 data;
    s32 bitPointer;
    bool error;
};

class IpuSymbol : public Ipu, public ::testing::WithParamInterface<SymbolCase> {};

TEST_P(IpuSymbol, DecodesAndAdvancesByTheCode) {
    const SymbolCase c = GetParam();
    ipuWrite32(IPU_CTRL, c.control);
    feed(c.stream);
    command(c.word);
    EXPECT_FALSE(busy());
    // The interrupt is expected for the failing code as well, since a command that ends in an
    // error has still ended.
    EXPECT_TRUE(interrupted());
    EXPECT_EQ(ipuRead32(IPU_CMD), c.data);
    EXPECT_EQ(bitPointer(), c.bitPointer);
    EXPECT_EQ((control() & ipuCtrlEcd) != 0, c.error);
}

// Only builds the command word, for use in the table below; the fixture's member of the same name
// issues the command.
constexpr u32 vdec(u32 table, u32 skip = 0) { return cmd(ipuCmdVdec) | (table << ipuCmdVdecTableShift) | skip; }
constexpr u32 pictureP = 2u << ipuCtrlPctShift;

// VDEC results hold the code length above a 16-bit signed value, so 0x0003FFFF is -1 from three
// bits. In increment_after_skip the six skipped bits leave 011, an increment of 2 in three bits,
// so the pointer ends at 9. Stuffing is accepted in MPEG-1 only; in MPEG-2 it sets the error flag,
// returns zero and leaves the pointer where it was.
INSTANTIATE_TEST_SUITE_P(
    Commands, IpuSymbol,
    ::testing::Values(
        SymbolCase{"fdec", {0x12, 0x34, 0x56, 0x78}, cmd(ipuCmdFdec), 0, 0x12345678, 0, false},
        SymbolCase{"fdec_after_skip", {0x12, 0x34, 0x56, 0x78, 0x9A}, cmd(ipuCmdFdec) | 8, 0, 0x3456789A, 8, false},
        SymbolCase{"increment_one", {0x80}, vdec(0), 0, 0x00010001, 1, false},
        SymbolCase{"increment_escape", {0x01, 0x00}, vdec(0), 0, 0x000B0023, 11, false},
        SymbolCase{"increment_stuffing_mpeg1", {0x01, 0xE0}, vdec(0), ipuCtrlMp1, 0x000B0022, 11, false},
        SymbolCase{"increment_stuffing_mpeg2", {0x01, 0xE0}, vdec(0), 0, 0, 0, true},
        SymbolCase{"increment_after_skip", {0x01, 0x80}, vdec(0, 6), 0, 0x00030002, 9, false},
        // P picture '1': motion forward and pattern, frame motion supplied
        SymbolCase{"modes_p", {0x80}, vdec(1), pictureP, 0x0001008A, 1, false},
        SymbolCase{"modes_i_quant", {0x40}, vdec(1), 1u << ipuCtrlPctShift, 0x00020011, 2, false},
        SymbolCase{"motion_minus_one", {0x60}, vdec(2), 0, 0x0003FFFF, 3, false},
        SymbolCase{"motion_zero", {0x80}, vdec(2), 0, 0x00010000, 1, false},
        SymbolCase{"motion_plus_four", {0x0C}, vdec(2), 0, 0x00070004, 7, false},
        SymbolCase{"dmv_minus_one", {0xC0}, vdec(3), 0, 0x0002FFFF, 2, false},
        SymbolCase{"dmv_zero", {0x00}, vdec(3), 0, 0x00010000, 1, false}),
    [](const ::testing::TestParamInfo<SymbolCase>& info) { return std::string(info.param.name); });

TEST_F(Ipu, UnknownCommandOnlySaysSo) {
    command(0xA0000000);
    EXPECT_NE(console.output.find("Unknown IPU command: a\n"), std::string::npos);
    // No interrupt and no busy state: a guest waiting on either is not held up by an unknown code.
    EXPECT_FALSE(interrupted());
    EXPECT_FALSE(busy());
}

TEST_F(Ipu, FdecWaitsForInputAndChannel4IssuesItAgain) {
    // Empties the input so that the FDEC has nothing to read; clearing the interrupt afterwards
    // leaves only the FDEC's to be seen.
    command(cmd(ipuCmdBclr));
    clearInterrupt();
    command(cmd(ipuCmdFdec) | 8);
    EXPECT_TRUE(busy());
    EXPECT_TRUE(commandBusy());
    EXPECT_FALSE(interrupted());
    const std::vector<u8> stream = {0xAA, 0x12, 0x34, 0x56, 0x78};
    std::memcpy(ram + streamBase, stream.data(), stream.size());
    // No command is written again: the arriving data lets the waiting FDEC finish. The final
    // pointer of 8 shows that its skip was applied once, not once per attempt.
    startInput(streamBase, 1);
    EXPECT_FALSE(busy());
    EXPECT_FALSE(commandBusy());
    EXPECT_TRUE(interrupted());
    EXPECT_EQ(ipuRead32(IPU_CMD), 0x12345678u);
    EXPECT_EQ(bitPointer(), 8);
}

TEST_F(Ipu, SkipPastAQuadwordNotYetTakenPassesIt) {
    std::vector<u8> stream(32);
    for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<u8>(0x40 + i);
    feed(stream, 96);
    // 96 + 32 reaches bit 128, the end of the first quadword. The result must start at byte 16 of
    // the stream, 0x40 + 16 = 0x50, with the pointer back at 0.
    command(cmd(ipuCmdFdec) | 32);
    EXPECT_EQ(ipuRead32(IPU_CMD), 0x50515253u);
    EXPECT_EQ(bitPointer(), 0);
}

// A start code in the last four bytes the IPU holds, with nothing more to
// come: it is found, and the search does not move the stream.
TEST_F(Ipu, StartCodeAtTheVeryEndOfTheInputIsFoundInPlace) {
    std::vector<u8> stream(16, 0x77);
    stream[12] = 0;
    stream[13] = 0;
    stream[14] = 1;
    stream[15] = 0xB3;
    // Bit 96 leaves exactly 32 bits, just enough for the peek without asking for another quadword.
    feed(stream, 96);
    command(cmd(ipuCmdFdec));
    EXPECT_FALSE(busy());
    EXPECT_EQ(ipuRead32(IPU_CMD), 0x000001B3u);
    EXPECT_EQ(bitPointer(), 96);
    EXPECT_EQ(ipuRead64(IPU_TOP), 0x000001B3u);
    EXPECT_EQ(bitPointer(), 96);
    EXPECT_EQ(console.output.find("Out of Fifo's"), std::string::npos);
    // Two bytes short: the peek gives what there is and leaves the stream.
    command(cmd(ipuCmdBclr) | 112);
    writeInputFifo(stream.data(), 1);
    EXPECT_EQ(ipuRead64(IPU_TOP), 0x01B30000u);
    // The position is still 16 bits before the end of the only quadword, but the peek has already
    // counted that quadword as passed, hence -16.
    EXPECT_EQ(bitPointer(), 112 - 128);
    // Unlike IPU_TOP, FDEC insists on 32 real bits and only 16 are left.
    command(cmd(ipuCmdFdec));
    EXPECT_TRUE(busy());
    const std::vector<u8> more = {0x00, 0x00, 0x01, 0x00};
    std::memcpy(ram + streamBase, more.data(), more.size());
    startInput(streamBase, 1);
    EXPECT_FALSE(busy());
    // The same value as the short peek gave, but its low half now comes from the two zero bytes
    // that arrived.
    EXPECT_EQ(ipuRead32(IPU_CMD), 0x01B30000u);
}

// ---------------------------------------------------------------------------
// Commands that wait for channel 3

class IpuOutput : public Ipu {
protected:
    // A slice of intra macroblocks whose blocks hold only a DC of size 0, then a start code.
    std::vector<u8> flatSlice(int macroblocks) {
        // Bits are collected as text because the codes do not end on byte boundaries. The first
        // macroblock takes 1 + 4 * 5 + 2 * 4 = 29 bits and later ones 30, so three make 89 bits,
        // padded to 12 bytes.
        std::string bits;
        for (int m = 0; m < macroblocks; ++m) {
            if (m > 0) bits += "1";  // address increment 1
            bits += "1";             // intra
            // Luma and chroma have different codes for DC size 0, 100 and 00; the 10 after each is
            // the end of block.
            for (int b = 0; b < 4; ++b) bits += "100" "10";
            for (int b = 0; b < 2; ++b) bits += "00" "10";
        }
        while (bits.size() % 8) bits += "0";
        std::vector<u8> bytes;
        for (std::size_t i = 0; i < bits.size(); i += 8) bytes.push_back(static_cast<u8>(std::stoi(bits.substr(i, 8), nullptr, 2)));
        for (u8 b : {0x00, 0x00, 0x01, 0x02}) bytes.push_back(b);
        return bytes;
    }
    // Measured from outputBase, so it is a running total as long as each transfer continues where
    // the last one ended.
    u32 outputQuadwords() const { return (dmaChannel(dmaChannelIpuFrom)->madr - outputBase) / 16; }
    u32 idec() { return cmd(ipuCmdIdec) | (1u << ipuCmdQscShift); }
};

TEST_F(IpuOutput, IdecWaitsForChannel3AndGoesOnWhereItStopped) {
    feedByDma(flatSlice(3));
    clearInterrupt();
    command(idec());
    EXPECT_TRUE(busy());
    EXPECT_FALSE(interrupted());
    // The output FIFO holds eight quadwords, an eighth of an RGB macroblock, so IDEC stops inside
    // the first one.
    EXPECT_EQ(ipuOutFifoCount(), 8u);
    startOutput(outputBase, 64);
    EXPECT_EQ(outputQuadwords(), 64u);
    EXPECT_TRUE(busy());  // the second macroblock fills the FIFO again
    EXPECT_EQ(ipuOutFifoCount(), 8u);
    // Continues at the next address with room for the remaining two macroblocks. Any output lost
    // or repeated at the stops would change the total of 3 * 64 = 192.
    startOutput(outputBase + 64 * 16, 128);
    EXPECT_FALSE(busy());
    EXPECT_TRUE(interrupted());
    EXPECT_TRUE(control() & ipuCtrlScd);
    EXPECT_EQ(outputQuadwords(), 192u);
    // Grey: 128 in Y, Cb and Cr.
    for (u32 q = 0; q < 192 * 4; ++q) ASSERT_EQ(guestWord(outputBase + q * 4) & 0xFFFFFF, 0x828282u) << q;
    EXPECT_EQ(fdec(0), 0x00000102u);
}

TEST_F(IpuOutput, BdecWaitsForChannel3WithItsWholeBlock) {
    feed(flatSlice(1), 1);  // the block data after the macroblock_type
    clearInterrupt();
    command(cmd(ipuCmdBdec) | ipuCmdBdecIntra | ipuCmdBdecDcReset | (1u << ipuCmdQscShift));
    EXPECT_TRUE(busy());
    EXPECT_FALSE(interrupted());
    EXPECT_EQ(ipuOutFifoCount(), 8u);
    // 48 quadwords are one macroblock of 16-bit samples; BDEC ends once the part beyond the FIFO's
    // eight has drained.
    startOutput(outputBase, 48);
    EXPECT_FALSE(busy());
    EXPECT_TRUE(interrupted());
    EXPECT_EQ(outputQuadwords(), 48u);
    // BDEC gives the samples themselves, so grey is 128 here, where the RGB conversion in IDEC
    // turns it into 0x82.
    const s16* mb = guestHalfwords(outputBase);
    for (int i = 0; i < 384; ++i) ASSERT_EQ(mb[i], 128) << i;
    EXPECT_TRUE(control() & ipuCtrlScd);
}

TEST_F(IpuOutput, CscWaitsForChannel3AndConvertsEveryMacroblock) {
    std::vector<u8> input(2 * 384);
    u32 seed = 7;
    // Samples fall in 16 to 235, as the remainder is at most 219. The fixed seed keeps the input
    // the same on every run.
    for (u8& b : input) b = static_cast<u8>(16 + (seed = seed * 1103515245u + 12345u) % 220);
    std::memcpy(ram + streamBase, input.data(), input.size());
    command(cmd(ipuCmdBclr));
    startInput(streamBase, static_cast<u32>(input.size() / 16));
    clearInterrupt();
    // The low bits give the number of macroblocks; each takes 384 bytes in and gives 64 quadwords
    // out.
    command(cmd(ipuCmdCsc) | 2);
    EXPECT_TRUE(busy());
    EXPECT_EQ(ipuOutFifoCount(), 8u);
    startOutput(outputBase, 128);
    EXPECT_FALSE(busy());
    EXPECT_TRUE(interrupted());
    ASSERT_EQ(outputQuadwords(), 128u);
    for (int m = 0; m < 2; ++m) {
        const u8* mb = input.data() + m * 384;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                int rgb[3];
                // Each chroma sample covers two by two pixels: x = 5, y = 3 uses index 1 * 8 + 2 =
                // 10.
                const int c = (y / 2) * 8 + x / 2;
                bt601ToRgb(mb[y * 16 + x], mb[256 + c], mb[320 + c], rgb);
                const u32 pixel = guestWord(outputBase + m * 1024 + (y * 16 + x) * 4);
                for (int i = 0; i < 3; ++i)
                    ASSERT_LE(std::abs(static_cast<int>((pixel >> (8 * i)) & 0xFF) - rgb[i]), 2)
                        << "macroblock " << m << " pixel " << x << "," << y;
            }
    }
}

// PACK's conversions are not built, but it takes a whole macroblock of input
// per block and waits for channel 3 like the others.
TEST_F(IpuOutput, PackTakesAMacroblockOfInputPerBlock) {
    command(cmd(ipuCmdBclr));
    // Each block takes 64 quadwords, an RGB macroblock of 32-bit pixels. What RAM holds there does
    // not matter, as only the amounts are checked.
    startInput(streamBase, 2 * 64);
    clearInterrupt();
    command(cmd(ipuCmdPack) | 2);
    EXPECT_TRUE(busy());
    EXPECT_EQ(ipuOutFifoCount(), 8u);
    // Two blocks of eight quadwords each. The first exactly fills the FIFO, which is why the
    // command was still waiting.
    startOutput(outputBase, 16);
    EXPECT_FALSE(busy());
    EXPECT_TRUE(interrupted());
    EXPECT_EQ(outputQuadwords(), 16u);
    // All 128 input quadwords were taken, so the second block used its full share as well.
    EXPECT_EQ(dmaChannel(dmaChannelIpuTo)->qwc, 0u);
}

TEST_F(IpuOutput, AResetDropsTheOutputOfAWaitingCommand) {
    feedByDma(flatSlice(3));
    command(idec());
    ASSERT_TRUE(busy());
    ipuWrite32(IPU_CTRL, ipuCtrlReset);
    EXPECT_FALSE(busy());
    EXPECT_EQ(ipuOutFifoCount(), 0u);
    // A new IDEC decodes its own stream from its first macroblock.
    feedByDma(flatSlice(2));
    // A count well beyond the need keeps the channel running throughout, so the distance MADR
    // moves shows how much the IDEC produced: 2 * 64 quadwords, with nothing left from the
    // abandoned slice.
    startOutput(outputBase, 0xFFFF);
    clearInterrupt();
    command(idec());
    EXPECT_FALSE(busy());
    EXPECT_TRUE(interrupted());
    EXPECT_EQ(outputQuadwords(), 128u);
}

TEST_F(IpuOutput, AnotherCommandAbandonsTheWaitingOutput) {
    feedByDma(flatSlice(3));
    command(idec());
    ASSERT_TRUE(busy());
    // SETTH produces no output, so it can finish at once even though the FIFO is still full.
    command(cmd(ipuCmdSetth) | 0x00200010);
    EXPECT_FALSE(busy());
    // What the old block left in the FIFO is read through the port; a new
    // IDEC then starts afresh rather than finishing the old block.
    for (int q = 0; q < 8; ++q) {
        u64 halves[2];
        ReadFIFO(IPU_OUT_FIFO, halves);
    }
    // The FIFO has to be empty before channel 3 starts, or the old quadwords would be counted with
    // the new macroblock's 64.
    ASSERT_EQ(ipuOutFifoCount(), 0u);
    feedByDma(flatSlice(1));
    startOutput(outputBase, 0xFFFF);
    command(idec());
    EXPECT_FALSE(busy());
    EXPECT_EQ(outputQuadwords(), 64u);
}

}  // namespace
