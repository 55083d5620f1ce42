/*
 * Decodes MPEG pictures by driving the IPU through its registers and DMA channels, then copies the
 * results from guest RAM into host buffers. placeStream must run first, since it sets the
 * streamSize that feedFrom and buildInputChain take their transfer lengths from. beginPicture then
 * prepares one picture, and nextSlice consumes each slice header and leaves the stream at a
 * macroblock_type. From there the BDEC path reads each macroblock header itself, while the IDEC
 * path hands over the rest of the slice in one command. Both reuse the area at outputBase, so its
 * contents are copied out before the next output starts.
 */
#include "vector/ipu_guest.h"

#include <algorithm>

#include "ee/fifo.h"
#include "vector/ipu_decoder.h"

namespace {

constexpr u32 cmd(u32 code) { return code << ipuCmdCodeShift; }
constexpr u32 mbLuma = 16;
// 16-bit samples: (256 Y + 64 Cb + 64 Cr) * 2 bytes = 768 bytes, or 48 quadwords.
constexpr u32 mb16Quadwords = 48;
// 256 pixels of four bytes make 1024 bytes, or 64 quadwords.
constexpr u32 rgbQuadwords = 64;

}  // namespace

void IpuGuest::SetUp() {
    EeHwTest::SetUp();
    ipuWrite32(IPU_CTRL, ipuCtrlReset);
}

// The skip is consumed, but the 32 bits returned are only peeked, so fdec(0) can look ahead
// without moving the stream. The value means nothing while busy() holds, which callers near the
// stream's end must check.
u32 IpuGuest::fdec(u32 skip) {
    command(cmd(ipuCmdFdec) | skip);
    return ipuRead32(IPU_CMD);
}

// The low half of the result is the decoded value and the high half is the length of its code.
// Zero stands both for an invalid code and for a stream that ran out, so a caller can end its loop
// on it.
u32 IpuGuest::vdec(u32 table, u32 skip) {
    command(cmd(ipuCmdVdec) | (table << ipuCmdVdecTableShift) | skip);
    // Waiting for input that will not come: the stream has ended.
    if (busy()) return 0;
    return ipuRead32(IPU_CMD);
}

// Setting STR starts the channel, so the address and count (or TADR in chain mode) have to be in
// place before the CHCR write.
void IpuGuest::startInput(u32 madr, u32 qwc, u32 mode) {
    dmaChannelRegs* channel = dmaChannel(dmaChannelIpuTo);
    channel->madr = madr;
    channel->qwc = qwc;
    eeHwWrite32(ipuInChcr, dmaChcrStr | (mode << dmaChcrModShift));
}

void IpuGuest::startOutput(u32 madr, u32 qwc) {
    dmaChannelRegs* channel = dmaChannel(dmaChannelIpuFrom);
    channel->madr = madr;
    channel->qwc = qwc;
    eeHwWrite32(ipuOutChcr, dmaChcrStr);
}

void IpuGuest::writeInputFifo(const u8* bytes, u32 quadwords) {
    for (u32 q = 0; q < quadwords; ++q) {
        u64 halves[2];
        // Each quadword is copied out first, as the source bytes need not be aligned for u64.
        std::memcpy(halves, bytes + q * 16, 16);
        WriteFIFO(IPU_IN_FIFO, halves);
    }
}

void IpuGuest::placeStream(const MpegStream& stream) {
    ASSERT_LT(stream.bytes.size() + 64, outputBase - streamBase);
    std::memcpy(ram + streamBase, stream.bytes.data(), stream.bytes.size());
    // The encoder leaves out the sequence end code a stream ends with.
    static const u8 sequenceEnd[4] = {0, 0, 1, 0xB7};
    // 0xB7 lies above the slice codes, so nextSlice stops here after the last slice instead of
    // running out of input.
    std::memcpy(ram + streamBase + stream.bytes.size(), sequenceEnd, sizeof sequenceEnd);
    streamSize = static_cast<u32>(stream.bytes.size() + sizeof sequenceEnd);
    ipuWrite32(IPU_CTRL, ipuCtrlReset);
}

void IpuGuest::setControl(const MpegStream& stream, const StreamPicture& picture, u32 codingType) {
    u32 value = (static_cast<u32>(picture.dcPrecision) << ipuCtrlIdpShift) | (codingType << ipuCtrlPctShift);
    if (picture.alternateScan) value |= ipuCtrlAs;
    if (picture.intraVlcFormat) value |= ipuCtrlIvf;
    if (picture.quantiserScaleType) value |= ipuCtrlQst;
    if (stream.mpeg1) value |= ipuCtrlMp1;
    ipuWrite32(IPU_CTRL, value);
}

