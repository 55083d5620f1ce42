// The FIFO ports: which 128-bit accesses reach which port, what the VIF and
// GIF ports keep in the register image, and the console lines of the
// addresses no port serves.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "ee/fifo.h"
#include "hw_fixture.h"
#include "services/plugins.h"
#include "support/ee_guest.h"

namespace {

// What the plugin hook saw of one GIF transfer: the count it was passed and a copy of the first
// quadword. The words are copied during the call, so a test can compare them after the source
// buffer has changed.
struct GifCall {
    u32 quadwords;
    std::array<u32, 4> words;
};
// Shared between the hook and the tests because the plugin entry is a bare function pointer with
// no context argument. It has to be emptied before a case counts its transfers.
std::vector<GifCall> gifCalls;

// Copies 16 bytes whatever count it is given, so data must point at one full quadword or more. The
// count is kept separately and checked by the test.
void KORIM_STDCALL recordGifTransfer3(u32* data, u32 quadwords) {
    GifCall call{quadwords, {}};
    std::memcpy(call.words.data(), data, sizeof call.words);
    gifCalls.push_back(call);
}

class Fifo : public EeHwTest {
protected:
    void SetUp() override {
        EeHwTest::SetUp();
        gifCalls.clear();
        // Installed after the base fixture is up and removed before it comes down, so the recorder
        // is reachable for the length of one test.
        gsFuncs.GSgifTransfer3 = recordGifTransfer3;
    }
    void TearDown() override {
        gsFuncs.GSgifTransfer3 = nullptr;
        EeHwTest::TearDown();
    }

    // The mask turns a guest address into an offset in the register image. Going through memcpy
    // keeps the 16-byte read free of alignment and aliasing assumptions.
    static std::array<u32, 4> imageWords(u32 address) {
        std::array<u32, 4> words;
        std::memcpy(words.data(), eeHwRegs + (address & eeHwPageMask), sizeof words);
        return words;
    }
};

// The three port trace bits plus the console route. The route alone is what the untraced runs use,
// so that an absent trace line is due to its port bit and not to a closed console.
constexpr u32 allFifoTraces = (1u << fifoVifTraceBit) | (1u << fifoGifTraceBit) |
                              (1u << fifoIpuTraceBit) | varLogToConsole;
constexpr std::array<u32, 4> zeroWords = {0, 0, 0, 0};

TEST_F(Fifo, WritesReachTheirPort) {
    struct Case {
        u32 address;
        const char* trace;    // with the port traces on
        const char* console;  // printed whatever varLog holds
        bool stored;          // the image keeps the quadword
        bool toGif;
        int channel;          // logChannel of the trace, -1 none
    };
    // The VIF ports hand the quadword to their VIF, which decodes four NOPs.
#define KORIM_VIF_NOPS(n)                                                                     \
    "VIF" #n "transfer: size 4 (vif" #n ".cmd 0)\n"                                             \
    "VIFtransfer: cmd 0, num 2, imm 100, size 4\nVIFtransfer: cmd 0, num 6, imm 504, size 3\n" \
    "VIFtransfer: cmd 0, num a, imm 908, size 2\nVIFtransfer: cmd 0, num e, imm d0c, size 1\n"
    // Three ports are probed at both ends of a 4 KB page, such as 0x10004000 and 0x10004FF0. The
    // IPU input answers at 0x10007010 only among the addresses tried in its page: the quadwords on
    // both sides, 0x10007000 and 0x10007020, get the "Unknown" line.
    const Case cases[] = {
        {0x10004000, "WriteFIFO VIF0 0x10004000\n" KORIM_VIF_NOPS(0), "", true, false, 3},
        {0x10004FF0, "WriteFIFO VIF0 0x10004FF0\n" KORIM_VIF_NOPS(0), "", true, false, 3},
        {0x10005000, "WriteFIFO VIF1 0x10005000\n" KORIM_VIF_NOPS(1), "", true, false, 3},
        {0x10005FF0, "WriteFIFO VIF1 0x10005FF0\n" KORIM_VIF_NOPS(1), "", true, false, 3},
        {0x10006000, "WriteFIFO GIF 0x10006000\n", "", true, true, 4},
        {0x10006FF0, "WriteFIFO GIF 0x10006FF0\n", "", true, true, 4},
        {0x10007010, "WriteFIFO IPU_in[0] <- 000E0D0C_000A0908_00060504_00020100\n", "", false, false, 8},
        {0x10007000, "", "WriteFIFO Unknown 10007000\n", false, false, -1},
        {0x10007020, "", "WriteFIFO Unknown 10007020\n", false, false, -1},
        {0x10007FF0, "", "WriteFIFO Unknown 10007ff0\n", false, false, -1},
    };
#undef KORIM_VIF_NOPS
    // The top byte of each word is 0, which the VIF decodes as a NOP, and the other bytes differ
    // so that swapped words show. The first word, 0x00020100, is traced as cmd 0, num 2, imm 100;
    // the IPU line prints the last word first.
    const std::array<u32, 4> words = {0x00020100, 0x00060504, 0x000A0908, 0x000E0D0C};
    u64 value[2];
    std::memcpy(value, words.data(), sizeof value);
    for (const Case& c : cases) {
        for (bool traced : {false, true}) {
            SCOPED_TRACE(testing::Message() << std::hex << c.address << (traced ? " traced" : ""));
            // Without clearing, the quadword stored by the untraced pass would still be in the
            // image and a missing store in the traced pass would go unseen.
            std::memset(eeHwRegs + (c.address & eeHwPageMask), 0, 16);
            gifCalls.clear();
            console.output.clear();
            // A value no case expects from a trace, so an untouched logChannel can be told from a
            // written one.
            logChannel = 0xFFFF;
            varLog = traced ? allFifoTraces : varLogToConsole;
            eeHwWrite128(c.address, value);
            EXPECT_EQ(console.output, std::string(traced ? c.trace : "") + c.console);
            EXPECT_EQ(logChannel, traced && c.channel >= 0 ? c.channel : 0xFFFF);
            EXPECT_EQ(imageWords(c.address), c.stored ? words : zeroWords);
            // Fatal on a mismatch, because the checks below index the first element.
            ASSERT_EQ(gifCalls.size(), c.toGif ? 1u : 0u);
            if (c.toGif) {
                EXPECT_EQ(gifCalls[0].quadwords, 1u);
                EXPECT_EQ(gifCalls[0].words, words);
            }
        }
    }
}

TEST_F(Fifo, ReadsFromTheVifPortsReturnTheImage) {
    struct Case {
        u32 address;
        const char* output;
        bool fromImage;
    };
    const Case cases[] = {
        {0x10004000, "ReadFIFO VIF0 0x10004000\n", true},
        {0x10004FF0, "ReadFIFO VIF0 0x10004FF0\n", true},
        {0x10005000, "ReadFIFO VIF1 0x10005000\n", true},
        {0x10005FF0, "ReadFIFO VIF1 0x10005FF0\n", true},
        {0x10006000, "ReadFIFO Unknown 10006000\n", false},
        {0x10006FF0, "ReadFIFO Unknown 10006ff0\n", false},
        {0x10007010, "ReadFIFO Unknown 10007010\n", false},
        {0x10007FF0, "ReadFIFO Unknown 10007ff0\n", false},
    };
    varLog = allFifoTraces;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        // Derived from the address, so the quadword differs from case to case and a read from
        // another port's page cannot match.
        const std::array<u32, 4> stored = {c.address, ~c.address, 0x12345678, 0x9ABCDEF0};
        std::memcpy(eeHwRegs + (c.address & eeHwPageMask), stored.data(), 16);
        console.output.clear();
        // Preset so that a read which writes nothing is recognisable. Seen as little-endian words,
        // 0x1111111122222222 is 0x22222222 followed by 0x11111111, which is the order in the
        // untouched array.
        u64 out[2] = {0x1111111122222222, 0x3333333344444444};
        eeHwRead128(c.address, out);
        EXPECT_EQ(console.output, c.output);
        std::array<u32, 4> got;
        std::memcpy(got.data(), out, sizeof got);
        const std::array<u32, 4> untouched = {0x22222222, 0x11111111, 0x44444444, 0x33333333};
        EXPECT_EQ(got, c.fromImage ? stored : untouched);
    }
}

