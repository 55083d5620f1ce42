/*
 * Encodes x87, MMX, SSE and SSE2 instructions as bytes in the translated code; calling a function
 * here runs nothing, it only emits. Each public form picks a prefix, an opcode and an operand
 * order, and the small writers below put them out as prefix, 0F, opcode, ModRM, then any address
 * or immediate. The SSE2 emulation builds on these forms and the integer ones, passing values
 * between register files through three static scratch arrays. Those arrays are read and written
 * when the translated code runs, so each sequence fills what it reads and keeps nothing there for
 * the next.
 */
#include "recompiler/emitter/x86_emit_simd.h"

#include "recompiler/emitter/x86_emit_operands.h"

// The addresses of these arrays are written into translated code as 32-bit constants, so the
// arrays must stay in place for as long as that code can run.
u32 sse2EmuSourceArea[4];
u32 sse2EmuDestinationArea[4];
u32 sse2EmuConversionArea[4];

namespace {

// Zero is a marker that writeOpcode tests for, and is never emitted as a byte.
constexpr u8 prefixNone = 0;
constexpr u8 prefixPacked66 = 0x66;  // SSE2 integer and conversion forms
constexpr u8 prefixScalarF3 = 0xF3;  // SSE scalar single forms

// The prefix has to come before 0F, where it is part of the opcode: 0F FC is PADDB on MMX
// registers, 66 0F FC is PADDB on XMM registers.
void writeOpcode(u8 prefix, u8 opcode) {
    if (prefix != prefixNone) x86Write8(prefix);
    x86Write8(x86PrefixTwoByte);
    x86Write8(opcode);
}

void writeRegToReg(u8 prefix, u8 opcode, int to, int from) {
    writeOpcode(prefix, opcode);
    x86WriteRegOperand(to, from);
}

void writeMemToReg(u8 prefix, u8 opcode, int to, x86Mem from) {
    writeOpcode(prefix, opcode);
    x86WriteMemOperand(to, from);
}

// ModRM has room for memory only in r/m, so the source register goes into reg and the operands
// swap places compared with writeMemToReg. The store direction comes from the opcode, not from
// this order.
void writeRegToMem(u8 prefix, u8 opcode, x86Mem to, int from) {
    writeOpcode(prefix, opcode);
    x86WriteMemOperand(from, to);
}

// The 71, 72 and 73 groups: shift the register selected by r/m by an immediate.
void writeShiftImm(u8 prefix, u8 opcode, int digit, int reg, u8 count) {
    writeOpcode(prefix, opcode);
    // The reg field holds digit, which picks the operation within the group: 2 shifts right
    // logically, 4 right arithmetically, 6 left. mmxPsllqImm(1, 4) gives 0F 73 F1 04, where F1 is
    // mod 3, digit 6, register 1.
    x86WriteRegOperand(digit, reg);
    x86Write8(count);
}

// These x87 forms have no 0F byte. The digit in ModRM's reg field completes the opcode, so D9 with
// 0 loads a float and D9 with 3 stores and pops one.
void writeX87Mem(u8 opcode, int digit, x86Mem mem) {
    x86Write8(opcode);
    x86WriteMemOperand(digit, mem);
}

// For forms without a memory operand: the second byte is fixed and already names the operation and
// its registers.
void writeX87(u8 opcode, u8 operand) {
    x86Write8(opcode);
    x86Write8(operand);
}

// MOVUPS [base], xmm and MOVUPS xmm, [base]
void sseMovupsRegToInd(int base, int from) {
    // 0x11 stores and 0x10 loads; the XMM register sits in ModRM reg both ways. MOVUPS accepts any
    // alignment, which MOVAPS does not.
    writeOpcode(prefixNone, 0x11);
    x86WriteIndOperand(from, base);
}

void sseMovupsIndToReg(int to, int base) {
    writeOpcode(prefixNone, 0x10);
    x86WriteIndOperand(to, base);
}

// Goes through x86Mem so that an address loaded into a register is the same 32-bit value an
// absolute operand would carry.
u32 addressOf(const void* pointer) { return x86Mem(pointer).address; }

}  // namespace

// ---- x87 ----

