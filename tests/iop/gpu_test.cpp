// The earlier console's GPU stub: LoadImage uploads reach the GS plug-in as
// GIF packets (checked field by field against the tag layout), the command
// stream is collected and dropped, the control port's answers, and the DMA
// channel 2 list walk with its bounds.
#include "iop/gpu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "iop/iop.h"
#include "iop/iop_hw.h"
#include "services/config.h"
#include "services/log.h"
#include "services/plugins.h"
#include "support/iop_guest.h"
#include "support/sinks.h"

namespace {

constexpr u32 gpuDataPort = 0x1F801810, gpuStatusPort = 0x1F801814;

struct Quadword {
    u64 lo, hi;
    bool operator==(const Quadword&) const = default;
};
// One GSgifTransfer3 call.
using Transfer = std::vector<Quadword>;
// The GS entry points are plain function pointers that cannot capture the fixture, so the
// recorders write to globals. SetUp has to clear both lists, or indices such as transfers[0] would
// count calls from an earlier test or case.
std::vector<Transfer> transfers;
std::vector<std::pair<u32, u64>> gsWrites;

// The length counts quadwords of 16 bytes, the size of Quadword, so the copy fills t exactly.
// Taking a copy keeps each packet even if the caller reuses its buffer for the next one.
void KORIM_STDCALL recordPath3(u32* data, u32 quadwords) {
    Transfer t(quadwords);
    std::memcpy(t.data(), data, 16 * quadwords);
    transfers.push_back(t);
}
void KORIM_STDCALL recordWrite64(u32 address, u64 value) { gsWrites.emplace_back(address, value); }

// GIF tag fields by their bit positions.
struct GifTag {
    u32 nloop, eop, flg, nreg;
    u64 regs;
};
// NLOOP is bits 0-14, EOP bit 15, FLG bits 58-59 and NREG bits 60-63 of the low half; the high
// half lists the registers. Bits 16-57 are left out, so no test here checks them.
GifTag tagFields(const Quadword& q) {
    return {static_cast<u32>(q.lo & 0x7FFF), static_cast<u32>((q.lo >> 15) & 1), static_cast<u32>((q.lo >> 58) & 3),
            static_cast<u32>(q.lo >> 60), q.hi};
}
constexpr u32 flgPacked = 0, flgImage = 2;

// Both GPU parameter words keep the horizontal value in the low half: (5, 7) becomes 0x00070005.
// Neither helper masks its arguments, which lets a test put stray bits above a coordinate.
u32 loadImageXY(u32 x, u32 y) { return (y << 16) | x; }
u32 loadImageSize(u32 w, u32 h) { return (h << 16) | w; }
// The left pixel sits in the low half, so pixels(1, 2) is 0x00020001. Widening second to u32 first
// keeps the shift out of a signed int's sign bit.
u32 pixels(u16 first, u16 second) { return first | u32{second} << 16; }

class Gpu : public ::testing::Test {
protected:
    // Tests with a case table call this again before a case to get fresh GPU state and empty
    // recordings. It does not clear IOP RAM.
    void SetUp() override {
        ASSERT_TRUE(guest.ready());
        gpuState = GpuState{};
        transfers.clear();
        gsWrites.clear();
        gsFuncs.GSgifTransfer3 = recordPath3;
        gsFuncs.GSwrite64 = recordWrite64;
        // Bit 11 of the DMA control register enables channel 2, which the tests that start a
        // transfer through dma2 rely on.
        iopHwWrite32(0x1F8010F0, 1u << 11);
    }
    void TearDown() override {
        gsFuncs = {};
        varLog = 0;
        Config.Ps2Out = 0;
    }
    static void data(const std::vector<u32>& words) {
        for (u32 w : words) iopHwWrite32(gpuDataPort, w);
    }
    // The address is a plain offset into iopRam with no masking or wrap, so the words must fit
    // before the end of RAM. A packet that wraps is stored with two calls.
    static void put(u32 address, const std::vector<u32>& words) {
        std::memcpy(iopRam + address, words.data(), 4 * words.size());
    }
    // CHCR goes last because setting its start bit begins the transfer, which needs the address
    // and block count already in place.
    static void dma2(u32 madr, u32 bcr, u32 chcr) {
        iopHwWrite32(0x1F8010A0, madr);
        iopHwWrite32(0x1F8010A4, bcr);
        iopHwWrite32(0x1F8010A8, chcr);
    }
    // The packet LoadImage sends, checked field by field.
    static void expectUploadPacket(const Transfer& t, u32 x, u32 y, u32 w, u32 h) {
        // A failed ASSERT returns from this helper alone and the calling test goes on, but it does
        // protect the indexing below.
        ASSERT_EQ(t.size(), 4u);
        const GifTag tag = tagFields(t[0]);
        EXPECT_EQ(tag.nloop, 3u);
        EXPECT_EQ(tag.eop, 0u);
        EXPECT_EQ(tag.flg, flgPacked);
        // One register per loop with descriptor 0xE means that each following quadword is a value
        // and a GS register number, so NLOOP 3 covers the three writes checked next.
        EXPECT_EQ(tag.nreg, 1u);
        EXPECT_EQ(tag.regs, 0xEu) << "A+D";
        // BITBLTBUF: the destination width field at bit 48 is 16, in units of 64 pixels, which
        // gives a 1024-pixel line. The zero base and format fields select address 0 and 32-bit
        // pixels.
        EXPECT_EQ(t[1], (Quadword{0x0010000000000000ull, 0x50}));
        EXPECT_EQ(t[2].hi, 0x51u);
        // TRXPOS: the source corner in the low half stays 0, and the destination x and y are the
        // 11-bit fields at bits 32 and 48.
        EXPECT_EQ(t[2].lo & 0xFFFFFFFF, 0u);
        EXPECT_EQ((t[2].lo >> 32) & 0x7FF, x);
        EXPECT_EQ((t[2].lo >> 48) & 0x7FF, y);
        EXPECT_EQ(t[3], (Quadword{u64{w} | u64{h} << 32, 0x52}));
    }
    // Pixels travel as two calls, a lone IMAGE tag and then its single data quadword, so four
    // pixels add two entries to transfers. The expected words are in memory order, leftmost pixel
    // first.
    static void expectImageQuadword(const Transfer& tag, const Transfer& pixels, const std::vector<u32>& expected) {
        ASSERT_EQ(tag.size(), 1u);
        const GifTag fields = tagFields(tag[0]);
        EXPECT_EQ(fields.nloop, 1u);
        EXPECT_EQ(fields.eop, 0u);
        EXPECT_EQ(fields.flg, flgImage);
        ASSERT_EQ(pixels.size(), 1u);
        u32 got[4];
        std::memcpy(got, &pixels[0], 16);
        EXPECT_EQ(std::vector<u32>(got, got + 4), expected);
    }

