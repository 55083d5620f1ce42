// VIF0 and VIF1: the word-stream interpreters in front of VU0 and VU1. They
// decode VIFcodes, set their registers, upload micro code, unpack vertex data
// into the units' data memories, start micro programs and (VIF1) hand GS
// packets to path 2.
#pragma once

#include <cstddef>

#include <zlib.h>

#include "types.h"

// One VIF register: a 32-bit word every 16 bytes of the register page.
struct vifReg {
    u32 value;
    u32 unused[3];
};

// A view into eeHwRegs at 0x10003800 (VIF0) or 0x10003C00 (VIF1).
struct vifRegisterBlock {
    vifReg stat;   // 0x00
    vifReg fbrst;  // 0x10: acted on, never stored
    vifReg err;
    vifReg mark;
    vifReg cycle;  // byte 0 CL, byte 1 WL
    vifReg mode;
    vifReg num;
    vifReg mask;
    vifReg code;  // the last VIFcode word
    vifReg itops;
    vifReg base;
    vifReg ofst;
    vifReg tops;
    vifReg itop;
    vifReg top;
    vifReg path3Mask;  // 0xF0, VIF1: 0 or 1
    vifReg row[4];     // 0x100 R0-R3
    vifReg col[4];     // 0x140 C0-C3
    vifReg offset;     // 0x180: element (0-3) the next unpacked value goes to
};
static_assert(offsetof(vifRegisterBlock, path3Mask) == 0xF0);
static_assert(offsetof(vifRegisterBlock, row) == 0x100);
static_assert(offsetof(vifRegisterBlock, col) == 0x140);
static_assert(offsetof(vifRegisterBlock, offset) == 0x180);

// STAT bits.
constexpr u32 vifStatMarkSeen = 1u << 6;
constexpr u32 vifStatDoubleBuffer = 1u << 7;     // VIF1
constexpr u32 vifStatTagInterrupt = 1u << 10;    // a DMA tag's IRQ ended a chain
constexpr u32 vifStatCodeInterrupt = 1u << 11;   // an interrupt-bit VIFcode was seen
constexpr u32 vifStatUnknownCode = 1u << 13;
constexpr u32 vifStatStallBits = 0x3F00;         // bits 8-13, cleared by FBRST bit 3
constexpr u32 vifStatDirection = 1u << 23;       // VIF1, written by the EE
constexpr u32 vifStatFifoCountLow = 1u << 24;
constexpr u32 vifStatFifoCount = 0x1F000000;     // bits 24-28
// The DMA channels' view of the FIFO count: a start sets bit 27 (VIF0) or 28
// (VIF1); the end clears bits 24-27 (VIF0) or 24-28 (VIF1).
constexpr u32 vif0StatDmaBusy = 1u << 27;
constexpr u32 vif1StatDmaBusy = 1u << 28;
constexpr u32 vif0StatFifoCount = 0x0F000000;
// ERR bit 2: an unknown VIFcode leaves STAT bit 13 alone.
constexpr u32 vifErrMaskUnknownCode = 1u << 2;
// FBRST bits.
constexpr u32 vifFbrstReset = 1u << 0;
constexpr u32 vifFbrstForceBreak = 1u << 1;
constexpr u32 vifFbrstStop = 1u << 2;
constexpr u32 vifFbrstStallCancel = 1u << 3;
// 10-bit quadword addresses (ITOPS, BASE, OFST, UNPACK destinations).
constexpr u32 vifAddressMask = 0x3FF;

inline u32 vifCycleCl(const vifRegisterBlock* regs) { return regs->cycle.value & 0xFF; }
inline u32 vifCycleWl(const vifRegisterBlock* regs) { return (regs->cycle.value >> 8) & 0xFF; }

// VIFcode fields.
inline u32 vifCodeImm(u32 code) { return code & 0xFFFF; }
inline u32 vifCodeNum(u32 code) { return (code >> 16) & 0xFF; }
inline u32 vifCodeCmd(u32 code) { return code >> 24; }
constexpr u32 vifCmdInterrupt = 0x80;
constexpr u32 vifCmdUnpackBits = 0x60;  // both set: UNPACK
constexpr u32 vifCmdUnpackMask = 0x10;  // UNPACK's mask bit
constexpr u32 vifCodeUnpackMask = 1u << 28;
inline bool vifCmdIsUnpack(u32 cmd) { return (cmd & vifCmdUnpackBits) == vifCmdUnpackBits; }