void x87FildMem32(x86Mem from) { writeX87Mem(0xDB, 0, from); }
// Rounds by the x87 control word and pops, so it balances one earlier load.
void x87FistpMem32(x86Mem to) { writeX87Mem(0xDB, 3, to); }
void x87FldMem32(x86Mem from) { writeX87Mem(0xD9, 0, from); }
void x87FstpMem32(x86Mem to) { writeX87Mem(0xD9, 3, to); }
// The rounding mode loaded here also governs x87FistpMem32, and through it sse2EmuCvtps2dq.
void x87FldcwMem(x86Mem from) { writeX87Mem(0xD9, 5, from); }
void x87FnstcwMem(x86Mem to) { writeX87Mem(0xD9, 7, to); }
// Copies the x87 status word to AX, which is how integer code gets at the result of x87FcompMem32.
// The rest of EAX's low half is overwritten with it.
void x87FnstswAx() { writeX87(0xDF, 0xE0); }
// Computes ST(1) - ST and pops, so the value pushed first is the one subtracted from.
void x87Fsubp() { writeX87(0xDE, 0xE9); }
void x87FaddMem32(x86Mem from) { writeX87Mem(0xD8, 0, from); }
void x87FsubMem32(x86Mem from) { writeX87Mem(0xD8, 4, from); }
void x87FmulMem32(x86Mem from) { writeX87Mem(0xD8, 1, from); }
void x87FdivMem32(x86Mem from) { writeX87Mem(0xD8, 6, from); }
void x87Fsqrt() { writeX87(0xD9, 0xFA); }
void x87FcompMem32(x86Mem from) { writeX87Mem(0xD8, 3, from); }

// ---- MMX ----

void mmxMovqMemToReg(int to, x86Mem from) { writeMemToReg(prefixNone, 0x6F, to, from); }
void mmxMovqRegToMem(x86Mem to, int from) { writeRegToMem(prefixNone, 0x7F, to, from); }

void mmxPandRegToReg(int to, int from) { writeRegToReg(prefixNone, 0xDB, to, from); }
void mmxPorRegToReg(int to, int from) { writeRegToReg(prefixNone, 0xEB, to, from); }
void mmxPxorRegToReg(int to, int from) { writeRegToReg(prefixNone, 0xEF, to, from); }
void mmxPaddbRegToReg(int to, int from) { writeRegToReg(prefixNone, 0xFC, to, from); }
void mmxPaddwRegToReg(int to, int from) { writeRegToReg(prefixNone, 0xFD, to, from); }
void mmxPadddRegToReg(int to, int from) { writeRegToReg(prefixNone, 0xFE, to, from); }
void mmxPaddsbRegToReg(int to, int from) { writeRegToReg(prefixNone, 0xEC, to, from); }
void mmxPaddswRegToReg(int to, int from) { writeRegToReg(prefixNone, 0xED, to, from); }
void mmxPaddusbRegToReg(int to, int from) { writeRegToReg(prefixNone, 0xDC, to, from); }
void mmxPadduswRegToReg(int to, int from) { writeRegToReg(prefixNone, 0xDD, to, from); }
void mmxPsubbRegToReg(int to, int from) { writeRegToReg(prefixNone, 0xF8, to, from); }
void mmxPsubwRegToReg(int to, int from) { writeRegToReg(prefixNone, 0xF9, to, from); }
void mmxPsubdRegToReg(int to, int from) { writeRegToReg(prefixNone, 0xFA, to, from); }
void mmxPsubsbRegToReg(int to, int from) { writeRegToReg(prefixNone, 0xE8, to, from); }
void mmxPsubswRegToReg(int to, int from) { writeRegToReg(prefixNone, 0xE9, to, from); }
void mmxPcmpeqbRegToReg(int to, int from) { writeRegToReg(prefixNone, 0x74, to, from); }
void mmxPcmpeqwRegToReg(int to, int from) { writeRegToReg(prefixNone, 0x75, to, from); }
void mmxPcmpeqdRegToReg(int to, int from) { writeRegToReg(prefixNone, 0x76, to, from); }
// The greater-than compares are signed and test to > from, so swapping the operands changes the
// result. Each element becomes all ones or zero.
void mmxPcmpgtbRegToReg(int to, int from) { writeRegToReg(prefixNone, 0x64, to, from); }
void mmxPcmpgtwRegToReg(int to, int from) { writeRegToReg(prefixNone, 0x65, to, from); }
void mmxPcmpgtdRegToReg(int to, int from) { writeRegToReg(prefixNone, 0x66, to, from); }

