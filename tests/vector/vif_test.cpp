/*
 * Feeds VIFcode streams to both VIFs and checks what they leave behind: registers, pending command
 * state, micro memory, recorded clears, path-2 transfers and console text. Words go through feed
 * into VIF0transfer or VIF1transfer, and a command whose data is incomplete stays in cmd and tag
 * until a later call brings the rest. Many streams end in a MARK, whose value shows that the
 * decoder was back in step after the data. The units are globals, so the tests rely on SetUp's
 * reset.
 */
#include <zlib.h>

#include <string>

#include "services/savestate.h"
#include "support/files.h"
#include "vector/gif.h"
#include "vif_fixture.h"

namespace {

using VifCommands = VifFixture;

TEST_F(VifCommands, RegisterBlocksAreViewsOfTheHardwarePage) {
    EXPECT_EQ(reinterpret_cast<u8*>(vif0Registers), eeHwRegs + 0x3800);
    EXPECT_EQ(reinterpret_cast<u8*>(vif1Registers), eeHwRegs + 0x3C00);
    feed(1, {code(vifMARK, 0, 0xBEEF)});
    EXPECT_EQ(eeHwReg32(0x10003C30), 0xBEEFu);
    EXPECT_EQ(eeHwReg32(0x10003C80), code(vifMARK, 0, 0xBEEF));  // CODE
}

TEST_F(VifCommands, ImmediateCommandsSetTheirRegisters) {
    struct Case {
        u32 word;
        u32 offset;  // register written
        u32 value;
    };
    // Immediates are cut to the register's width: 0xFC12 & 0x3FF leaves 0x012, 0x1234 & 0x3FF
    // leaves 0x234, and STMOD keeps two bits, 6 & 3 = 2. MARK keeps all sixteen.
    const Case cases[] = {
        {code(vifSTCYCL, 0, 0x0402), 0x40, 0x0402}, {code(vifBASE, 0, 0xFFFF), 0xA0, 0x3FF},
        {code(vifITOP, 0, 0xFC12), 0x90, 0x012},    {code(vifSTMOD, 0, 0x0006), 0x50, 2},
        {code(vifMARK, 0, 0x8001), 0x30, 0x8001},   {code(vifOFFSET, 0, 0x1234), 0xB0, 0x234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        EXPECT_EQ(feed(1, {c.word}), 0);
        EXPECT_EQ(eeHwReg32(VIF1_REGS_FIRST + c.offset), c.value);
        // Zero means that no data phase is pending, so the next word would be read as a new
        // VIFcode.
        EXPECT_EQ(vif1.cmd, 0u);
    }
    EXPECT_EQ(console.output, "");
}

TEST_F(VifCommands, MarkLeavesStatAlone) {
    // The bit is set beforehand so that a MARK command clearing it would show; an EE write to the
    // MARK register does clear it.
    vif1Registers->stat.value = vifStatMarkSeen;
    feed(1, {code(vifMARK, 0, 7)});
    EXPECT_EQ(vif1Registers->stat.value, vifStatMarkSeen);
}

TEST_F(VifCommands, Mskpath3SetsTheFlagAndGifStat) {
    // Bit 15 of the immediate decides alone: 0x7FFF, with the other bits all set, still unmasks.
    feed(1, {code(vifMSKPATH3, 0, 0x8000)});
    EXPECT_EQ(eeHwReg32(VIF1_PATH3_MASK), 1u);
    EXPECT_EQ(eeHwReg32(GIF_STAT) & gifStatPath3MaskedByVif, gifStatPath3MaskedByVif);
    feed(1, {code(vifMSKPATH3, 0, 0x7FFF)});
    EXPECT_EQ(eeHwReg32(VIF1_PATH3_MASK), 0u);
    EXPECT_EQ(eeHwReg32(GIF_STAT) & gifStatPath3MaskedByVif, 0u);
}

TEST_F(VifCommands, Vif1OnlyCommandsAreUnknownOnVif0) {
    const u32 commands[] = {vifDIRECT, vifFLUSH, vifOFFSET, vifMSKPATH3, vifBASE, vifFLUSHA, vifDIRECTHL, 0x08, 0x4B};
    for (u32 cmd : commands) {
        SCOPED_TRACE(cmd);
        console.output.clear();
        vif0Registers->stat.value = 0;
        // The word after an unknown command is decoded as a VIFcode.
        EXPECT_EQ(feed(0, {code(cmd, 0, 4), code(vifMARK, 0, 0x55)}), 0);
        char expected[64];
        std::snprintf(expected, sizeof expected, "UNKNOWN VifCmd: %x\n", cmd);
        EXPECT_EQ(console.output, expected);
        EXPECT_EQ(vif0Registers->mark.value, 0x55u);
        EXPECT_EQ(vif0Registers->stat.value, vifStatUnknownCode);
        EXPECT_EQ(vif0.cmd, 0u);
    }
}

// ERR masks the unknown-code error, so STAT gets no error bit, yet the command's interrupt bit
// 0x80 still counts and makes the call return -2. The message prints the command byte with that
// bit left in, 88 and not 8.
TEST_F(VifCommands, UnknownCommandKeepsItsInterruptBitInTheMessage) {
    vif1Registers->err.value = vifErrMaskUnknownCode;
    EXPECT_EQ(feed(1, {code(0x88, 0, 0)}), -2);
    EXPECT_EQ(console.output, "UNKNOWN VifCmd: 88\n");
    EXPECT_EQ(vif1Registers->stat.value, vifStatCodeInterrupt);  // ERR bit 2 hides bit 13
}

TEST_F(VifCommands, StrowWithInterruptBitTakesItsFourWords) {
    // The interrupt does not cut the stream short: the row words are taken and the MARK behind
    // them runs. The -2 reports that an interrupt bit was met on the way.
    EXPECT_EQ(feed(1, {code(0x80 | vifSTROW, 0, 0), 1, 2, 3, 4, code(vifMARK, 0, 9)}), -2);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(vif1Registers->row[i].value, i + 1);
    EXPECT_EQ(vif1Registers->mark.value, 9u);
    EXPECT_EQ(vif1.irq, 1);
    EXPECT_EQ(vif1Registers->stat.value & vifStatCodeInterrupt, vifStatCodeInterrupt);
    // The next call starts its count afresh.
    EXPECT_EQ(feed(1, {code(vifNOP, 0, 0)}), 0);
    EXPECT_EQ(vif1.irq, 0);
}

TEST_F(VifCommands, EmptyCallsReturnAtOnce) {
    // A leftover count of 3 shows that even an empty call clears irq. With a size of zero or below
    // the null pointer must not be read.
    vif0.irq = 3;
    EXPECT_EQ(VIF0transfer(nullptr, 0), 0);
    EXPECT_EQ(VIF0transfer(nullptr, -4), 0);
    EXPECT_EQ(vif0.irq, 0);
}

// Every split of the stream gives the result of one call.
TEST_F(VifCommands, DataPhasesSurviveAnySplit) {
    // Twenty words in all: 2 for STMASK, 5 each for STROW and STCOL, 7 for MPG and 1 for MARK. The
    // splits at 0 and 20 leave one of the two calls empty.
    std::vector<u32> stream = {code(vifSTMASK, 0, 0), 0xA5A5F00F, code(vifSTROW, 0, 0), 11, 12, 13, 14,
                               code(vifSTCOL, 0, 0),  21,         22,                   23, 24, code(vifMPG, 3, 2)};
    for (u32 i = 0; i < 6; ++i) stream.push_back(0x1000 + i);
    stream.push_back(code(vifMARK, 0, 0x77));
    for (size_t at = 0; at <= stream.size(); ++at) {
        SCOPED_TRACE(at);
        for (int unit : {0, 1}) {
            // MPG skips code that is already in place, so micro memory is wiped to make every
            // split upload it again.
            stateOf(unit) = {};
            std::memset(vuOf(unit).Micro, 0, 64);
            feedSplit(unit, stream, at);
            vifRegisterBlock* r = regsOf(unit);
            EXPECT_EQ(r->mask.value, 0xA5A5F00Fu);
            for (u32 i = 0; i < 4; ++i) {
                EXPECT_EQ(r->row[i].value, 11 + i);
                EXPECT_EQ(r->col[i].value, 21 + i);
            }
            for (u32 i = 0; i < 6; ++i) {
                u32 w;
                // MPG's immediate 2 counts 8-byte instructions, so the code starts at byte 16.
                std::memcpy(&w, vuOf(unit).Micro + 16 + 4 * i, 4);
                EXPECT_EQ(w, 0x1000 + i);
            }
            EXPECT_EQ(r->mark.value, 0x77u);
            EXPECT_EQ(stateOf(unit).cmd, 0u);
        }
    }
}

TEST_F(VifCommands, DirectSendsWholeQuadwordsAcrossSplits) {
    std::vector<u32> stream = {code(vifDIRECT, 0, 3)};
    for (u32 i = 0; i < 12; ++i) stream.push_back(0x100 + i);
    stream.push_back(code(vifMARK, 0, 1));
    // Word 0 is the DIRECT code, so at these splits the first call ends on a whole quadword. A
    // split inside a quadword behaves differently, as the next test shows.
    for (size_t at : {1u, 5u, 9u, 13u}) {
        SCOPED_TRACE(at);
        vifPath2.clear();
        feedSplit(1, stream, at);
        std::vector<u32> sent;
        // The pieces are joined before comparing because the split decides how many transfers
        // carry the data.
        for (const auto& call : vifPath2) sent.insert(sent.end(), call.begin(), call.end());
        EXPECT_EQ(sent, std::vector<u32>(stream.begin() + 1, stream.begin() + 13));
        EXPECT_EQ(vif1Registers->mark.value, 1u);
    }
}

TEST_F(VifCommands, DirectPartQuadwordIsConsumedButNotSent) {
    // Two quadwords are announced but six words come. Words 5 and 6 are taken off the count, 8 - 6
    // = 2, and not kept, so 7 and 8 use up the count without completing a quadword.
    feed(1, {code(vifDIRECTHL, 0, 2), 1, 2, 3, 4, 5, 6});
    ASSERT_EQ(vifPath2.size(), 1u);
    EXPECT_EQ(vifPath2[0], (std::vector<u32>{1, 2, 3, 4}));
    EXPECT_EQ(vif1.tag.size, 2);
    feed(1, {7, 8, code(vifMARK, 0, 3)});
    EXPECT_EQ(vifPath2.size(), 1u);
    EXPECT_EQ(vif1Registers->mark.value, 3u);
}

// In DIRECT zero stands for 65536 quadwords, which is 0x40000 words; in MPG it stands for 256
// instructions of two words each.
TEST_F(VifCommands, ZeroCountsMeanTheirMaximum) {
    feed(1, {code(vifDIRECT, 0, 0)});
    EXPECT_EQ(vif1.tag.size, 0x40000);
    EXPECT_EQ(vif1.cmd, vifDIRECT);
    feed(0, {code(vifMPG, 0, 0)});
    EXPECT_EQ(vif0.tag.size, 512);
    EXPECT_EQ(vif0.tag.addr, 0u);
}

TEST_F(VifCommands, MpgCopiesOnlyChangedCode) {
    std::vector<u32> stream = {code(vifMPG, 2, 4), 1, 2, 3, 4};
    feed(1, stream);
    EXPECT_EQ(vifClears, (std::vector<VifClear>{{1, 32, 4}}));
    vifClears.clear();
    feed(1, stream);
    EXPECT_TRUE(vifClears.empty());
    // This is the third code word, at byte 4 * 8 + 8 = 40. One changed word is enough to report
    // the whole four-word range again.
    stream[3] = 0x300;
    feed(1, stream);
    EXPECT_EQ(vifClears, (std::vector<VifClear>{{1, 32, 4}}));
    u32 w;
    std::memcpy(&w, VU1.Micro + 40, 4);
    EXPECT_EQ(w, 0x300u);
}

// The address 0x3FF * 8 = 0x1FF8 is reduced to 0xFF8, where one instruction fits; the second goes
// to 0. The back end gets one clear for each part, so neither range runs past the end of the
// memory.
TEST_F(VifCommands, MpgWrapsInsideTheMicroMemory) {
    // VU0's micro memory is 4 KB: instruction 0x1FF is its last; 0x3FF lies far beyond.
    feed(0, {code(vifMPG, 2, 0x3FF), 1, 2, 3, 4});
    u32 words[4];
    std::memcpy(&words[0], VU0.Micro + 0xFF8, 8);
    std::memcpy(&words[2], VU0.Micro, 8);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 2u);
    EXPECT_EQ(words[2], 3u);
    EXPECT_EQ(words[3], 4u);
    EXPECT_EQ(vifClears, (std::vector<VifClear>{{0, 0xFF8, 2}, {0, 0, 2}}));
}

// On MSCAL, TOP takes the old TOPS and the flag flips; TOPS then becomes BASE + OFFSET if the flag
// is now set, or BASE if not. Here the buffers are 0x10 and 0x10 + 0x40 = 0x50.
TEST_F(VifCommands, MscalFlipsTheDoubleBuffer) {
    loadEndingProgram(VU1);
    feed(1, {code(vifBASE, 0, 0x10), code(vifOFFSET, 0, 0x40), code(vifITOP, 0, 5)});
    EXPECT_EQ(vif1Registers->tops.value, 0x10u);
    struct Step {
        u32 top, tops;
        bool flag;
    };
    const Step steps[] = {{0x10, 0x50, true}, {0x50, 0x10, false}, {0x10, 0x50, true}};
    for (const Step& s : steps) {
        feed(1, {code(vifMSCAL, 0, 0)});
        EXPECT_EQ(vif1Registers->top.value, s.top);
        EXPECT_EQ(vif1Registers->tops.value, s.tops);
        EXPECT_EQ((vif1Registers->stat.value & vifStatDoubleBuffer) != 0, s.flag);
        EXPECT_EQ(vif1Registers->itop.value, 5u);
        // VU1's running bit is kept in a VU0 register, so VU0 is the unit to read here.
        EXPECT_NE(VU0.VI[vpuStatRegister] & vpuStatVu1Running, 0u);
    }
    // The third step left the flag set and TOPS at 0x50. OFFSET clears the flag and reloads TOPS
    // from BASE, even with an unchanged offset.
    feed(1, {code(vifOFFSET, 0, 0x40)});
    EXPECT_EQ(vif1Registers->tops.value, 0x10u);
    EXPECT_EQ(vif1Registers->stat.value & vifStatDoubleBuffer, 0u);
    // FLUSH runs the started program to its end.
    feed(1, {code(vifFLUSH, 0, 0)});
    EXPECT_EQ(VU0.VI[vpuStatRegister] & vpuStatVu1Running, 0u);
}

TEST_F(VifCommands, Vif0MscalLatchesItopAndStartsVu0) {
    loadEndingProgram(VU0);
    feed(0, {code(vifITOP, 0, 9), code(vifMSCAL, 0, 0)});
    EXPECT_EQ(vif0Registers->itop.value, 9u);
    EXPECT_NE(VU0.VI[vpuStatRegister] & vpuStatVu0Running, 0u);
    feed(0, {code(vifFLUSHE, 0, 0)});
    EXPECT_EQ(VU0.VI[vpuStatRegister] & vpuStatVu0Running, 0u);
}

TEST_F(VifCommands, FbrstResetDropsAPendingDataPhase) {
    // Three row words are still owed. If the reset did not drop them, the MARK code below would be
    // stored as row 1 instead of being decoded.
    feed(1, {code(vifSTROW, 0, 0), 1});
    vif1Registers->stat.value = 0x1234;
    eeHwWrite32(0x10003C10, vifFbrstReset);
    EXPECT_EQ(vif1.cmd, 0u);
    EXPECT_EQ(vif1Registers->stat.value, 0u);
    EXPECT_EQ(eeHwReg32(0x10003C10), 0u);  // FBRST itself is never stored
    feed(1, {code(vifMARK, 0, 2)});
    EXPECT_EQ(vif1Registers->mark.value, 2u);
    EXPECT_EQ(vif1Registers->row[1].value, 0u);
}

TEST_F(VifCommands, FbrstForceBreakAndStallCancel) {
    for (u32 base : {VIF0_REGS_FIRST, VIF1_REGS_FIRST}) {
        vifRegisterBlock* r = base == VIF0_REGS_FIRST ? vif0Registers : vif1Registers;
        console.output.clear();
        r->stat.value = 0xFFFFFFFF;
        eeHwWrite32(base + 0x10, vifFbrstForceBreak | vifFbrstStallCancel);
        // The channel start it makes keeps the FIFO count bits to itself.
        EXPECT_EQ(r->stat.value & ~vifStatFifoCount, ~vifStatStallBits & ~vifStatFifoCount);
        EXPECT_EQ(console.output, base == VIF0_REGS_FIRST ? "*KORIM*: fixme VIF0 ForceBreak\n"
                                                          : "*KORIM*: fixme VIF1 ForceBreak\n");
    }
}

TEST_F(VifCommands, EeWritesOfErrAndMark) {
    for (u32 base : {VIF0_REGS_FIRST, VIF1_REGS_FIRST}) {
        vifRegisterBlock* r = base == VIF0_REGS_FIRST ? vif0Registers : vif1Registers;
        r->stat.value = vifStatMarkSeen | vifStatDoubleBuffer;
        eeHwWrite32(base + 0x30, 0x12345678);
        EXPECT_EQ(r->mark.value, 0x12345678u);
        EXPECT_EQ(r->stat.value, vifStatDoubleBuffer);
        // ERR takes the low word of the 64-bit write; the 9 in the high word must not reach it.
        eeHwWrite64(base + 0x20, 0x0000000900000004ull);
        EXPECT_EQ(r->err.value, 4u);
        // Other addresses keep nothing.
        eeHwWrite32(base + 0x100, 5);
        EXPECT_EQ(r->row[0].value, 0u);
    }
}

// The direction, bit 23, is the one bit taken from the value; 0x41 stays as it was. The write also
// sets the FIFO count in bits 24 to 28, to 1 when the direction is set and to 0 when it is clear,
// hence 0x01800041.
TEST_F(VifCommands, Vif1StatWriteTakesOnlyTheDirection) {
    vif1Registers->stat.value = 0x1F000041;
    eeHwWrite32(0x10003C00, 0xFFFFFFFF & ~vifStatDirection);
    EXPECT_EQ(vif1Registers->stat.value, 0x00000041u);
    eeHwWrite32(0x10003C00, 0x00800000);
    EXPECT_EQ(vif1Registers->stat.value, 0x01800041u);
    vif1Registers->stat.value |= 0x1E000000;
    eeHwWrite32(0x10003C00, 0);
    EXPECT_EQ(vif1Registers->stat.value, 0x00000041u);
}

TEST_F(VifCommands, UnknownVif1WriteIsTraced) {
    varLog = (1u << vifTraceBit) | varLogToConsole;
    eeHwWrite32(0x10003C40, 0x77);
    EXPECT_EQ(console.output, "Unknown VIF1 0x10003c40 write32 0x00000077\n");
    EXPECT_EQ(vif1Registers->cycle.value, 0u);
}

TEST_F(VifCommands, TracesFollowTheWordLoop) {
    varLog = (1u << vifTraceBit) | varLogToConsole;
    eeHwSetReg32(INTC_MASK, 0x3);
    // The interrupt bit turns STMASK's 0x20 into a0. The traced size falls from 2 to 1 once the
    // code word has been taken.
    feed(0, {code(0x80 | vifSTMASK, 1, 2), 0xF0});
    EXPECT_EQ(console.output,
              "VIF0transfer: size 2 (vif0.cmd 0)\n"
              "VIFtransfer: cmd a0, num 1, imm 2, size 2\n"
              "Interrupt on VIFcmd: a0 (INTC_MASK = 3)\n"
              "VIFtransferData: cmd a0, size 1, vif0.tag.size 0\n"
              "STMASK == f0\n");
}

TEST_F(VifCommands, ResetClearsStateAndStat) {
    feed(1, {code(vifSTROW, 0, 0), 1});
    vif1Registers->stat.value = 0xFF;
    vif1Registers->mark.value = 3;
    vif1ResetUnit();
    EXPECT_EQ(vif1.cmd, 0u);
    EXPECT_EQ(vif1.tag.size, 0);
    EXPECT_EQ(vif1Registers->stat.value, 0u);
    EXPECT_EQ(vif1Registers->mark.value, 3u);  // the page's reset clears the rest
}

TEST_F(VifCommands, StateRecordsRoundTrip) {
    TempDir dir;
    const std::string path = dir.path() + "/vif.gz";
    // Both units stop in mid-command so that the records hold more than defaults: VIF0 has stored
    // one row word, and VIF1 still waits for 5 * 4 - 2 = 18 words.
    feed(0, {code(vifSTROW, 0, 0), 1});
    feed(1, {code(vifDIRECT, 0, 5), 1, 2});
    const vifState saved0 = vif0, saved1 = vif1;
    gzFile out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(vif0StateFreeze(out, freezeModeWrite), 0);
    EXPECT_EQ(vif1StateFreeze(out, freezeModeWrite), 0);
    gzclose(out);
    // Without these resets the comparison would pass even if reading restored nothing.
    vif0ResetUnit();
    vif1ResetUnit();
    gzFile in = gzopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(vif0StateFreeze(in, freezeModeRead), 0);
    EXPECT_EQ(vif1StateFreeze(in, freezeModeRead), 0);
    EXPECT_EQ(gzgetc(in), -1);  // exactly two 44-byte records
    gzclose(in);
    EXPECT_EQ(std::memcmp(&vif0, &saved0, sizeof vif0), 0);
    EXPECT_EQ(std::memcmp(&vif1, &saved1, sizeof vif1), 0);
    EXPECT_EQ(vif0.tag.addr, 1u);
    EXPECT_EQ(vif1.tag.size, 18);
}

TEST_F(VifCommands, DamagedRecordCannotRunTheLoopBackwards) {
    // A state such as a broken save might restore. A negative size has to count as nothing left,
    // so the next word is decoded as a VIFcode and the wild address goes unused.
    vif1.cmd = 0x60;
    vif1.tag.size = -40;
    vif1.tag.addr = 0xFFFFFFF0;
    EXPECT_EQ(feed(1, {code(vifMARK, 0, 6)}), 0);
    EXPECT_EQ(vif1Registers->mark.value, 6u);
    vif0.cmd = vifSTROW;
    // The row index is cut to two bits, 0x12345 & 3 = 1, which keeps the write inside the four row
    // registers.
    vif0.tag.addr = 0x12345;
    vif0.tag.size = 1;
    feed(0, {0xAB});
    EXPECT_EQ(vif0Registers->row[1].value, 0xABu);
}

}  // namespace
