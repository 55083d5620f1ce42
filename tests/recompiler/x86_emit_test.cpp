// The integer emitter: every form against the GNU assembler, the worked
// encodings, the cursor, jump patching and a few emitted functions that run.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "exec_code.h"
#include "recompiler/emitter/x86_emit.h"
#include "support/x86_oracle.h"

namespace {

using Cases = std::vector<X86EmitCase>;

// The index is the register number handed to the emitter, so the order is that of the x86
// encoding: 1 is ECX and 3 is EBX, not alphabetical. Reordering an entry would make every case for
// that register expect the wrong bytes.
const char* const reg32[8] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
const char* const reg16[8] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
// Numbers 4 to 7 name the high bytes of the first four registers here, not the low bytes of ESP to
// EDI. A SETcc case for register 4 therefore expects "ah".
const char* const reg8[8] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};

// Addresses and immediates too large for the assembler's sign-extended 8-bit
// forms, which the emitter never uses.
const u32 addresses[] = {0x12345678, 0xFFFFFFF0};
const u32 imm32s[] = {0x12345678, 0x89ABCDEF};
// 0xFEDC has its top bit set, yet as a signed value it is -292, which is still out of 8-bit range,
// so the assembler has to use the full 16-bit immediate.
const u16 imm16s[] = {0x1234, 0xFEDC};

