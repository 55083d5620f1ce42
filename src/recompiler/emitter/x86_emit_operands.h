// ModRM operand writers shared by the emitter's sources (not for translators).
#pragma once

#include "recompiler/emitter/x86_emit.h"

// ModRM addressing modes
constexpr int x86ModIndirect = 0;  // [rm], or an absolute disp32 when rm is 5
constexpr int x86ModDisp8 = 1;     // [rm + disp8]
constexpr int x86ModRegister = 3;
constexpr int x86RmAbsolute = 5;
constexpr u8 x86SibEspBase = 0x24;  // base ESP, no index

constexpr u8 x86PrefixOperand16 = 0x66;
constexpr u8 x86PrefixTwoByte = 0x0F;

// reg and a register operand rm.
inline void x86WriteRegOperand(int reg, int rm) { x86ModRM(x86ModRegister, reg, rm); }

// reg and the absolute memory operand mem.
inline void x86WriteMemOperand(int reg, x86Mem mem) {
    x86ModRM(x86ModIndirect, reg, x86RmAbsolute);
    x86Write32(mem.address);
}

// reg and the memory operand [base].
inline void x86WriteIndOperand(int reg, int base) {
    if ((base & 7) == EBP) {
        // mod 00 with EBP means an absolute address, so [EBP] is [EBP + 0].
        x86ModRM(x86ModDisp8, reg, EBP);
        x86Write8(0);
        return;
    }
    x86ModRM(x86ModIndirect, reg, base);
    if ((base & 7) == ESP) x86Write8(x86SibEspBase);
}
