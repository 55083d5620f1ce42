// The IOP hardware page: the interrupt controller, the DMA channel registers
// and their start rule, the register routing and its traces, the text port
// and the CDVD window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/config.h"
#include "iop/iop.h"
#include "iop/iop_hw.h"
#include "services/log.h"
#include "services/plugins.h"
#include "support/iop_guest.h"
#include "support/sinks.h"

namespace {

std::vector<std::string> pluginCalls;

// Logs the low half of the address in decimal, so 0x1F801C00 appears as 7168 (0x1C00). The fixed
// return value shows that the plugin's answer reaches the caller.
u16 KORIM_STDCALL spu2Read(u32 address) {
    pluginCalls.push_back("SPU2read " + std::to_string(address & 0xFFFF));
    return 0x1234;
}
void KORIM_STDCALL spu2Write(u32 address, u16 value) {
    pluginCalls.push_back("SPU2write " + std::to_string(address & 0xFFFF) + " " + std::to_string(value));
}
// Each width answers with a different value, so a read sent to the wrong export shows in the
// result. These reads log nothing, unlike the write below.
u8 KORIM_STDCALL usbRead8(u32) { return 0x81; }
u16 KORIM_STDCALL usbRead16(u32) { return 0x8216; }
u32 KORIM_STDCALL usbRead32(u32) { return 0x83000032; }
void KORIM_STDCALL usbWrite32(u32 address, u32 value) {
    pluginCalls.push_back("USBwrite32 " + std::to_string(address & 0xFFFF) + " " + std::to_string(value));
}
u32 KORIM_STDCALL fwRead32(u32) { return 0xF00D; }

class IopHw : public ::testing::Test {
protected:
    // Trace lines start with pc and cycle, so zeroing both gives the constant prefix "00000000
    // 00000000: " that the expected strings rely on.
    void SetUp() override {
        ASSERT_TRUE(guest.ready());
        iopHwReset();
        pluginCalls.clear();
        iopRegs.pc = 0;
        iopRegs.cycle = 0;
        Config.Ps2Out = 1;
        varLog = 0;
    }
    // All of this is global state that outlives the fixture. Leaving the plugin tables filled
    // would break the test that needs them empty.
    void TearDown() override {
        varLog = 0;
        Config.Ps2Out = 0;
        spu2Funcs = {};
        usbFuncs = {};
        fwFuncs = {};
    }
    // Bit 22 selects the hardware register traces, and varLogToConsole sends them to the console,
    // where the recorder sees them.
    void traceHw() { varLog = (1u << 22) | varLogToConsole; }