// Lowercase digits without padding match what the disassembler prints, which matters where a case
// is compared as text. The longest result, "0xffffffff", takes 11 bytes with its terminator.
std::string hex(u32 value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// The "ds:" makes the assembler read a bare number as a memory operand instead of an immediate. DS
// is the default segment for such an address, so no prefix byte is added.
std::string dword(u32 address) { return "DWORD PTR ds:" + hex(address); }
std::string word(u32 address) { return "WORD PTR ds:" + hex(address); }

using RegReg = void (*)(int, int);
using RegMem = void (*)(int, x86Mem);
using MemReg = void (*)(x86Mem, int);
using RegImm32 = void (*)(int, u32);
using RegImm16 = void (*)(int, u16);
using MemImm32 = void (*)(x86Mem, u32);
using MemImm16 = void (*)(x86Mem, u16);
using Reg = void (*)(int);
using Mem = void (*)(x86Mem);

// Source and destination have separate name tables because MOVSX and MOVZX mix widths: reg32 for
// the target, reg8 or reg16 for the source. Both tables are indexed by the same numbers that go to
// the emitter.
void addRegReg(Cases& cases, const char* mnemonic, RegReg emit, const char* const* toNames = reg32,
               const char* const* fromNames = reg32) {
    // All 64 pairs are built, including a register with itself. Each lambda copies its loop
    // variables, since it is run later from the case list, when the loops are over.
    for (int to = 0; to < 8; ++to)
        for (int from = 0; from < 8; ++from)
            cases.push_back({std::string(mnemonic) + " " + toNames[to] + ", " + fromNames[from],
                             [=] { emit(to, from); }});
}

// OP reg, [m]. The assembler writes MOV with EAX in its short absolute form,
// so those cases go to the disassembler.
void addRegMem(Cases& cases, const char* mnemonic, RegMem emit, const char* const* names = reg32,
               bool wordSized = false, bool accumulatorHasShortForm = false) {
    // Register names and operand size are chosen independently. A 16-bit MOVSX load, for instance,
    // passes reg32 names with wordSized true and yields "movsx eax, WORD PTR ds:...".
    for (int to = 0; to < 8; ++to)
        for (u32 address : addresses) {
            // Only word and dword operands can be produced here; byte loads are spelled out in the
            // MovsxMovzx test.
            const std::string operand = wordSized ? word(address) : dword(address);
            // For EAX the assembler would write the A1 opcode with a bare address, while the
            // emitter writes 8B 05, as the worked examples show. Both are valid, so the bytes are
            // decoded and compared as text. That text has no space after the comma because the
            // disassembler prints none.
            if (to == EAX && accumulatorHasShortForm)
                cases.push_back({std::string(mnemonic) + " " + names[to] + "," + operand,
                                 [=] { emit(to, address); }, X86Oracle::disassembler});
            else
                cases.push_back({std::string(mnemonic) + " " + names[to] + ", " + operand,
                                 [=] { emit(to, address); }});
        }
}

// The store counterpart of addRegMem. The emitter functions take the destination first, so the
// address is the first argument here and the register the second.
void addMemReg(Cases& cases, const char* mnemonic, MemReg emit, const char* const* names = reg32,
               bool wordSized = false, bool accumulatorHasShortForm = false) {
    for (int from = 0; from < 8; ++from)
        for (u32 address : addresses) {
            const std::string operand = wordSized ? word(address) : dword(address);
            if (from == EAX && accumulatorHasShortForm)
                cases.push_back({std::string(mnemonic) + " " + operand + "," + names[from],
                                 [=] { emit(address, from); }, X86Oracle::disassembler});
            else
                cases.push_back({std::string(mnemonic) + " " + operand + ", " + names[from],
                                 [=] { emit(address, from); }});
        }
}

// Each register is paired with each immediate, which makes 16 cases. EAX is included without
// special treatment: with values this large the assembler picks the short accumulator form for
// arithmetic too.
void addRegImm32(Cases& cases, const char* mnemonic, RegImm32 emit) {
    for (int to = 0; to < 8; ++to)
        for (u32 value : imm32s)
            cases.push_back({std::string(mnemonic) + " " + reg32[to] + ", " + hex(value), [=] { emit(to, value); }});
}

void addRegImm16(Cases& cases, const char* mnemonic, RegImm16 emit) {
    for (int to = 0; to < 8; ++to)
        for (u16 value : imm16s)
            cases.push_back({std::string(mnemonic) + " " + reg16[to] + ", " + hex(value), [=] { emit(to, value); }});
}

// Address and immediate are two adjacent 32-bit fields in the instruction. Since the two lists
// share a value, 0x12345678, the other combinations are what would reveal the fields being
// swapped.
void addMemImm32(Cases& cases, const char* mnemonic, MemImm32 emit) {
    for (u32 address : addresses)
        for (u32 value : imm32s)
            cases.push_back({std::string(mnemonic) + " " + dword(address) + ", " + hex(value),
                             [=] { emit(address, value); }});
}

void addMemImm16(Cases& cases, const char* mnemonic, MemImm16 emit) {
    for (u32 address : addresses)
        for (u16 value : imm16s)
            cases.push_back({std::string(mnemonic) + " " + word(address) + ", " + hex(value),
                             [=] { emit(address, value); }});
}

// The '@' marks where the register name goes, so "shl @, cl" becomes "shl edx, cl" for register 2.
// The pattern must contain one: without it find returns npos and replace throws std::out_of_range.
void addReg(Cases& cases, const std::string& pattern, Reg emit, const char* const* names = reg32) {
    for (int reg = 0; reg < 8; ++reg) {
        std::string text = pattern;
        text.replace(text.find('@'), 1, names[reg]);
        cases.push_back({text, [=] { emit(reg); }});
    }
}

void addMem(Cases& cases, const char* mnemonic, Mem emit) {
    for (u32 address : addresses)
        cases.push_back({std::string(mnemonic) + " " + dword(address), [=] { emit(address); }});
}

// The oracles themselves: a wrong encoding must not pass either of them.
TEST(X86EmitEncoding, OraclesNoticeDifferences) {
    // EXPECT_NONFATAL_FAILURE passes when its statement produces exactly one non-fatal failure
    // containing the given text. The operands are swapped here: the code emitted is "add edx,
    // ecx", the same length and opcode but another ModRM byte.
    EXPECT_NONFATAL_FAILURE(expectX86Encodings({{"add ecx, edx", [] { x86AddRegToReg32(EDX, ECX); }}}), "add ecx, edx");
    // The disassembler path gets a load into ECX where EAX is expected. The required text is what
    // was really emitted, so the failure message must show the decoded instruction and not just
    // the expected one.
    EXPECT_NONFATAL_FAILURE(
        expectX86Encodings({{"mov eax,DWORD PTR ds:0x1234", [] { x86MovMemToReg32(ECX, 0x1234u); },
                             X86Oracle::disassembler}}),
        "mov ecx,DWORD PTR ds:0x1234");
    // Two instructions where one is expected, and an instruction cut short.
    EXPECT_NONFATAL_FAILURE(expectX86Encodings({{"cdq", [] {
                                                     x86Cdq();
                                                     x86Cdq();
                                                 }, X86Oracle::disassembler}}),
                            "cdq; cdq");
    // 0xB9 is the opcode of MOV ECX with a 32-bit immediate. With its four immediate bytes
    // missing, a decoder could read whatever follows as the operand, and this must be reported
    // instead of accepted.
    EXPECT_NONFATAL_FAILURE(expectX86Encodings({{"mov ecx,0x0", [] { x86Write8(0xB9); }, X86Oracle::disassembler}}),
                            "runs past");
}

TEST(X86EmitEncoding, Mov) {
    Cases cases;
    addRegReg(cases, "mov", x86MovRegToReg32);
    // MOV between memory and the accumulator has its own short absolute form, in 32 and 16 bits
    // alike, hence the last argument. Arithmetic with a memory operand has no such form, so the
    // other tests leave it at false.
    addMemReg(cases, "mov", x86MovRegToMem32, reg32, false, true);
    addRegMem(cases, "mov", x86MovMemToReg32, reg32, false, true);
    addRegImm32(cases, "mov", x86MovImmToReg32);
    addMemImm32(cases, "mov", x86MovImmToMem32);
    addMemReg(cases, "mov", x86MovRegToMem16, reg16, true, true);
    addRegMem(cases, "mov", x86MovMemToReg16, reg16, true, true);
    addMemImm16(cases, "mov", x86MovImmToMem16);
    expectX86Encodings(cases);
}

// Stores of call arguments: [ESP] without a displacement byte, then disp8.
TEST(X86EmitEncoding, MovToTheStack) {
    Cases cases;
    // 0x7C is the last dword slot that a signed 8-bit displacement can reach; the next one, 128,
    // would need 32 bits. For 0 the assembler drops the displacement, so "[esp+0]" stands for the
    // plain [ESP] form.
    for (u8 displacement : {u8{0}, u8{4}, u8{8}, u8{12}, u8{0x7C}}) {
        // std::to_string takes the u8 as an int and gives decimal text, "124" for 0x7C, rather
        // than a character.
        const std::string operand = "DWORD PTR [esp+" + std::to_string(displacement) + "]";
        for (int from = 0; from < 8; ++from)
            cases.push_back({"mov " + operand + ", " + reg32[from], [=] { x86MovRegToEsp32(displacement, from); }});
        for (u32 value : imm32s)
            cases.push_back({"mov " + operand + ", " + hex(value), [=] { x86MovImmToEsp32(displacement, value); }});
    }
    expectX86Encodings(cases);
}

// [base] for every base register: ESP needs its SIB byte, and EBP, which
// mod 00 cannot name, is written as [EBP + 0] like the assembler does.
TEST(X86EmitEncoding, MovIndirect) {
    Cases cases;
    for (int reg = 0; reg < 8; ++reg)
        for (int base = 0; base < 8; ++base) {
            // The load takes the register first and the store takes the base first, so the
            // destination leads in both. Running all 64 pairs each way shows up any mix-up of the
            // two fields.
            cases.push_back({std::string("mov ") + reg32[reg] + ", DWORD PTR [" + reg32[base] + "]",
                             [=] { x86MovIndToReg32(reg, base); }});
            cases.push_back({std::string("mov DWORD PTR [") + reg32[base] + "], " + reg32[reg],
                             [=] { x86MovRegToInd32(base, reg); }});
        }
    expectX86Encodings(cases);
}

TEST(X86EmitEncoding, MovsxMovzx) {
    Cases cases;
    addRegReg(cases, "movsx", x86MovsxReg8ToReg32, reg32, reg8);
    addRegReg(cases, "movsx", x86MovsxReg16ToReg32, reg32, reg16);
    // Despite the 32-bit register names the memory operand is a word: the flag sets the size of
    // the source, the table that of the destination.
    addRegMem(cases, "movsx", x86MovsxMem16ToReg32, reg32, true);
    addRegReg(cases, "movzx", x86MovzxReg8ToReg32, reg32, reg8);
    addRegReg(cases, "movzx", x86MovzxReg16ToReg32, reg32, reg16);
    addRegMem(cases, "movzx", x86MovzxMem16ToReg32, reg32, true);
    // The shared helper has no byte operand, so these texts are built by hand.
    for (int to = 0; to < 8; ++to)
        for (u32 address : addresses) {
            cases.push_back({std::string("movsx ") + reg32[to] + ", BYTE PTR ds:" + hex(address),
                             [=] { x86MovsxMem8ToReg32(to, address); }});
            cases.push_back({std::string("movzx ") + reg32[to] + ", BYTE PTR ds:" + hex(address),
                             [=] { x86MovzxMem8ToReg32(to, address); }});
        }
    expectX86Encodings(cases);
}

TEST(X86EmitEncoding, AddAdcInc) {
    Cases cases;
    addRegReg(cases, "add", x86AddRegToReg32);
    addRegMem(cases, "add", x86AddMemToReg32);
    addRegImm32(cases, "add", x86AddImmToReg32);
    addMemImm32(cases, "add", x86AddImmToMem32);
    addRegImm16(cases, "add", x86AddImmToReg16);
    addMemImm16(cases, "add", x86AddImmToMem16);
    addRegMem(cases, "add", x86AddMemToReg16, reg16, true);
    addRegImm32(cases, "adc", x86AdcImmToReg32);
    addRegMem(cases, "adc", x86AdcMemToReg32);
    addReg(cases, "inc @", x86IncReg32);
    expectX86Encodings(cases);
}

TEST(X86EmitEncoding, SubSbb) {
    Cases cases;
    addRegReg(cases, "sub", x86SubRegToReg32);
    addRegMem(cases, "sub", x86SubMemToReg32);
    addRegImm32(cases, "sub", x86SubImmToReg32);
    addRegImm16(cases, "sub", x86SubImmToReg16);
    addMemImm16(cases, "sub", x86SubImmToMem16);
    addRegReg(cases, "sbb", x86SbbRegToReg32);
    addRegMem(cases, "sbb", x86SbbMemToReg32);
    addRegImm32(cases, "sbb", x86SbbImmToReg32);
    expectX86Encodings(cases);
}

TEST(X86EmitEncoding, MultiplyDivide) {
    Cases cases;
    // With a single operand these instructions use EAX and EDX implicitly. The assembler also
    // keeps "imul ecx" in that form and does not turn it into the two-operand one.
    addReg(cases, "imul @", x86ImulReg32);
    addMem(cases, "mul", x86MulMem32);
    addMem(cases, "imul", x86ImulMem32);
    addReg(cases, "div @", x86DivReg32);
    addReg(cases, "idiv @", x86IdivReg32);
    expectX86Encodings(cases);
}

// A count of 1 takes the short D1 form, which the assembler picks as well.
TEST(X86EmitEncoding, Shifts) {
    using Shift = void (*)(int, u8);
    const struct {
        const char* mnemonic;
        Shift byImmediate;
        Reg byCl;
    } shifts[] = {
        {"shl", x86ShlImmReg32, x86ShlClReg32},
        {"shr", x86ShrImmReg32, x86ShrClReg32},
        {"sar", x86SarImmReg32, x86SarClReg32},
    };
    Cases cases;
    for (const auto& shift : shifts) {
        // Count 1 has an encoding of its own, while 0 and 2 on either side of it must keep the
        // general form with a count byte. 31 is the largest count the processor does not mask for
        // a 32-bit operand.
        for (int reg = 0; reg < 8; ++reg)
            for (u8 count : {u8{1}, u8{0}, u8{2}, u8{16}, u8{31}}) {
                Shift emit = shift.byImmediate;
                cases.push_back({std::string(shift.mnemonic) + " " + reg32[reg] + ", " + std::to_string(count),
                                 [=] { emit(reg, count); }});
            }
        addReg(cases, std::string(shift.mnemonic) + " @, cl", shift.byCl);
    }
    expectX86Encodings(cases);
}

TEST(X86EmitEncoding, OrXorAnd) {
    Cases cases;
    addRegReg(cases, "or", x86OrRegToReg32);
    addRegMem(cases, "or", x86OrMemToReg32);
    addRegImm32(cases, "or", x86OrImmToReg32);
    addMemImm32(cases, "or", x86OrImmToMem32);
    addRegMem(cases, "or", x86OrMemToReg16, reg16, true);
    addRegReg(cases, "xor", x86XorRegToReg32);
    addRegMem(cases, "xor", x86XorMemToReg32);
    addRegImm32(cases, "xor", x86XorImmToReg32);
    addMemImm32(cases, "xor", x86XorImmToMem32);
    addRegReg(cases, "xor", x86XorRegToReg16, reg16, reg16);
    addRegImm32(cases, "and", x86AndImmToReg32);
    addMemImm32(cases, "and", x86AndImmToMem32);
    addRegMem(cases, "and", x86AndMemToReg32);
    addMemReg(cases, "and", x86AndRegToMem16, reg16, true);
    addRegMem(cases, "and", x86AndMemToReg16, reg16, true);
    expectX86Encodings(cases);
}

TEST(X86EmitEncoding, NotNegCmpTest) {
    Cases cases;
    addReg(cases, "not @", x86NotReg32);
    addReg(cases, "neg @", x86NegReg32);
    addRegReg(cases, "cmp", x86CmpRegToReg32);
    addRegMem(cases, "cmp", x86CmpMemToReg32);
    addRegImm32(cases, "cmp", x86CmpImmToReg32);
    addMemImm32(cases, "cmp", x86CmpImmToMem32);
    addMemImm16(cases, "cmp", x86CmpImmToMem16);
    addRegMem(cases, "cmp", x86CmpMemToReg16, reg16, true);
    // TEST gives the same result with its operands swapped, but the ModRM byte differs, so the
    // operand order still has to match the assembler's.
    addRegReg(cases, "test", x86TestRegToReg32);
    addRegImm32(cases, "test", x86TestImmToReg32);
    expectX86Encodings(cases);
}

TEST(X86EmitEncoding, SetccCdqStackRet) {
    Cases cases;
    // SETcc writes a byte register, so the number given to the emitter is looked up in reg8 and 4
    // to 7 mean AH to BH.
    addReg(cases, "sets @", x86SetS8, reg8);
    addReg(cases, "setl @", x86SetL8, reg8);
    addReg(cases, "setb @", x86SetB8, reg8);
    cases.push_back({"cdq", x86Cdq});
    addReg(cases, "push @", x86PushReg32);
    addMem(cases, "push", x86PushMem32);
    // Both values are too large for a sign-extended byte, so the assembler uses opcode 68 as well.
    // A small value such as 1 would make it choose 6A, which is why "push 1" is among the worked
    // examples instead.
    for (u32 value : imm32s) cases.push_back({"push " + hex(value), [=] { x86PushImm32(value); }});
    addReg(cases, "pop @", x86PopReg32);
    cases.push_back({"ret", x86Ret});
    expectX86Encodings(cases);
}

// These two serve only as call targets whose addresses are encoded; no test runs them. The second
// has another calling convention and thus another function type, which x86CallFunc must accept
// too.
u32 calledFunction(u32 value) { return value + 1; }
u32 KORIM_STDCALL calledStdcallFunction(u32 value) { return value + 2; }

// The assembler resolves each call at the address where the emitter wrote it.
TEST(X86EmitEncoding, CallsAreRelativeToWhereTheyAreWritten) {
    Cases cases;
    // The targets lie at both ends of the address space and on both sides of its middle. A 32-bit
    // displacement wraps around modulo 2^32, so each can be reached from wherever the code is
    // written.
    for (u32 target : {0x00001000u, 0xFFFFF000u, 0x7FFFFFF0u, 0x80000010u})
        cases.push_back({"call " + hex(target), [=] { x86CallFunc(target); }});
    const u32 function = static_cast<u32>(reinterpret_cast<std::uintptr_t>(&calledFunction));
    cases.push_back({"call " + hex(function), [] { x86CallFunc(calledFunction); }});
    const u32 stdcallFunction = static_cast<u32>(reinterpret_cast<std::uintptr_t>(&calledStdcallFunction));
    cases.push_back({"call " + hex(stdcallFunction), [] { x86CallFunc(calledStdcallFunction); }});
    // The argument is evaluated before anything is written, so the cursor still holds the address
    // of the call itself. Calling that address gives a displacement of -5, and calling the cursor
    // plus 5 gives 0.
    cases.push_back({"call .", [] { x86CallFunc(x86EmitCursor); }});
    cases.push_back({"call .+5", [] { x86CallFunc(x86EmitCursor + 5); }});
    expectX86Encodings(cases);
}

// Displacements as given, forwards and backwards; the assembler picks the
// short form for every target in reach.
TEST(X86EmitEncoding, Jumps8) {
    using Jump = u8* (*)(u8);
    const struct {
        const char* mnemonic;
        Jump emit;
    } jumps[] = {{"jmp", x86Jmp8}, {"je", x86Je8},   {"jne", x86Jne8}, {"jl", x86Jl8},
                 {"jge", x86Jge8}, {"jle", x86Jle8}, {"jg", x86Jg8},   {"jb", x86Jb8},
                 {"jae", x86Jae8}, {"jbe", x86Jbe8}, {"ja", x86Ja8}};
    Cases cases;
    for (const auto& jump : jumps)
        for (int displacement : {0, 5, 127, -128, -2, -1}) {
            Jump emit = jump.emit;
            // The processor counts from the end of the two-byte jump, while the assembler's "." is
            // its start. Displacement 127 therefore becomes ".+129" and -128 becomes ".-126".
            const int offset = 2 + displacement;
            cases.push_back({std::string(jump.mnemonic) + (offset < 0 ? " .-" : " .+") + std::to_string(offset < 0 ? -offset : offset),
                             [=] { emit(static_cast<u8>(displacement)); }});
        }
    expectX86Encodings(cases);
}

// Beyond 8-bit reach the assembler takes the 32-bit forms too; patched
// 32-bit jumps land where its labels do, at any distance.
TEST(X86EmitEncoding, Jumps32) {
    using Jump = u8* (*)(u32);
    // The length covers opcode and displacement: one opcode byte for JMP, two for the conditional
    // jumps, then four bytes. It is needed to turn a displacement into an offset from ".".
    const struct {
        const char* mnemonic;
        Jump emit;
        int length;
    } jumps[] = {{"jmp", x86Jmp32, 5}, {"je", x86Je32, 6}, {"jne", x86Jne32, 6}};
    Cases cases;
    for (const auto& jump : jumps) {
        for (int displacement : {0x1000, -0x1000, 0x7FFFFF00}) {
            Jump emit = jump.emit;
            // Widening first keeps the sum and its negation clear of int overflow. For JE, -0x1000
            // gives 6 - 4096 = -4090, written as ".-4090".
            const long long offset = jump.length + static_cast<long long>(displacement);
            cases.push_back({std::string(jump.mnemonic) + (offset < 0 ? " .-" : " .+") +
                                 std::to_string(offset < 0 ? -offset : offset),
                             [=] { emit(static_cast<u32>(displacement)); }});
        }
        Jump emit = jump.emit;
        // 200 bytes is past the reach of a short jump, so the assembler takes the long form for
        // the label as well. The patched displacement must then be 200, stored as C8 00 00 00.
        cases.push_back({std::string(jump.mnemonic) + " 1f; .fill 200, 1, 0x90; 1:", [=] {
                             u8* patch = emit(0);
                             for (int i = 0; i < 200; ++i) x86Write8(0x90);
                             x86PatchJump32(patch);
                         }});
    }
    expectX86Encodings(cases);
}

// Jumps emitted with 0 and patched later land where the assembler's labels do.
TEST(X86EmitEncoding, PatchedForwardJumps) {
    auto fill = [](int count) {
        for (int i = 0; i < count; ++i) x86Write8(0x90);
    };
    // Each emitter returns the address of its displacement, and patching makes the jump land at
    // the current cursor. The order is therefore fixed: emit the jump, emit what it skips, then
    // patch. Some lambdas hold fill by reference, which works because the cases run before this
    // test returns.
    Cases cases = {
        {"je 1f; 1:", [] { x86PatchJump8(x86Je8(0)); }},
        {"jne 1f; nop; 1:",
         [&] {
             u8* jump = x86Jne8(0);
             fill(1);
             x86PatchJump8(jump);
         }},
        {"jmp 1f; .fill 127, 1, 0x90; 1:",
         [&] {
             // 127 skipped bytes is the farthest a short jump goes, so the assembler still picks
             // the short form here.
             u8* jump = x86Jmp8(0);
             fill(127);
             x86PatchJump8(jump);
         }},
        // Two jumps kept open at once, patched to the same place.
        {"jl 1f; jg 1f; .fill 10, 1, 0x90; 1: ret",
         [&] {
             // The slots are shared storage for the addresses of open jumps. Both jumps end at the
             // same label but start two bytes apart, so their displacements are 12 and 10.
             x86Jump8Slots[0] = x86Jl8(0);
             x86Jump8Slots[1] = x86Jg8(0);
             fill(10);
             x86PatchJump8(x86Jump8Slots[0]);
             x86PatchJump8(x86Jump8Slots[1]);
             x86Ret();
         }},
        // If-else: the unconditional jump over the else arm is patched after it.
        {"cmp eax, ecx; jge 1f; mov eax, ecx; jmp 2f; 1: mov eax, edx; 2: ret",
         [] {
             // The jump to the else arm is patched only after the JMP has been written, or the
             // comparison would land on that JMP. It skips a two-byte MOV and the two-byte JMP, a
             // displacement of 4; the JMP skips the else arm's MOV, a displacement of 2.
             x86CmpRegToReg32(EAX, ECX);
             u8* toElse = x86Jge8(0);
             x86MovRegToReg32(EAX, ECX);
             u8* toEnd = x86Jmp8(0);
             x86PatchJump8(toElse);
             x86MovRegToReg32(EAX, EDX);
             x86PatchJump8(toEnd);
             x86Ret();
         }},
        // Nested: the inner jump is patched before the outer one.
        {"jle 2f; je 1f; nop; 1: nop; nop; 2:",
         [&] {
             // The outer jump spans the inner jump (2 bytes) and three NOPs, so its displacement
             // is 5; the inner one skips a single NOP.
             u8* outer = x86Jle8(0);
             u8* inner = x86Je8(0);
             fill(1);
             x86PatchJump8(inner);
             fill(2);
             x86PatchJump8(outer);
         }},
    };
    expectX86Encodings(cases);
}

// Gives the bytes from start up to but not including end as uppercase hex separated by spaces, and
// an empty string if there are none. A piece is at most a space, two digits and the terminator,
// which just fills the four characters.
std::string bytesAt(const u8* start, const u8* end) {
    std::string text;
    char piece[4];
    for (const u8* p = start; p < end; ++p) {
        std::snprintf(piece, sizeof piece, "%s%02X", p == start ? "" : " ", *p);
        text += piece;
    }
    return text;
}

// Encodings written out by hand, among them the short accumulator forms that
// the assembler's own choices (sign-extended 8-bit immediates) would hide.
TEST(X86EmitEncoding, WorkedExamples) {
    // Immediates keep their full width even for small values: "add ecx, 5" ends in four bytes, and
    // "sub cx, 1" has a 66 prefix and ends in two. EAX drops the ModRM byte in the immediate forms
    // but keeps it in the memory moves, as 8B 05 shows.
    const struct {
        const char* name;
        void (*emit)();
        const char* bytes;
    } examples[] = {
        {"add eax, 5", [] { x86AddImmToReg32(EAX, 5); }, "05 05 00 00 00"},
        {"add ecx, 5", [] { x86AddImmToReg32(ECX, 5); }, "81 C1 05 00 00 00"},
        {"shl edx, 1", [] { x86ShlImmReg32(EDX, 1); }, "D1 E2"},
        {"shl edx, 3", [] { x86ShlImmReg32(EDX, 3); }, "C1 E2 03"},
        {"mov eax, [esp]", [] { x86MovIndToReg32(EAX, ESP); }, "8B 04 24"},
        {"mov eax, [ecx]", [] { x86MovIndToReg32(EAX, ECX); }, "8B 01"},
        {"sub ax, 1", [] { x86SubImmToReg16(EAX, 1); }, "66 2D 01 00"},
        {"sub cx, 1", [] { x86SubImmToReg16(ECX, 1); }, "66 81 E9 01 00"},
        {"add ax, 1", [] { x86AddImmToReg16(EAX, 1); }, "66 05 01 00"},
        {"adc eax, 1", [] { x86AdcImmToReg32(EAX, 1); }, "15 01 00 00 00"},
        {"sub eax, 1", [] { x86SubImmToReg32(EAX, 1); }, "2D 01 00 00 00"},
        {"or eax, 1", [] { x86OrImmToReg32(EAX, 1); }, "0D 01 00 00 00"},
        {"xor eax, 1", [] { x86XorImmToReg32(EAX, 1); }, "35 01 00 00 00"},
        {"and eax, 1", [] { x86AndImmToReg32(EAX, 1); }, "25 01 00 00 00"},
        {"cmp eax, 1", [] { x86CmpImmToReg32(EAX, 1); }, "3D 01 00 00 00"},
        {"test eax, 1", [] { x86TestImmToReg32(EAX, 1); }, "A9 01 00 00 00"},
        {"cmp ebx, -1", [] { x86CmpImmToReg32(EBX, 0xFFFFFFFF); }, "81 FB FF FF FF FF"},
        {"push 1", [] { x86PushImm32(1); }, "68 01 00 00 00"},
        {"mov eax, [m]", [] { x86MovMemToReg32(EAX, 0x00001234u); }, "8B 05 34 12 00 00"},
        {"mov [m], eax", [] { x86MovRegToMem32(0x00001234u, EAX); }, "89 05 34 12 00 00"},
    };
    u8 buffer[16];
    for (const auto& example : examples) {
        // Every example starts again at the front of the buffer. Bytes left by a longer one do no
        // harm, since the text stops at the cursor.
        x86SetEmitCursor(buffer);
        example.emit();
        EXPECT_EQ(bytesAt(buffer, x86EmitCursor), example.bytes) << example.name;
    }
}

TEST(X86EmitCursorTest, WritersStoreLittleEndianAndReturnTheirAddress) {
    u8 buffer[16] = {};
    x86SetEmitCursor(buffer);
    EXPECT_EQ(x86Write8(0xAB), buffer);
    EXPECT_EQ(x86Write16(0x1234), buffer + 1);
    EXPECT_EQ(x86Write32(0xDEADBEEF), buffer + 3);
    // Mode 3, register 2 and r/m 1 pack into 0xC0 + 0x10 + 1 = 0xD1. In the next call 15 and 13
    // are cut down to 7 and 5, which gives 0x38 + 5 = 0x3D.
    x86ModRM(3, 2, 1);
    x86ModRM(0, 15, 13);  // only the low three bits of each field count
    EXPECT_EQ(x86EmitCursor, buffer + 9);
    EXPECT_EQ(bytesAt(buffer, x86EmitCursor), "AB 34 12 EF BE AD DE D1 3D");
}

TEST(X86EmitCursorTest, AlignmentAlwaysMovesToTheNextMultiple) {
    // A cursor already on a multiple still advances by a whole step: 0x10000020 by 32 goes to
    // 0x10000040, the same place as 0x10000021. With a step of 1 it moves one byte. These
    // addresses are plain numbers that need not be mapped, which holds only as long as aligning
    // touches no memory.
    const struct {
        u32 from;
        u32 n;
        u32 to;
    } cases[] = {
        {0x10000020, 32, 0x10000040}, {0x10000021, 32, 0x10000040}, {0x1000003F, 32, 0x10000040},
        {0x10000040, 16, 0x10000050}, {0x10000041, 16, 0x10000050}, {0x10000000, 1, 0x10000001},
        {0x10000005, 4, 0x10000008},
    };
    u8 untouched = 0x5A;
    for (const auto& c : cases) {
        x86SetEmitCursor(reinterpret_cast<u8*>(c.from));
        x86AlignEmitCursor(c.n);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(x86EmitCursor), c.to) << std::hex << c.from << " by " << c.n;
    }
    // The skipped bytes are not written.
    u8 buffer[64];
    for (u8& byte : buffer) byte = untouched;
    // Rounds up to a 16-byte boundary. That moves at most 15 bytes into the buffer, so the 16
    // bytes checked below stay well inside its 64.
    u8* start = reinterpret_cast<u8*>((reinterpret_cast<std::uintptr_t>(buffer) + 15) & ~std::uintptr_t{15});
    // Starting one past the boundary makes the cursor skip 15 bytes, each of which must still hold
    // the fill value.
    x86SetEmitCursor(start + 1);
    x86AlignEmitCursor(16);
    EXPECT_EQ(x86EmitCursor, start + 16);
    for (const u8* p = start; p < start + 16; ++p) EXPECT_EQ(*p, untouched);
}