TEST_F(Fifo, TheIpuOutputPortIsServed) {
    varLog = allFifoTraces;
    u64 out[2] = {};
    // The value read is left unchecked; the test is about which handler takes the address.
    eeHwRead128(IPU_OUT_FIFO, out);
    EXPECT_EQ(console.output, "");  // no "Unknown" line: the IPU answers
}

// Port decoding belongs to the 128-bit path. Narrower writes at the same addresses read back as
// plain memory, log nothing with the traces on, and start no GIF transfer.
TEST_F(Fifo, NarrowAccessesOnlyTouchTheImage) {
    varLog = allFifoTraces;
    eeHwWrite32(0x10004000, 0xCAFEF00D);
    eeHwWrite64(0x10006000, 0x0123456789ABCDEFull);
    eeHwWrite32(0x10007010, 0x55);
    EXPECT_EQ(console.output, "");
    EXPECT_TRUE(gifCalls.empty());
    EXPECT_EQ(eeHwRead32(0x10004000), 0xCAFEF00Du);
    EXPECT_EQ(eeHwRead64(0x10006000), 0x0123456789ABCDEFull);
    EXPECT_EQ(eeHwRead32(0x10007010), 0x55u);
    EXPECT_EQ(console.output, "");
}

// The guest's own LQ and SQ: a load from a port that serves no reads leaves
// the register as it was.
TEST(FifoGuest, LoadsAndStoresThroughThePorts) {
    Config.Ps2Out = 1;
    RecordingConsole console;
    EeGuest guest;
    ASSERT_TRUE(guest.ready());
    // The hardware page is brought up and reset before the program is loaded, so the guest's
    // accesses find it ready.
    ASSERT_EQ(eeHwInit(), 0);
    eeHwReset();
    ASSERT_TRUE(guest.loadElf("ee/fifo_ports.elf"));
    ASSERT_TRUE(guest.runTo("done"));
    const u64 low = 0x0066554400221100ull;  // VIFcode NOPs: VIF0 decodes them quietly
    const u64 high = 0x00EEDDCC00AA9988ull;
    EXPECT_EQ(guest.gpr(11), low);  // the GIF port's read left the pattern
    EXPECT_EQ(guest.gprUpper(11), high);
    EXPECT_EQ(guest.gpr(12), low);  // VIF0's port reads back the quadword written
    EXPECT_EQ(guest.gprUpper(12), high);
    // These 64-bit reads look at the image without going through the port. They show that the
    // guest's store landed in the last quadword of the VIF0 page.
    EXPECT_EQ(eeHwRead64(0x10004FF0), low);
    EXPECT_EQ(eeHwRead64(0x10004FF8), high);
    EXPECT_EQ(console.output, "ReadFIFO Unknown 10006000\n");
    eeHwShutdown();
    Config.Ps2Out = 0;
}

}  // namespace
