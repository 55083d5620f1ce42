/*
 * Prepares MPEG video for the IPU tests from two sides. loadFixtureStream walks a stream's start
 * codes and collects the sizes, picture parameters, intra matrices and slice positions, while
 * referenceDecode has libmpeg2 decode the bytes into planes to compare with. The two share no
 * state. matrixInScanOrder and bt601ToRgb supply the matrix order and the colour conversion for
 * such comparisons.
 */
#include "support/ipu_streams.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern "C" {
#include <mpeg2dec/mpeg2.h>
}

#include "vector/ipu_decoder.h"

namespace {

// The intra matrix a stream uses when its sequence header loads none.
constexpr u8 defaultIntraMatrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

// Big-endian bit reader over the stream's bytes.
class Bits {
public:
    // Keeps a reference to the bytes, so the vector must outlive the reader.
    Bits(const std::vector<u8>& bytes, u32 byteOffset) : data(bytes), bit(byteOffset * 8) {}
    // Takes the highest bit of a byte first: from 0xB5, get(4) gives 11 and the next get(4) gives
    // 5. Bits past the end read as 0. Beyond 32 bits just the last 32 are kept, which does no harm
    // where the result is thrown away to skip a field.
    u32 get(int n) {
        u32 value = 0;
        for (int i = 0; i < n; ++i, ++bit) {
            const u32 byte = bit >> 3;
            const u32 b = byte < data.size() ? (data[byte] >> (7 - (bit & 7))) & 1 : 0;
            value = (value << 1) | b;
        }
        return value;
    }

private:
    const std::vector<u8>& data;
    u32 bit;
};

std::vector<u8> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::vector<std::string> fixtureStreamNames() {
    return {"mpeg1_coarse.m1v",        "mpeg1_fine.m1v",           "mpeg2_coarse.m2v",
            "mpeg2_fine_vlc1_dc9.m2v", "mpeg2_alt_vlc1_dc10.m2v", "mpeg2_field_nonlinear_dc11.m2v",
            "mpeg2_matrix_alt.m2v",    "mpeg2_mbquant.m2v"};
}

MpegStream loadFixtureStream(const std::string& name) {
    MpegStream stream;
    stream.name = name;
    stream.bytes = readFile(std::string(KORIM_SOURCE_DIR) + "/tests/vector/streams/" + name);
    // Taken as MPEG-1 until a sequence extension, id 1, turns up.
    stream.mpeg1 = true;
    u8 intraMatrix[64];
    std::memcpy(intraMatrix, defaultIntraMatrix, 64);
    const std::vector<u8>& b = stream.bytes;
    // Adding to i instead of subtracting from the size keeps streams under 4 bytes from wrapping.
    // The walk goes byte by byte, since start codes are found by their 00 00 01 prefix and not by
    // a length.
    for (u32 i = 0; i + 4 <= b.size(); ++i) {
        if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1) continue;
        const u8 code = b[i + 3];
        Bits bits(b, i + 4);
        if (code == 0xB3) {  // sequence header
            // Two 12-bit fields share three bytes: 14 00 F0 gives width 0x140 = 320 and height
            // 0x0F0 = 240.
            stream.width = static_cast<int>(bits.get(12));
            stream.height = static_cast<int>(bits.get(12));
            // Skips 38 bits to reach the flag that says whether an intra matrix follows.
            bits.get(4 + 4 + 18 + 1 + 10 + 1);
            // A sequence header that loads no matrix goes back to the default, so one loaded
            // earlier must not carry over.
            std::memcpy(intraMatrix, defaultIntraMatrix, 64);
            // The stream sends the matrix in zigzag order; storing entry k at ipuZigzagScan[k]
            // puts it in natural order.
            if (bits.get(1))
                for (int k = 0; k < 64; ++k) intraMatrix[ipuZigzagScan[k]] = static_cast<u8>(bits.get(8));
        } else if (code == 0xB5) {  // extension
            const u32 id = bits.get(4);
            if (id == 1) stream.mpeg1 = false;
            // The picture coding extension follows its picture header, so its fields belong to the
            // picture added last. They are read in stream order, and the skipped ones must still
            // be consumed to keep the position right.
            if (id == 8 && !stream.pictures.empty()) {
                StreamPicture& p = stream.pictures.back();
                bits.get(16);  // f_codes
                p.dcPrecision = static_cast<int>(bits.get(2));
                bits.get(2 + 1);  // picture_structure, top_field_first
                p.framePredFrameDct = static_cast<int>(bits.get(1));
                bits.get(1);
                p.quantiserScaleType = static_cast<int>(bits.get(1));
                p.intraVlcFormat = static_cast<int>(bits.get(1));
                p.alternateScan = static_cast<int>(bits.get(1));
            }
            if (id == 3 && bits.get(1))  // quant matrix extension
                for (int k = 0; k < 64; ++k) intraMatrix[ipuZigzagScan[k]] = static_cast<u8>(bits.get(8));
            // The picture copied the matrix when its header was met, before this extension, so the
            // copy is renewed. Pictures that follow start from the updated matrix as well.
            if (id == 3 && !stream.pictures.empty())
                std::memcpy(stream.pictures.back().intraMatrix, intraMatrix, 64);
        } else if (code == 0x00) {  // picture
            StreamPicture picture;
            std::memcpy(picture.intraMatrix, intraMatrix, 64);
            stream.pictures.push_back(picture);
        } else if (code >= 0x01 && code <= 0xAF && !stream.pictures.empty()) {
            // Slice codes count rows from 1, so 0x01 is row 0 and 0xAF is row 174. The offset i is
            // that of the 00 00 01 prefix, not of the slice data.
            stream.pictures.back().slices.push_back({i, code - 1});
        }
    }
    return stream;
}