TEST(X86EmitCursorTest, CallStoresTheDistanceFromTheNextInstruction) {
    u8 buffer[8];
    x86SetEmitCursor(buffer);
    const u32 target = 0x00400000;
    x86CallFunc(target);
    // The displacement begins one byte into the buffer and may be unaligned, so it is copied out
    // instead of being read through a u32 pointer.
    u32 stored;
    std::memcpy(&stored, buffer + 1, 4);
    EXPECT_EQ(buffer[0], 0xE8);
    // The subtraction wraps in 32 bits. With the buffer at 0xFFFFD000, for example, 0x00400000 -
    // 0xFFFFD000 - 5 gives 0x00402FFB, which leads forward past the top of the address space to
    // the target.
    EXPECT_EQ(stored, target - static_cast<u32>(reinterpret_cast<std::uintptr_t>(buffer)) - 5);
    EXPECT_EQ(x86EmitCursor, buffer + 5);
}

// 127 bytes is the reach of an 8-bit jump; one more is reported on standard
// output and marks the compilation as broken.
TEST(X86EmitCursorTest, PatchingBeyondReachIsReported) {
    u8 buffer[300];
    const struct {
        int distance;
        bool reported;
    } cases[] = {{0, false}, {127, false}, {128, true}, {255, true}};
    for (const auto& c : cases) {
        // The flag is global, so it is cleared for each case; otherwise one overflow could show up
        // in the next.
        x86Jump8Overflow = false;
        x86SetEmitCursor(buffer);
        u8* displacement = x86Jmp8(0);
        // Distances count from the byte after the displacement, where the processor takes up
        // execution if it does not jump. Moving the cursor there is enough, as the bytes between
        // play no part.
        x86SetEmitCursor(displacement + 1 + c.distance);
        testing::internal::CaptureStdout();
        x86PatchJump8(displacement);
        // The message may still sit in the stdio buffer, so it is pushed out before the capture is
        // read.
        std::fflush(stdout);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, c.reported ? "j8 greater than 0x7f!!\n" : "") << c.distance;
        EXPECT_EQ(x86Jump8Overflow, c.reported) << c.distance;
        // The stored byte is checked only for jumps within reach; what it holds after an overflow
        // is left open.
        if (!c.reported) {
            EXPECT_EQ(*displacement, c.distance);
        }
    }
}

