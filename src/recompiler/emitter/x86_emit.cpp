/*
 * Encodes x86 instructions as bytes at a shared cursor, so a translator builds host code by
 * calling one function per instruction in execution order. Public functions choose the opcode and
 * group digit, small helpers lay out each encoding shape, and x86Write8, x86Write16 and x86Write32
 * store the bytes and advance x86EmitCursor. Prefix, opcode, operand bytes and immediate must be
 * written in that order, because the CPU decodes them as one stream. Forward jumps go out with a
 * provisional displacement; their returned address is handed to a patch function once the cursor
 * stands at the target.
 */
#include "recompiler/emitter/x86_emit.h"

#include <cstdio>
#include <cstring>

#include "recompiler/emitter/x86_emit_operands.h"

// Starts out null, so it has to be pointed into a code area before the first write.
u8* x86EmitCursor;
u8* x86Jump8Slots[4];
bool x86Jump8Overflow;

namespace {

// The 81 /digit group, with the one-byte accumulator form when the register is EAX.
void writeAluImm32(int digit, u8 accumulatorOpcode, int reg, u32 value) {
    // The digit selects the operation: 0 ADD, 1 OR, 2 ADC, 3 SBB, 4 AND, 5 SUB, 6 XOR, 7 CMP. The
    // accumulator opcode is the same choice in another form, digit * 8 + 5, so SUB pairs 5 with
    // 0x2D; the two arguments must agree or EAX would get a different operation from the other
    // registers. Adding 5 to ECX gives 81 C1 05 00 00 00, while EAX takes 05 05 00 00 00, one byte
    // less.
    if (reg == EAX) {
        x86Write8(accumulatorOpcode);
    } else {
        x86Write8(0x81);
        x86WriteRegOperand(digit, reg);
    }
    x86Write32(value);
}

void writeAluImm16(int digit, u8 accumulatorOpcode, int reg, u16 value) {
    // The operand-size prefix also shrinks the immediate to two bytes. Writing four here would
    // leave the last two to be decoded as the next instruction.
    x86Write8(x86PrefixOperand16);
    if (reg == EAX) {
        x86Write8(accumulatorOpcode);
    } else {
        x86Write8(0x81);
        x86WriteRegOperand(digit, reg);
    }
    x86Write16(value);
}

// Has no accumulator form: the short opcodes name EAX itself, not memory. The immediate comes
// after the address bytes.
void writeAluImmToMem32(int digit, x86Mem to, u32 value) {
    x86Write8(0x81);
    x86WriteMemOperand(digit, to);
    x86Write32(value);
}

void writeAluImmToMem16(int digit, x86Mem to, u16 value) {
    x86Write8(x86PrefixOperand16);
    x86Write8(0x81);
    x86WriteMemOperand(digit, to);
    x86Write16(value);
}

// OP r/m32, r32 with both operands registers: the destination sits in r/m.
void writeRegToReg(u8 opcode, int to, int from) {
    x86Write8(opcode);
    x86WriteRegOperand(from, to);
}

// Here the register is the destination and sits in the reg field, the reverse of writeRegToReg.
// The opcodes differ accordingly by 2: ADD is 0x01 towards r/m and 0x03 towards reg.
void writeMemToReg(u8 opcode, int to, x86Mem from) {
    x86Write8(opcode);
    x86WriteMemOperand(to, from);
}

void writeMemToReg16(u8 opcode, int to, x86Mem from) {
    x86Write8(x86PrefixOperand16);
    writeMemToReg(opcode, to, from);
}

// The F7 group: one register or memory operand selected by /digit.
void writeGroup3Reg(int digit, int reg) {
    x86Write8(0xF7);
    x86WriteRegOperand(digit, reg);
}

void writeGroup3Mem(int digit, x86Mem mem) {
    x86Write8(0xF7);
    x86WriteMemOperand(digit, mem);
}

// Shift group digits
constexpr int shiftShl = 4;
constexpr int shiftShr = 5;
constexpr int shiftSar = 7;

void writeShiftImm(int digit, int reg, u8 count) {
    // A shift by one has its own opcode without a count byte, saving a byte. A count of 0 takes
    // the general form and leaves register and flags unchanged.
    if (count == 1) {
        x86Write8(0xD1);
        x86WriteRegOperand(digit, reg);
        return;
    }
    x86Write8(0xC1);
    x86WriteRegOperand(digit, reg);
    x86Write8(count);
}

// The count is read from CL at run time, and the CPU uses its low five bits, so a count of 33
// shifts by 1.
void writeShiftCl(int digit, int reg) {
    x86Write8(0xD3);
    x86WriteRegOperand(digit, reg);
}

// For these opcodes the destination is in the reg field and the source in r/m, so the operands are
// passed the other way round from writeRegToReg.
void writeTwoByteRegToReg(u8 opcode, int to, int from) {
    x86Write8(x86PrefixTwoByte);
    x86Write8(opcode);
    x86WriteRegOperand(to, from);
}

void writeTwoByteMemToReg(u8 opcode, int to, x86Mem from) {
    x86Write8(x86PrefixTwoByte);
    x86Write8(opcode);
    x86WriteMemOperand(to, from);
}

void writeSetcc(u8 opcode, int reg) {
    x86Write8(x86PrefixTwoByte);
    x86Write8(opcode);
    // SETcc has a single operand, in r/m; the reg field carries no information and is written as
    // 0.
    x86WriteRegOperand(0, reg);
}

// The assembler's form of [ESP + d]: no displacement byte for 0.
void writeEspOperand(int reg, u8 displacement) {
    // An r/m value of 4 does not mean ESP but announces a SIB byte, so that byte is needed even
    // without an index. The CPU sign-extends an 8-bit displacement, so offsets above the stack
    // pointer must stay at or below 127.
    x86ModRM(displacement ? x86ModDisp8 : x86ModIndirect, reg, ESP);
    x86Write8(x86SibEspBase);
    if (displacement) x86Write8(displacement);
}

u8* writeJump8(u8 opcode, u8 displacement) {
    x86Write8(opcode);
    return x86Write8(displacement);
}

}  // namespace

