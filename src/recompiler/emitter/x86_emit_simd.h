// The emitter's x87, MMX, SSE and SSE2 forms, and the SSE2 emulation for
// hosts with SSE only. Same conventions as the integer forms: destination
// first, absolute memory operands, register numbers 0-7 (MMi, XMMi).
//
// Which of an SSE2 form and its emulation to use is the translator's choice,
// made at translation time from x86CpuInfo.hasStreamingSIMD2Extensions.
#pragma once

#include "recompiler/emitter/x86_emit.h"

// ---- x87: the register stack is used only through 32-bit memory operands ----
void x87FildMem32(x86Mem from);
void x87FistpMem32(x86Mem to);
void x87FldMem32(x86Mem from);
void x87FstpMem32(x86Mem to);
void x87FldcwMem(x86Mem from);
void x87FnstcwMem(x86Mem to);
void x87FnstswAx();
void x87Fsubp();  // FSUBP ST(1), ST
void x87FaddMem32(x86Mem from);
void x87FsubMem32(x86Mem from);
void x87FmulMem32(x86Mem from);
void x87FdivMem32(x86Mem from);
void x87Fsqrt();
void x87FcompMem32(x86Mem from);

// ---- MMX ----
void mmxMovqMemToReg(int to, x86Mem from);
void mmxMovqRegToMem(x86Mem to, int from);

void mmxPandRegToReg(int to, int from);
void mmxPorRegToReg(int to, int from);
void mmxPxorRegToReg(int to, int from);
void mmxPaddbRegToReg(int to, int from);
void mmxPaddwRegToReg(int to, int from);
void mmxPadddRegToReg(int to, int from);
void mmxPaddsbRegToReg(int to, int from);
void mmxPaddswRegToReg(int to, int from);
void mmxPaddusbRegToReg(int to, int from);
void mmxPadduswRegToReg(int to, int from);
void mmxPsubbRegToReg(int to, int from);
void mmxPsubwRegToReg(int to, int from);
void mmxPsubdRegToReg(int to, int from);
void mmxPsubsbRegToReg(int to, int from);
void mmxPsubswRegToReg(int to, int from);
void mmxPcmpeqbRegToReg(int to, int from);
void mmxPcmpeqwRegToReg(int to, int from);
void mmxPcmpeqdRegToReg(int to, int from);
void mmxPcmpgtbRegToReg(int to, int from);
void mmxPcmpgtwRegToReg(int to, int from);
void mmxPcmpgtdRegToReg(int to, int from);

void mmxPsllqMemToReg(int to, x86Mem from);
void mmxPsrlqMemToReg(int to, x86Mem from);
void mmxPorMemToReg(int to, x86Mem from);
void mmxPxorMemToReg(int to, x86Mem from);
void mmxPandMemToReg(int to, x86Mem from);

void mmxPsllqImm(int reg, u8 count);
void mmxPsrlqImm(int reg, u8 count);
void mmxPsllwImm(int reg, u8 count);
void mmxPslldImm(int reg, u8 count);
void mmxPsrlwImm(int reg, u8 count);
void mmxPsrldImm(int reg, u8 count);
void mmxPsrawImm(int reg, u8 count);
void mmxPsradImm(int reg, u8 count);

void mmxEmms();

// ---- SSE ----
void sseMovapsMemToReg(int to, x86Mem from);
void sseMovssMemToReg(int to, x86Mem from);
void sseMovlpsMemToReg(int to, x86Mem from);
void sseMovhpsMemToReg(int to, x86Mem from);
void sseAndpsMemToReg(int to, x86Mem from);
void sseOrpsMemToReg(int to, x86Mem from);
void sseXorpsMemToReg(int to, x86Mem from);
void sseMulpsMemToReg(int to, x86Mem from);

void sseMovapsRegToMem(x86Mem to, int from);
void sseMovssRegToMem(x86Mem to, int from);

void sseMovapsRegToReg(int to, int from);
void sseMovssRegToReg(int to, int from);
void sseMovlhpsRegToReg(int to, int from);
void sseOrpsRegToReg(int to, int from);
void sseXorpsRegToReg(int to, int from);
void sseAddpsRegToReg(int to, int from);
void sseAddssRegToReg(int to, int from);
void sseSubpsRegToReg(int to, int from);
void sseSubssRegToReg(int to, int from);
void sseMulpsRegToReg(int to, int from);
void sseMulssRegToReg(int to, int from);
void sseDivpsRegToReg(int to, int from);
void sseDivssRegToReg(int to, int from);
void sseMaxpsRegToReg(int to, int from);
void sseMaxssRegToReg(int to, int from);
void sseMinpsRegToReg(int to, int from);
void sseMinssRegToReg(int to, int from);
void sseUnpcklpsRegToReg(int to, int from);
void sseCmpeqssRegToReg(int to, int from);