enum vifCommandCode : u32 {
    vifNOP = 0x00,
    vifSTCYCL = 0x01,
    vifOFFSET = 0x02,
    vifBASE = 0x03,
    vifITOP = 0x04,
    vifSTMOD = 0x05,
    vifMSKPATH3 = 0x06,
    vifMARK = 0x07,
    vifFLUSHE = 0x10,
    vifFLUSH = 0x11,
    vifFLUSHA = 0x13,
    vifMSCAL = 0x14,
    vifMSCALF = 0x15,
    vifMSCNT = 0x17,
    vifSTMASK = 0x20,
    vifSTROW = 0x30,
    vifSTCOL = 0x31,
    vifMPG = 0x4A,
    vifDIRECT = 0x50,
    vifDIRECTHL = 0x51,
};

// GIF_STAT bit 1: path 3 masked by VIF1's MSKPATH3.
constexpr u32 gifStatPath3MaskedByVif = 1u << 1;

// The command state of one VIF; the save-state record is these 44 bytes raw.
struct vifTag {
    u32 addr;  // data-phase destination byte address; STROW/STCOL register index
    s32 size;  // 32-bit words the data phase still expects
    u32 cmd;   // the UNPACK command byte that set up the tag
};
struct vifState {
    vifTag tag;
    u32 reserved[2];
    u32 cmd;  // command in its data phase (interrupt bit kept); 0: next word is a VIFcode
    u32 usn;  // UNPACK: zero-extend 8- and 16-bit elements
    s32 irq;  // interrupt-bit VIFcodes counted by the latest transfer call
    u32 cl;   // UNPACK write-cycle position
    u32 wl;   // UNPACK write counter
    u32 done; // the DMA chain walk has finished
};
static_assert(sizeof(vifState) == 44);
static_assert(offsetof(vifState, cmd) == 20 && offsetof(vifState, done) == 40);

extern vifState vif0;
extern vifState vif1;

// Set by eeHwInit.
extern vifRegisterBlock* vif0Registers;
extern vifRegisterBlock* vif1Registers;

// EE writes to the register blocks (32-bit writes, and the low word of 64-bit ones).
void vif0RegWrite32(u32 address, u32 value);
void vif1RegWrite32(u32 address, u32 value);

// Feeds count 32-bit words to the VIF's command interpreter: 0, or -2 when
// an interrupt-bit VIFcode was decoded during the call. The DMA channels and
// the FIFO ports at 0x10004000 and 0x10005000 (four words per write) call it.
int VIF0transfer(const u32* words, int count);
int VIF1transfer(const u32* words, int count);

// Waits for the unit's running micro program to end; VIF1 returns the VU1
// cycles waited (also added to the DMA delay).
void vif0WaitVU();
u32 vif1WaitVU();

// UNPACK sizes. num 0 means this many vectors.
constexpr u32 vifUnpackMaxVectors = 256;
// The input vectors an UNPACK of num vectors reads: all of them, or with a
// filling write (WL > CL) CL of every WL.
constexpr u32 vifUnpackInputVectors(u32 num, u32 cl, u32 wl) {
    return wl <= cl ? num : (num / wl) * cl + (num % wl < cl ? num % wl : cl);
}
// The data words of that many vectors of the command's format, rounded up.
constexpr u32 vifUnpackDataWords(u32 cmd, u32 vectors) {
    const u32 vl = cmd & 3, vn = (cmd >> 2) & 3;
    return ((32u >> vl) * (vn + 1) * vectors + 31) / 32;
}

// Unpacks words 32-bit words of data for the tag of VIF unit (0 or 1), into
// that unit's data memory. tag.size still counts these words. tag.addr is
// left at the next destination (a filling write: the first output not yet whole).
void vifUnpack(vifTag& tag, const u32* data, int words, int unit);

// Save-state records (mode 1 write, 0 read), 44 bytes each; 0.
constexpr unsigned vifStateRecordSize = 44;
static_assert(vifStateRecordSize == sizeof(vifState));
int vif0StateFreeze(gzFile stream, int mode);
int vif1StateFreeze(gzFile stream, int mode);

// VIF traces: varLog bit 10, channel 3.
constexpr u32 vifTraceBit = 10;
#define KORIM_VIF_TRACE(...) KORIM_TRACE(vifTraceBit, 'E', 3, __VA_ARGS__)