// ---- cursor and raw bytes ----

u8* x86Write8(u8 value) {
    u8* at = x86EmitCursor;
    *at = value;
    x86EmitCursor = at + 1;
    return at;
}

// memcpy is used because the cursor can be at an odd address. The bytes land in host order, which
// on x86 is the little-endian order that immediates need.
u8* x86Write16(u16 value) {
    u8* at = x86EmitCursor;
    std::memcpy(at, &value, sizeof value);
    x86EmitCursor = at + sizeof value;
    return at;
}

u8* x86Write32(u32 value) {
    u8* at = x86EmitCursor;
    std::memcpy(at, &value, sizeof value);
    x86EmitCursor = at + sizeof value;
    return at;
}

void x86ModRM(int mod, int reg, int rm) {
    // Packs mod into bits 6-7, reg into bits 3-5 and rm into bits 0-2. Mod 3, reg 5, rm 1 gives
    // 0xC0 + 0x28 + 0x01 = 0xE9.
    x86Write8(static_cast<u8>((mod << 6) | ((reg & 7) << 3) | (rm & 7)));
}

void x86SetEmitCursor(u8* cursor) { x86EmitCursor = cursor; }

void x86AlignEmitCursor(u32 n) {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(x86EmitCursor);
    // Adding n, not n - 1, moves an already aligned cursor too: with n = 16, 0x1001 goes to
    // 0x1010, and so does 0x1000.
    x86EmitCursor = reinterpret_cast<u8*>((at + n) & ~static_cast<std::uintptr_t>(n - 1));
}

void x86PatchJump8(u8* displacement) {
    // The CPU counts from the end of the instruction, one byte past the displacement. With the
    // displacement at 0x1001 and the cursor at 0x1010, the distance is 0x0E.
    const std::ptrdiff_t distance = x86EmitCursor - displacement - 1;
    if (distance > 127 || distance < -128) {
        std::fputs("j8 greater than 0x7f!!\n", stdout);
        x86Jump8Overflow = true;
    }
    *displacement = static_cast<u8>(distance);
}