// SSE's integer additions on MMX registers
void ssePmaxswRegToReg(int to, int from);
void ssePminswRegToReg(int to, int from);

void sseStmxcsr(x86Mem to);
void sseLdmxcsr(x86Mem from);

// ---- SSE2 ----
void sse2PaddbRegToReg(int to, int from);
void sse2PaddwRegToReg(int to, int from);
void sse2PadddRegToReg(int to, int from);
void sse2PaddsbRegToReg(int to, int from);
void sse2PaddswRegToReg(int to, int from);
void sse2PaddusbRegToReg(int to, int from);
void sse2PadduswRegToReg(int to, int from);
void sse2PsubbRegToReg(int to, int from);
void sse2PsubwRegToReg(int to, int from);
void sse2PsubdRegToReg(int to, int from);
void sse2PsubsbRegToReg(int to, int from);
void sse2PsubswRegToReg(int to, int from);
void sse2PcmpeqdRegToReg(int to, int from);
void sse2PxorRegToReg(int to, int from);
void sse2PmaxswRegToReg(int to, int from);
void sse2PminswRegToReg(int to, int from);
void sse2Cvtps2dqRegToReg(int to, int from);

void sse2PshufdRegToReg(int to, int from, u8 order);

void sse2PcmpgtbMemToReg(int to, x86Mem from);
void sse2PcmpgtwMemToReg(int to, x86Mem from);
void sse2PcmpgtdMemToReg(int to, x86Mem from);
void sse2PcmpeqbMemToReg(int to, x86Mem from);
void sse2PcmpeqwMemToReg(int to, x86Mem from);
void sse2PcmpeqdMemToReg(int to, x86Mem from);
void sse2PorMemToReg(int to, x86Mem from);

void sse2MovdReg32ToXmm(int to, int from);
void sse2MovdXmmToMem32(x86Mem to, int from);
void sse2MovdXmmToReg32(int to, int from);

void sse2PsrlwImm(int reg, u8 count);
void sse2PsrldImm(int reg, u8 count);
void sse2PsrawImm(int reg, u8 count);
void sse2PsradImm(int reg, u8 count);
void sse2PsllwImm(int reg, u8 count);
void sse2PslldImm(int reg, u8 count);

// ---- Forms the VU translators use: masks, shuffles, sign and zero masks,
// square roots and the truncating conversions (MXCSR's rounding aside) ----
void sseAndpsRegToReg(int to, int from);
void sseAndnpsRegToReg(int to, int from);
void sseShufpsRegToReg(int to, int from, u8 order);
// The sign bits of the four lanes into bits 0-3 of a general register.
void sseMovmskpsRegToReg32(int to, int from);
// CMPEQPS: all ones in each lane where the two are equal.
void sseCmpeqpsRegToReg(int to, int from);
void sseSqrtssRegToReg(int to, int from);
void sseCvttss2siMemToReg32(int to, x86Mem from);
void sse2Cvttps2dqRegToReg(int to, int from);
void sse2PandRegToReg(int to, int from);
void sse2PandnRegToReg(int to, int from);
void sse2PorRegToReg(int to, int from);
void sse2PcmpgtdRegToReg(int to, int from);
void sse2PandMemToReg(int to, x86Mem from);

// ---- SSE2 emulation: the same results through memory, SSE, x87 and integer code ----
// Its scratch memory, reached with MOVUPS, so alignment does not matter.
extern u32 sse2EmuSourceArea[4];
extern u32 sse2EmuDestinationArea[4];
extern u32 sse2EmuConversionArea[4];

// Overwrites EAX, EBX and ECX. EBX belongs to the block's caller: a block that
// uses this sequence or sse2EmuCvtps2dq gives it back before it returns.
void sse2EmuPshufd(int to, int from, u8 order);
// Overwrites only the destination register.
void sse2EmuMovdXmmToReg32(int to, int from);
// Rounds as the x87 control word says, not MXCSR. Overwrites EAX and EBX;
// the x87 stack is left as it was.
void sse2EmuCvtps2dq(int to, int from);
// Overwrites EAX.
void sse2EmuMovdXmmToMem32(x86Mem to, int from);
// Clears lanes 1-3 as MOVD does. Overwrites EAX.
void sse2EmuMovdReg32ToXmm(int to, int from);