void IpuGuest::loadIntraMatrix(const StreamPicture& picture) {
    const std::vector<u8> ordered = matrixInScanOrder(picture.intraMatrix, picture.alternateScan != 0);
    // The matrix travels through the same FIFO as the stream, so leftovers are cleared before its
    // 64 weights, four quadwords, go in.
    command(cmd(ipuCmdBclr));
    writeInputFifo(ordered.data(), 4);
    command(cmd(ipuCmdSetiq));
    ASSERT_FALSE(busy());
}

u32 IpuGuest::buildInputChain(u32 offset) {
    // ref tags of five quadwords each into the stream, the last one a refe.
    const u32 tags = outputBase - 0x10000;
    const u32 first = streamBase + (offset & ~15u);
    // DMA moves whole quadwords, so the start rounds down and the length up: offset 35 in a stream
    // of 100 bytes starts at byte 32 and takes (68 + 15) / 16 = 5 quadwords.
    const u32 total = (streamSize - (offset & ~15u) + 15) / 16;
    u32 at = tags;
    for (u32 q = 0; q < total; q += 5) {
        const u32 n = std::min<u32>(5, total - q);
        // Twelve quadwords become tags of 5, 5 and 2; only the one that reaches the total is a
        // refe, which ends the chain.
        const u32 id = q + 5 >= total ? dmaTagRefe : dmaTagRef;
        putWords(at, {n | (id << dmaTagIdShift), first + q * 16, 0, 0});
        at += 16;
    }
    return tags;
}

void IpuGuest::feedFrom(u32 offset, u32 mode) {
    // BCLR discards buffered input, so it comes before the channel starts. Its bit offset covers
    // what the rounding down left over: byte offset 35 starts at byte 32 and skips 3 * 8 = 24
    // bits.
    command(cmd(ipuCmdBclr) | ((offset & 15) * 8));
    if (chainInput) {
        dmaChannel(dmaChannelIpuTo)->tadr = buildInputChain(offset);
        startInput(0, 0, dmaModeChain);
        return;
    }
    const u32 aligned = offset & ~15u;
    startInput(streamBase + aligned, (streamSize - aligned + 15) / 16, mode);
}

int IpuGuest::nextStartCode() {
    const u32 bp = ipuRead32(IPU_BP) & ipuBpBitsMask;
    // Start codes are byte aligned. At bit 13 this skips 3 bits to reach 16; at an aligned
    // position it skips none.
    u32 skip = (8 - (bp & 7)) & 7;
    for (u32 steps = 0; steps < 0x10000; ++steps) {
        const u32 top = fdec(skip);
        if (busy()) return -1;
        // The top three bytes are the 00 00 01 prefix and the low byte is the code. All four stay
        // in the stream, so a second call would find the same code again.
        if ((top >> 8) == 1) return static_cast<int>(top & 0xFF);
        skip = 8;
    }
    return -1;
}

void IpuGuest::beginPicture(const MpegStream& stream, const StreamPicture& picture) {
    setControl(stream, picture);
    // The matrix goes before the stream, as its own BCLR would throw away picture data already
    // fed.
    loadIntraMatrix(picture);
    feedFrom(picture.slices.front().offset);
}

bool IpuGuest::nextSlice(const MpegStream& stream, SliceStart& slice) {
    const int code = nextStartCode();
    // Slices use codes 1 to 0xAF, and the code gives the row counted from one. The -1 of an ended
    // stream fails this test too.
    if (code < 1 || code > 0xAF) return false;
    slice.row = code - 1;
    // Interlaced pictures code whole macroblock pairs, below the picture too.
    slice.shown = slice.row * 16 < stream.height;
    // Skips the start code that nextStartCode left in place and peeks at the header: five bits of
    // quantiser scale, then extra_bit_slice.
    const u32 head = fdec(32);
    slice.quantiserScaleCode = head >> 27;
    EXPECT_EQ((head >> 26) & 1, 0u) << "extra_bit_slice";
    // Passes those six header bits and reads the address increment; an increment of 1 means column
    // 0.
    slice.column = static_cast<int>(vdec(0, 6) & 0xFFFF) - 1;
    return true;
}