// ---- emitted code that runs ----

u32 runA, runB, runResult;

TEST(X86EmitRun, IfElseWithPatchedJumpsPicksTheSignedMaximum) {
    ExecCode code;
    u8* entry = code.begin();
    // The operands are the addresses of the globals, not their values at this moment, so code
    // emitted once can run for every case below.
    x86MovMemToReg32(EAX, &runA);
    x86MovMemToReg32(ECX, &runB);
    x86CmpRegToReg32(EAX, ECX);
    // EAX already holds A, so when A is greater or equal the jump just skips the move that would
    // replace it with B.
    u8* keepA = x86Jge8(0);
    x86MovRegToReg32(EAX, ECX);
    x86PatchJump8(keepA);
    x86MovRegToMem32(&runResult, EAX);
    x86Ret();
    code.end();

    // In the last pair the subtraction behind CMP overflows. JGE compares the sign and overflow
    // flags and still chooses correctly, where a test of the sign alone would not. The smallest
    // s32 is written as a difference because its magnitude does not fit in an int.
    const struct {
        s32 a, b, max;
    } cases[] = {{1, 2, 2}, {2, 1, 2}, {-5, 3, 3}, {-5, -7, -5}, {0x7FFFFFFF, -0x7FFFFFFF - 1, 0x7FFFFFFF}};
    for (const auto& c : cases) {
        runA = static_cast<u32>(c.a);
        runB = static_cast<u32>(c.b);
        ExecCode::call(entry);
        EXPECT_EQ(static_cast<s32>(runResult), c.max) << c.a << ", " << c.b;
    }
}

