// The sub-bus interface between EE and IOP: two FIFOs of 1024 words, SIF0
// (IOP channel 9 to EE channel 5) and SIF1 (EE channel 6 to IOP channel 10),
// and EE channel 7 (SIF2), which finishes at once. A transfer runs inside
// the start of whichever side comes second and moves words until neither
// side can move more.
#pragma once

#include <zlib.h>

#include <cstddef>

#include "iop/iop_hw.h"
#include "iop/iop_memory.h"
#include "types.h"

constexpr u32 sifFifoWords = 1024;

// The FIFO records are saved raw: their layout is a file format.
struct Sif0Fifo {
    u32 fifo[sifFifoWords];
    u32 fifoReadPos;   // next word to read, 0..1024 (1024 acts as 0)
    u32 fifoWritePos;  // next word to write, 0..1024
    u32 fifoCount;     // words held
    u32 eeTagSeen;     // the EE side has read a destination tag
    u32 eeEnd;         // the EE side has read a tag with END
    u32 reserved;
    u32 iopCounter;    // words of the current IOP block still to send
    u32 iopTag[4];     // word 1 rounded up to a multiple of 4
};
static_assert(sizeof(Sif0Fifo) == 4140);
static_assert(offsetof(Sif0Fifo, fifoReadPos) == 4096);
static_assert(offsetof(Sif0Fifo, eeTagSeen) == 4108);
static_assert(offsetof(Sif0Fifo, iopCounter) == 4120);
static_assert(offsetof(Sif0Fifo, iopTag) == 4124);

struct Sif1Fifo {
    u32 fifo[sifFifoWords];
    u32 fifoReadPos;
    u32 fifoWritePos;
    u32 fifoCount;
    u32 eeTagRead;    // the EE side has read a source tag (nothing reads it)
    u32 eeEnd;        // after a refe or end tag
    u32 iopTagFlags;  // bits 24-31 of the current IOP tag's word 0
    u32 iopCounter;   // words of the current IOP block still to receive
};
static_assert(sizeof(Sif1Fifo) == 4124);
static_assert(offsetof(Sif1Fifo, fifoReadPos) == 4096);
static_assert(offsetof(Sif1Fifo, eeTagRead) == 4108);
static_assert(offsetof(Sif1Fifo, iopCounter) == 4120);

extern Sif0Fifo sif0;
extern Sif1Fifo sif1;

// IOP tag, SIF0 direction (in IOP memory at channel 9's TADR): word 0 the
// block address with END and IRQ, word 1 its length, words 2-3 the EE tag.
constexpr u32 sifIopAddressMask = 0xFFFFFF;
constexpr u32 sifIopLengthMask = 0xFFFFFF;
constexpr u32 sifTagEnd = 1u << 30;
constexpr u32 sifTagIrq = 1u << 31;
constexpr u32 sifTagIdShift = 28;
constexpr u32 sifEeTagIdMask = 0x3;   // bits 28-29, traced only
constexpr u32 sifIopTagIdMask = 0x7;  // bits 28-30, traced only
// IOP tag, SIF1 direction: bits 24-31 of word 0 are kept as flags.
constexpr u32 sifIopFlagsShift = 24;
constexpr u32 sifIopFlagIrq = 0x80;
constexpr u32 sifIopFlagEnd = 0x40;

// IOP DMA channels 9 and 10 in the IOP hardware page (offsets in iopHwRegs).
constexpr u32 iopDma9Madr = 0x1520;
constexpr u32 iopDma9Bcr = 0x1524;
constexpr u32 iopDma9Chcr = 0x1528;
constexpr u32 iopDma9Tadr = 0x152C;
constexpr u32 iopDma10Madr = 0x1530;
constexpr u32 iopDma10Bcr = 0x1534;
constexpr u32 iopDma10Chcr = 0x1538;
// The busy bit iopDmaChcrBusy is named with the channel registers (iop/iop_hw.h).
// DICR2: bit 16 + k enables the interrupt of channel 7 + k, bit 24 + k flags it.
constexpr u32 iopDmaDicr2 = 0x1574;
constexpr u32 iopDicrEnableShift = 16;
constexpr u32 iopDicrFlagShift = 24;
constexpr u32 iopIregDma = 1u << 3;  // INT_DMA

// Trace lines: varLog bit 13, channel 9, CPU 'E', no prefix.
constexpr u32 sifTraceBit = 13;
constexpr int sifTraceChannel = 9;

// Ring copies of words from or to a host buffer. Callers never write more
// than the free room nor read more than the FIFO holds.
void sif0FifoWrite(const void* source, u32 words);
void sif0FifoRead(void* destination, u32 words);
void sif1FifoWrite(const void* source, u32 words);
void sif1FifoRead(void* destination, u32 words);

// The transfer runs.
void sif0DmaRun();
void sif1DmaRun();
// The words one run may move into its FIFO, a tag counted as the quadword it
// takes: four times the IOP's RAM, far above any real transfer. A run that
// passes it is a chain without end, which would hold the emulation thread
// inside one register write; it stops the EE channel with a bus error.
constexpr u32 sifTransferWordLimit = 4 * iopRamSize / 4;

// EE channel starts (channels 5, 6 and 7).
void dmaSIF0();
void dmaSIF1();
void dmaSIF2();
// IOP channel starts (channels 9 and 10), called with the channel's words
// after a CHCR write.
void iopDmaSIF0(u32 madr, u32 bcr, u32 chcr);
void iopDmaSIF1(u32 madr, u32 bcr, u32 chcr);

// Empties both SIF FIFOs; eeHwInit runs it once, no machine reset does. Returns 0.
int sifClearFifos();

// Save-state record of both FIFOs (mode 1 write, 0 read): sif0 (4140 bytes)
// then sif1 (4124 bytes); 0. A record whose positions or counts lie outside
// the ring is refused with a console line and leaves the FIFOs empty.
constexpr unsigned sifFifoRecordSize = sizeof(Sif0Fifo) + sizeof(Sif1Fifo);
static_assert(sifFifoRecordSize == 4140 + 4124);
int sifFifoFreeze(gzFile stream, int mode);