// The memory operand is the shift count, read as a full 64-bit value; a count above 63 clears the
// register.
void mmxPsllqMemToReg(int to, x86Mem from) { writeMemToReg(prefixNone, 0xF3, to, from); }
void mmxPsrlqMemToReg(int to, x86Mem from) { writeMemToReg(prefixNone, 0xD3, to, from); }
void mmxPorMemToReg(int to, x86Mem from) { writeMemToReg(prefixNone, 0xEB, to, from); }
void mmxPxorMemToReg(int to, x86Mem from) { writeMemToReg(prefixNone, 0xEF, to, from); }
void mmxPandMemToReg(int to, x86Mem from) { writeMemToReg(prefixNone, 0xDB, to, from); }

void mmxPsllqImm(int reg, u8 count) { writeShiftImm(prefixNone, 0x73, 6, reg, count); }
void mmxPsrlqImm(int reg, u8 count) { writeShiftImm(prefixNone, 0x73, 2, reg, count); }
void mmxPsllwImm(int reg, u8 count) { writeShiftImm(prefixNone, 0x71, 6, reg, count); }
void mmxPslldImm(int reg, u8 count) { writeShiftImm(prefixNone, 0x72, 6, reg, count); }
void mmxPsrlwImm(int reg, u8 count) { writeShiftImm(prefixNone, 0x71, 2, reg, count); }
void mmxPsrldImm(int reg, u8 count) { writeShiftImm(prefixNone, 0x72, 2, reg, count); }
// Arithmetic shifts copy the sign bit in. A count above 15 here, or above 31 for the dword form,
// leaves every bit equal to the sign.
void mmxPsrawImm(int reg, u8 count) { writeShiftImm(prefixNone, 0x71, 4, reg, count); }
void mmxPsradImm(int reg, u8 count) { writeShiftImm(prefixNone, 0x72, 4, reg, count); }

// MMX registers share storage with the x87 stack, and MMX instructions mark all of it as in use.
// EMMS must run before x87 code follows, or its loads find no free stack slot.
void mmxEmms() { writeOpcode(prefixNone, 0x77); }

// ---- SSE ----

void sseMovapsMemToReg(int to, x86Mem from) { writeMemToReg(prefixNone, 0x28, to, from); }
// Loading from memory clears lanes 1-3, while the register form, sseMovssRegToReg, keeps those of
// the destination.
void sseMovssMemToReg(int to, x86Mem from) { writeMemToReg(prefixScalarF3, 0x10, to, from); }
// Replaces lanes 0-1 and keeps lanes 2-3; sseMovhpsMemToReg does the opposite, so the pair can
// fill a register from two 64-bit halves.
void sseMovlpsMemToReg(int to, x86Mem from) { writeMemToReg(prefixNone, 0x12, to, from); }
void sseMovhpsMemToReg(int to, x86Mem from) { writeMemToReg(prefixNone, 0x16, to, from); }
void sseAndpsMemToReg(int to, x86Mem from) { writeMemToReg(prefixNone, 0x54, to, from); }
void sseOrpsMemToReg(int to, x86Mem from) { writeMemToReg(prefixNone, 0x56, to, from); }
void sseXorpsMemToReg(int to, x86Mem from) { writeMemToReg(prefixNone, 0x57, to, from); }
void sseMulpsMemToReg(int to, x86Mem from) { writeMemToReg(prefixNone, 0x59, to, from); }

// MOVAPS faults at run time unless the address is a multiple of 16.
void sseMovapsRegToMem(x86Mem to, int from) { writeRegToMem(prefixNone, 0x29, to, from); }
void sseMovssRegToMem(x86Mem to, int from) { writeRegToMem(prefixScalarF3, 0x11, to, from); }

