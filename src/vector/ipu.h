// The IPU, the MPEG macroblock decoder: its registers at 0x10002000-0x10002030,
// the input and output FIFOs, the bit reader over the input stream, and the
// commands issued through IPU_CMD. The decoding engine is vector/ipu_decoder.h,
// the DMA channels that feed and drain the FIFOs vector/ipu_dma.cpp.
#pragma once

#include <cstddef>

#include "types.h"

constexpr u32 IPU_CMD = 0x10002000;
constexpr u32 IPU_CTRL = 0x10002010;
constexpr u32 IPU_BP = 0x10002020;
constexpr u32 IPU_TOP = 0x10002030;

// The IPU's register state: twenty 32-bit words, saved raw (80 bytes) right
// after the TLB, so the layout is a file format.
struct ipuRegisterBlock {
    u32 cmdData;            // DATA of IPU_CMD: the result of VDEC and FDEC
    u32 cmdBusy;            // BUSY of IPU_CMD: VDEC or FDEC waits for input
    u32 lastCommand;        // the word re-issued when a waiting command resumes
    u32 top;                // IPU_TOP as last read, first stream bit in bit 31
    u32 topBusy;            // a command was waiting at that read
    u32 inCountCopy;        // FIFO counts and coded block pattern as of the
    u32 outCountCopy;       // last IPU_CTRL read
    u32 cbpCopy;
    u32 errorDetected;      // ECD
    u32 startCodeDetected;  // SCD
    u32 intraDcPrecision;   // IDP, 2 bits
    u32 alternateScan;      // AS
    u32 intraVlcFormat;     // IVF
    u32 quantiserScaleType; // QST
    u32 mpeg1;              // MP1
    u32 pictureCodingType;  // PCT, 3 bits
    u32 busy;               // a command waits and will be issued again
    s32 bitPointer;         // next stream bit within the current quadword, -32..255
    u32 bpInCountCopy;      // input FIFO count as of the last IPU_BP read
    u32 quadwordCount;      // quadwords held by the bit buffer: 0, 1 or 2
};
static_assert(sizeof(ipuRegisterBlock) == 80);
static_assert(offsetof(ipuRegisterBlock, top) == 12);
static_assert(offsetof(ipuRegisterBlock, errorDetected) == 32);
static_assert(offsetof(ipuRegisterBlock, pictureCodingType) == 60);
static_assert(offsetof(ipuRegisterBlock, bitPointer) == 68);
static_assert(offsetof(ipuRegisterBlock, quadwordCount) == 76);
extern ipuRegisterBlock ipuRegs;

// IPU_CMD: the command in bits 28-31, the skip count of the decoding commands in bits 0-5.
constexpr u32 ipuCmdCodeShift = 28;
constexpr u32 ipuCmdSkipMask = 0x3F;
enum IpuCommand : u32 {
    ipuCmdBclr = 0,
    ipuCmdIdec = 1,
    ipuCmdBdec = 2,
    ipuCmdVdec = 3,
    ipuCmdFdec = 4,
    ipuCmdSetiq = 5,
    ipuCmdSetvq = 6,
    ipuCmdCsc = 7,
    ipuCmdPack = 8,
    ipuCmdSetth = 9,
};
constexpr u32 ipuCommandCount = 10;
inline u32 ipuCmdCode(u32 word) { return word >> ipuCmdCodeShift; }
// Fields of the command words.
constexpr u32 ipuCmdBclrOffsetMask = 0x7F;
constexpr u32 ipuCmdQscShift = 16;        // IDEC, BDEC: quantiser scale code
constexpr u32 ipuCmdQscMask = 0x1F;
constexpr u32 ipuCmdIdecDecodeDt = 1u << 24;
constexpr u32 ipuCmdIdecBias = 1u << 25;
constexpr u32 ipuCmdDither = 1u << 26;    // IDEC, CSC, PACK
constexpr u32 ipuCmdRgb16 = 1u << 27;     // IDEC, CSC; PACK: RGB16 rather than INDX4
constexpr u32 ipuCmdBdecFieldDct = 1u << 25;
constexpr u32 ipuCmdBdecDcReset = 1u << 26;
constexpr u32 ipuCmdBdecIntra = 1u << 27;
constexpr u32 ipuCmdVdecTableShift = 26;  // 0 MBAI, 1 MBT, 2 MC, 3 DMV
constexpr u32 ipuCmdVdecTableMask = 0x3;
constexpr u32 ipuCmdSetiqNonIntra = 1u << 27;
constexpr u32 ipuCmdMacroblocksMask = 0x7FF;  // CSC, PACK: bits 0-10
constexpr u32 ipuCmdSetthTranslucentShift = 16;
constexpr u32 ipuCmdSetthMask = 0xFF;
// The 64-bit reads of IPU_CMD and IPU_TOP carry their busy flag in bit 63.
constexpr int ipuBusyBit64 = 63;