// Signed division through CDQ and IDIV, the remainder kept in EDX; the
// callee-saved registers this uses are given back.
TEST(X86EmitRun, SignedDivisionAndIndirectStores) {
    // The address of this array is built into the code as an immediate, so it has to stay the same
    // for as long as the code is run.
    static u32 results[2];
    ExecCode code;
    u8* entry = code.begin();
    x86PushReg32(EBX);
    x86PushReg32(ESI);
    x86MovMemToReg32(EAX, &runA);
    // IDIV divides the 64-bit value in EDX:EAX, so EAX must be loaded first and its sign then
    // spread into EDX. Without this step a leftover EDX would change the quotient or raise a
    // divide error. The load of EBX after it leaves EDX alone.
    x86Cdq();
    x86MovMemToReg32(EBX, &runB);
    x86IdivReg32(EBX);
    x86MovImmToReg32(ESI, static_cast<u32>(reinterpret_cast<std::uintptr_t>(results)));
    x86MovRegToInd32(ESI, EAX);
    // Steps on to results[1] for the remainder; ESI is a byte address, so one u32 is 4.
    x86AddImmToReg32(ESI, 4);
    x86MovRegToInd32(ESI, EDX);
    // Popped in the reverse order of the pushes, so that each register gets its own value back and
    // ESP points at the return address again for RET.
    x86PopReg32(ESI);
    x86PopReg32(EBX);
    x86Ret();
    code.end();

    // IDIV rounds towards zero and the remainder takes the sign of the dividend: -7 / 2 is -3 with
    // remainder -1, while 7 / -2 is -3 with remainder 1.
    const struct {
        s32 a, b, quotient, remainder;
    } cases[] = {{7, 2, 3, 1}, {-7, 2, -3, -1}, {7, -2, -3, 1}, {-8, -2, 4, 0}};
    for (const auto& c : cases) {
        runA = static_cast<u32>(c.a);
        runB = static_cast<u32>(c.b);
        ExecCode::call(entry);
        EXPECT_EQ(static_cast<s32>(results[0]), c.quotient) << c.a << " / " << c.b;
        EXPECT_EQ(static_cast<s32>(results[1]), c.remainder) << c.a << " % " << c.b;
    }
}