void sseMovapsRegToReg(int to, int from) { writeRegToReg(prefixNone, 0x28, to, from); }
void sseMovssRegToReg(int to, int from) { writeRegToReg(prefixScalarF3, 0x10, to, from); }
// The same opcode as sseMovhpsMemToReg: with a register in r/m it copies the source's lanes 0-1
// into the destination's lanes 2-3.
void sseMovlhpsRegToReg(int to, int from) { writeRegToReg(prefixNone, 0x16, to, from); }
void sseOrpsRegToReg(int to, int from) { writeRegToReg(prefixNone, 0x56, to, from); }
void sseXorpsRegToReg(int to, int from) { writeRegToReg(prefixNone, 0x57, to, from); }
void sseAddpsRegToReg(int to, int from) { writeRegToReg(prefixNone, 0x58, to, from); }
void sseAddssRegToReg(int to, int from) { writeRegToReg(prefixScalarF3, 0x58, to, from); }
void sseSubpsRegToReg(int to, int from) { writeRegToReg(prefixNone, 0x5C, to, from); }
void sseSubssRegToReg(int to, int from) { writeRegToReg(prefixScalarF3, 0x5C, to, from); }
void sseMulpsRegToReg(int to, int from) { writeRegToReg(prefixNone, 0x59, to, from); }
void sseMulssRegToReg(int to, int from) { writeRegToReg(prefixScalarF3, 0x59, to, from); }
void sseDivpsRegToReg(int to, int from) { writeRegToReg(prefixNone, 0x5E, to, from); }
void sseDivssRegToReg(int to, int from) { writeRegToReg(prefixScalarF3, 0x5E, to, from); }
// When either operand is a NaN, or both are zeros, MAXPS and MINPS return the second operand,
// from. The operand order therefore matters even though a maximum looks symmetric.
void sseMaxpsRegToReg(int to, int from) { writeRegToReg(prefixNone, 0x5F, to, from); }
void sseMaxssRegToReg(int to, int from) { writeRegToReg(prefixScalarF3, 0x5F, to, from); }
void sseMinpsRegToReg(int to, int from) { writeRegToReg(prefixNone, 0x5D, to, from); }
void sseMinssRegToReg(int to, int from) { writeRegToReg(prefixScalarF3, 0x5D, to, from); }
void sseUnpcklpsRegToReg(int to, int from) { writeRegToReg(prefixNone, 0x14, to, from); }

void sseCmpeqssRegToReg(int to, int from) {
    constexpr u8 predicateEqual = 0;
    writeRegToReg(prefixScalarF3, 0xC2, to, from);
    // The predicate is an immediate and must follow the ModRM byte. Only lane 0 becomes a mask,
    // lanes 1-3 stay, and a NaN compares unequal even to itself.
    x86Write8(predicateEqual);
}

void ssePmaxswRegToReg(int to, int from) { writeRegToReg(prefixNone, 0xEE, to, from); }
void ssePminswRegToReg(int to, int from) { writeRegToReg(prefixNone, 0xEA, to, from); }

// STMXCSR writes memory although it uses writeMemToReg: the 3 is an opcode digit in the reg field,
// not a register, and LDMXCSR differs only in having 2 there.
void sseStmxcsr(x86Mem to) { writeMemToReg(prefixNone, 0xAE, 3, to); }
void sseLdmxcsr(x86Mem from) { writeMemToReg(prefixNone, 0xAE, 2, from); }

// ---- SSE2 ----

void sse2PaddbRegToReg(int to, int from) { writeRegToReg(prefixPacked66, 0xFC, to, from); }
void sse2PaddwRegToReg(int to, int from) { writeRegToReg(prefixPacked66, 0xFD, to, from); }
void sse2PadddRegToReg(int to, int from) { writeRegToReg(prefixPacked66, 0xFE, to, from); }
void sse2PaddsbRegToReg(int to, int from) { writeRegToReg(prefixPacked66, 0xEC, to, from); }
void sse2PaddswRegToReg(int to, int from) { writeRegToReg(prefixPacked66, 0xED, to, from); }
void sse2PaddusbRegToReg(int to, int from) { writeRegToReg(prefixPacked66, 0xDC, to, from); }
void sse2PadduswRegToReg(int to, int from) { writeRegToReg(prefixPacked66, 0xDD, to, from); }
void sse2PsubbRegToReg(int to, int from) { writeRegToReg(prefixPacked66, 0xF8, to, from); }
void sse2PsubwRegToReg(int to, int from) { writeRegToReg(prefixPacked66, 0xF9, to, from); }
void sse2PsubdRegToReg(int to, int from) { writeRegToReg(prefixPacked66, 0xFA, to, from); }
void sse2PsubsbRegToReg(int to, int from) { writeRegToReg(prefixPacked66, 0xE8, to, from); }
void sse2PsubswRegToReg(int to, int from) { writeRegToReg(prefixPacked66, 0xE9, to, from); }
void sse2PcmpeqdRegToReg(int to, int from) { writeRegToReg(prefixPacked66, 0x76, to, from); }
void sse2PxorRegToReg(int to, int from) { writeRegToReg(prefixPacked66, 0xEF, to, from); }
void sse2PmaxswRegToReg(int to, int from) { writeRegToReg(prefixPacked66, 0xEE, to, from); }
void sse2PminswRegToReg(int to, int from) { writeRegToReg(prefixPacked66, 0xEA, to, from); }
// Rounds as MXCSR says. A lane that does not fit a signed 32-bit integer, or is a NaN, becomes
// 0x80000000.
void sse2Cvtps2dqRegToReg(int to, int from) { writeRegToReg(prefixPacked66, 0x5B, to, from); }