void x86CallFunc(x86Mem function) {
    // The call is relative to the instruction after it, so the address is taken before writing:
    // one opcode byte plus four of displacement. At 0x1000, calling 0x3000 stores 0x3000 - 0x1005
    // = 0x1FFB. A function at a lower address works as well, since the subtraction wraps modulo
    // 2^32.
    const u32 next = static_cast<u32>(reinterpret_cast<std::uintptr_t>(x86EmitCursor)) + 5;
    x86Write8(0xE8);
    x86Write32(function.address - next);
}

void x86Ret() { x86Write8(0xC3); }

// ---- 8-bit jumps ----

u8* x86Jmp8(u8 displacement) { return writeJump8(0xEB, displacement); }
u8* x86Je8(u8 displacement) { return writeJump8(0x74, displacement); }
u8* x86Jne8(u8 displacement) { return writeJump8(0x75, displacement); }
// The next four test signed order (less, greater or equal, less or equal, greater). After a
// compare of 0xFFFFFFFF with 1, x86Jl8 jumps, because the first value counts as -1.
u8* x86Jl8(u8 displacement) { return writeJump8(0x7C, displacement); }
u8* x86Jge8(u8 displacement) { return writeJump8(0x7D, displacement); }
u8* x86Jle8(u8 displacement) { return writeJump8(0x7E, displacement); }
u8* x86Jg8(u8 displacement) { return writeJump8(0x7F, displacement); }
// These four are the unsigned counterparts. After comparing 0xFFFFFFFF with 1, x86Jb8 falls
// through and x86Ja8 jumps.
u8* x86Jb8(u8 displacement) { return writeJump8(0x72, displacement); }
u8* x86Jae8(u8 displacement) { return writeJump8(0x73, displacement); }
u8* x86Jbe8(u8 displacement) { return writeJump8(0x76, displacement); }
u8* x86Ja8(u8 displacement) { return writeJump8(0x77, displacement); }

// ---- 32-bit jumps ----

u8* x86Jmp32(u32 displacement) {
    x86Write8(0xE9);
    return x86Write32(displacement);
}

// The near form of a conditional jump is the two-byte prefix followed by the short opcode plus
// 0x10, here 0x74 to 0x84. The returned address is that of the displacement, not of the
// instruction.
u8* x86Je32(u32 displacement) {
    x86Write8(x86PrefixTwoByte);
    x86Write8(0x84);
    return x86Write32(displacement);
}

u8* x86Jne32(u32 displacement) {
    x86Write8(x86PrefixTwoByte);
    x86Write8(0x85);
    return x86Write32(displacement);
}

void x86PatchJump32(u8* displacement) {
    // Counts from the end of the four displacement bytes: displacement at 0x1002 and cursor at
    // 0x1100 give 0xFA. No range check is needed, as 32 bits span the whole address space.
    const u32 distance = static_cast<u32>(x86EmitCursor - displacement - 4);
    std::memcpy(displacement, &distance, sizeof distance);
}

// ---- MOV ----

void x86MovRegToReg32(int to, int from) { writeRegToReg(0x89, to, from); }

void x86MovRegToMem32(x86Mem to, int from) {
    x86Write8(0x89);
    x86WriteMemOperand(from, to);
}

void x86MovMemToReg32(int to, x86Mem from) { writeMemToReg(0x8B, to, from); }

// Uses the full immediate even for 0. MOV leaves the flags alone, so this can sit between a
// compare and its jump, where clearing by XOR could not.
void x86MovImmToReg32(int to, u32 value) {
    x86Write8(static_cast<u8>(0xB8 + (to & 7)));
    x86Write32(value);
}

void x86MovImmToMem32(x86Mem to, u32 value) {
    x86Write8(0xC7);
    x86WriteMemOperand(0, to);
    x86Write32(value);
}