    IopGuest guest;
    RecordingConsole console;
};

TEST_F(Gpu, LoadImageSendsTheUploadPacketThenImageQuadwords) {
    // The packet leaves as soon as the size word arrives, before any pixel. From then on the mode
    // makes the port read words as pixels until width times height are in.
    data({0xA0000000, loadImageXY(5, 7), loadImageSize(4, 1)});
    ASSERT_EQ(transfers.size(), 1u);
    expectUploadPacket(transfers[0], 5, 7, 4, 1);
    EXPECT_EQ(gpuState.mode, gpuModeImage);
    data({pixels(0x7FFF, 0x001F), pixels(0x03E0, 0x7C00)});
    ASSERT_EQ(transfers.size(), 3u);
    // Red is the lowest five bits of the source pixel and ends in the lowest byte, so 0x001F
    // becomes 0xF8 and 0x7C00, blue, becomes 0xF80000.
    expectImageQuadword(transfers[1], transfers[2], {0x00F8F8F8, 0x000000F8, 0x0000F800, 0x00F80000});
    EXPECT_EQ(gpuState.mode, 0u);
    // The next word is a command again.
    data({0xA0000000, loadImageXY(0x3FF | 0xFC00, 0x1FF | 0xFE00), loadImageSize(1, 2)});
    ASSERT_EQ(transfers.size(), 4u);
    expectUploadPacket(transfers[3], 0x3FF, 0x1FF, 1, 2);
}

TEST_F(Gpu, PixelConversion) {
    // Each five-bit channel moves to the top of its byte with zeros below, so 31 gives 0xF8, not
    // 0xFF. Bit 15 is dropped: 0xFFFF equals 0x7FFF, and 0x8000 gives 0. 0x2D6B holds 11 in all
    // three channels.
    struct Case {
        u16 pixel;
        u32 expected;
    } cases[] = {{0x7FFF, 0x00F8F8F8}, {0xFFFF, 0x00F8F8F8}, {0x0001, 0x08}, {0x0020, 0x0800},
                 {0x0400, 0x080000}, {0x8000, 0}, {0x2D6B, (11u << 3) | (11u << 11) | (11u << 19)}};
    for (const Case& c : cases) EXPECT_EQ(gpuPixel32(c.pixel), c.expected) << std::hex << c.pixel;
}

TEST_F(Gpu, PixelsWaitForAWholeQuadword) {
    // A 3x1 image ends with one word: its second half is not a pixel.
    data({0xA0000000, loadImageXY(0, 0), loadImageSize(3, 1), pixels(1, 2), pixels(3, 0x7FFF)});
    EXPECT_EQ(transfers.size(), 1u);
    EXPECT_EQ(gpuState.pixelCount, 3u);
    EXPECT_EQ(gpuState.mode, 0u);
    // The first pixel of the next upload completes the quadword.
    data({0xA0000000, loadImageXY(0, 0), loadImageSize(1, 1), pixels(4, 0)});
    // A new LoadImage keeps the three waiting pixels. Entry 1 is the second upload packet, and
    // entries 2 and 3 are the tag and the quadword that mixes old and new pixels.
    ASSERT_EQ(transfers.size(), 4u);
    expectImageQuadword(transfers[2], transfers[3], {gpuPixel32(1), gpuPixel32(2), gpuPixel32(3), gpuPixel32(4)});
}

TEST_F(Gpu, PixelsOutsideTheFrameAreSkippedButAdvance) {
    // From x 1022 with width 4, columns 1022 and 1023 are kept and two are skipped. From y 511
    // with height 2, only the first row's two pixels are kept. In the last case both rows start at
    // x 1020, so all four stay.
    struct Case {
        const char* name;
        u32 x, y, w, h;
        std::vector<u32> words;
        u32 kept;
    } cases[] = {
        {"columns past 1023", 1022, 0, 4, 1, {pixels(1, 2), pixels(3, 4)}, 2},
        {"rows past 511", 0, 511, 2, 2, {pixels(1, 2), pixels(3, 4)}, 2},
        {"rows wrap to the left edge", 1020, 0, 2, 2, {pixels(1, 2), pixels(3, 4)}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        data({0xA0000000, loadImageXY(c.x, c.y), loadImageSize(c.w, c.h)});
        data(c.words);
        EXPECT_EQ(gpuState.mode, 0u);
        EXPECT_EQ(gpuState.row, c.y + c.h);
        EXPECT_EQ(gpuState.column, c.x);
        // Entry 0 is the upload packet and each later pair carries four pixels. Three transfers
        // give 4 sent; a single one gives 0, and the kept pixels are then all in pixelCount.
        const u32 sent = static_cast<u32>(transfers.size() - 1) / 2 * 4;
        EXPECT_EQ(sent + gpuState.pixelCount, c.kept);
    }
}

TEST_F(Gpu, OtherCommandsAreCollectedAndDropped) {
    Config.Ps2Out = 1;
    varLog = (1u << 28) | varLogToConsole;
    // A four-word polygon whose words look like commands, an unknown command,
    // then a one-word setting.
    data({0x20FF00FF, 0xA0000000, 0xA0000000, 0xA0000000, 0x03000000, 0xE1000123});
    EXPECT_TRUE(transfers.empty());
    // The polygon's command line follows its fourth word, so a command is handled only once all
    // its words are in. The unknown command uses up just its own word, and 0xE1 after it is read
    // as a command again.
    EXPECT_EQ(console.output,
              "!GPU! DATA = 20ff00ff\n!GPU! DATA = a0000000\n!GPU! DATA = a0000000\n!GPU! DATA = a0000000\n"
              "Gpu(writeData) Command 20\n"
              "!GPU! DATA = 03000000\nGPU ERROR CMD: 3, data=3000000\n"
              "!GPU! DATA = e1000123\nGpu(writeData) Command e1\n");
    EXPECT_EQ(iopHwRead32(gpuDataPort), 0xE1000123u);
}

TEST_F(Gpu, ControlPort) {
    Config.Ps2Out = 1;
    varLog = (1u << 28) | varLogToConsole;
    struct Case {
        // Query 7 answers 2 and queries 3, 4 and 5 answer 0. Query 0 is reported as unknown and
        // must leave the data register alone.
        u32 control;
        u32 data;
    } cases[] = {{0x10000007, 2}, {0x10000003, 0}, {0x10000004, 0}, {0x10000005, 0}, {0x10000000, 0x1234}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.control));
        // Without this preset, an answer of 0 could not be told from a register that was never
        // written.
        data({0x00001234});  // a word that leaves the data register at 0x1234
        console.output.clear();
        iopHwWrite32(gpuStatusPort, c.control);
        EXPECT_EQ(iopHwRead32(gpuDataPort), c.data);
    }
    EXPECT_EQ(console.output, "GPU INFO UNK: 10000000\n");
    EXPECT_TRUE(gsWrites.empty());
    iopHwWrite32(gpuStatusPort, 0x08000001);
    iopHwWrite32(gpuStatusPort, 0x00000000);
    // The two control words together cause exactly one GS write, to DISPFB1. Its width field at
    // bit 9 is 16, the same 1024-pixel line that the upload packets use.
    EXPECT_EQ(gsWrites, (std::vector<std::pair<u32, u64>>{{0x12000070, 0x2000}}));

