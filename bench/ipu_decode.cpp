// The IPU's decoding speed in macroblocks per second: each fixture stream's
// pictures decoded slice by slice with IDEC into RGB, fed by channel 4 and
// drained by channel 3, as a guest drives it (FDEC for the slice header,
// VDEC for the first address increment).
#include <benchmark/benchmark.h>

#include <cstring>

#include "ee/dmac.h"
#include "ee/fifo.h"
#include "ee/hw.h"
#include "ee/memory.h"
#include "support/ee_guest.h"
#include "support/ipu_streams.h"
#include "vector/ipu.h"

namespace {

// Copies a fixture stream into EE RAM once, then decodes all of its pictures on each benchmark
// pass. decodePicture loads the picture's settings and intra matrix, then takes the slices in
// order: input channel, header fields, output channel, IDEC. That order matters, since the first
// macroblock's column sizes the output transfer, and the output channel's final address tells how
// many macroblocks came out.
constexpr u32 streamBase = 0x00100000;
constexpr u32 outputBase = 0x00400000;
// One macroblock at four bytes a pixel: 16 * 16 * 4 = 1024 bytes, or 64 quadwords.
constexpr u32 rgbQuadwords = 64;

u32 cmd(u32 code) { return code << ipuCmdCodeShift; }

void startChannel(int n, u32 madr, u32 qwc) {
    dmaChannelRegs* channel = dmaChannel(n);
    channel->madr = madr;
    channel->qwc = qwc;
    // Address and count must be in place by now, since this write sets the start bit.
    eeHwWrite32(dmaChannelBase[n], dmaChcrStr);
}

// One picture; the macroblocks decoded.
u32 decodePicture(const MpegStream& stream, const StreamPicture& picture, u32 streamBytes) {
    u32 control = (static_cast<u32>(picture.dcPrecision) << ipuCtrlIdpShift) | (1u << ipuCtrlPctShift);
    if (picture.alternateScan) control |= ipuCtrlAs;
    if (picture.intraVlcFormat) control |= ipuCtrlIvf;
    if (picture.quantiserScaleType) control |= ipuCtrlQst;
    if (stream.mpeg1) control |= ipuCtrlMp1;
    ipuWrite32(IPU_CTRL, control);
    const std::vector<u8> matrix = matrixInScanOrder(picture.intraMatrix, picture.alternateScan != 0);
    ipuWrite32(IPU_CMD, cmd(ipuCmdBclr));
    for (u32 q = 0; q < 4; ++q) {
        u64 halves[2];
        std::memcpy(halves, matrix.data() + q * 16, 16);
        WriteFIFO(IPU_IN_FIFO, halves);
    }
    ipuWrite32(IPU_CMD, cmd(ipuCmdSetiq));
    const u32 columns = static_cast<u32>(stream.width / 16);
    u32 macroblocks = 0;
    for (const StreamSlice& slice : picture.slices) {
        // The channel moves whole quadwords, so the transfer starts at the one holding the slice
        // and BCLR's bit position skips the bytes before it: offset 0x35 gives aligned 0x30 and 5
        // * 8 = 40 bits.
        ipuWrite32(IPU_CMD, cmd(ipuCmdBclr) | ((slice.offset & 15) * 8));
        const u32 aligned = slice.offset & ~15u;
        startChannel(dmaChannelIpuTo, streamBase + aligned, (streamBytes - aligned + 15) / 16);
        ipuWrite32(IPU_CMD, cmd(ipuCmdFdec) | 32);
        // FDEC has skipped the 32-bit slice start code and shows the bits behind it, whose top
        // five are the quantiser scale code.
        const u32 qsc = ipuRead32(IPU_CMD) >> 27;
        ipuWrite32(IPU_CMD, cmd(ipuCmdVdec) | 6);
        // An address increment of 1 means column 0.
        const u32 column = (ipuRead32(IPU_CMD) & 0xFFFF) - 1;
        startChannel(dmaChannelIpuFrom, outputBase, rgbQuadwords * (columns - column));
        ipuWrite32(IPU_CMD, cmd(ipuCmdIdec) | (qsc << ipuCmdQscShift) |
                                (picture.framePredFrameDct ? 0 : ipuCmdIdecDecodeDt));
        // madr has moved past the last quadword stored, so this counts macroblocks written, not
        // those asked for.
        macroblocks += (dmaChannel(dmaChannelIpuFrom)->madr - outputBase) / (rgbQuadwords * 16);
    }
    return macroblocks;
}

void ipuIdecStream(benchmark::State& state, const char* name) {
    const MpegStream stream = loadFixtureStream(name);
    EeGuest machine;
    if (!machine.ready()) {
        state.SkipWithError("the memory map did not come up");
        return;
    }
    ipuWrite32(IPU_CTRL, ipuCtrlReset);
    std::memcpy(eeRam + streamBase, stream.bytes.data(), stream.bytes.size());
    const u32 streamBytes = static_cast<u32>(stream.bytes.size());
    u64 macroblocks = 0;
    for (auto _ : state)
        for (const StreamPicture& picture : stream.pictures) macroblocks += decodePicture(stream, picture, streamBytes);
    state.counters["macroblocks/s"] = benchmark::Counter(static_cast<double>(macroblocks), benchmark::Counter::kIsRate);
    state.counters["macroblocks_per_pass"] = static_cast<double>(macroblocks) / static_cast<double>(state.iterations());
}

BENCHMARK_CAPTURE(ipuIdecStream, mpeg1_coarse, "mpeg1_coarse.m1v");
BENCHMARK_CAPTURE(ipuIdecStream, mpeg1_fine, "mpeg1_fine.m1v");
BENCHMARK_CAPTURE(ipuIdecStream, mpeg2_coarse, "mpeg2_coarse.m2v");
BENCHMARK_CAPTURE(ipuIdecStream, mpeg2_fine_vlc1, "mpeg2_fine_vlc1_dc9.m2v");
BENCHMARK_CAPTURE(ipuIdecStream, mpeg2_field_nonlinear, "mpeg2_field_nonlinear_dc11.m2v");

}  // namespace
