// The earlier console's GPU stub.
#include "iop/gpu.h"

#include <cstring>

#include "iop/iop_memory.h"
#include "services/log.h"
#include "services/plugins.h"

// Command words arrive by two routes, the data port and the linked-list walk in gpuDmaChain, and
// both size them with gpuCommandLength and dispatch through gpuCommands. The port assembles a
// command across calls in the shared state, while the walk copies it whole out of one packet.
// Command 0xA0 switches the state to image mode; from then on words from either route are pixel
// pairs, counted down by storePixel and sent to the GS four at a time, until the rectangle is
// complete and decoding resumes.
GpuState gpuState;

namespace {

constexpr u32 traceBit = 28;
constexpr u16 traceChannel = 4;
#define GPU_TRACE(...) KORIM_TRACE(traceBit, 'I', traceChannel, __VA_ARGS__)

GpuState& gpu = gpuState;

constexpr u32 commandShift = 24;
u8 commandByte(u32 word) { return static_cast<u8>(word >> commandShift); }

// Control commands.
constexpr u32 controlReset = 0x01000000;  // below: command 0x00
constexpr u8 controlInfo = 0x10;
constexpr u32 infoSelect = 0x7;
constexpr u32 dispfb1 = 0x12000070;
constexpr u64 dispfb1Width1024 = 0x2000;  // frame-buffer width 16 x 64 pixels

// GIF tags and registers of the upload.
constexpr u64 gifNloop(u64 n) { return n; }
constexpr u64 gifFlgPacked = 0ull << 58;
constexpr u64 gifFlgImage = 2ull << 58;
constexpr u64 gifNreg(u64 n) { return n << 60; }
constexpr u64 gifRegAd = 0xE;
constexpr u64 gsBitbltbuf = 0x50, gsTrxpos = 0x51, gsTrxreg = 0x52;
constexpr u64 bitbltbufPsmct32Width1024 = 0x0010000000000000ull;  // base 0, width 16 x 64, 32-bit pixels

// Linked lists: the header's packet size and link.
constexpr u32 linkMask = 0xFFFFFF;
constexpr u32 linkEnd = 0xFFFFFF;
// Clears the two low bits and wraps the address at 2 MB, so a four-byte read stays inside RAM:
// 0x200006 becomes 0x000004.
constexpr u32 ramWordMask = iopRamSize - 4;
// A list of more nodes than IOP RAM has words visits a node twice: it never ends.
constexpr u32 chainStepLimit = iopRamSize / 4;

struct Quadword {
    u64 lo, hi;
};
static_assert(sizeof(Quadword) == 16);

void gifPath3(const void* data, u32 quadwords) {
    if (GSgifTransfer3) GSgifTransfer3(static_cast<u32*>(const_cast<void*>(data)), quadwords);
}

// Both counters must be non-zero on entry, as they are unsigned and would wrap. A pixel outside
// the limits is not written but still counts, so the upload ends after the announced number of
// pixels.
void storePixel(u16 pixel) {
    if (gpu.row <= gpuMaxRow && gpu.column <= gpuMaxColumn) gpuWritePixels(gpu.column, gpu.row, pixel);
    ++gpu.column;
    if (--gpu.widthLeft == 0) {
        --gpu.rowsLeft;
        gpu.column = gpu.imageX;
        gpu.widthLeft = gpu.imageWidth;
        ++gpu.row;
    }
}

void runCommand(const u32* words, u8 command) {
    if (const GpuCommandHandler handler = gpuCommands[command]) handler(words);
}

u32 ramWord(const u8* memory, u32 address) {
    u32 word;
    std::memcpy(&word, memory + (address & ramWordMask), 4);
    return word;
}

}  // namespace