void x86MovIndToReg32(int to, int base) {
    x86Write8(0x8B);
    x86WriteIndOperand(to, base);
}

void x86MovRegToInd32(int base, int from) {
    x86Write8(0x89);
    x86WriteIndOperand(from, base);
}

void x86MovRegToInd8(int base, int from) {
    x86Write8(0x88);
    x86WriteIndOperand(from, base);
}

void x86MovRegToInd16(int base, int from) {
    // The prefix must come directly before the instruction it alters; it turns the 32-bit store
    // that follows into a 16-bit one.
    x86Write8(x86PrefixOperand16);
    x86MovRegToInd32(base, from);
}

void x86MovRegToMem16(x86Mem to, int from) {
    x86Write8(x86PrefixOperand16);
    x86Write8(0x89);
    x86WriteMemOperand(from, to);
}

// Replaces the low 16 bits of the register and keeps the upper half. The MOVSX and MOVZX loads
// fill the whole register.
void x86MovMemToReg16(int to, x86Mem from) { writeMemToReg16(0x8B, to, from); }

void x86MovImmToMem16(x86Mem to, u16 value) {
    x86Write8(x86PrefixOperand16);
    x86Write8(0xC7);
    x86WriteMemOperand(0, to);
    x86Write16(value);
}

void x86MovRegToEsp32(u8 displacement, int from) {
    x86Write8(0x89);
    writeEspOperand(from, displacement);
}

void x86MovImmToEsp32(u8 displacement, u32 value) {
    x86Write8(0xC7);
    writeEspOperand(0, displacement);
    x86Write32(value);
}

// ---- MOVSX / MOVZX ----

void x86MovsxReg8ToReg32(int to, int from) { writeTwoByteRegToReg(0xBE, to, from); }
void x86MovsxReg16ToReg32(int to, int from) { writeTwoByteRegToReg(0xBF, to, from); }
void x86MovsxMem16ToReg32(int to, x86Mem from) { writeTwoByteMemToReg(0xBF, to, from); }
// A byte source is numbered like the SETcc registers, so 4-7 read AH, CH, DH and BH, not the low
// bytes of ESP to EDI.
void x86MovzxReg8ToReg32(int to, int from) { writeTwoByteRegToReg(0xB6, to, from); }
void x86MovzxReg16ToReg32(int to, int from) { writeTwoByteRegToReg(0xB7, to, from); }
void x86MovzxMem16ToReg32(int to, x86Mem from) { writeTwoByteMemToReg(0xB7, to, from); }
void x86MovsxMem8ToReg32(int to, x86Mem from) { writeTwoByteMemToReg(0xBE, to, from); }
void x86MovzxMem8ToReg32(int to, x86Mem from) { writeTwoByteMemToReg(0xB6, to, from); }

namespace {
void writeTwoByteIndToReg(u8 opcode, int to, int base) {
    x86Write8(x86PrefixTwoByte);
    x86Write8(opcode);
    x86WriteIndOperand(to, base);
}
}  // namespace

void x86MovsxInd8ToReg32(int to, int base) { writeTwoByteIndToReg(0xBE, to, base); }
void x86MovzxInd8ToReg32(int to, int base) { writeTwoByteIndToReg(0xB6, to, base); }
void x86MovsxInd16ToReg32(int to, int base) { writeTwoByteIndToReg(0xBF, to, base); }
void x86MovzxInd16ToReg32(int to, int base) { writeTwoByteIndToReg(0xB7, to, base); }

// ---- ADD / ADC / INC ----

