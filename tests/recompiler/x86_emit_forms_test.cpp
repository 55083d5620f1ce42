// Forms the IOP translations added, against the GNU assembler, for every
// register: the byte and halfword moves through a register holding the
// address, and AND of two registers.
#include <gtest/gtest.h>

#include <string>

#include "recompiler/emitter/x86_emit.h"
#include "support/x86_oracle.h"

namespace {

const char* const reg32[] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
const char* const reg16[] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
const char* const reg8[] = {"al", "cl", "dl", "bl"};

}  // namespace

// ESP as the base needs its SIB byte and EBP its zero displacement, as for
// the word forms.
TEST(X86EmitEncoding, MovIndirectBytesAndHalfwords) {
    std::vector<X86EmitCase> cases;
    for (int base = 0; base < 8; ++base) {
        const std::string at = std::string(" PTR [") + reg32[base] + "]";
        for (int reg = 0; reg < 8; ++reg) {
            cases.push_back({std::string("movsx ") + reg32[reg] + ", BYTE" + at, [=] { x86MovsxInd8ToReg32(reg, base); }});
            cases.push_back({std::string("movzx ") + reg32[reg] + ", BYTE" + at, [=] { x86MovzxInd8ToReg32(reg, base); }});
            cases.push_back({std::string("movsx ") + reg32[reg] + ", WORD" + at, [=] { x86MovsxInd16ToReg32(reg, base); }});
            cases.push_back({std::string("movzx ") + reg32[reg] + ", WORD" + at, [=] { x86MovzxInd16ToReg32(reg, base); }});
            cases.push_back({std::string("mov WORD") + at + ", " + reg16[reg], [=] { x86MovRegToInd16(base, reg); }});
        }
        for (int reg = 0; reg < 4; ++reg)
            cases.push_back({std::string("mov BYTE") + at + ", " + reg8[reg], [=] { x86MovRegToInd8(base, reg); }});
    }
    expectX86Encodings(cases);
}

TEST(X86EmitEncoding, AndRegisterToRegister) {
    std::vector<X86EmitCase> cases;
    for (int to = 0; to < 8; ++to)
        for (int from = 0; from < 8; ++from)
            cases.push_back({std::string("and ") + reg32[to] + ", " + reg32[from], [=] { x86AndRegToReg32(to, from); }});
    expectX86Encodings(cases);
}
