#include "ee_opcode_lists.h"

namespace {

u32 mmiWord(EeStreamRandom& r, u32 sub, u32 funct) {
    return (28u << 26) | (r.reg() << 21) | (r.reg() << 16) | (r.reg() << 11) | (sub << 6) | funct;
}

EeOpcodeChoice mmiOp(const char* mnemonic, u32 sub, u32 funct) {
    return {mnemonic, [sub, funct](EeStreamRandom& r) { return mmiWord(r, sub, funct); }};
}

EeOpcodeChoice fpuOp(const char* mnemonic, u32 fmt, u32 funct) {
    return {mnemonic, [fmt, funct](EeStreamRandom& r) {
                return (17u << 26) | (fmt << 21) | (r.below(32) << 16) | (r.below(32) << 11) | (r.below(32) << 6) | funct;
            }};
}

// rt and rd of a COP0 or COP1 move.
EeOpcodeChoice moveOp(const char* mnemonic, u32 opcode, u32 rs, std::vector<u32> rds) {
    return {mnemonic, [opcode, rs, rds](EeStreamRandom& r) {
                return (opcode << 26) | (rs << 21) | (r.reg() << 16) | (rds[r.below(static_cast<u32>(rds.size()))] << 11);
            }};
}

}  // namespace

std::vector<EeOpcodeChoice> eeIntegerOps() {
    return {
        eeShiftOp("sll", 0),      eeShiftOp("srl", 2),      eeShiftOp("sra", 3),
        eeSpecialOp("sllv", 4),   eeSpecialOp("srlv", 6),   eeSpecialOp("srav", 7),
        eeSpecialOp("movz", 10),  eeSpecialOp("movn", 11),  eeSpecialOp("mfhi", 16),
        eeSpecialOp("mthi", 17),  eeSpecialOp("mflo", 18),  eeSpecialOp("mtlo", 19),
        eeSpecialOp("dsllv", 20), eeSpecialOp("dsrlv", 22), eeSpecialOp("dsrav", 23),
        eeSpecialOp("mult", 24),  eeSpecialOp("multu", 25), eeSpecialOp("div", 26),
        eeSpecialOp("divu", 27),  eeSpecialOp("add", 32),   eeSpecialOp("addu", 33),
        eeSpecialOp("sub", 34),   eeSpecialOp("subu", 35),  eeSpecialOp("and", 36),
        eeSpecialOp("or", 37),    eeSpecialOp("xor", 38),   eeSpecialOp("nor", 39),
        eeSpecialOp("slt", 42),   eeSpecialOp("sltu", 43),  eeSpecialOp("dadd", 44),
        eeSpecialOp("daddu", 45), eeSpecialOp("dsub", 46),  eeSpecialOp("dsubu", 47),
        eeShiftOp("dsll", 56),    eeShiftOp("dsrl", 58),    eeShiftOp("dsra", 59),
        eeShiftOp("dsll32", 60),  eeShiftOp("dsrl32", 62),  eeShiftOp("dsra32", 63),
        eeImmediateOp("addi", 8), eeImmediateOp("addiu", 9), eeImmediateOp("slti", 10),
        eeImmediateOp("sltiu", 11), eeImmediateOp("andi", 12), eeImmediateOp("ori", 13),
        eeImmediateOp("xori", 14), eeImmediateOp("lui", 15), eeImmediateOp("daddi", 24),
        eeImmediateOp("daddiu", 25),
    };
}

std::vector<EeOpcodeChoice> eeMemoryOps() {
    return {
        eeMemoryOp("lb", 32),  eeMemoryOp("lh", 33),  eeMemoryOp("lwl", 34), eeMemoryOp("lw", 35),
        eeMemoryOp("lbu", 36), eeMemoryOp("lhu", 37), eeMemoryOp("lwr", 38), eeMemoryOp("lwu", 39),
        eeMemoryOp("sb", 40),  eeMemoryOp("sh", 41),  eeMemoryOp("swl", 42), eeMemoryOp("sw", 43),
        eeMemoryOp("sdl", 44), eeMemoryOp("sdr", 45), eeMemoryOp("swr", 46), eeMemoryOp("ldl", 26),
        eeMemoryOp("ldr", 27), eeMemoryOp("lq", 30),  eeMemoryOp("sq", 31),  eeMemoryOp("ld", 55),
        eeMemoryOp("sd", 63),  eeMemoryOp("lwc1", 49), eeMemoryOp("swc1", 57), eeMemoryOp("lqc2", 54),
        eeMemoryOp("sqc2", 62),
    };
}