void x86AddRegToReg32(int to, int from) { writeRegToReg(0x01, to, from); }
void x86AddMemToReg32(int to, x86Mem from) { writeMemToReg(0x03, to, from); }
void x86AddImmToReg32(int to, u32 value) { writeAluImm32(0, 0x05, to, value); }
void x86AddImmToMem32(x86Mem to, u32 value) { writeAluImmToMem32(0, to, value); }
void x86AddImmToReg16(int to, u16 value) { writeAluImm16(0, 0x05, to, value); }
void x86AddImmToMem16(x86Mem to, u16 value) { writeAluImmToMem16(0, to, value); }
void x86AddMemToReg16(int to, x86Mem from) { writeMemToReg16(0x03, to, from); }
// Adds the carry left by an earlier instruction. For a 64-bit sum, add the low words first, then
// use ADC on the high words, with nothing between them that changes the carry; MOV is fine there.
void x86AdcImmToReg32(int to, u32 value) { writeAluImm32(2, 0x15, to, value); }
void x86AdcMemToReg32(int to, x86Mem from) { writeMemToReg(0x13, to, from); }
// One byte long in 32-bit code. Unlike an ADD of 1, INC leaves the carry flag as it was.
void x86IncReg32(int reg) { x86Write8(static_cast<u8>(0x40 + (reg & 7))); }

// ---- SUB / SBB ----

void x86SubRegToReg32(int to, int from) { writeRegToReg(0x29, to, from); }
void x86SubMemToReg32(int to, x86Mem from) { writeMemToReg(0x2B, to, from); }
void x86SubImmToReg32(int to, u32 value) { writeAluImm32(5, 0x2D, to, value); }
void x86SubImmToReg16(int to, u16 value) { writeAluImm16(5, 0x2D, to, value); }
void x86SubImmToMem16(x86Mem to, u16 value) { writeAluImmToMem16(5, to, value); }
// Subtracts the source and the borrow held in the carry flag, so it must follow the low-word
// subtraction with the carry intact.
void x86SbbRegToReg32(int to, int from) { writeRegToReg(0x19, to, from); }
void x86SbbMemToReg32(int to, x86Mem from) { writeMemToReg(0x1B, to, from); }
void x86SbbImmToReg32(int to, u32 value) { writeAluImm32(3, 0x1D, to, value); }

// ---- multiply and divide ----

void x86ImulReg32(int reg) { writeGroup3Reg(5, reg); }
void x86MulMem32(x86Mem from) { writeGroup3Mem(4, from); }
void x86ImulMem32(x86Mem from) { writeGroup3Mem(5, from); }
// Divides EDX:EAX, leaving the quotient in EAX and the remainder in EDX. EDX must therefore be set
// first: zero for this unsigned form, the sign of EAX for x86IdivReg32. A zero divisor or a
// quotient too large for 32 bits raises a CPU exception.
void x86DivReg32(int reg) { writeGroup3Reg(6, reg); }
void x86IdivReg32(int reg) { writeGroup3Reg(7, reg); }

// ---- shifts ----

void x86ShlImmReg32(int reg, u8 count) { writeShiftImm(shiftShl, reg, count); }
void x86ShrImmReg32(int reg, u8 count) { writeShiftImm(shiftShr, reg, count); }
// Fills with the sign bit where x86ShrImmReg32 fills with zeros: 0x80000000 shifted by 4 becomes
// 0xF8000000 here and 0x08000000 there.
void x86SarImmReg32(int reg, u8 count) { writeShiftImm(shiftSar, reg, count); }
void x86ShlClReg32(int reg) { writeShiftCl(shiftShl, reg); }
void x86ShrClReg32(int reg) { writeShiftCl(shiftShr, reg); }
void x86SarClReg32(int reg) { writeShiftCl(shiftSar, reg); }

// ---- OR / XOR / AND ----

void x86OrRegToReg32(int to, int from) { writeRegToReg(0x09, to, from); }
void x86OrMemToReg32(int to, x86Mem from) { writeMemToReg(0x0B, to, from); }
void x86OrImmToReg32(int to, u32 value) { writeAluImm32(1, 0x0D, to, value); }
void x86OrImmToMem32(x86Mem to, u32 value) { writeAluImmToMem32(1, to, value); }
void x86OrMemToReg16(int to, x86Mem from) { writeMemToReg16(0x0B, to, from); }