void sse2PshufdRegToReg(int to, int from, u8 order) {
    writeRegToReg(prefixPacked66, 0x70, to, from);
    // Two bits per result lane, lowest lane first: order 0x1B takes source lanes 3, 2, 1, 0 and so
    // reverses the register.
    x86Write8(order);
}

// The memory operands of these packed forms must be 16-byte aligned. The greater-than compares are
// signed and test register > memory.
void sse2PcmpgtbMemToReg(int to, x86Mem from) { writeMemToReg(prefixPacked66, 0x64, to, from); }
void sse2PcmpgtwMemToReg(int to, x86Mem from) { writeMemToReg(prefixPacked66, 0x65, to, from); }
void sse2PcmpgtdMemToReg(int to, x86Mem from) { writeMemToReg(prefixPacked66, 0x66, to, from); }
void sse2PcmpeqbMemToReg(int to, x86Mem from) { writeMemToReg(prefixPacked66, 0x74, to, from); }
void sse2PcmpeqwMemToReg(int to, x86Mem from) { writeMemToReg(prefixPacked66, 0x75, to, from); }
void sse2PcmpeqdMemToReg(int to, x86Mem from) { writeMemToReg(prefixPacked66, 0x76, to, from); }
void sse2PorMemToReg(int to, x86Mem from) { writeMemToReg(prefixPacked66, 0xEB, to, from); }

// MOVD names the XMM register in ModRM reg and the general register or memory in r/m.
void sse2MovdReg32ToXmm(int to, int from) { writeRegToReg(prefixPacked66, 0x6E, to, from); }
void sse2MovdXmmToMem32(x86Mem to, int from) { writeRegToMem(prefixPacked66, 0x7E, to, from); }
// The arguments are swapped on purpose, as the destination is in r/m: XMM1 to EAX gives 66 0F 7E
// C8.
void sse2MovdXmmToReg32(int to, int from) { writeRegToReg(prefixPacked66, 0x7E, from, to); }

void sse2PsrlwImm(int reg, u8 count) { writeShiftImm(prefixPacked66, 0x71, 2, reg, count); }
void sse2PsrldImm(int reg, u8 count) { writeShiftImm(prefixPacked66, 0x72, 2, reg, count); }
void sse2PsrawImm(int reg, u8 count) { writeShiftImm(prefixPacked66, 0x71, 4, reg, count); }
void sse2PsradImm(int reg, u8 count) { writeShiftImm(prefixPacked66, 0x72, 4, reg, count); }
void sse2PsllwImm(int reg, u8 count) { writeShiftImm(prefixPacked66, 0x71, 6, reg, count); }
void sse2PslldImm(int reg, u8 count) { writeShiftImm(prefixPacked66, 0x72, 6, reg, count); }

// ---- the VU translators' forms ----

void sseAndpsRegToReg(int to, int from) { writeRegToReg(prefixNone, 0x54, to, from); }
// Inverts the destination, not the source: to = ~to & from. The mask therefore has to be in to,
// and is lost; sse2PandnRegToReg works the same way.
void sseAndnpsRegToReg(int to, int from) { writeRegToReg(prefixNone, 0x55, to, from); }

void sseShufpsRegToReg(int to, int from, u8 order) {
    writeRegToReg(prefixNone, 0xC6, to, from);
    // Result lanes 0-1 are picked from the old to and lanes 2-3 from from. With order 0xE4 that
    // keeps lanes 0-1 of to and takes lanes 2-3 of from.
    x86Write8(order);
}

void sseMovmskpsRegToReg32(int to, int from) { writeRegToReg(prefixNone, 0x50, to, from); }

void sseCmpeqpsRegToReg(int to, int from) {
    constexpr u8 predicateEqual = 0;
    writeRegToReg(prefixNone, 0xC2, to, from);
    // Comparing a register with itself gives a mask that is zero just in the NaN lanes.
    x86Write8(predicateEqual);
}

