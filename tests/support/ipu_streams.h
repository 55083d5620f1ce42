// The IPU tests' MPEG material: the committed fixture streams (made by a real
// encoder, see streams/make_streams.sh), their headers as a guest parses
// them, and libmpeg2's own decode of them as the reference picture.
#pragma once

#include <string>
#include <vector>

#include "types.h"

struct StreamSlice {
    u32 offset;  // byte offset of the slice start code
    int row;     // macroblock row (slice_vertical_position - 1)
};

struct StreamPicture {
    int dcPrecision = 0;
    int alternateScan = 0;
    int intraVlcFormat = 0;
    int quantiserScaleType = 0;
    int framePredFrameDct = 1;
    u8 intraMatrix[64];  // natural order
    std::vector<StreamSlice> slices;
};

struct MpegStream {
    std::string name;
    std::vector<u8> bytes;
    bool mpeg1 = false;
    int width = 0;
    int height = 0;
    std::vector<StreamPicture> pictures;
};

// One decoded picture, 4:2:0.
struct YuvFrame {
    int width = 0;
    int height = 0;
    std::vector<u8> y, cb, cr;
};

// The fixture streams, by file name.
std::vector<std::string> fixtureStreamNames();
MpegStream loadFixtureStream(const std::string& name);

// The pictures as libmpeg2 decodes them (plain C, no acceleration).
std::vector<YuvFrame> referenceDecode(const std::vector<u8>& bytes);

// The matrix in the order the IPU reads it: by scan position of the scan in use.
std::vector<u8> matrixInScanOrder(const u8* natural, bool alternateScan);

// BT.601 studio-range conversion of one sample, in double precision.
void bt601ToRgb(int y, int cb, int cr, int rgb[3]);
