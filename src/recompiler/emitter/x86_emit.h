// The x86 code emitter: one function per instruction form, writing the
// encoded bytes at x86EmitCursor and leaving the cursor just past them.
//
// Conventions: destination operand first; registers numbered as in the
// encoding (EAX..EDI below); memory operands are absolute 32-bit addresses.
// Nothing is checked: callers keep registers in 0-7 and make room in their
// code area. Code is written where it runs and never moved afterwards, which
// is what makes the relative calls and the in-place jump patching work.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/host.h"  // readTimeStampCounter, used alongside the emitter
#include "types.h"

static_assert(sizeof(void*) == 4, "the emitter writes 32-bit code that holds host addresses in 32 bits");

// General registers, numbered as the encoding numbers them.
enum : int { EAX = 0, ECX, EDX, EBX, ESP, EBP, ESI, EDI };

// An absolute memory operand: a host address, given as a pointer or as the
// 32-bit value of one.
struct x86Mem {
    u32 address;
    x86Mem(const volatile void* pointer) : address(static_cast<u32>(reinterpret_cast<std::uintptr_t>(pointer))) {}
    x86Mem(u32 value) : address(value) {}
};

// Where the next byte goes. Shared by every block compiler; each loads it from
// its own area's saved position and stores it back when it is done.
extern u8* x86EmitCursor;
// Displacement bytes of forward 8-bit jumps a translator has yet to patch.
extern u8* x86Jump8Slots[4];
// Set by x86PatchJump8 when a distance does not fit in 8 bits (the jump it
// patched is then wrong). Never cleared here: a block compiler clears it when
// it starts a block and throws the block away when it finds it set.
extern bool x86Jump8Overflow;

// Cursor and raw bytes. The writers return the address they wrote.
u8* x86Write8(u8 value);
u8* x86Write16(u16 value);
u8* x86Write32(u32 value);
void x86ModRM(int mod, int reg, int rm);
void x86SetEmitCursor(u8* cursor);
// Moves to the next multiple of n (a power of two) strictly above the cursor;
// the skipped bytes are left as they are.
void x86AlignEmitCursor(u32 n);
// Makes the 8-bit jump whose displacement byte is at displacement land at the cursor.
void x86PatchJump8(u8* displacement);
void x86CallFunc(x86Mem function);
template <typename F>
    requires std::is_function_v<F>
void x86CallFunc(F* function) {
    x86CallFunc(x86Mem(reinterpret_cast<const void*>(function)));
}
void x86Ret();

// 8-bit jumps; each returns the address of its displacement byte, to be patched.
u8* x86Jmp8(u8 displacement);
u8* x86Je8(u8 displacement);
u8* x86Jne8(u8 displacement);
u8* x86Jl8(u8 displacement);
u8* x86Jge8(u8 displacement);
u8* x86Jle8(u8 displacement);
u8* x86Jg8(u8 displacement);
u8* x86Jb8(u8 displacement);
u8* x86Jae8(u8 displacement);
u8* x86Jbe8(u8 displacement);
u8* x86Ja8(u8 displacement);

// 32-bit jumps, for distances an 8-bit jump might not reach; each returns the
// address of its 4 displacement bytes, to be patched by x86PatchJump32.
u8* x86Jmp32(u32 displacement);
u8* x86Je32(u32 displacement);
u8* x86Jne32(u32 displacement);
// Makes the 32-bit jump whose displacement starts at displacement land at the cursor.
void x86PatchJump32(u8* displacement);

// MOV
void x86MovRegToReg32(int to, int from);
void x86MovRegToMem32(x86Mem to, int from);
void x86MovMemToReg32(int to, x86Mem from);
void x86MovImmToReg32(int to, u32 value);
void x86MovImmToMem32(x86Mem to, u32 value);
// MOV through a register holding the address: [base].
void x86MovIndToReg32(int to, int base);
void x86MovRegToInd32(int base, int from);
// The byte (from: AL, CL, DL or BL) and the halfword of a register to [base].
void x86MovRegToInd8(int base, int from);
void x86MovRegToInd16(int base, int from);
void x86MovRegToMem16(x86Mem to, int from);
void x86MovMemToReg16(int to, x86Mem from);
void x86MovImmToMem16(x86Mem to, u16 value);
// MOV to the stack: [ESP + displacement], where translated code puts the
// arguments of the host routines it calls.
void x86MovRegToEsp32(u8 displacement, int from);
void x86MovImmToEsp32(u8 displacement, u32 value);