void x86XorRegToReg32(int to, int from) { writeRegToReg(0x31, to, from); }
void x86XorMemToReg32(int to, x86Mem from) { writeMemToReg(0x33, to, from); }
void x86XorImmToReg32(int to, u32 value) { writeAluImm32(6, 0x35, to, value); }
void x86XorImmToMem32(x86Mem to, u32 value) { writeAluImmToMem32(6, to, value); }

void x86XorRegToReg16(int to, int from) {
    x86Write8(x86PrefixOperand16);
    writeRegToReg(0x31, to, from);
}

void x86AndRegToReg32(int to, int from) { writeRegToReg(0x21, to, from); }
void x86AndImmToReg32(int to, u32 value) { writeAluImm32(4, 0x25, to, value); }
void x86AndImmToMem32(x86Mem to, u32 value) { writeAluImmToMem32(4, to, value); }
void x86AndMemToReg32(int to, x86Mem from) { writeMemToReg(0x23, to, from); }

// Memory is the destination: the halfword is read, masked with the low 16 bits of the register and
// written back, and the register keeps its value.
void x86AndRegToMem16(x86Mem to, int from) {
    x86Write8(x86PrefixOperand16);
    x86Write8(0x21);
    x86WriteMemOperand(from, to);
}

void x86AndMemToReg16(int to, x86Mem from) { writeMemToReg16(0x23, to, from); }

// ---- NOT / NEG ----

void x86NotReg32(int reg) { writeGroup3Reg(2, reg); }
void x86NegReg32(int reg) { writeGroup3Reg(3, reg); }

// ---- CMP / TEST ----

void x86CmpRegToReg32(int to, int from) { writeRegToReg(0x39, to, from); }
// CMP sets the flags from to minus from and stores no result, so the operand order decides which
// way a following less or greater test reads.
void x86CmpMemToReg32(int to, x86Mem from) { writeMemToReg(0x3B, to, from); }
void x86CmpImmToReg32(int to, u32 value) { writeAluImm32(7, 0x3D, to, value); }
void x86CmpImmToMem32(x86Mem to, u32 value) { writeAluImmToMem32(7, to, value); }
void x86CmpImmToMem16(x86Mem to, u16 value) { writeAluImmToMem16(7, to, value); }
void x86CmpMemToReg16(int to, x86Mem from) { writeMemToReg16(0x3B, to, from); }

void x86TestRegToReg32(int to, int from) { writeRegToReg(0x85, to, from); }

void x86TestImmToReg32(int to, u32 value) {
    // TEST is not part of the 0x81 group, so writeAluImm32 cannot encode it. It has its own EAX
    // opcode and otherwise uses digit 0 of the F7 group, the one here that takes an immediate.
    if (to == EAX) {
        x86Write8(0xA9);
    } else {
        writeGroup3Reg(0, to);
    }
    x86Write32(value);
}

// ---- SETcc ----

void x86SetS8(int reg) { writeSetcc(0x98, reg); }
// Signed less-than, where x86SetB8 is the unsigned one. SETcc writes just the 8-bit register, so
// the other 24 bits need clearing or extending; an XOR to clear them must come before the compare,
// since it changes the flags.
void x86SetL8(int reg) { writeSetcc(0x9C, reg); }
void x86SetB8(int reg) { writeSetcc(0x92, reg); }

// Copies the sign of EAX through EDX, which is the dividend setup x86IdivReg32 needs.
void x86Cdq() { x86Write8(0x99); }

// ---- stack ----

void x86PushReg32(int reg) { x86Write8(static_cast<u8>(0x50 + (reg & 7))); }

// A push lowers ESP by 4, so an argument already stored at [ESP + 4] is found at [ESP + 8]
// afterwards.
void x86PushMem32(x86Mem from) {
    x86Write8(0xFF);
    x86WriteMemOperand(6, from);
}

void x86PushImm32(u32 value) {
    x86Write8(0x68);
    x86Write32(value);
}

void x86PopReg32(int reg) { x86Write8(static_cast<u8>(0x58 + (reg & 7))); }