// What the called function saw, kept for the test to check afterwards. The defaults make a call
// that did not happen visible, with a count of 0 and the stack marked as not aligned.
struct CallRecord {
    u32 first = 0, second = 0;
    bool stackAligned = false;
    int calls = 0;
} callRecord;

// GCC's i386 code expects ESP 16-byte aligned at every call: at entry the
// return address sits just below such a boundary.
__attribute__((noinline)) u32 recordCall(u32 first, u32 second) {
    const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    // The frame address is the value of EBP after the prologue, with the saved EBP and the return
    // address, 4 bytes each, above it. Adding 8 gives ESP as it was just before the call
    // instruction.
    callRecord.stackAligned = (frame + 8) % 16 == 0;
    callRecord.first = first;
    callRecord.second = second;
    ++callRecord.calls;
    // The result depends on the argument order: 4 and 7 give 47, but swapped they would give 74.
    return first * 10 + second;
}

// A call into C++ with two arguments on the stack: entered with ESP 4 below a
// 16-byte boundary, the code pads by 4 so that ESP is aligned at the call.
TEST(X86EmitRun, CallIntoCppWithAlignedStack) {
    ExecCode code;
    u8* entry = code.begin();
    // Modulo 16, ESP is 12 at entry, 8 after this padding and 0 after the two pushes. Another
    // pushed argument would need a different padding.
    x86SubImmToReg32(ESP, 4);
    // Arguments are pushed from right to left, so the 7 that goes first is the second parameter.
    x86PushImm32(7);
    x86PushMem32(&runA);
    x86CallFunc(recordCall);
    // The caller removes the arguments under this convention: 8 bytes for the two of them plus the
    // 4 of padding. ADD leaves the return value in EAX untouched, and RET then finds its address.
    x86AddImmToReg32(ESP, 12);
    x86MovRegToMem32(&runResult, EAX);
    x86Ret();
    code.end();

    // Set after the code was emitted but before it runs, so the 4 arrives only if the push reads
    // memory at run time.
    runA = 4;
    ExecCode::call(entry);
    EXPECT_EQ(callRecord.calls, 1);
    EXPECT_EQ(callRecord.first, 4u);
    EXPECT_EQ(callRecord.second, 7u);
    EXPECT_TRUE(callRecord.stackAligned);
    EXPECT_EQ(runResult, 47u);
}