// MOVSX / MOVZX
void x86MovsxReg8ToReg32(int to, int from);
void x86MovsxReg16ToReg32(int to, int from);
void x86MovsxMem16ToReg32(int to, x86Mem from);
void x86MovzxReg8ToReg32(int to, int from);
void x86MovzxReg16ToReg32(int to, int from);
void x86MovzxMem16ToReg32(int to, x86Mem from);
void x86MovsxMem8ToReg32(int to, x86Mem from);
void x86MovzxMem8ToReg32(int to, x86Mem from);
// From [base].
void x86MovsxInd8ToReg32(int to, int base);
void x86MovzxInd8ToReg32(int to, int base);
void x86MovsxInd16ToReg32(int to, int base);
void x86MovzxInd16ToReg32(int to, int base);

// ADD / ADC / INC
void x86AddRegToReg32(int to, int from);
void x86AddMemToReg32(int to, x86Mem from);
void x86AddImmToReg32(int to, u32 value);
void x86AddImmToMem32(x86Mem to, u32 value);
void x86AddImmToReg16(int to, u16 value);
void x86AddImmToMem16(x86Mem to, u16 value);
void x86AddMemToReg16(int to, x86Mem from);
void x86AdcImmToReg32(int to, u32 value);
void x86AdcMemToReg32(int to, x86Mem from);
void x86IncReg32(int reg);

// SUB / SBB
void x86SubRegToReg32(int to, int from);
void x86SubMemToReg32(int to, x86Mem from);
void x86SubImmToReg32(int to, u32 value);
void x86SubImmToReg16(int to, u16 value);
void x86SubImmToMem16(x86Mem to, u16 value);
void x86SbbRegToReg32(int to, int from);
void x86SbbMemToReg32(int to, x86Mem from);
void x86SbbImmToReg32(int to, u32 value);

// One-operand multiply and divide on EDX:EAX
void x86ImulReg32(int reg);
void x86MulMem32(x86Mem from);
void x86ImulMem32(x86Mem from);
void x86DivReg32(int reg);
void x86IdivReg32(int reg);

// Shifts
void x86ShlImmReg32(int reg, u8 count);
void x86ShrImmReg32(int reg, u8 count);
void x86SarImmReg32(int reg, u8 count);
void x86ShlClReg32(int reg);
void x86ShrClReg32(int reg);
void x86SarClReg32(int reg);

// OR / XOR / AND
void x86OrRegToReg32(int to, int from);
void x86OrMemToReg32(int to, x86Mem from);
void x86OrImmToReg32(int to, u32 value);
void x86OrImmToMem32(x86Mem to, u32 value);
void x86OrMemToReg16(int to, x86Mem from);
void x86XorRegToReg32(int to, int from);
void x86XorMemToReg32(int to, x86Mem from);
void x86XorImmToReg32(int to, u32 value);
void x86XorImmToMem32(x86Mem to, u32 value);
void x86XorRegToReg16(int to, int from);
void x86AndRegToReg32(int to, int from);
void x86AndImmToReg32(int to, u32 value);
void x86AndImmToMem32(x86Mem to, u32 value);
void x86AndMemToReg32(int to, x86Mem from);
void x86AndRegToMem16(x86Mem to, int from);
void x86AndMemToReg16(int to, x86Mem from);

// NOT / NEG
void x86NotReg32(int reg);
void x86NegReg32(int reg);

// CMP / TEST
void x86CmpRegToReg32(int to, int from);
void x86CmpMemToReg32(int to, x86Mem from);
void x86CmpImmToReg32(int to, u32 value);
void x86CmpImmToMem32(x86Mem to, u32 value);
void x86CmpImmToMem16(x86Mem to, u16 value);
void x86CmpMemToReg16(int to, x86Mem from);
void x86TestRegToReg32(int to, int from);
void x86TestImmToReg32(int to, u32 value);

// SETcc into an 8-bit register: 0-3 are AL, CL, DL, BL; 4-7 are AH, CH, DH, BH
void x86SetS8(int reg);
void x86SetL8(int reg);
void x86SetB8(int reg);

void x86Cdq();

// Stack
void x86PushReg32(int reg);
void x86PushMem32(x86Mem from);
void x86PushImm32(u32 value);
void x86PopReg32(int reg);