namespace {

// Words per command, by ranges of command bytes; the rest are unknown.
struct LengthRange {
    u8 first, last, words;
};
constexpr LengthRange lengthRanges[] = {
    {0x00, 0x01, 1}, {0x02, 0x02, 3},                                     // clear cache, fill rectangle
    {0x20, 0x23, 4}, {0x24, 0x27, 7}, {0x28, 0x2B, 5}, {0x2C, 0x2F, 9},   // flat polygons
    {0x30, 0x33, 6}, {0x34, 0x37, 9}, {0x38, 0x3B, 8}, {0x3C, 0x3F, 12},  // shaded polygons
    {0x40, 0x43, 3}, {0x48, 0x4B, 5}, {0x4C, 0x4F, 6},                    // flat lines
    {0x50, 0x53, 4}, {0x58, 0x5B, 7}, {0x5C, 0x5F, 9},                    // shaded lines
    {0x60, 0x63, 3}, {0x64, 0x67, 4}, {0x68, 0x6B, 2},                    // rectangles
    {0x70, 0x73, 2}, {0x74, 0x77, 3}, {0x78, 0x7B, 2}, {0x7C, 0x7F, 3},   // sprites
    {0x80, 0x80, 4}, {0xA0, 0xA0, 3}, {0xC0, 0xC0, 3},                    // image copies
    {0xE1, 0xE6, 1},                                                      // drawing settings
};

}  // namespace

const std::array<u8, 256> gpuCommandLength = [] {
    std::array<u8, 256> lengths{};
    for (const LengthRange& range : lengthRanges)
        for (int c = range.first; c <= range.last; ++c) lengths[c] = range.words;
    return lengths;
}();

const std::array<GpuCommandHandler, 256> gpuCommands = [] {
    std::array<GpuCommandHandler, 256> handlers{};
    handlers[0xA0] = gpuLoadImage;
    return handlers;
}();

u32 gpuPixel32(u16 pixel) {
    const u32 red = pixel & 0x1F, green = (pixel >> 5) & 0x1F, blue = (pixel >> 10) & 0x1F;
    // Each five-bit channel lands in the top of its byte and bit 15 is dropped: 0x7C1F (red and
    // blue full) becomes 0xF800F8.
    return (red << 3) | (green << 11) | (blue << 19);
}

// The coordinates are not used: the GS places the pixels from the rectangle that gpuLoadImage
// sent. Four 32-bit pixels make one quadword, so three calls in four just store.
void gpuWritePixels(u32, u32, u16 pixel) {
    gpu.pixels[gpu.pixelCount++] = gpuPixel32(pixel);
    if (gpu.pixelCount < 4) return;
    gpu.pixelCount = 0;
    const Quadword tag = {gifNloop(1) | gifFlgImage, 0};
    gifPath3(&tag, 1);
    gifPath3(gpu.pixels, 1);
}

void gpuLoadImage(const u32* words) {
    // The position word holds y above x: 0x00F00140 gives x 320 and y 240. The masks keep x within
    // 0-1023 and y within 0-511.
    const u32 x = words[1] & 0x3FF, y = (words[1] >> 16) & 0x1FF;
    const u32 width = words[2] & 0xFFFF, height = words[2] >> 16;
    gpu.imageX = x;
    gpu.imageWidth = width;
    gpu.column = x;
    gpu.row = y;
    gpu.widthLeft = width;
    gpu.rowsLeft = height;
    gpu.mode = gpuModeImage;
    GPU_TRACE("LoadImage %d,%d %d,%d\n", x, y, x + width, y + height);
    // One packed tag with a single A+D descriptor, looped three times: each following quadword
    // carries a value in its low half and the GS register it goes to in its high half.
    const Quadword packet[4] = {
        {gifNloop(3) | gifFlgPacked | gifNreg(1), gifRegAd},
        {bitbltbufPsmct32Width1024, gsBitbltbuf},
        {(u64{x} << 32) | (u64{y} << 48), gsTrxpos},
        {u64{width} | (u64{height} << 32), gsTrxreg},
    };
    gifPath3(packet, 4);
}