std::vector<YuvFrame> referenceDecode(const std::vector<u8>& bytes) {
    // Must come before mpeg2_init, which otherwise detects and turns on acceleration itself.
    mpeg2_accel(0);
    mpeg2dec_t* decoder = mpeg2_init();
    const mpeg2_info_t* info = mpeg2_info(decoder);
    // mpeg2_buffer takes pointers to non-const bytes and reads from them during later parse calls,
    // so this copy has to live until the loop ends.
    std::vector<u8> data = bytes;
    mpeg2_buffer(decoder, data.data(), data.data() + data.size());
    std::vector<YuvFrame> frames;
    // The encoder ends its streams without a sequence end code; the decoder
    // needs one to give out the last picture.
    static u8 sequenceEnd[4] = {0, 0, 1, 0xB7};
    for (bool ended = false;;) {
        const mpeg2_state_t state = mpeg2_parse(decoder);
        // The decoder has used up its input. The first time it is handed the end code; the second
        // time there is nothing left to give and the loop stops.
        if (state == STATE_BUFFER) {
            if (ended) break;
            mpeg2_buffer(decoder, sequenceEnd, sequenceEnd + sizeof sequenceEnd);
            ended = true;
            continue;
        }
        // Pictures come out in display order, which can lag behind decoding, so display_fbuf is
        // null while none is due.
        if ((state == STATE_SLICE || state == STATE_END || state == STATE_INVALID_END) && info->display_fbuf) {
            const mpeg2_sequence_t* seq = info->sequence;
            YuvFrame frame;
            frame.width = static_cast<int>(seq->width);
            frame.height = static_cast<int>(seq->height);
            const u32 luma = seq->width * seq->height;
            const u32 chroma = seq->chroma_width * seq->chroma_height;
            // The planes are copied because the decoder reuses its frame buffers. A 320x240
            // picture has 76800 luma samples and 160x120 = 19200 in both cb and cr.
            frame.y.assign(info->display_fbuf->buf[0], info->display_fbuf->buf[0] + luma);
            frame.cb.assign(info->display_fbuf->buf[1], info->display_fbuf->buf[1] + chroma);
            frame.cr.assign(info->display_fbuf->buf[2], info->display_fbuf->buf[2] + chroma);
            frames.push_back(std::move(frame));
        }
        if (state == STATE_END || state == STATE_INVALID_END) break;
    }
    mpeg2_close(decoder);
    return frames;
}

// For the zigzag scan this undoes the reordering in loadFixtureStream and gives the entries back
// in the order the stream sent them.
std::vector<u8> matrixInScanOrder(const u8* natural, bool alternateScan) {
    const u8* scan = alternateScan ? ipuAlternateScan : ipuZigzagScan;
    std::vector<u8> ordered(64);
    for (int i = 0; i < 64; ++i) ordered[i] = natural[scan[i]];
    return ordered;
}

void bt601ToRgb(int y, int cb, int cr, int rgb[3]) {
    const double l = 1.164383 * (y - 16);
    const double u = cb - 128.0;
    const double v = cr - 128.0;
    const double values[3] = {l + 1.596027 * v, l - 0.391762 * u - 0.812968 * v, l + 2.017232 * u};
    // Rounds to nearest, then clamps. With neutral chroma 128, y 16 gives 0 and y 235 gives
    // 254.9999, so 255. With y 16, cb 128 and cr 240, red is 178.76, so 179, and green is -91, so
    // 0.
    for (int i = 0; i < 3; ++i) rgb[i] = std::clamp(static_cast<int>(std::lround(values[i])), 0, 255);
}
