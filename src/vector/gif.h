// The GIF: the three paths along which GS packets reach the GS plug-in, and
// the GIF DMA channel (EE channel 2) that feeds path 3.
//
// Path 1 is VU1's XGKICK (GSgifTransfer1 with VU1 data memory and the byte
// offset (VI[is] * 16) & 0x3FFF), path 2 VIF1's DIRECT data (GSgifTransfer2
// with the data and its quadwords); their units call the plug-in themselves.
// Path 3 (GSgifTransfer3) carries GIF DMA, the memory FIFO drain, the GIF
// FIFO port and the earlier console's GPU stub.
#pragma once

#include "ee/memory.h"
#include "types.h"

// GIF_MODE (the register image at 0x10003010, as 32-bit writes store it).
constexpr u32 gifModeMaskPath3 = 1u << 0;     // M3R: path 3 masked by register
constexpr u32 gifModeIntermittent = 1u << 2;  // IMT: masking waits, transfers go on
// GIF_STAT bits 9-11 and 24-28, set while a GIF DMA transfer runs.
constexpr u32 gifStatDmaBusy = 0x1F000E00;
// VIF1's path-3 mask flag (0 or 1, set by MSKPATH3), kept in VIF1's register block.
constexpr u32 VIF1_PATH3_MASK = 0x10003CF0;

// GIF DMA traces: varLog bit 12, logChannel 4.
constexpr u32 gifTraceBit = 12;

// A chain start sends at most this many quadwords (all of RAM once) before it
// is stopped as endless: BEIS set, the channel ended as after any chain.
constexpr u32 gifChainQwcLimit = eeRamSize / 16;

// Path 1 (XGKICK of either VU1 back end): hands the packet at a byte offset of
// VU1 data memory to the GS plug-in, as (data memory, offset); a packet whose
// tags run past the end of data memory goes as a wrapped copy from offset 0,
// cut at 16 KB and ended there.
void gifPath1Transfer(u32 offset);

// Channel start, called when a CHCR write leaves STR set (and by the IPU-out
// channel when it hands its output over). A normal block and a whole chain are
// sent at once; timed event 2 ends the channel half a cycle per quadword later.
void dmaGIF();
// Points the channel view at its record in eeHwRegs; eeHwInit runs it once.
void gifBindChannel();
// Handler of EE timed event 2: STR cleared, DMAC bit 2 raised, GIF_STAT's
// transfer bits cleared; 1.
int gifDmaDone();
// The memory FIFO drain: the scratchpad-out channel calls it after writing qwc
// quadwords into the ring while D_CTRL.MFD selects the GIF.
void mfifoGIFtransfer(int qwc);
