// MPEG playback through the IPU against a real decoder: every fixture stream
// (made by a real encoder) is decoded by the IPU the way a guest drives it,
// its input through channel 4 in normal and in chain mode and its output
// through channel 3, and compared with libmpeg2's decode of the same stream:
// the Y, Cb and Cr samples of BDEC, and the RGB pixels of IDEC against the
// BT.601 conversion of libmpeg2's picture.
#include <cmath>
#include <cstdlib>
#include <string>

#include "vector/ipu_guest.h"

namespace {

struct Difference {
    int peak = 0;
    double mean = 0;  // mean of the absolute differences
};

Difference compare(const std::vector<u8>& ours, const std::vector<u8>& reference) {
    Difference d;
    double sum = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const int e = std::abs(static_cast<int>(ours[i]) - static_cast<int>(reference[i]));
        d.peak = std::max(d.peak, e);
        sum += e;
    }
    d.mean = ours.empty() ? 0 : sum / static_cast<double>(ours.size());
    return d;
}

// The two IDCTs round apart by one in a few samples of a thousand.
constexpr int samplePeak = 1;
constexpr double sampleMean = 0.02;

class IpuPlayback : public IpuGuest, public ::testing::WithParamInterface<const char*> {};

TEST_P(IpuPlayback, BdecSamplesMatchTheReferenceDecoder) {
    const MpegStream stream = loadFixtureStream(GetParam());
    const std::vector<YuvFrame> reference = referenceDecode(stream.bytes);
    ASSERT_EQ(reference.size(), stream.pictures.size());
    placeStream(stream);
    for (std::size_t k = 0; k < stream.pictures.size(); ++k) {
        chainInput = k % 2 != 0;  // one picture through a normal block, one through a chain
        SCOPED_TRACE(chainInput ? "chain input" : "normal input");
        const YuvFrame ours = decodePictureBdec(stream, static_cast<int>(k));
        const struct {
            const char* plane;
            const std::vector<u8>& ours;
            const std::vector<u8>& reference;
        } planes[] = {{"Y", ours.y, reference[k].y}, {"Cb", ours.cb, reference[k].cb}, {"Cr", ours.cr, reference[k].cr}};
        for (const auto& p : planes) {
            const Difference d = compare(p.ours, p.reference);
            EXPECT_LE(d.peak, samplePeak) << p.plane << " of picture " << k;
            EXPECT_LT(d.mean, sampleMean) << p.plane << " of picture " << k;
        }
    }
}

// The converter is checked against BT.601 of libmpeg2's samples where the
// IPU decoded them alike; where an IDCT rounding left a sample one apart, the
// conversion of the IPU's own samples (from BDEC) is the measure, as a step
// of one in Cb moves blue by two.
TEST_P(IpuPlayback, IdecPixelsMatchTheReferenceInRgb) {
    const MpegStream stream = loadFixtureStream(GetParam());
    const std::vector<YuvFrame> reference = referenceDecode(stream.bytes);
    ASSERT_EQ(reference.size(), stream.pictures.size());
    placeStream(stream);
    for (std::size_t k = 0; k < stream.pictures.size(); ++k) {
        chainInput = k % 2 == 0;
        SCOPED_TRACE(chainInput ? "chain input" : "normal input");
        const YuvFrame samples = decodePictureBdec(stream, static_cast<int>(k));
        const std::vector<u32> pixels = decodePictureIdec(stream, static_cast<int>(k));
        const YuvFrame& ref = reference[k];
        int peakAgainstReference = 0;
        int peakAgainstOwn = 0;
        double sum = 0;
        for (int y = 0; y < stream.height; ++y)
            for (int x = 0; x < stream.width; ++x) {
                const int at = y * stream.width + x;
                const int c = (y / 2) * (stream.width / 2) + x / 2;
                const bool alike = samples.y[at] == ref.y[at] && samples.cb[c] == ref.cb[c] && samples.cr[c] == ref.cr[c];
                int expected[3];
                int own[3];
                bt601ToRgb(ref.y[at], ref.cb[c], ref.cr[c], expected);
                bt601ToRgb(samples.y[at], samples.cb[c], samples.cr[c], own);
                const u32 pixel = pixels[at];
                EXPECT_EQ(pixel >> 24, 0u);
                for (int i = 0; i < 3; ++i) {
                    const int value = static_cast<int>((pixel >> (8 * i)) & 0xFF);
                    const int e = std::abs(value - expected[i]);
                    if (alike) peakAgainstReference = std::max(peakAgainstReference, e);
                    peakAgainstOwn = std::max(peakAgainstOwn, std::abs(value - own[i]));
                    sum += e;
                }
            }
        EXPECT_LE(peakAgainstReference, 2) << "picture " << k;
        EXPECT_LE(peakAgainstOwn, 2) << "picture " << k;
        EXPECT_LT(sum / (3.0 * stream.width * stream.height), 0.3) << "picture " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, IpuPlayback,
                         ::testing::Values("mpeg1_coarse.m1v", "mpeg1_fine.m1v", "mpeg2_coarse.m2v",
                                           "mpeg2_fine_vlc1_dc9.m2v", "mpeg2_alt_vlc1_dc10.m2v",
                                           "mpeg2_field_nonlinear_dc11.m2v", "mpeg2_matrix_alt.m2v",
                                           "mpeg2_mbquant.m2v"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