// IPU_CTRL fields.
constexpr u32 ipuCtrlInCountMask = 0xF;
constexpr u32 ipuCtrlOutCountShift = 4;
constexpr u32 ipuCtrlCbpShift = 8;
constexpr u32 ipuCtrlCbpMask = 0x3F;
constexpr u32 ipuCtrlEcd = 1u << 14;
constexpr u32 ipuCtrlScd = 1u << 15;
constexpr u32 ipuCtrlIdpShift = 16;
constexpr u32 ipuCtrlIdpMask = 0x3;
constexpr u32 ipuCtrlAs = 1u << 20;
constexpr u32 ipuCtrlIvf = 1u << 21;
constexpr u32 ipuCtrlQst = 1u << 22;
constexpr u32 ipuCtrlMp1 = 1u << 23;
constexpr u32 ipuCtrlPctShift = 24;
constexpr u32 ipuCtrlPctMask = 0x7;
constexpr u32 ipuCtrlReset = 1u << 30;
constexpr u32 ipuCtrlBusy = 1u << 31;

// IPU_BP fields.
constexpr u32 ipuBpBitsMask = 0x7F;
constexpr u32 ipuBpInCountShift = 8;
constexpr u32 ipuBpFpShift = 16;

// The IPU's trace area (varLog bit 14), channel 8.
constexpr u32 ipuTraceBit = 14;

// Register access from the EE hardware page, 32 and 64 bits wide.
u32 ipuRead32(u32 address);
u64 ipuRead64(u32 address);
void ipuWrite32(u32 address, u32 value);
void ipuWrite64(u32 address, u64 value);

// Issues a command: from IPU_CMD writes and from the channels' re-issue.
void ipuCmdWrite(u32 word);
// A DMA step's re-issue of the waiting command (the last command word): busy
// cleared first, and never while a command is already running.
void ipuResumeWaitingCommand();

// The IPU's FIFO ends seen from outside: quadwords taken into the input FIFO,
// quadwords delivered from the output FIFO. The FIFO ports at 0x10007010 and
// 0x10007000 move one quadword per access, the DMA channels their QWC.
int ipuInFifoWrite(const void* source, int quadwords);
int ipuOutFifoRead(void* destination, int quadwords);
// Quadwords held by each FIFO (0-8).
u32 ipuInFifoCount();
u32 ipuOutFifoCount();

// The decoding tables and the colour converter, set up once at start-up
// (eeHwInit) so that a command before the guest's first IPU reset finds them.
void ipuInit();
// The IPU reset of IPU_CTRL bit 30.
void ipuReset();

// Whether a register block read from a state file holds together: every
// field within the range the IPU can give it.
bool ipuRegisterBlockSound(const ipuRegisterBlock& block);

// Whether channel 4 has more input to give: started, with quadwords left in
// its block or, in chain mode, tags still to read.
bool ipu1HasInput();

// Channel 4's start: a CHCR write with the start bit (the chain's tags begin
// anew). The channels' handlers are declared with the other vector-path
// channels in vector/dma_channels.h.
void dmaIPU1Start();