void gpuWriteData(u32 value) {
    gpu.data = value;
    if (gpu.mode == gpuModeImage) {
        // A rectangle with zero width or height has no pixels: image mode ends and this word is
        // decoded as a command instead.
        if (gpu.rowsLeft && gpu.widthLeft) {
            storePixel(static_cast<u16>(value));
            // A word holds two pixels, low half first. With an odd pixel count the last high half
            // is padding: a 3 x 1 image takes two words and ignores the fourth pixel. Without the
            // test rowsLeft could wrap below zero.
            if (gpu.rowsLeft) storePixel(static_cast<u16>(value >> 16));
            if (!gpu.rowsLeft) gpu.mode = 0;
            return;
        }
        gpu.mode = 0;
    }
    GPU_TRACE("!GPU! DATA = %08x\n", value);
    if (gpu.collected) {
        if (gpu.collected < gpuCommandBufferWords) gpu.words[gpu.collected++] = value;
    } else {
        const u8 command = commandByte(value);
        const u8 length = gpuCommandLength[command];
        // An unknown byte has no length to wait for, so the word is dropped and the next one is
        // tried as a command.
        if (!length) {
            GPU_TRACE("GPU ERROR CMD: %x, data=%x\n", command, value);
            return;
        }
        gpu.command = command;
        gpu.needed = length;
        gpu.words[0] = value;
        gpu.collected = 1;
    }
    if (gpu.collected >= gpu.needed) {
        GPU_TRACE("Gpu(writeData) Command %x\n", gpu.command);
        gpu.collected = 0;
        runCommand(gpu.words, gpu.command);
    }
}

u32 gpuReadData() { return gpu.data; }

void gpuWriteStatus(u32 value) {
    if (value < controlReset) {
        if (GSwrite64) GSwrite64(dispfb1, dispfb1Width1024);
        return;
    }
    if (commandByte(value) != controlInfo) return;
    switch (value & infoSelect) {
        case 3:
        case 4:
        case 5: gpu.data = 0; break;
        case 7: gpu.data = 2; break;
        default: GPU_TRACE("GPU INFO UNK: %x\n", value); break;
    }
}

u32 gpuReadStatus() {
    // Bit 31 flips on each read, so guest code polling for it to change gets on: the first read
    // gives 0x94802000, the next 0x14802000.
    gpu.status ^= gpuStatusToggle;
    return gpu.status;
}

void GPUwriteDataMem(u32* words, s32 count) {
    GPU_TRACE("GPUwriteDataMem: %d\n", count);
    for (s32 i = 0; i < count; ++i) gpuWriteData(words[i]);
}

u32 gpuDmaChain(u8* memory, u32 address) {
    u32 next = linkEnd;
    for (u32 step = 0; step < chainStepLimit; ++step) {
        // A node is this header, with the packet's word count in the top byte and the next address
        // in the low 24 bits, followed by the packet itself.
        const u32 header = ramWord(memory, address);
        const u32 size = header >> 24;
        for (u32 i = 0; i < size;) {
            const u32 word = ramWord(memory, address + 4 * (i + 1));
            if (gpu.mode == gpuModeImage) {
                // Pixels take the port's path, so an upload may span packets and even be finished
                // by port writes. After the last pixel the mode is cleared and the next word is
                // decoded as a command.
                gpuWriteData(word);
                ++i;
                continue;
            }
            const u8 command = commandByte(word);
            const u32 length = gpuCommandLength[command];
            if (!length) {
                ++i;
                continue;
            }
            // A command is never read past the packet it starts in.
            if (length > size - i) {
                GPU_TRACE("Gpu(DmaChain) Command %x needs %d words, the packet has %d\n", command, length, size - i);
                break;
            }
            GPU_TRACE("Gpu(DmaChain) Command %x : %x\n", command, word);
            // The longest command in the length table has 12 words, so 16 are enough.
            u32 words[16];
            for (u32 k = 0; k < length; ++k) words[k] = ramWord(memory, address + 4 * (i + 1 + k));
            runCommand(words, command);
            i += length;
        }
        next = header & linkMask;
        // A zero link ends the list just as the all-ones marker does.
        if (next == 0 || next == linkEnd) return next;
        address = next & (iopRamSize - 1);
    }
    GPU_TRACE("Gpu(DmaChain) the list does not end after %d nodes\n", chainStepLimit);
    return next;
}
