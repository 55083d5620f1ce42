// A test that plays the guest's part in MPEG playback through the IPU: it
// resets the IPU, sets IPU_CTRL from the headers, loads the matrix with
// SETIQ, feeds the stream through channel 4, finds start codes with FDEC,
// reads macroblock headers with VDEC and decodes with BDEC or IDEC while
// channel 3 drains the output into memory.
#pragma once

#include <vector>

#include "ee/dmac.h"
#include "ee/hw.h"
#include "ee/hw_fixture.h"
#include "vector/ipu.h"
#include "support/ipu_streams.h"

class IpuGuest : public EeHwTest {
protected:
    static constexpr u32 streamBase = 0x00100000;
    static constexpr u32 outputBase = 0x00400000;
    static constexpr u32 ipuOutChcr = 0x1000B000;
    static constexpr u32 ipuInChcr = 0x1000B400;

    void SetUp() override;

    // Register-level steps.
    void command(u32 word) { ipuWrite32(IPU_CMD, word); }
    u32 control() { return ipuRead32(IPU_CTRL); }
    bool busy() { return (control() & ipuCtrlBusy) != 0; }
    u32 fdec(u32 skip);
    u32 vdec(u32 table, u32 skip);
    void startInput(u32 madr, u32 qwc, u32 mode = dmaModeNormal);
    void startOutput(u32 madr, u32 qwc);
    void writeInputFifo(const u8* bytes, u32 quadwords);

    // The stream copied to streamBase, the IPU reset.
    void placeStream(const MpegStream& stream);
    // IPU_CTRL for a picture of the stream.
    void setControl(const MpegStream& stream, const StreamPicture& picture, u32 codingType = 1);
    // The intra matrix through the input FIFO and SETIQ (which leaves the FIFO cleared).
    void loadIntraMatrix(const StreamPicture& picture);
    // The input at a byte offset of the stream: BCLR with the bit offset, channel 4 restarted.
    void feedFrom(u32 offset, u32 mode = dmaModeNormal);
    // Steps the stream to the next start code, byte by byte; its code, or -1
    // when the stream ended first.
    int nextStartCode();

    // A picture's IPU_CTRL, matrix and input from its first slice on.
    void beginPicture(const MpegStream& stream, const StreamPicture& picture);
    // The next slice's start code and header, up to its first macroblock's
    // macroblock_type; false at any other start code or at the stream's end.
    struct SliceStart {
        int row = 0;
        bool shown = false;  // inside the displayed picture
        u32 quantiserScaleCode = 0;
        int column = 0;  // of its first macroblock
    };
    bool nextSlice(const MpegStream& stream, SliceStart& slice);

    // Whole pictures, decoded by BDEC (Y, Cb, Cr) or IDEC (RGB, 32 bits a pixel).
    YuvFrame decodePictureBdec(const MpegStream& stream, int pictureIndex);
    std::vector<u32> decodePictureIdec(const MpegStream& stream, int pictureIndex);

    u32 guestWord(u32 address) {
        u32 v;
        std::memcpy(&v, ram + address, 4);
        return v;
    }
    const s16* guestHalfwords(u32 address) { return reinterpret_cast<const s16*>(ram + address); }

    u32 streamSize = 0;  // bytes at streamBase, the end code included
    // Input pulled from chain tags rather than one normal block.
    bool chainInput = false;
    // The chain built for chain input: tags every few quadwords of the stream.
    u32 buildInputChain(u32 offset);
};
