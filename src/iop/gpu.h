// The earlier console's GPU stub: its two ports and DMA channel 2's data. It
// collects the command stream and drops it, except LoadImage, whose pixels
// go to the GS plug-in as 32-bit pixels so that a still picture can appear.
#pragma once

#include <array>

#include "types.h"

constexpr u32 gpuCommandBufferWords = 256;
constexpr u32 gpuStatusInitial = 0x14802000;
constexpr u32 gpuStatusToggle = 1u << 31;
constexpr u32 gpuModeImage = 2;  // an image upload is in progress

// Image coordinates the stub passes on; pixels beyond are skipped.
constexpr u32 gpuMaxRow = 511;
constexpr u32 gpuMaxColumn = 1023;

struct GpuState {
    // The command being collected.
    u8 command = 0;
    u32 needed = 0;     // its words, the command word included
    u32 collected = 0;  // 0 while no command is being collected
    u32 words[gpuCommandBufferWords] = {};
    // The image upload.
    u32 mode = 0;
    u32 imageX = 0, imageWidth = 0;
    u32 column = 0, row = 0;
    u32 widthLeft = 0, rowsLeft = 0;
    // Converted pixels waiting for a whole GIF quadword.
    u32 pixels[4] = {};
    u32 pixelCount = 0;
    u32 data = 0;  // the data register
    u32 status = gpuStatusInitial;
};
extern GpuState gpuState;

// Words of a command by its command byte (0: unknown command).
extern const std::array<u8, 256> gpuCommandLength;
using GpuCommandHandler = void (*)(const u32* words);
// Null entries are commands the stub only collects.
extern const std::array<GpuCommandHandler, 256> gpuCommands;

u32 gpuReadData();
void gpuWriteData(u32 value);
u32 gpuReadStatus();
void gpuWriteStatus(u32 value);
// A block of data-port words.
void GPUwriteDataMem(u32* words, s32 count);
// Walks a linked list in IOP RAM (iopMemory, 2 MB) from the address; the last link value.
u32 gpuDmaChain(u8* iopMemory, u32 address);

void gpuLoadImage(const u32* words);
void gpuWritePixels(u32 column, u32 row, u16 pixel);
// A 15-bit pixel as 32 bits: red, green, blue times 8 in the low three bytes.
u32 gpuPixel32(u16 pixel);
