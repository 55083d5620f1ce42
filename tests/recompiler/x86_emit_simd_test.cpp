// The x87, MMX, SSE and SSE2 forms against the GNU assembler, the SSE2
// emulation sequences against the disassembler, and emitted code that runs:
// each emulation gives what the real SSE2 instruction gives.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "exec_code.h"
#include "recompiler/emitter/x86_emit_simd.h"
#include "support/x86_oracle.h"

namespace {

using Cases = std::vector<X86EmitCase>;

// The index is the register number the instruction encoding uses, and the loops below pass the
// same index to the emitter. The order therefore matters: EBX is 3 and ESP is 4, not alphabetical.
const char* const reg32[8] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
const char* const mmx[8] = {"mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7"};
const char* const xmm[8] = {"xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"};

// Operand addresses for the memory forms. The first has four different bytes, so a wrong byte
// order shows; the second has its top bit set and would fit a sign-extended byte, so a shortened
// or mangled displacement shows. Both are multiples of 16.
const u32 addresses[] = {0x12345670, 0xFFFFFFF0};

// Lower case and without leading zeros, so 0x1B becomes "0x1b" and 0 becomes "0x0". The expected
// disassembly below is compared as text and relies on this spelling.
std::string hex(u32 value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// An absolute memory operand in Intel syntax, for example "DWORD PTR ds:0x12345670". The ds: marks
// the number as an address rather than an immediate.
std::string ptr(const char* size, u32 address) { return std::string(size) + " PTR ds:" + hex(address); }

using RegReg = void (*)(int, int);
using RegMem = void (*)(int, x86Mem);
using MemReg = void (*)(x86Mem, int);
using Mem = void (*)(x86Mem);
using RegCount = void (*)(int, u8);

// Pairs a mnemonic with an emitter taking (to, from). Emitters with a further operand, such as the
// shuffles with their order byte, do not fit this signature and get their own loops.
struct RegRegForm {
    const char* mnemonic;
    RegReg emit;
};
struct RegMemForm {
    const char* mnemonic;
    RegMem emit;
};
struct MemForm {
    const char* mnemonic;
    Mem emit;
};
struct ShiftForm {
    const char* mnemonic;
    RegCount emit;
};

// Adds 64 cases, one for each pair of registers. The two name tables are separate because movd and
// movmskps mix register files. The lambda's [=] copies the form itself, not the reference, so a
// form built in the argument list may be gone when the case is emitted.
void addRegReg(Cases& cases, const RegRegForm& form, const char* const* toNames, const char* const* fromNames) {
    for (int to = 0; to < 8; ++to)
        for (int from = 0; from < 8; ++from)
            cases.push_back({std::string(form.mnemonic) + " " + toNames[to] + ", " + fromNames[from],
                             [=] { form.emit(to, from); }});
}

// Adds 16 cases, eight registers by two addresses. The size word must match what the instruction
// reads: DWORD for movss, QWORD for movlps, XMMWORD for movaps.
void addRegMem(Cases& cases, const RegMemForm& form, const char* const* names, const char* size) {
    for (int to = 0; to < 8; ++to)
        for (u32 address : addresses)
            cases.push_back({std::string(form.mnemonic) + " " + names[to] + ", " + ptr(size, address),
                             [=] { form.emit(to, address); }});
}

// The store counterpart of addRegMem. The emitter takes the address first and the register second,
// so it has a different function type from the one RegMemForm holds.
void addMemReg(Cases& cases, const char* mnemonic, MemReg emit, const char* const* names, const char* size) {
    for (int from = 0; from < 8; ++from)
        for (u32 address : addresses)
            cases.push_back({std::string(mnemonic) + " " + ptr(size, address) + ", " + names[from],
                             [=] { emit(address, from); }});
}

void addMem(Cases& cases, const MemForm& form, const char* size) {
    for (u32 address : addresses)
        cases.push_back({std::string(form.mnemonic) + " " + ptr(size, address), [=] { form.emit(address); }});
}

// The counts run from 0 to 63, past the width of word and doubleword lanes. Such a count is still
// a valid immediate byte, and here just the encoding is compared, not the shifted value.
void addShift(Cases& cases, const ShiftForm& form, const char* const* names) {
    for (int reg = 0; reg < 8; ++reg)
        for (u8 count : {u8{0}, u8{1}, u8{7}, u8{31}, u8{63}})
            cases.push_back({std::string(form.mnemonic) + " " + names[reg] + ", " + std::to_string(count),
                             [=] { form.emit(reg, count); }});
}

TEST(X86EmitSimdEncoding, X87) {
    Cases cases;
    for (const MemForm& form : {MemForm{"fild", x87FildMem32}, MemForm{"fistp", x87FistpMem32},
                                MemForm{"fld", x87FldMem32}, MemForm{"fstp", x87FstpMem32},
                                MemForm{"fadd", x87FaddMem32}, MemForm{"fsub", x87FsubMem32},
                                MemForm{"fmul", x87FmulMem32}, MemForm{"fdiv", x87FdivMem32},
                                MemForm{"fcomp", x87FcompMem32}})
        addMem(cases, form, "DWORD");
    // The x87 control word is 16 bits wide, hence WORD where the arithmetic forms above use DWORD.
    addMem(cases, {"fldcw", x87FldcwMem}, "WORD");
    addMem(cases, {"fnstcw", x87FnstcwMem}, "WORD");
    cases.push_back({"fnstsw ax", x87FnstswAx});
    // The emitter takes no operands, so the text spells out the registers it implies.
    // X87ArithmeticThroughMemory checks the direction of the subtraction by running it.
    cases.push_back({"fsubp st(1), st", x87Fsubp});
    cases.push_back({"fsqrt", x87Fsqrt});
    expectX86Encodings(cases);
}

TEST(X86EmitSimdEncoding, Mmx) {
    Cases cases;
    addRegMem(cases, {"movq", mmxMovqMemToReg}, mmx, "QWORD");
    addMemReg(cases, "movq", mmxMovqRegToMem, mmx, "QWORD");
    // PMAXSW and PMINSW on MMX registers arrived with SSE, which is why their emitters carry the
    // sse prefix although they are tested with the mm names.
    for (const RegRegForm& form : {
             RegRegForm{"pand", mmxPandRegToReg},       RegRegForm{"por", mmxPorRegToReg},
             RegRegForm{"pxor", mmxPxorRegToReg},       RegRegForm{"paddb", mmxPaddbRegToReg},
             RegRegForm{"paddw", mmxPaddwRegToReg},     RegRegForm{"paddd", mmxPadddRegToReg},
             RegRegForm{"paddsb", mmxPaddsbRegToReg},   RegRegForm{"paddsw", mmxPaddswRegToReg},
             RegRegForm{"paddusb", mmxPaddusbRegToReg}, RegRegForm{"paddusw", mmxPadduswRegToReg},
             RegRegForm{"psubb", mmxPsubbRegToReg},     RegRegForm{"psubw", mmxPsubwRegToReg},
             RegRegForm{"psubd", mmxPsubdRegToReg},     RegRegForm{"psubsb", mmxPsubsbRegToReg},
             RegRegForm{"psubsw", mmxPsubswRegToReg},   RegRegForm{"pcmpeqb", mmxPcmpeqbRegToReg},
             RegRegForm{"pcmpeqw", mmxPcmpeqwRegToReg}, RegRegForm{"pcmpeqd", mmxPcmpeqdRegToReg},
             RegRegForm{"pcmpgtb", mmxPcmpgtbRegToReg}, RegRegForm{"pcmpgtw", mmxPcmpgtwRegToReg},
             RegRegForm{"pcmpgtd", mmxPcmpgtdRegToReg}, RegRegForm{"pmaxsw", ssePmaxswRegToReg},
             RegRegForm{"pminsw", ssePminswRegToReg}})
        addRegReg(cases, form, mmx, mmx);
    // With a memory operand, PSLLQ and PSRLQ take their shift count from the quadword at the
    // address, unlike the immediate forms that follow.
    for (const RegMemForm& form : {RegMemForm{"psllq", mmxPsllqMemToReg}, RegMemForm{"psrlq", mmxPsrlqMemToReg},
                                   RegMemForm{"por", mmxPorMemToReg}, RegMemForm{"pxor", mmxPxorMemToReg},
                                   RegMemForm{"pand", mmxPandMemToReg}})
        addRegMem(cases, form, mmx, "QWORD");
    // The quadword shifts are logical in both directions, while words and doublewords also have
    // arithmetic right shifts; MMX has no PSRAQ to test.
    for (const ShiftForm& form : {ShiftForm{"psllq", mmxPsllqImm}, ShiftForm{"psrlq", mmxPsrlqImm},
                                  ShiftForm{"psllw", mmxPsllwImm}, ShiftForm{"pslld", mmxPslldImm},
                                  ShiftForm{"psrlw", mmxPsrlwImm}, ShiftForm{"psrld", mmxPsrldImm},
                                  ShiftForm{"psraw", mmxPsrawImm}, ShiftForm{"psrad", mmxPsradImm}})
        addShift(cases, form, mmx);
    cases.push_back({"emms", mmxEmms});
    expectX86Encodings(cases);
}

TEST(X86EmitSimdEncoding, Sse) {
    Cases cases;
    for (const RegMemForm& form : {RegMemForm{"movaps", sseMovapsMemToReg}, RegMemForm{"andps", sseAndpsMemToReg},
                                   RegMemForm{"orps", sseOrpsMemToReg}, RegMemForm{"xorps", sseXorpsMemToReg},
                                   RegMemForm{"mulps", sseMulpsMemToReg}})
        addRegMem(cases, form, xmm, "XMMWORD");
    // These three move part of a register: movss touches one lane in memory, while movlps and
    // movhps touch two, the low and the high half. The size given to the assembler follows that.
    addRegMem(cases, {"movss", sseMovssMemToReg}, xmm, "DWORD");
    addRegMem(cases, {"movlps", sseMovlpsMemToReg}, xmm, "QWORD");
    addRegMem(cases, {"movhps", sseMovhpsMemToReg}, xmm, "QWORD");
    addMemReg(cases, "movaps", sseMovapsRegToMem, xmm, "XMMWORD");
    addMemReg(cases, "movss", sseMovssRegToMem, xmm, "DWORD");
    // CMPEQSS is the assembler's name for CMPSS with predicate 0, so this case also checks the
    // predicate byte that follows the ModRM byte.
    for (const RegRegForm& form : {
             RegRegForm{"movaps", sseMovapsRegToReg},     RegRegForm{"movss", sseMovssRegToReg},
             RegRegForm{"movlhps", sseMovlhpsRegToReg},   RegRegForm{"orps", sseOrpsRegToReg},
             RegRegForm{"xorps", sseXorpsRegToReg},       RegRegForm{"addps", sseAddpsRegToReg},
             RegRegForm{"addss", sseAddssRegToReg},       RegRegForm{"subps", sseSubpsRegToReg},
             RegRegForm{"subss", sseSubssRegToReg},       RegRegForm{"mulps", sseMulpsRegToReg},
             RegRegForm{"mulss", sseMulssRegToReg},       RegRegForm{"divps", sseDivpsRegToReg},
             RegRegForm{"divss", sseDivssRegToReg},       RegRegForm{"maxps", sseMaxpsRegToReg},
             RegRegForm{"maxss", sseMaxssRegToReg},       RegRegForm{"minps", sseMinpsRegToReg},
             RegRegForm{"minss", sseMinssRegToReg},       RegRegForm{"unpcklps", sseUnpcklpsRegToReg},
             RegRegForm{"cmpeqss", sseCmpeqssRegToReg}})
        addRegReg(cases, form, xmm, xmm);
    addMem(cases, {"stmxcsr", sseStmxcsr}, "DWORD");
    addMem(cases, {"ldmxcsr", sseLdmxcsr}, "DWORD");
    expectX86Encodings(cases);
}

TEST(X86EmitSimdEncoding, Sse2) {
    Cases cases;
    for (const RegRegForm& form : {
             RegRegForm{"paddb", sse2PaddbRegToReg},     RegRegForm{"paddw", sse2PaddwRegToReg},
             RegRegForm{"paddd", sse2PadddRegToReg},     RegRegForm{"paddsb", sse2PaddsbRegToReg},
             RegRegForm{"paddsw", sse2PaddswRegToReg},   RegRegForm{"paddusb", sse2PaddusbRegToReg},
             RegRegForm{"paddusw", sse2PadduswRegToReg}, RegRegForm{"psubb", sse2PsubbRegToReg},
             RegRegForm{"psubw", sse2PsubwRegToReg},     RegRegForm{"psubd", sse2PsubdRegToReg},
             RegRegForm{"psubsb", sse2PsubsbRegToReg},   RegRegForm{"psubsw", sse2PsubswRegToReg},
             RegRegForm{"pcmpeqd", sse2PcmpeqdRegToReg}, RegRegForm{"pxor", sse2PxorRegToReg},
             RegRegForm{"pmaxsw", sse2PmaxswRegToReg},   RegRegForm{"pminsw", sse2PminswRegToReg},
             RegRegForm{"cvtps2dq", sse2Cvtps2dqRegToReg}})
        addRegReg(cases, form, xmm, xmm);
    // Two bits of the order select the source lane for each destination lane, lowest bits first.
    // 0x00 repeats lane 0, 0x1B (00 01 10 11) reverses the lanes, 0xE4 (11 10 01 00) keeps them in
    // place and 0xFF repeats lane 3.
    for (int to = 0; to < 8; ++to)
        for (int from = 0; from < 8; ++from)
            for (u8 order : {u8{0x00}, u8{0x1B}, u8{0xE4}, u8{0xFF}})
                cases.push_back({std::string("pshufd ") + xmm[to] + ", " + xmm[from] + ", " + hex(order),
                                 [=] { sse2PshufdRegToReg(to, from, order); }});
    for (const RegMemForm& form : {
             RegMemForm{"pcmpgtb", sse2PcmpgtbMemToReg}, RegMemForm{"pcmpgtw", sse2PcmpgtwMemToReg},
             RegMemForm{"pcmpgtd", sse2PcmpgtdMemToReg}, RegMemForm{"pcmpeqb", sse2PcmpeqbMemToReg},
             RegMemForm{"pcmpeqw", sse2PcmpeqwMemToReg}, RegMemForm{"pcmpeqd", sse2PcmpeqdMemToReg},
             RegMemForm{"por", sse2PorMemToReg}})
        addRegMem(cases, form, xmm, "XMMWORD");
    // In both directions the encoding keeps the XMM register in the ModRM reg field and the
    // general register in r/m. The second form thus has its destination in r/m, the reverse of the
    // usual layout, and looping over both registers exposes a swap.
    addRegReg(cases, {"movd", sse2MovdReg32ToXmm}, xmm, reg32);
    addRegReg(cases, {"movd", sse2MovdXmmToReg32}, reg32, xmm);
    addMemReg(cases, "movd", sse2MovdXmmToMem32, xmm, "DWORD");
    for (const ShiftForm& form : {ShiftForm{"psrlw", sse2PsrlwImm}, ShiftForm{"psrld", sse2PsrldImm},
                                  ShiftForm{"psraw", sse2PsrawImm}, ShiftForm{"psrad", sse2PsradImm},
                                  ShiftForm{"psllw", sse2PsllwImm}, ShiftForm{"pslld", sse2PslldImm}})
        addShift(cases, form, xmm);
    expectX86Encodings(cases);
}

TEST(X86EmitSimdEncoding, VectorUnitForms) {
    Cases cases;
    for (const RegRegForm& form : {
             RegRegForm{"andps", sseAndpsRegToReg},       RegRegForm{"andnps", sseAndnpsRegToReg},
             RegRegForm{"cmpeqps", sseCmpeqpsRegToReg},   RegRegForm{"sqrtss", sseSqrtssRegToReg},
             RegRegForm{"cvttps2dq", sse2Cvttps2dqRegToReg}, RegRegForm{"pand", sse2PandRegToReg},
             RegRegForm{"pandn", sse2PandnRegToReg},      RegRegForm{"por", sse2PorRegToReg},
             RegRegForm{"pcmpgtd", sse2PcmpgtdRegToReg}})
        addRegReg(cases, form, xmm, xmm);
    // The destination is a general register and the source an XMM register, so the name tables
    // differ.
    addRegReg(cases, {"movmskps", sseMovmskpsRegToReg32}, reg32, xmm);
    addRegMem(cases, {"cvttss2si", sseCvttss2siMemToReg32}, reg32, "DWORD");
    addRegMem(cases, {"pand", sse2PandMemToReg}, xmm, "XMMWORD");
    // SHUFPS fills its two low lanes from the destination and its two high lanes from the source.
    // With one register as both, 0x39 (00 11 10 01) rotates the lanes down by one, giving lanes 1,
    // 2, 3, 0.
    for (int to = 0; to < 8; ++to)
        for (int from = 0; from < 8; ++from)
            for (u8 order : {u8{0x00}, u8{0x1B}, u8{0x39}, u8{0xFF}})
                cases.push_back({std::string("shufps ") + xmm[to] + ", " + xmm[from] + ", " + hex(order),
                                 [=] { sseShufpsRegToReg(to, from, order); }});
    expectX86Encodings(cases);
}

// Prints the half-open range from start to end as upper-case byte pairs with single spaces between
// them. A piece is at most a space, two digits and the terminator, which exactly fills its four
// bytes.
std::string bytesAt(const u8* start, const u8* end) {
    std::string text;
    char piece[4];
    for (const u8* p = start; p < end; ++p) {
        std::snprintf(piece, sizeof piece, "%s%02X", p == start ? "" : " ", *p);
        text += piece;
    }
    return text;
}

// These bytes are written out by hand, so the test does not depend on the assembler. In the first,
// F3 0F 10 is the opcode and 15 is ModRM 00 010 101: register 2 with a bare 32-bit address, which
// follows low byte first.
TEST(X86EmitSimdEncoding, WorkedExamples) {
    u8 buffer[16];
    x86SetEmitCursor(buffer);
    sseMovssMemToReg(2, 0x12345678u);
    EXPECT_EQ(bytesAt(buffer, x86EmitCursor), "F3 0F 10 15 78 56 34 12");
    // The cursor goes back to the start of the buffer, overwriting the first example. CA is ModRM
    // 11 001 010, so destination 1 is in reg and source 2 in r/m, and the order byte comes last.
    x86SetEmitCursor(buffer);
    sse2PshufdRegToReg(1, 2, 0x1B);
    EXPECT_EQ(bytesAt(buffer, x86EmitCursor), "66 0F 70 CA 1B");
}

// ---- the emulation sequences, instruction by instruction ----

u32 addressOf(const void* pointer) { return x86Mem(pointer).address; }

// The expected disassembly of the emulated shuffle. The source is spilled to memory; for each lane
// ECX becomes a byte offset into it, and the word found there goes to the address in EBX. With
// order 0x1B, lane 1 gives 0x1B >> 2 = 6, 6 & 3 = 2, times 4 = 8, which is source lane 2. EAX, EBX
// and ECX are overwritten.
std::string pshufdSequence(int to, int from, u8 order) {
    const std::string orderText = hex(order);
    std::string text = "mov eax," + hex(addressOf(sse2EmuSourceArea)) + "; mov ebx," +
                       hex(addressOf(sse2EmuDestinationArea)) + "; movups XMMWORD PTR [eax]," + xmm[from];
    for (int lane = 0; lane < 4; ++lane) {
        text += "; mov ecx," + orderText;
        if (lane > 0) text += "; shr ecx," + hex(2 * lane);
        text += "; and ecx,0x3; shl ecx,0x2; add ecx,eax; mov ecx,DWORD PTR [ecx]; mov DWORD PTR [ebx],ecx";
        // EBX advances by 4 three times, so after the last lane it is 12 bytes past the start, and
        // subtracting 0xc brings it back for the final load.
        text += lane < 3 ? "; add ebx,0x4" : "; sub ebx,0xc";
    }
    return text + "; movups " + xmm[to] + ",XMMWORD PTR [ebx]";
}

// The expected disassembly of the emulated conversion. Each lane is pushed with FLD and popped
// with FISTP, so the x87 stack stays level and the x87 control word decides the rounding. EBX
// serves just the final load, as the lanes are addressed directly.
std::string cvtps2dqSequence(int to, int from) {
    std::string text = "mov eax," + hex(addressOf(sse2EmuConversionArea)) + "; mov ebx," +
                       hex(addressOf(sse2EmuDestinationArea)) + "; movups XMMWORD PTR [eax]," + xmm[from];
    for (int lane = 0; lane < 4; ++lane)
        text += "; fld " + ptr("DWORD", addressOf(&sse2EmuConversionArea[lane])) + "; fistp " +
                ptr("DWORD", addressOf(&sse2EmuDestinationArea[lane]));
    return text + "; movups " + xmm[to] + ",XMMWORD PTR [ebx]";
}

// [base] as the disassembler prints it; EBP can only be written with a displacement.
std::string indirect(int base) { return base == EBP ? "[ebp+0x0]" : std::string("[") + reg32[base] + "]"; }

// These cases compare text with the disassembler's output, so the strings follow its spacing: no
// space after a comma, with "; " between instructions. The addresses of the scratch areas are part
// of the expected text.
TEST(X86EmitSimdEncoding, EmulationSequences) {
    const std::string source = hex(addressOf(sse2EmuSourceArea));
    Cases cases;
    // Covers different registers, the same register as source and destination, and the highest
    // register number as destination.
    for (auto [to, from, order] : {std::tuple{1, 2, 0x1B}, std::tuple{0, 0, 0xE4}, std::tuple{7, 5, 0x00}})
        cases.push_back({pshufdSequence(to, from, static_cast<u8>(order)),
                         [=] { sse2EmuPshufd(to, from, static_cast<u8>(order)); }, X86Oracle::disassembler});
    for (auto [to, from] : {std::pair{1, 2}, std::pair{6, 6}})
        cases.push_back({cvtps2dqSequence(to, from), [=] { sse2EmuCvtps2dq(to, from); }, X86Oracle::disassembler});
    // The sequence uses the destination register itself as the pointer to the scratch area, so no
    // other register is lost. EBP is in the list because its indirect form needs a zero
    // displacement.
    for (int reg : {EAX, ECX, EBX, EBP, ESI, EDI})
        cases.push_back({std::string("mov ") + reg32[reg] + "," + source + "; movups XMMWORD PTR " + indirect(reg) +
                             ",xmm3; mov " + reg32[reg] + ",DWORD PTR " + indirect(reg),
                         [=] { sse2EmuMovdXmmToReg32(reg, 3); }, X86Oracle::disassembler});
    // With memory as the destination there is no register to reuse, so EAX carries both the
    // pointer and the value and is overwritten.
    cases.push_back({"mov eax," + source + "; movups XMMWORD PTR [eax],xmm4; mov eax,DWORD PTR [eax]; mov " +
                         ptr("DWORD", 0x12345678) + ",eax",
                     [] { sse2EmuMovdXmmToMem32(0x12345678u, 4); }, X86Oracle::disassembler});
    // The three upper words are zeroed and the register is stored before EAX receives the area's
    // address. EAX can therefore be the source too, which the first entry checks.
    for (int reg : {EAX, EDX, EDI}) {
        std::string text;
        for (int lane = 1; lane < 4; ++lane)
            text += "mov " + ptr("DWORD", addressOf(&sse2EmuSourceArea[lane])) + ",0x0; ";
        text += "mov " + ptr("DWORD", addressOf(sse2EmuSourceArea)) + "," + reg32[reg] + "; mov eax," + source +
                "; movups xmm5,XMMWORD PTR [eax]";
        cases.push_back({text, [=] { sse2EmuMovdReg32ToXmm(5, reg); }, X86Oracle::disassembler});
    }
    expectX86Encodings(cases);
}

// ---- emitted code that runs ----

alignas(16) u32 vectorIn[4];
// MOVAPS faults on an address that is not a multiple of 16, so the vectors that emitted code loads
// and stores are aligned.
alignas(16) u32 vectorOut[4];
// Holds the real instruction's result, apart from the emulation's, so that one run cannot
// overwrite what the other is compared with.
alignas(16) u32 vectorOutReal[4];

// Emits a function that loads vectorIn into XMM from, runs body, stores XMM to
// into out and gives EBX back.
u8* emitVectorFunction(ExecCode& code, int to, int from, u32* out, void (*body)(int, int, u8), u8 order = 0) {
    u8* entry = code.begin();
    // EBX belongs to the caller under the 32-bit calling convention, and the emulations use it as
    // a pointer. EAX and ECX, which they also change, may be lost across a call.
    x86PushReg32(EBX);
    // The emitted code reads vectorIn when it is called, not when it is emitted, so a test may
    // fill the vector after this function returns.
    sseMovapsMemToReg(from, vectorIn);
    body(to, from, order);
    sseMovapsRegToMem(out, to);
    x86PopReg32(EBX);
    x86Ret();
    code.end();
    return entry;
}

// Both results are compared with a value computed in C++, not just with each other, so a mistake
// common to the two emitters would still fail.
TEST(X86EmitSimdRun, EmulatedPshufdMatchesPshufdForEveryOrder) {
    ExecCode code;
    // All sixteen bytes differ and each high nibble names its lane, so a misplaced byte shows as
    // well as a misplaced lane.
    const u32 lanes[4] = {0x03020100, 0x13121110, 0x23222120, 0x33323130};
    std::memcpy(vectorIn, lanes, sizeof lanes);
    // Different registers, source equal to destination, and the two ends of the register range.
    for (auto [to, from] : {std::pair{1, 2}, std::pair{3, 3}, std::pair{0, 7}}) {
        for (int order = 0; order < 256; ++order) {
            // Each order is an immediate inside the code, so a new pair of functions is emitted
            // for each of the 768 rounds. The two entry pointers are for use within one round.
            code.rewind();
            u8* emulated = emitVectorFunction(
                code, to, from, vectorOut, [](int t, int f, u8 o) { sse2EmuPshufd(t, f, o); }, static_cast<u8>(order));
            u8* real = emitVectorFunction(
                code, to, from, vectorOutReal, [](int t, int f, u8 o) { sse2PshufdRegToReg(t, f, o); },
                static_cast<u8>(order));
            ExecCode::call(emulated);
            ExecCode::call(real);
            for (int lane = 0; lane < 4; ++lane) {
                // For order 0x39, lane 0 takes 0x39 & 3 = 1, so 0x13121110, and lane 3 takes 0x39
                // >> 6 = 0, so 0x03020100.
                const u32 expected = lanes[(order >> (2 * lane)) & 3];
                ASSERT_EQ(vectorOut[lane], expected) << "order " << order << " lane " << lane << " xmm" << to
                                                     << ", xmm" << from;
                ASSERT_EQ(vectorOutReal[lane], expected) << "order " << order << " lane " << lane;
            }
        }
    }
}

// The same check with literal results, which does not lean on the index formula used above.
TEST(X86EmitSimdRun, EmulatedPshufd1BReversesTheLanes) {
    ExecCode code;
    const u32 lanes[4] = {1, 2, 3, 4};
    std::memcpy(vectorIn, lanes, sizeof lanes);
    ExecCode::call(emitVectorFunction(code, 1, 2, vectorOut, [](int t, int f, u8 o) { sse2EmuPshufd(t, f, o); }, 0x1B));
    EXPECT_EQ(vectorOut[0], 4u);
    EXPECT_EQ(vectorOut[1], 3u);
    EXPECT_EQ(vectorOut[2], 2u);
    EXPECT_EQ(vectorOut[3], 1u);
}

// Every general register but ESP as the destination; the others keep their values.
TEST(X86EmitSimdRun, EmulatedMovdToRegisterOverwritesOnlyThatRegister) {
    // Indexed by register number. The ESP slot is neither written nor compared.
    static u32 saved[8];
    const u32 lanes[4] = {0xCAFEF00D, 0x11111111, 0x22222222, 0x33333333};
    std::memcpy(vectorIn, lanes, sizeof lanes);
    for (int target : {EAX, ECX, EDX, EBX, EBP, ESI, EDI}) {
        ExecCode code;
        u8* entry = code.begin();
        // The test overwrites the four registers the caller expects back, so they are saved first
        // and popped below in the opposite order.
        for (int reg : {EBX, EBP, ESI, EDI}) x86PushReg32(reg);
        // Each register gets a value that names it, such as 0xA0000007 in EDI. ESP is left out
        // because the pushes and the return need the stack.
        for (int reg = 0; reg < 8; ++reg)
            if (reg != ESP) x86MovImmToReg32(reg, 0xA0000000u + static_cast<u32>(reg));
        sseMovapsMemToReg(6, vectorIn);
        sse2EmuMovdXmmToReg32(target, 6);
        // The stores use absolute addresses, so no register has to give up its value to serve as a
        // base.
        for (int reg = 0; reg < 8; ++reg)
            if (reg != ESP) x86MovRegToMem32(&saved[reg], reg);
        for (int reg : {EDI, ESI, EBP, EBX}) x86PopReg32(reg);
        x86Ret();
        code.end();

        ExecCode::call(entry);
        for (int reg = 0; reg < 8; ++reg) {
            if (reg == ESP) continue;
            // With EBX as the target, saved[3] must be 0xCAFEF00D while saved[1] is still
            // 0xA0000001.
            EXPECT_EQ(saved[reg], reg == target ? lanes[0] : 0xA0000000u + static_cast<u32>(reg))
                << reg32[reg] << " with destination " << reg32[target];
        }
    }
}

TEST(X86EmitSimdRun, EmulatedMovdToMemoryStoresLaneZero) {
    // The middle word is the target and its neighbours are guards. A store of the whole vector, or
    // one at the wrong offset, would change one of them.
    static u32 words[3];
    const u32 lanes[4] = {0x89ABCDEF, 1, 2, 3};
    std::memcpy(vectorIn, lanes, sizeof lanes);
    words[0] = words[1] = words[2] = 0x55555555;
    ExecCode code;
    u8* entry = code.begin();
    sseMovapsMemToReg(2, vectorIn);
    sse2EmuMovdXmmToMem32(&words[1], 2);
    x86Ret();
    code.end();
    ExecCode::call(entry);
    EXPECT_EQ(words[0], 0x55555555u);
    EXPECT_EQ(words[1], 0x89ABCDEFu);
    EXPECT_EQ(words[2], 0x55555555u);
}

// The upper lanes come out zero whatever the register and the scratch area held.
TEST(X86EmitSimdRun, EmulatedMovdToXmmClearsTheUpperLanes) {
    static u32 value;
    for (int source : {EAX, ECX, EDX, ESI}) {
        ExecCode code;
        u8* entry = code.begin();
        // ESI is one of the sources tested and belongs to the caller, so it is kept across the
        // function.
        x86PushReg32(ESI);
        x86MovMemToReg32(source, &value);
        sseMovapsMemToReg(7, vectorIn);  // all ones
        sse2EmuMovdReg32ToXmm(7, source);
        sseMovapsRegToMem(vectorOut, 7);
        x86PopReg32(ESI);
        x86Ret();
        code.end();

        // Filling the vector after the code is emitted works because the code loads it when
        // called. XMM7 then starts with ones in the lanes that must come out zero.
        for (u32& lane : vectorIn) lane = 0xFFFFFFFF;
        // Dirties the scratch area before each call, so zeros left there by an earlier round
        // cannot hide a missing clear.
        for (u32& word : sse2EmuSourceArea) word = 0xFFFFFFFF;
        // The value differs for each source, for example 0x12345606 for ESI, so a result left over
        // from the previous round fails.
        value = 0x12345600u + static_cast<u32>(source);
        ExecCode::call(entry);
        EXPECT_EQ(vectorOut[0], value) << reg32[source];
        EXPECT_EQ(vectorOut[1], 0u) << reg32[source];
        EXPECT_EQ(vectorOut[2], 0u) << reg32[source];
        EXPECT_EQ(vectorOut[3], 0u) << reg32[source];
    }
}

// x87 control words and MXCSR values for the four rounding modes.
struct RoundingMode {
    const char* name;
    u16 x87Control;
    u32 mxcsr;
};
// The index is the rounding field's value: bits 10-11 of the x87 control word and bits 13-14 of
// MXCSR, so the entries step by 0x400 and 0x2000. The exception masks are set in all four, so an
// invalid conversion yields a result instead of trapping. The rounding test refers to modes by
// index; keep the order.
const RoundingMode roundingModes[] = {
    {"nearest", 0x037F, 0x1F80},
    {"down", 0x077F, 0x3F80},
    {"up", 0x0B7F, 0x5F80},
    {"truncate", 0x0F7F, 0x7F80},
};

// The emitted code refers to these by address. Tests set the two In values before a call, and the
// same function then runs under another mode without being emitted again.
u16 x87ControlIn, x87ControlSaved, x87StatusBefore, x87StatusAfter;
u32 mxcsrIn, mxcsrSaved;

// Runs a conversion with the given x87 control word and MXCSR in force, and
// records the x87 status word before and after it.
u8* emitConversion(ExecCode& code, u32* out, bool emulated) {
    u8* entry = code.begin();
    x86PushReg32(EBX);
    // Both units' settings are saved before the test values are loaded and restored at the end.
    // Otherwise the test program's own floating-point code would go on with the last mode tried.
    x87FnstcwMem(&x87ControlSaved);
    x87FldcwMem(&x87ControlIn);
    sseStmxcsr(&mxcsrSaved);
    sseLdmxcsr(&mxcsrIn);
    x87FnstswAx();
    // The status word is stored at once because the emulation uses EAX as its pointer and would
    // overwrite it.
    x86MovRegToMem16(&x87StatusBefore, EAX);
    sseMovapsMemToReg(3, vectorIn);
    if (emulated)
        sse2EmuCvtps2dq(4, 3);
    else
        sse2Cvtps2dqRegToReg(4, 3);
    sseMovapsRegToMem(out, 4);
    // The second reading lets the caller compare bits 11-13 (0x3800), the stack top. An unbalanced
    // FLD or FISTP in the emulation would move it.
    x87FnstswAx();
    x86MovRegToMem16(&x87StatusAfter, EAX);
    sseLdmxcsr(&mxcsrSaved);
    x87FldcwMem(&x87ControlSaved);
    x86PopReg32(EBX);
    x86Ret();
    code.end();
    return entry;
}

// Copies the bit patterns into the integer vector. The parameter is a reference to an array of
// exactly four floats, so sizeof gives 16 bytes, not the size of a pointer.
void setFloats(const float (&values)[4]) { std::memcpy(vectorIn, values, sizeof values); }

// The emulation rounds by the x87 control word, whatever MXCSR says.
TEST(X86EmitSimdRun, EmulatedCvtps2dqRoundsAsTheX87ControlWordSays) {
    ExecCode code;
    // Emitted once and called sixteen times, as the modes and the input are read from memory on
    // each call.
    u8* entry = emitConversion(code, vectorOut, true);
    // The halves tell the modes apart. Nearest sends ties to even, so 3.5 gives 4 but 2.5 gives 2,
    // and the negative values separate down from truncate: -2.5 becomes -3 or -2.
    const float halves[4] = {3.5f, 2.5f, -3.5f, -2.5f};
    const struct {
        int mode;
        s32 expected[4];
    } cases[] = {
        {0, {4, 2, -4, -2}},
        {1, {3, 2, -4, -3}},
        {2, {4, 3, -3, -2}},
        {3, {3, 2, -3, -2}},
    };
    // Each x87 mode is paired with all four MXCSR modes, including those that disagree with it,
    // and the expected values depend on the x87 mode alone.
    for (const auto& c : cases)
        for (const RoundingMode& mxcsrMode : roundingModes) {
            setFloats(halves);
            x87ControlIn = roundingModes[c.mode].x87Control;
            mxcsrIn = mxcsrMode.mxcsr;
            ExecCode::call(entry);
            for (int lane = 0; lane < 4; ++lane)
                EXPECT_EQ(static_cast<s32>(vectorOut[lane]), c.expected[lane])
                    << halves[lane] << " with x87 " << roundingModes[c.mode].name << ", MXCSR " << mxcsrMode.name;
            // The x87 stack top is where it was.
            EXPECT_EQ(x87StatusAfter & 0x3800, x87StatusBefore & 0x3800);
        }
}

// With both units set alike, the emulation and CVTPS2DQ agree, out-of-range
// values and NaN included (both give the integer indefinite 0x80000000).
TEST(X86EmitSimdRun, EmulatedCvtps2dqMatchesCvtps2dq) {
    ExecCode code;
    u8* emulated = emitConversion(code, vectorOut, true);
    u8* real = emitConversion(code, vectorOutReal, false);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // The fixed rows hold the edges: signed zeros, ties, tiny values that become 1 or -1 when
    // rounding up or down, and both sides of the range. 2147483520 is the largest float below 2^31
    // and -2147483648 still converts, while 2147483648 and -2147483904 do not.
    std::vector<std::array<float, 4>> inputs = {
        {0.0f, -0.0f, 0.5f, -0.5f},       {1.5f, -1.5f, 1e-30f, -1e-30f},
        {2147483520.0f, -2147483648.0f, 2147483648.0f, -2147483904.0f},
        {nan, infinity, -infinity, 1e20f}, {16777215.0f, -16777217.0f, 123.456f, -654.321f},
    };
    // A constant seed keeps the inputs the same from run to run, so a failure can be repeated.
    std::mt19937 random(12345);
    std::uniform_int_distribution<u32> bits;
    for (int i = 0; i < 200; ++i) {
        std::array<float, 4> values;
        // The exponent field runs from 118 to 157, which gives magnitudes from 2^-9 to just under
        // 2^31. The random values therefore stay in range, and the overflow cases come from the
        // fixed rows.
        for (float& value : values) {
            // Exponents around the integer range, with either sign.
            u32 word = (bits(random) & 0x807FFFFF) | ((118u + bits(random) % 40) << 23);
            std::memcpy(&value, &word, sizeof value);
        }
        inputs.push_back(values);
    }
    for (const RoundingMode& mode : roundingModes)
        for (const auto& values : inputs) {
            std::memcpy(vectorIn, values.data(), sizeof vectorIn);
            // The two units round by different registers, so both must be set to the same mode for
            // the results to be comparable.
            x87ControlIn = mode.x87Control;
            mxcsrIn = mode.mxcsr;
            ExecCode::call(emulated);
            ExecCode::call(real);
            for (int lane = 0; lane < 4; ++lane)
                ASSERT_EQ(vectorOut[lane], vectorOutReal[lane]) << values[lane] << " rounding " << mode.name;
        }
}

// x87 arithmetic on memory operands: ((a + b) * c / d - e), its square root,
// and FSUBP computing ST(1) - ST(0).
TEST(X86EmitSimdRun, X87ArithmeticThroughMemory) {
    // The values are chosen so that each step is exact: (1.5 + 2.5) * 3 / 4 is 3, minus -6 is 9,
    // and its root is 3. The results can then be compared for equality without a tolerance.
    static float a = 1.5f, b = 2.5f, c = 3.0f, d = 4.0f, e = -6.0f, root, difference;
    static s32 integer = -7, integerOut;
    static u16 status;
    ExecCode code;
    u8* entry = code.begin();
    x87FldMem32(&a);
    x87FaddMem32(&b);
    x87FmulMem32(&c);
    x87FdivMem32(&d);
    x87FsubMem32(&e);
    x87Fsqrt();
    x87FstpMem32(&root);
    // The first value loaded moves to ST(1) when the second is pushed, so FSUBP gives 1.5 - 2.5 =
    // -1. It pops once and the store pops the rest, leaving the stack empty.
    x87FldMem32(&a);
    x87FldMem32(&b);
    x87Fsubp();
    x87FstpMem32(&difference);
    // FILD converts the integer on loading and FISTP rounds back on storing: -7 * 3 = -21, again
    // exact.
    x87FildMem32(&integer);
    x87FmulMem32(&c);
    x87FistpMem32(&integerOut);
    // FCOMP of 2.5 against 4: C0 set (less), C3 clear.
    x87FldMem32(&b);
    // FCOMP pops the value it compares, so nothing is left on the stack when the function returns.
    // The result is in the status word and must be read before another compare replaces it.
    x87FcompMem32(&d);
    x87FnstswAx();
    x86MovRegToMem16(&status, EAX);
    x86Ret();
    code.end();

    ExecCode::call(entry);
    EXPECT_EQ(root, 3.0f);
    EXPECT_EQ(difference, -1.0f);
    EXPECT_EQ(integerOut, -21);
    // 0x4100 keeps C3 (0x4000) and C0 (0x0100). An equal compare would give 0x4000 and an
    // unordered one both bits, so just "less" passes.
    EXPECT_EQ(status & 0x4100, 0x0100);
}

// MMX saturating arithmetic and shifts, ended by EMMS so that x87 code works after it.
TEST(X86EmitSimdRun, MmxSaturatesAndEndsWithEmms) {
    // In each of the upper four bytes 0xF0 + 0x20 = 0x110 is clamped to 0xFF, and in the lower
    // four 0x70 + 0x20 = 0x90 fits. One sum thus shows both that saturation works and that it is
    // not applied where it is not needed.
    alignas(8) static u64 left = 0xF0F0F0F070707070ull, right = 0x2020202020202020ull, sum, shifted;
    static float one = 1.0f, copy;
    ExecCode code;
    u8* entry = code.begin();
    mmxMovqMemToReg(0, &left);
    mmxMovqMemToReg(1, &right);
    mmxPaddusbRegToReg(0, 1);
    mmxMovqRegToMem(&sum, 0);
    // The shift treats the register as one quadword, so a byte crosses from the upper doubleword
    // into the lower: 0xFFFFFFFF90909090 becomes 0x00FFFFFFFF909090.
    mmxPsrlqImm(0, 8);
    mmxMovqRegToMem(&shifted, 0);
    // The MMX registers share the x87 register stack, and using them marks it as full. Without
    // EMMS the FLD below would overflow the stack and copy would not come out as 1.
    mmxEmms();
    x87FldMem32(&one);
    x87FstpMem32(&copy);
    x86Ret();
    code.end();

    ExecCode::call(entry);
    EXPECT_EQ(sum, 0xFFFFFFFF90909090ull);
    EXPECT_EQ(shifted, 0x00FFFFFFFF909090ull);
    EXPECT_EQ(copy, 1.0f);
}

// CMPEQSS writes a mask into lane 0 only; MOVLHPS and UNPCKLPS take (to, from).
TEST(X86EmitSimdRun, SseLaneOperations) {
    // The two vectors agree in lane 0 and differ in the others, so the lane compare is true and
    // each later lane shows which operand it came from.
    alignas(16) static float first[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    alignas(16) static float second[4] = {1.0f, 6.0f, 7.0f, 8.0f};
    alignas(16) static u32 mask[4], moved[4], unpacked[4];
    ExecCode code;
    u8* entry = code.begin();
    sseMovapsMemToReg(0, first);
    sseMovapsMemToReg(1, second);
    // These instructions overwrite their destination, so each works on a copy and XMM0 keeps the
    // first vector for the next one.
    sseMovapsRegToReg(2, 0);
    sseCmpeqssRegToReg(2, 1);
    sseMovapsRegToMem(mask, 2);
    sseMovapsRegToReg(3, 0);
    // The low half of XMM1 goes to the high half of XMM3, giving 1, 2, 1, 6. With the operands
    // swapped it would be 1, 6, 1, 2.
    sseMovlhpsRegToReg(3, 1);
    sseMovapsRegToMem(moved, 3);
    sseMovapsRegToReg(4, 0);
    // The low halves are interleaved, destination first, giving 1, 1, 2, 6. With the operands
    // swapped the last two would be 6, 2.
    sseUnpcklpsRegToReg(4, 1);
    sseMovapsRegToMem(unpacked, 4);
    x86Ret();
    code.end();

    ExecCode::call(entry);
    // The results are compared as bit patterns. The compare mask of all ones is a NaN when read as
    // a float and would not equal itself.
    auto bits = [](float value) {
        u32 word;
        std::memcpy(&word, &value, sizeof word);
        return word;
    };
    EXPECT_EQ(mask[0], 0xFFFFFFFFu);
    // Lane 1 still holds the 2.0 copied from the first vector, although the operands differ there.
    // A packed compare would have written zero.
    EXPECT_EQ(mask[1], bits(2.0f));
    EXPECT_EQ(moved[0], bits(1.0f));
    EXPECT_EQ(moved[1], bits(2.0f));
    EXPECT_EQ(moved[2], bits(1.0f));
    EXPECT_EQ(moved[3], bits(6.0f));
    EXPECT_EQ(unpacked[0], bits(1.0f));
    EXPECT_EQ(unpacked[1], bits(1.0f));
    EXPECT_EQ(unpacked[2], bits(2.0f));
    EXPECT_EQ(unpacked[3], bits(6.0f));
}

}  // namespace