    const u32 first = iopHwRead32(gpuStatusPort), second = iopHwRead32(gpuStatusPort);
    EXPECT_EQ(first, 0x94802000u);
    // Bit 31 flips on each read, so a guest loop waiting for it to change comes to an end.
    EXPECT_EQ(first ^ second, 0x80000000u);
}

TEST_F(Gpu, DmaBlockGoesThroughTheDataPort) {
    put(0x3000, {0xA0000000, loadImageXY(0, 0), loadImageSize(2, 2), pixels(1, 2), pixels(3, 4)});
    // One block of five words covers the command, its two parameters and both pixel words. CHCR
    // selects block mode from RAM and sets the start bit.
    dma2(0x3000, 0x00010005, 0x01000201);
    ASSERT_EQ(transfers.size(), 3u);
    expectUploadPacket(transfers[0], 0, 0, 2, 2);
    expectImageQuadword(transfers[1], transfers[2], {gpuPixel32(1), gpuPixel32(2), gpuPixel32(3), gpuPixel32(4)});
}

// --- the linked list of channel 2 ---

u32 node(u32 words, u32 next) { return (words << 24) | next; }

TEST_F(Gpu, DmaChainRunsCommandsFromMemoryAndFeedsUploads) {
    // The upload starts in this node and gets its pixels from the next, so the image mode has to
    // survive the step between nodes.
    put(0x1000, {node(4, 0x2000), 0x05000000, 0xA0000000, loadImageXY(16, 32), loadImageSize(2, 2)});
    put(0x2000, {node(2, 0x2100), pixels(1, 2), pixels(3, 4)});
    put(0x2100, {node(0, 0xFFFFFF)});
    Config.Ps2Out = 1;
    varLog = (1u << 28) | varLogToConsole;
    EXPECT_EQ(gpuDmaChain(iopRam, 0x1000), 0xFFFFFFu);
    ASSERT_EQ(transfers.size(), 3u);
    expectUploadPacket(transfers[0], 16, 32, 2, 2);
    expectImageQuadword(transfers[1], transfers[2], {gpuPixel32(1), gpuPixel32(2), gpuPixel32(3), gpuPixel32(4)});
    // Position 0 also shows that the 0x05 word ahead of LoadImage printed nothing.
    EXPECT_EQ(console.output.find("Gpu(DmaChain) Command a0 : a0000000\n"), 0u) << console.output;

    // Through channel 2, which ends at once.
    put(0x2100, {node(0, 0)});
    transfers.clear();
    dma2(0x1000, 0, 0x01000401);
    EXPECT_EQ(transfers.size(), 3u);
    EXPECT_FALSE(iopHwWord(iopDmaReg(2, iopDmaChcr)) & iopDmaChcrBusy);
}

