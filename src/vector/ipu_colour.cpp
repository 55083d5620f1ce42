// The colour conversion of decoded macroblocks: libmpeg2's RGB converter, set
// up once for a progressive 16 x 16 picture with BT.601 coefficients and no
// acceleration. Its BGR order at 32 bits puts red in the lowest byte, as the
// GS reads a 32-bit pixel.
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <mpeg2dec/mpeg2.h>
#include <mpeg2dec/mpeg2convert.h>
}

#include "services/log.h"
#include "vector/ipu_decoder.h"

namespace {

constexpr unsigned mbWidth = 16;
constexpr unsigned chromaWidth = 8;
constexpr u8 matrixBt601 = 5;

struct Converter {
    std::vector<u8> state;  // the converter's own record
    mpeg2_convert_init_t init;
    bool ready = false;
};
Converter converter;

}  // namespace

void ipuConvertInit() {
    if (converter.ready) return;
    mpeg2_sequence_t sequence = {};
    sequence.width = sequence.picture_width = sequence.display_width = mbWidth;
    sequence.height = sequence.picture_height = sequence.display_height = mbWidth;
    sequence.chroma_width = sequence.chroma_height = chromaWidth;
    sequence.flags = SEQ_FLAG_MPEG2 | SEQ_FLAG_PROGRESSIVE_SEQUENCE;
    sequence.matrix_coefficients = matrixBt601;
    mpeg2_convert_t* convert = mpeg2convert_rgb(MPEG2CONVERT_BGR, 32);
    converter.init = {};
    if (!convert || convert(MPEG2_CONVERT_SET, nullptr, &sequence, 0, 0, nullptr, &converter.init) != 0) {
        consolePrintf("*KORIM*: IPU: the colour converter cannot be set up\n");
        return;
    }
    converter.state.assign(converter.init.id_size, 0);
    if (convert(MPEG2_CONVERT_START, converter.state.data(), &sequence, 0, 0, nullptr, &converter.init) != 0 ||
        !converter.init.start || !converter.init.copy) {
        consolePrintf("*KORIM*: IPU: the colour converter cannot be set up\n");
        return;
    }
    converter.ready = true;
}

void ipuConvertMacroblock(const u8* mb8, u32* rgb32) {
    if (!converter.ready) {
        std::memset(rgb32, 0, ipuRgb32Quadwords * 16);
        return;
    }
    mpeg2_fbuf_t frame = {{reinterpret_cast<u8*>(rgb32), nullptr, nullptr}, nullptr};
    // Progressive: each chroma sample serves the 2 x 2 pixels it covers.
    mpeg2_picture_t picture = {};
    picture.flags = PIC_FLAG_PROGRESSIVE_FRAME;
    picture.nb_fields = 2;
    converter.init.start(converter.state.data(), &frame, &picture, nullptr);
    u8* planes[3] = {const_cast<u8*>(mb8), const_cast<u8*>(mb8 + ipuMbCbOffset),
                     const_cast<u8*>(mb8 + ipuMbCrOffset)};
    converter.init.copy(converter.state.data(), planes, 0);
}

void ipuWidenMacroblock(const u8* mb8, s16* mb16) {
    for (u32 i = 0; i < ipuMbSize; ++i) mb16[i] = mb8[i];
}