    IopGuest guest;
    // Output accumulates for the whole test, so a test with several separate checks has to clear
    // it in between.
    RecordingConsole console;
};

TEST_F(IopHw, ReadingIctrlReturnsOneAndSwitchesItOff) {
    // The 5 written here is not what the read gives back: a 32-bit read answers 1 and has the side
    // effect of zeroing the stored word.
    iopHwWrite32(0x1F801078, 0x5);
    EXPECT_EQ(iopHwRead32(0x1F801078), 1u);
    EXPECT_EQ(iopHwWord(iopHwICTRL), 0u);
    // The stored word is already 0 here, so the 1 does not come from the image.
    EXPECT_EQ(iopHwRead32(0x1F801078), 1u);
    EXPECT_EQ(iopHwRead16(0x1F801078), 0u);  // default path: the image
}

// A write leaves IREG & IMASK & value. With IREG 0x81 and IMASK 1, writing all ones still drops
// bit 7, giving 1; writing 0xFFFFFFFE then clears bit 0 as well.
TEST_F(IopHw, IregWritesClearWhatImaskDoesNotEnable) {
    iopHwSetWord(iopHwIREG, 0x81);
    iopHwWrite32(0x1F801074, 0x1);
    iopHwWrite32(0x1F801070, 0xFFFFFFFF);
    EXPECT_EQ(iopHwRead32(0x1F801070), 0x1u);
    iopHwWrite32(0x1F801070, 0xFFFFFFFE);
    EXPECT_EQ(iopHwRead32(0x1F801070), 0x0u);
}

TEST_F(IopHw, SixteenBitInterruptControllerAccessesKeepTheHighHalf) {
    iopHwSetWord(iopHwIREG, iopIntSio2 | iopIntVblank | iopIntSio0);
    iopHwSetWord(iopHwIMASK, 0x00030001);
    // Only the low half takes part: Sio0 goes because IMASK does not enable it, Vblank stays
    // because it does, and Sio2 is untouched in the high half.
    iopHwWrite16(0x1F801070, 0xFFFF);
    EXPECT_EQ(iopHwWord(iopHwIREG), iopIntSio2 | iopIntVblank);
    EXPECT_EQ(iopHwRead16(0x1F801070), 0x1u);
    // Replaces just the low half of the mask, so 0x00030001 becomes 0x00030080.
    iopHwWrite16(0x1F801074, 0x0080);
    EXPECT_EQ(iopHwWord(iopHwIMASK), 0x00030080u);
    EXPECT_EQ(iopHwRead16(0x1F801074), 0x0080u);
    EXPECT_EQ(iopHwRead32(0x1F801074), 0x00030080u);
}

// The low 24 bits are taken from the value, while a one in the top byte clears that bit of the old
// top byte. In the first row 0x8F with 0x01 cleared leaves 0x8E, and the old 0x010000 is
// overwritten with zero.
TEST_F(IopHw, DicrWritesTakeTheLowBitsAndClearFlagsWithOnes) {
    struct Case {
        u32 old, value, expected;
    } cases[] = {
        {0x8F010000, 0x01000000, 0x8E000000},
        {0x8F010000, 0x00FF00FF, 0x8FFF00FF},
        {0xFF000000, 0xFF000000, 0x00000000},
    };
    for (u32 dicr : {0x1F8010F4u, 0x1F801574u})
        for (const Case& c : cases) {
            // The image is indexed by the low 16 bits of the address. Setting the old value
            // directly avoids the clearing rule under test.
            iopHwSetWord(dicr & 0xFFFF, c.old);
            iopHwWrite32(dicr, c.value);
            EXPECT_EQ(iopHwRead32(dicr), c.expected) << std::hex << dicr << " " << c.old << " " << c.value;
        }
}

TEST_F(IopHw, AChannelStartsOnlyWhenItsEnableBitIsSetAtTheChcrWrite) {
    // Channel 6 (ordering-table clear) shows whether it ran: it ends itself.
    iopHwWrite32(0x1F8010E0, 0x1010);
    // Two entries going down from 0x1010 put the last one at 0x100C, which is where the end marker
    // is looked for below.
    iopHwWrite32(0x1F8010E4, 2);
    // Bit 24 is the start bit. It stays set while the channel has not run and is cleared when the
    // transfer ends, so 0x11000002 turns into 0x10000002.
    iopHwWrite32(0x1F8010E8, 0x11000002);
    EXPECT_EQ(iopHwWord(0x10E8), 0x11000002u);  // stored, not started
    // Each channel has four bits in DPCR with its enable bit on top, at 4 * n + 3: bit 27 for
    // channel 6, bit 15 for channel 3.
    iopHwWrite32(0x1F8010F0, 1u << 27);
    EXPECT_EQ(iopHwWord(0x10E8), 0x11000002u);  // a later DPCR write starts nothing
    iopHwWrite32(0x1F8010E8, 0x11000002);
    EXPECT_EQ(iopHwWord(0x10E8), 0x10000002u);  // started and ended
    EXPECT_EQ(iopRam[0x100C], 0xFF);

    iopHwWrite32(0x1F8010B8, 0x01000000);  // channel 3 while DPCR bit 15 is 0
    EXPECT_EQ(iopHwRead32(0x1F8010B8), 0x01000000u);
}

TEST_F(IopHw, ChannelFiveIsPlainStorageTracedAsUnknown) {
    traceHw();
    // Distinct nonzero values show the order of the prefix: pc first, then cycle, each as eight
    // hex digits. The traced value itself has no leading zeros.
    iopRegs.pc = 0x1000;
    iopRegs.cycle = 0x20;
    iopHwWrite32(0x1F8010D8, 0x01000201);
    EXPECT_EQ(iopHwWord(0x10D8), 0x01000201u);
    EXPECT_EQ(console.output, "00001000 00000020: *Unknown 32bit write at address 1f8010d8 value 1000201\n");
}

TEST_F(IopHw, DmaRegisterTraces) {
    traceHw();
    iopHwWrite32(0x1F801540, 0x10);
    iopHwWrite32(0x1F80152C, 0x20);
    // None of the values written in this test has the start bit 24 set, so only the register lines
    // are expected.
    iopHwWrite32(0x1F8010B8, 0x30);
    EXPECT_EQ(iopHwRead32(0x1F8010A0), 0u);
    EXPECT_EQ(iopHwRead32(0x1F8010C8), 0u);
    EXPECT_EQ(iopHwRead32(0x1F80152C), 0x20u);
    // The address is the upper half of the word at 0x10C4, so the 4 ends up as 0x00040000.
    iopHwWrite16(0x1F8010C6, 0x4);
    EXPECT_EQ(iopHwRead16(0x1F801506), 0u);
    // Looking at the image directly adds no trace line, so this check does not disturb the
    // expected output.
    EXPECT_EQ(iopHwWord(0x10C4), 0x00040000u);
    const std::string prefix = "00000000 00000000: ";
    EXPECT_EQ(console.output, prefix + "DMA11 SIO2in MADR 32bit write 10\n" + prefix + "DMA9 TADR 32bit write 20\n" +
                                  prefix + "DMA3 CHCR 32bit write 30\n" + prefix + "DMA2 MADR 32bit read 0\n" +
                                  prefix + "DMA4 CHCR 32bit read 0\n" + prefix + "DMA9 TADR 32bit read 20\n" +
                                  prefix + "DMA4 BCR_count 16bit write 4\n" + prefix +
                                  "DMA7 BCR_count 16bit read 0\n");
}

// Bit 3 keeps its current state whatever is written: all ones give 0xF7 while it is clear, and
// zero leaves 8 once it is set. The three widths are each tried.
TEST_F(IopHw, IcfgKeepsItsCompatibilityBit) {
    iopHwWrite8(0x1F801450, 0xFF);
    EXPECT_EQ(iopHwWord(iopHwICFG), 0xF7u);
    iopHwWrite16(0x1F801450, 0xFFFF);
    EXPECT_EQ(iopHwWord(iopHwICFG), 0xFFF7u);
    // Sets the bit behind the register's back, because a register write cannot change it.
    iopHwSetWord(iopHwICFG, 8);
    traceHw();
    iopHwWrite32(0x1F801450, 0);
    EXPECT_EQ(iopHwWord(iopHwICFG), 8u);
    EXPECT_EQ(console.output, "");  // ICFG writes are not traced
}

TEST_F(IopHw, DefaultPathStoresEveryWidthAndTracesIt) {
    traceHw();
    iopHwWrite8(0x1F801234, 0xAB);
    iopHwWrite16(0x1F801236, 0xCDEF);
    // The bytes are little-endian: 0xAB at offset 0, an untouched zero at offset 1 and 0xCDEF in
    // the upper half.
    EXPECT_EQ(iopHwRead32(0x1F801234), 0xCDEF00ABu);
    EXPECT_EQ(iopHwRead16(0x1F801236), 0xCDEFu);
    EXPECT_EQ(iopHwRead8(0x1F801234), 0xABu);
    const std::string prefix = "00000000 00000000: ";
    // The text is compared character for character. The 32-bit read line shows the value, while
    // the 16-bit and 8-bit ones end at the address.
    EXPECT_EQ(console.output, prefix + "*Unknown 8bit write at address 1f801234 value ab\n" + prefix +
                                  "*Unknown 16bit write at address 1f801236 value cdef\n" + prefix +
                                  "*Unknown 32bit read at address 1f801234: cdef00ab\n" + prefix +
                                  "*Unkwnown 16bit read at address 1f801236\n" + prefix +
                                  "*Unkwnown 8bit read at address 1f801234\n");
}

TEST_F(IopHw, SsbusWordsAreStoredAndTracedByLabel) {
    traceHw();
    iopHwWrite32(0x1F801020, 0x1234);
    EXPECT_EQ(iopHwRead32(0x1F801020), 0x1234u);
    EXPECT_EQ(console.output,
              "00000000 00000000: SSBUS Config 32bit write 1234\n00000000 00000000: SSBUS Config 32bit read 1234\n");
}

TEST_F(IopHw, PluginRangesGoToThePlugins) {
    spu2Funcs.SPU2read = spu2Read;
    spu2Funcs.SPU2write = spu2Write;
    usbFuncs.USBread8 = usbRead8;
    usbFuncs.USBread16 = usbRead16;
    usbFuncs.USBread32 = usbRead32;
    usbFuncs.USBwrite32 = usbWrite32;
    fwFuncs.FWread32 = fwRead32;
    traceHw();
    EXPECT_EQ(iopHwRead16(0x1F801C00), 0x1234u);
    iopHwWrite16(0x1F801DFE, 7);
    EXPECT_EQ(iopHwRead8(0x1F801600), 0x81u);
    EXPECT_EQ(iopHwRead16(0x1F8016FE), 0x8216u);
    EXPECT_EQ(iopHwRead32(0x1F8016FC), 0x83000032u);
    iopHwWrite32(0x1F801604, 9);
    EXPECT_EQ(iopHwRead32(0x1F808550), 0xF00Du);
    EXPECT_EQ(pluginCalls, (std::vector<std::string>{"SPU2read 7168", "SPU2write 7678 7", "USBwrite32 5636 9"}));
    EXPECT_EQ(console.output, "");  // nothing stored or traced
    EXPECT_EQ(iopHwWord(0x1604), 0u);
    // The SPU2 range at 32 bits is plain image.
    iopHwWrite32(0x1F801C00, 0x55);
    EXPECT_EQ(iopHwWord(0x1C00), 0x55u);
}

// Relies on the plugin tables being empty. A write to a missing export is dropped rather than kept
// in the image.
TEST_F(IopHw, MissingPluginExportsReadZero) {
    EXPECT_EQ(iopHwRead16(0x1F801C00), 0u);
    EXPECT_EQ(iopHwRead32(0x1F801600), 0u);
    iopHwWrite32(0x1F808400, 1);
    EXPECT_EQ(iopHwWord(0x8400), 0u);
}

// The line breaks after 1023 characters without a newline being sent, and the remaining 477 wait
// for the '\n'. The '\r' leaves nothing in the output.
TEST_F(IopHw, TextPortPrintsLinesOfAtMost1023Characters) {
    for (int i = 0; i < 1500; ++i) iopHwWrite8(0x1F80380C, static_cast<u8>('a' + i % 26));
    iopHwWrite8(0x1F80380C, '\r');
    iopHwWrite8(0x1F80380C, '\n');
    std::string first, second;
    // Character 1023 is 'j' (1023 % 26 = 9), so a character lost or doubled at the break would
    // show.
    for (int i = 0; i < 1500; ++i) (i < 1023 ? first : second) += static_cast<char>('a' + i % 26);
    EXPECT_EQ(console.output, first + "\n" + second + "\n");
    EXPECT_EQ(iopHwRegs[0x380C], '\n');
    EXPECT_EQ(iopTextPortLength, 0);
}

// varLog is still 0 from SetUp, and the line carries no pc and cycle prefix.
TEST_F(IopHw, RtcHoldModeIsPrintedWhateverTheTraceSetting) {
    iopHwWrite32(0x1F8014C0, 0x12);
    EXPECT_EQ(console.output, "RTC_HOLDMODE 32bit write 12\n");
    EXPECT_EQ(iopHwWord(0x14C0), 0x12u);
}

TEST_F(IopHw, KnownRegisters) {
    traceHw();
    // The image is all zero after the reset, so the 0x10 is supplied by the read itself.
    EXPECT_EQ(iopHwRead8(0x1F803100), 0x10u);
    EXPECT_EQ(console.output, "00000000 00000000: *Known 8bit read at address 1f803100 value 10\n");
}

// These lines appear with varLog at 0 and without the pc and cycle prefix.
TEST_F(IopHw, UnknownCdvdWindowRegistersPrintALine) {
    EXPECT_EQ(iopCdvdRegRead8(0x1F402020), 0u);
    iopCdvdRegWrite8(0x1F402030, 0x5A);
    EXPECT_EQ(console.output,
              "*Unkwnown 8bit read at address 1f402020\n*Unknown 8bit write at address 1f402030 value 5a\n");
    console.output.clear();
    iopCdvdRegRead8(0x1F402004);  // a drive register: no line
    iopCdvdRegWrite8(0x1F402014, 0);
    EXPECT_EQ(console.output, "");
}

TEST_F(IopHw, DeviceRegistersAreRoutedNotStored) {
    // The counters, SIO and SIO2 keep their own state: the image stays
    // untouched and each access leaves only its own trace line.
    struct Case {
        const char* name;
        void (*access)();
        // Start of the expected line, without prefix. Counter reads stop before the value, so
        // whatever count the unit holds passes.
        const char* line;
        // True for lines traced under bit 25, which have no pc and cycle prefix; the others belong
        // to bit 22.
        bool sio;
    } cases[] = {
        {"T0 mode 32", [] { iopHwRead32(0x1F801104); }, "T0 mode read32: ", false},
        {"T2 target 16", [] { iopHwRead16(0x1F801128); }, "T2 target read16: ", false},
        {"T5 target 32", [] { iopHwRead32(0x1F8014A8); }, "T5 target read32: ", false},
        {"T3 count 16", [] { iopHwRead16(0x1F801480); }, "T3 count read16: ", false},
        {"counter 0 mode", [] { iopHwWrite16(0x1F801104, 0x58); }, "COUNTER 0 MODE 16bit write 58\n", false},
        {"counter 4 target", [] { iopHwWrite32(0x1F801498, 0x1234); }, "COUNTER 4 TARGET 32bit write 1234\n", false},
        {"counter 1 count", [] { iopHwWrite32(0x1F801110, 7); }, "COUNTER 1 COUNT 32bit write 7\n", false},
        {"send1[3]", [] { iopHwWrite32(0x1F808258, 0x11); }, "SIO2 write send1[3] <- 11\n", false},
        {"send2[3]", [] { iopHwRead32(0x1F80825C); }, "SIO2 read send2[3] (0)\n", false},
        {"param[15]", [] { iopHwWrite32(0x1F80823C, 0x22); }, "SIO2 write param[15] <- 22\n", false},
        {"ctrl", [] { iopHwWrite32(0x1F808268, 0x3BC); }, "SIO2 write CTRL <- 3bc\n", false},
        {"intr", [] { iopHwRead32(0x1F808280); }, "SIO2 read INTR (0)\n", false},
        {"datain", [] { iopHwWrite8(0x1F808260, 0x81); }, "SIO2 write8 DATAIN <- 00000081\n", false},
        {"gpu status", [] { iopHwWrite32(0x1F801814, 0x08000000); }, "GPU STATUS 32bit write 8000000\n", false},
        {"sio control", [] { iopHwWrite16(0x1F80104A, 0x40); }, "sio write16 a, 40\n", true},
        {"sio status", [] { iopHwRead16(0x1F801044); }, "sio read16 4; ret = ", true},
        {"sio data 32", [] { iopHwWrite32(0x1F801040, 0x01020304); }, "sio write32 1020304\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        console.output.clear();
        varLog = (c.sio ? 1u << 25 : 1u << 22) | varLogToConsole;
        c.access();
        // The line comes first; the unit behind it may add its own lines.
        const std::string expected = (c.sio ? std::string() : std::string("00000000 00000000: ")) + c.line;
        EXPECT_EQ(console.output.substr(0, expected.size()), expected);
        varLog = ((c.sio ? 1u << 22 : 1u << 25)) | varLogToConsole;
        console.output.clear();
        // Each access runs twice, so a new entry must still be valid when repeated.
        c.access();
        EXPECT_EQ(console.output.find(c.line), std::string::npos);  // not under the other area's bit
    }
    // ASSERT stops at the first byte that changed, instead of reporting one failure per byte.
    for (u32 at = 0; at < iopHwRegsSize; ++at) ASSERT_EQ(iopHwRegs[at], 0) << std::hex << at;
}

TEST_F(IopHw, ResetClearsThePage) {
    iopHwSetWord(iopHwIMASK, 0xFFFF);
    // The last byte of the 64 KB page catches a reset that stops short.
    iopHwRegs[0xFFFF] = 1;
    iopHwReset();
    EXPECT_EQ(iopHwWord(iopHwIMASK), 0u);
    EXPECT_EQ(iopHwRegs[0xFFFF], 0u);
}

}  // namespace