void sseSqrtssRegToReg(int to, int from) { writeRegToReg(prefixScalarF3, 0x51, to, from); }
// Truncates toward zero whatever MXCSR's rounding mode is; values out of range and NaNs give
// 0x80000000.
void sseCvttss2siMemToReg32(int to, x86Mem from) { writeMemToReg(prefixScalarF3, 0x2C, to, from); }
// Converts all four lanes despite the constant's name: with opcode 5B, F3 selects truncation and
// 66 selects rounding by MXCSR.
void sse2Cvttps2dqRegToReg(int to, int from) { writeRegToReg(prefixScalarF3, 0x5B, to, from); }
void sse2PandRegToReg(int to, int from) { writeRegToReg(prefixPacked66, 0xDB, to, from); }
void sse2PandnRegToReg(int to, int from) { writeRegToReg(prefixPacked66, 0xDF, to, from); }
void sse2PorRegToReg(int to, int from) { writeRegToReg(prefixPacked66, 0xEB, to, from); }
void sse2PcmpgtdRegToReg(int to, int from) { writeRegToReg(prefixPacked66, 0x66, to, from); }
void sse2PandMemToReg(int to, x86Mem from) { writeMemToReg(prefixPacked66, 0xDB, to, from); }

// ---- SSE2 emulation ----

void sse2EmuPshufd(int to, int from, u8 order) {
    // EAX keeps the base of the source copy throughout, and EBX walks through the destination
    // lanes.
    x86MovImmToReg32(EAX, addressOf(sse2EmuSourceArea));
    x86MovImmToReg32(EBX, addressOf(sse2EmuDestinationArea));
    // The whole source goes to memory first and to is written last, so to and from may be the same
    // register.
    sseMovupsRegToInd(EAX, from);
    // Lane i of the result is the source lane that bits 2i-2i+1 of order select.
    for (int lane = 0; lane < 4; ++lane) {
        // The loop runs at translation time and emits four straight copies of this sequence. ECX
        // ends each one holding lane data, so order is loaded afresh. For order 0x1B, lane 1: 0x1B
        // >> 2 is 6, 6 & 3 is 2, times 4 is 8, so the word at EAX + 8 is copied.
        x86MovImmToReg32(ECX, order);
        if (lane > 0) x86ShrImmReg32(ECX, static_cast<u8>(2 * lane));
        x86AndImmToReg32(ECX, 3);
        x86ShlImmReg32(ECX, 2);
        x86AddRegToReg32(ECX, EAX);
        x86MovIndToReg32(ECX, ECX);
        x86MovRegToInd32(EBX, ECX);
        // Three steps of 4 bring EBX to the last lane, and taking off 12 returns it to the start
        // of the area for the final load.
        if (lane < 3)
            x86AddImmToReg32(EBX, 4);
        else
            x86SubImmToReg32(EBX, 12);
    }
    sseMovupsIndToReg(to, EBX);
}

void sse2EmuMovdXmmToReg32(int to, int from) {
    // The destination serves as its own address register, so no other general register is
    // disturbed; the last load replaces the address with lane 0.
    x86MovImmToReg32(to, addressOf(sse2EmuSourceArea));
    sseMovupsRegToInd(to, from);
    x86MovIndToReg32(to, to);
}

void sse2EmuCvtps2dq(int to, int from) {
    x86MovImmToReg32(EAX, addressOf(sse2EmuConversionArea));
    x86MovImmToReg32(EBX, addressOf(sse2EmuDestinationArea));
    sseMovupsRegToInd(EAX, from);
    // FLD then FISTP leaves the x87 stack as it was, rounding as its control word says.
    for (int lane = 0; lane < 4; ++lane) {
        // Needs one free x87 stack slot, so MMX use beforehand calls for mmxEmms first. FISTP
        // stores 0x80000000 for NaNs and values out of range, as CVTPS2DQ does.
        x87FldMem32(&sse2EmuConversionArea[lane]);
        x87FistpMem32(&sse2EmuDestinationArea[lane]);
    }
    sseMovupsIndToReg(to, EBX);
}

void sse2EmuMovdXmmToMem32(x86Mem to, int from) {
    x86MovImmToReg32(EAX, addressOf(sse2EmuSourceArea));
    // Spills all 16 bytes to scratch so that only lane 0 reaches to; a MOVUPS straight to the
    // target would overwrite the 12 bytes after it.
    sseMovupsRegToInd(EAX, from);
    x86MovIndToReg32(EAX, EAX);
    x86MovRegToMem32(to, EAX);
}

void sse2EmuMovdReg32ToXmm(int to, int from) {
    for (int lane = 1; lane < 4; ++lane) x86MovImmToMem32(&sse2EmuSourceArea[lane], 0);
    // Must come before EAX is loaded with the area's address, since from may be EAX itself.
    x86MovRegToMem32(&sse2EmuSourceArea[0], from);
    x86MovImmToReg32(EAX, addressOf(sse2EmuSourceArea));
    sseMovupsIndToReg(to, EAX);
}