YuvFrame IpuGuest::decodePictureBdec(const MpegStream& stream, int pictureIndex) {
    const StreamPicture& picture = stream.pictures[pictureIndex];
    YuvFrame frame;
    frame.width = stream.width;
    frame.height = stream.height;
    frame.y.assign(stream.width * stream.height, 0);
    frame.cb.assign(stream.width * stream.height / 4, 0);
    frame.cr.assign(stream.width * stream.height / 4, 0);
    beginPicture(stream, picture);
    const int mbColumns = stream.width / 16;
    for (SliceStart slice; nextSlice(stream, slice);) {
        const int row = slice.row;
        u32 qsc = slice.quantiserScaleCode;
        int column = slice.column;
        bool dcReset = true;
        for (;;) {
            const u32 modes = vdec(1, 0) & 0xFFFF;
            EXPECT_TRUE(modes & 1) << "macroblock_type intra at row " << row << " column " << column;
            const u32 peek = fdec(0);
            u32 skip = 0;
            u32 fieldDct = 0;
            if (!stream.mpeg1 && !picture.framePredFrameDct) {
                // Only MPEG-2 pictures without frame_pred_frame_dct carry this dct_type bit. It
                // has only been peeked at, so BDEC is told to skip it.
                fieldDct = peek >> 31;
                skip = 1;
            }
            if (modes & 0x10) {
                // The five-bit scale follows the optional dct_type: with skip at 1 the shift is
                // 26, and BDEC then skips 6 bits in all. The new scale holds for the rest of the
                // slice.
                qsc = (peek >> (27 - skip)) & 31;
                skip += 5;
            }
            // The channel is started before BDEC so that the output can drain and the command
            // finish at once.
            startOutput(outputBase, mb16Quadwords);
            command(cmd(ipuCmdBdec) | skip | (qsc << ipuCmdQscShift) | (fieldDct ? ipuCmdBdecFieldDct : 0) |
                    (dcReset ? ipuCmdBdecDcReset : 0) | ipuCmdBdecIntra);
            EXPECT_FALSE(busy());
            // Macroblocks outside the picture are still decoded, as that is what moves the stream
            // on, but they have no place in the frame.
            if (column >= 0 && slice.shown) {
                const s16* mb = guestHalfwords(outputBase);
                for (u32 y = 0; y < mbLuma; ++y)
                    for (u32 x = 0; x < mbLuma; ++x)
                        frame.y[(row * 16 + y) * stream.width + column * 16 + x] = static_cast<u8>(mb[y * 16 + x]);
                for (u32 y = 0; y < 8; ++y)
                    for (u32 x = 0; x < 8; ++x) {
                        const u32 at = (row * 8 + y) * (stream.width / 2) + column * 8 + x;
                        frame.cb[at] = static_cast<u8>(mb[256 + y * 8 + x]);
                        frame.cr[at] = static_cast<u8>(mb[320 + y * 8 + x]);
                    }
            }
            dcReset = false;
            int increment = 0;
            // An escape adds 33 and stuffing adds nothing, so two escapes and a 4 give 70.
            u32 next = vdec(0, 0) & 0xFFFF;
            for (; next == ipuMbaiEscape || next == ipuMbaiStuffing; next = vdec(0, 0) & 0xFFFF)
                if (next == ipuMbaiEscape) increment += 33;
            // The zeros before a start code are no valid increment, which ends the slice.
            if (next == 0) break;
            increment += static_cast<int>(next);
            column += increment;
            if (column >= mbColumns) {
                ADD_FAILURE() << "slice of row " << row << " runs past the picture ";
                break;
            }
            // Skipped macroblocks reset the DC predictors, just as the start of a slice does.
            if (increment > 1) dcReset = true;
        }
    }
    return frame;
}

std::vector<u32> IpuGuest::decodePictureIdec(const MpegStream& stream, int pictureIndex) {
    const StreamPicture& picture = stream.pictures[pictureIndex];
    std::vector<u32> pixels(stream.width * stream.height, 0);
    beginPicture(stream, picture);
    const int mbColumns = stream.width / 16;
    for (SliceStart slice; nextSlice(stream, slice);) {
        const int row = slice.row;
        const u32 qsc = slice.quantiserScaleCode;
        const int column = slice.column;
        // Room for every macroblock from the first column to the right edge, so IDEC need not stop
        // for output.
        startOutput(outputBase, rgbQuadwords * static_cast<u32>(mbColumns - column));
        command(cmd(ipuCmdIdec) | (qsc << ipuCmdQscShift) | (picture.framePredFrameDct ? 0 : ipuCmdIdecDecodeDt));
        EXPECT_FALSE(busy());
        EXPECT_TRUE(control() & ipuCtrlScd);
        // IDEC leaves the stream at the start code that ended the slice.
        EXPECT_EQ(fdec(0) >> 8, 1u) << "after the slice of row " << row;
        // MADR has moved past what was written, so the distance gives the macroblock count: 3072
        // bytes are three.
        const u32 produced = (dmaChannel(dmaChannelIpuFrom)->madr - outputBase) / (rgbQuadwords * 16);
        for (u32 m = 0; slice.shown && m < produced && column + static_cast<int>(m) < mbColumns; ++m) {
            const u32 block = outputBase + m * rgbQuadwords * 16;
            for (u32 y = 0; y < mbLuma; ++y)
                for (u32 x = 0; x < mbLuma; ++x)
                    pixels[(row * 16 + y) * stream.width + (column + m) * 16 + x] =
                        guestWord(block + (y * 16 + x) * 4);
        }
    }
    return pixels;
}