TEST_F(Gpu, DmaChainStaysInsideIopRam) {
    // Link 0x7FF000 reduces to 0x1FF000 in 2 MB of RAM, and start 0x1003 rounds down to 0x1000.
    // The node at 0x1FFFFC has its three words at address 0. The self-linked node must end the
    // walk and return 0x1000.
    struct Case {
        const char* name;
        std::vector<std::pair<u32, std::vector<u32>>> memory;
        u32 start;
        u32 uploads;  // LoadImage packets sent
        u32 last;     // the link the walk ends on
    } cases[] = {
        // The link's bits above 2 MB address the RAM's mirror.
        {"link above 2 MB", {{0x1000, {node(0, 0x7FF000)}}, {0x1FF000, {node(3, 0xFFFFFF), 0xA0000000, 0, 0x00010001}}},
         0x1000, 1, 0xFFFFFF},
        // A LoadImage needs 3 words; the packet has 2, and the next node's
        // header must not be taken for the third.
        {"command longer than its packet", {{0x1000, {node(2, 0x100C), 0xA0000000, 0}}, {0x100C, {node(0, 0xFFFFFF)}}},
         0x1000, 0, 0xFFFFFF},
        {"packet across the end of RAM", {{0x1FFFFC, {node(3, 0xFFFFFF)}}, {0, {0xA0000000, 0, 0x00010001}}}, 0x1FFFFC, 1,
         0xFFFFFF},
        {"unaligned address", {{0x1000, {node(3, 0xFFFFFF), 0xA0000000, 0, 0x00010001}}}, 0x1003, 1, 0xFFFFFF},
        {"list that comes back to itself", {{0x1000, {node(0, 0x1000)}}}, 0x1000, 0, 0x1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const auto& [address, words] : c.memory) put(address, words);
        EXPECT_EQ(gpuDmaChain(iopRam, c.start), c.last);
        u32 uploads = 0;
        // Only the upload packet is four quadwords long; image tags and data are one each.
        for (const Transfer& t : transfers) uploads += t.size() == 4;
        EXPECT_EQ(uploads, c.uploads);
        // SetUp leaves RAM as it is, so the nodes are wiped here to keep a later case from walking
        // into them.
        std::memset(iopRam + 0x1000, 0, 0x200);
        std::memset(iopRam + 0x1FF000, 0, 0x1000);
        std::memset(iopRam, 0, 0x10);
    }
}

}  // namespace