// SETcc after a comparison, widened with MOVZX.
TEST(X86EmitRun, SetccWidensTheComparisonResult) {
    ExecCode code;
    u8* less = code.begin();
    // SETL writes only AL, so the rest of EAX is cleared beforehand. That has to come before the
    // comparison, because XOR changes the flags that SETL reads.
    x86XorRegToReg32(EAX, EAX);
    x86MovMemToReg32(ECX, &runA);
    x86CmpMemToReg32(ECX, &runB);
    x86SetL8(EAX);
    x86Ret();
    code.end();
    // A second function with its own entry point; both stay callable for the cases below.
    u8* below = code.begin();
    x86MovMemToReg32(ECX, &runA);
    x86CmpMemToReg32(ECX, &runB);
    // Here the byte goes to CL and is widened afterwards, so no register has to be cleared before
    // the comparison.
    x86SetB8(ECX);
    x86MovzxReg8ToReg32(EAX, ECX);
    x86Ret();
    code.end();

    // The same bits are compared as signed by the first function and as unsigned by the second.
    // 0xFFFFFFFF against 1 is -1 < 1, so less is 1, but as unsigned it is the larger, so below is
    // 0.
    const struct {
        u32 a, b;
        u32 less, below;
    } cases[] = {{1, 2, 1, 1}, {2, 1, 0, 0}, {0xFFFFFFFF, 1, 1, 0}, {1, 0xFFFFFFFF, 0, 1}, {3, 3, 0, 0}};
    for (const auto& c : cases) {
        runA = c.a;
        runB = c.b;
        EXPECT_EQ(ExecCode::call<u32>(less), c.less) << c.a << " < " << c.b;
        EXPECT_EQ(ExecCode::call<u32>(below), c.below) << c.a << " below " << c.b;
    }
}

}  // namespace