std::vector<EeOpcodeChoice> eeBranchOps() {
    return {
        eeBranchOp("beq", 4, 0),      eeBranchOp("bne", 5, 0),      eeBranchOp("blez", 6, 0),
        eeBranchOp("bgtz", 7, 0),     eeBranchOp("beql", 20, 0),    eeBranchOp("bnel", 21, 0),
        eeBranchOp("blezl", 22, 0),   eeBranchOp("bgtzl", 23, 0),   eeBranchOp("bltz", 1, 0),
        eeBranchOp("bgez", 1, 1),     eeBranchOp("bltzl", 1, 2),    eeBranchOp("bgezl", 1, 3),
        eeBranchOp("bltzal", 1, 16),  eeBranchOp("bgezal", 1, 17),  eeBranchOp("bltzall", 1, 18),
        eeBranchOp("bgezall", 1, 19),
        eeWordOp("j", 2u << 26, 0x03FFFFFF, true),
        eeWordOp("jal", 3u << 26, 0x03FFFFFF, true),
        {"jr", [](EeStreamRandom& r) { return (r.reg() << 21) | 8u; }, true},
        {"jalr", [](EeStreamRandom& r) { return (r.reg() << 21) | (r.reg() << 11) | 9u; }, true},
    };
}

std::vector<EeOpcodeChoice> eeSystemOps() {
    return {
        eeSpecialOp("tge", 48), eeSpecialOp("tgeu", 49), eeSpecialOp("tlt", 50), eeSpecialOp("tltu", 51),
        eeSpecialOp("teq", 52), eeSpecialOp("tne", 54), eeSpecialOp("mfsa", 40), eeSpecialOp("mtsa", 41),
        eeWordOp("syscall", 12, 0x03FFFFC0),
        {"tgei", [](EeStreamRandom& r) { return (1u << 26) | (r.reg() << 21) | ((8 + r.below(7)) << 16) | r.imm16(); }},
        {"mtsab", [](EeStreamRandom& r) { return (1u << 26) | (r.reg() << 21) | ((24 + r.below(2)) << 16) | r.imm16(); }},
        eeWordOp("cache", 47u << 26, 0x03FFFFFF),
        eeWordOp("pref", 51u << 26, 0x03FFFFFF),
        // Count is left out: translated code counts it per block.
        moveOp("mfc0", 16, 0, {8, 12, 13, 14, 15, 30}),
        moveOp("mtc0", 16, 4, {8, 11, 14, 30}),
        eeWordOp("sync", 15, 0),
        eeWordOp("break", 13, 0x03FFFFC0),
        eeWordOp("unknown 19", 19u << 26, 0x03FFFFFF),
    };
}

std::vector<EeOpcodeChoice> eeCoprocessorOps() {
    return {
        mmiOp("madd", 0, 0),     mmiOp("plzcw", 0, 4),    mmiOp("mfhi1", 0, 16),   mmiOp("mtlo1", 0, 19),
        mmiOp("mult1", 0, 24),   mmiOp("divu1", 0, 27),   mmiOp("paddw", 0, 8),    mmiOp("pextlw", 18, 8),
        mmiOp("ppacb", 27, 8),   mmiOp("pcgtb", 10, 8),   mmiOp("pabsw", 1, 40),   mmiOp("qfsrv", 27, 40),
        mmiOp("pmaddw", 0, 9),   mmiOp("pdivw", 13, 9),   mmiOp("pmfhi", 8, 9),    mmiOp("pxor", 19, 9),
        mmiOp("pmultuw", 12, 41), mmiOp("pcpyh", 27, 41), mmiOp("pmthl", 0, 49),   mmiOp("psraw", 0, 63),
        fpuOp("add.s", 16, 0),   fpuOp("mul.s", 16, 2),   fpuOp("div.s", 16, 3),   fpuOp("sqrt.s", 16, 4),
        fpuOp("madd.s", 16, 28), fpuOp("cvt.w.s", 16, 36), fpuOp("max.s", 16, 40), fpuOp("c.lt.s", 16, 52),
        fpuOp("cvt.s.w", 20, 32),
        moveOp("mfc1", 17, 0, {0, 1, 7, 31}), moveOp("mtc1", 17, 4, {2, 3, 31}),
        moveOp("cfc1", 17, 2, {0, 31}),
        // COP2 macro mode: VADD and the quadword moves.
        {"vadd", [](EeStreamRandom& r) { return 0x4A000028u | (r.below(16) << 21) | (r.below(32) << 16) | (r.below(32) << 11) | (r.below(32) << 6); }},
        moveOp("qmfc2", 18, 1, {1, 2, 3}), moveOp("qmtc2", 18, 5, {1, 2, 3}),
    };
}
