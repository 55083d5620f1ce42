/*
 * Builds lists of random instruction generators and fills the machine state they expect. An entry
 * pairs a mnemonic with an encoder that draws operand fields from an EeStreamRandom and returns a
 * 32-bit word; branches and jumps carry a third member set to true. Small factory functions make
 * the entries by ORing a fixed opcode with fields drawn at each call, while the MMI list starts
 * from words read out of a disassembly. The COP2 list depends on randomCop2State: CTC2 takes its
 * special values from r5 to r7, which that function loads, so it has to run before such a stream.
 */
#include "ee_opcode_lists.h"

#include <bit>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "ee/fpu.h"
#include "ee/registers.h"
#include "support/files.h"
#include "support/vu_encode.h"
#include "vector/vu.h"
#include "vu_streams.h"

namespace {

// An MMI instruction is told apart by two fields: funct in bits 0-5 and, within the grouped
// functs, sub in bits 6-10. PEXTLW is sub 18, funct 8, so with all registers zero the word is
// 0x70000000 | 0x480 | 8 = 0x70000488.
u32 mmiWord(EeStreamRandom& r, u32 sub, u32 funct) {
    return (28u << 26) | (r.reg() << 21) | (r.reg() << 16) | (r.reg() << 11) | (sub << 6) | funct;
}

EeOpcodeChoice mmiOp(const char* mnemonic, u32 sub, u32 funct) {
    return {mnemonic, [sub, funct](EeStreamRandom& r) { return mmiWord(r, sub, funct); }};
}

// Draws the three register fields from all 32 FPU registers, unlike fpuArith below, which stays
// mostly in a small pool. fmt is the raw field value: 16 gives 0x46000000 as the base word and 20
// gives 0x46800000.
EeOpcodeChoice fpuOp(const char* mnemonic, u32 fmt, u32 funct) {
    return {mnemonic, [fmt, funct](EeStreamRandom& r) {
                return (17u << 26) | (fmt << 21) | (r.below(32) << 16) | (r.below(32) << 11) | (r.below(32) << 6) | funct;
            }};
}

// rt and rd of a COP0 or COP1 move.
EeOpcodeChoice moveOp(const char* mnemonic, u32 opcode, u32 rs, std::vector<u32> rds) {
    // rds must not be empty, since the draw indexes it directly. It is captured by value because
    // the encoder runs long after the caller's list is gone. MFC0 (opcode 16, rs 0) of register 12
    // into r0 comes out as 0x40000000 | 12 << 11 = 0x40006000.
    return {mnemonic, [opcode, rs, rds](EeStreamRandom& r) {
                return (opcode << 26) | (rs << 21) | (r.reg() << 16) | (rds[r.below(static_cast<u32>(rds.size()))] << 11);
            }};
}

}  // namespace

// The number is the funct field for the shift and SPECIAL entries but the primary opcode for the
// immediate ones, so the same number can stand in both groups: 10 is MOVZ and also SLTI, 24 is
// MULT and also DADDI.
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

// The numbers are primary opcodes. The coprocessor transfers are in here too, so a stream drawing
// from this list also loads and stores FPU and VU0 registers, not just general ones.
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

// The last number goes with opcode 1, where the rt field selects the branch: BGEZAL is opcode 1
// with rt 17. Elsewhere it is 0. The mask 0x03FFFFFF covers the 26-bit target of J and JAL. The
// lambdas need the closing true as well, or JR and JALR would not be marked as branches.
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

// Two entries stand for several instructions. "tgei" draws rt from 8 to 14, which spans the
// immediate traps TGEI to TNEI and the unassigned 13 between them; "mtsab" draws 24 or 25, so it
// also makes MTSAH. The mask 0x03FFFFC0 is the 20-bit code field of SYSCALL and BREAK, above the
// funct bits. MTC0 has a shorter list than MFC0: Status, Cause and PRId (12, 13, 15) are read but
// not written.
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

// For mmiOp the first number is sub and the second funct; functs 8, 40, 9 and 41 are the four
// grouped tables. VADD is 18 << 26 with bit 25 set and funct 0x28, which makes 0x4A000028. Its
// destination mask in bits 21-24 is drawn from 0 to 15, so a mask that selects no lane occurs too.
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

namespace {

// A small pool of FPU registers, now and then any of the 32.
u32 fpuReg(EeStreamRandom& r) {
    static const u32 pool[] = {0, 1, 2, 3, 4, 31};
    return r.chance(8) ? r.below(32) : pool[r.below(sizeof pool / sizeof pool[0])];
}

// These are already shifted into place and are ORed in as they are, while fpuOp and moveOp take
// raw field numbers. cop1 | formatS is 0x46000000.
constexpr u32 cop1 = 17u << 26;
constexpr u32 formatS = 16u << 21;
constexpr u32 formatW = 20u << 21;

// Fills ft, fs and fd whatever the instruction uses: ABS.S gets a random ft and C.EQ.S a random
// fd. Translator and interpreter must both ignore those fields.
EeOpcodeChoice fpuArith(const char* mnemonic, u32 format, u32 funct) {
    return {mnemonic, [format, funct](EeStreamRandom& r) {
                return cop1 | format | (fpuReg(r) << 16) | (fpuReg(r) << 11) | (fpuReg(r) << 6) | funct;
            }};
}

// rt a general register of the pool, fs one of the given FPU (or control) registers.
EeOpcodeChoice fpuMove(const char* mnemonic, u32 rs, std::vector<u32> fs) {
    // An empty fs means any register fpuReg gives, the case for MFC1 and MTC1. CFC1 and CTC1 name
    // control registers instead, so they pass an explicit list.
    return {mnemonic, [rs, fs](EeStreamRandom& r) {
                const u32 n = fs.empty() ? fpuReg(r) : fs[r.below(static_cast<u32>(fs.size()))];
                return cop1 | (rs << 21) | (r.reg() << 16) | (n << 11);
            }};
}

// condition is the rt field: bit 0 is the value to branch on and bit 1 selects the likely form.
// BC1TL is coprocessor 1, condition 3, so 0x44000000 | 0x01000000 | 0x00030000 = 0x45030000 plus a
// random 16-bit offset.
EeOpcodeChoice coprocessorBranch(const char* mnemonic, u32 coprocessor, u32 condition) {
    return {mnemonic,
            [coprocessor, condition](EeStreamRandom& r) {
                return ((16u + coprocessor) << 26) | (8u << 21) | (condition << 16) | (r.word() & 0xFFFF);
            },
            true};
}

// name() hands out pointers into these strings. A std::set does not move its elements when others
// are inserted, so earlier pointers stay valid, and a mnemonic seen twice gives the same pointer.
// A vector of strings would not keep that promise.
std::set<std::string>& names() {
    static std::set<std::string> kept;
    return kept;
}

// The word still holds the operands written in the assembly source; eeMmiOps masks them off before
// putting random ones in.
struct AssembledWord {
    std::string mnemonic;
    u32 word;
};

// mipsel objdump's listing of a guest program: the words of its MMI group.
std::vector<AssembledWord> assembledMmiWords() {
    // If the command fails the result is an empty list, and eeMmiOps then returns no choices
    // either. The 5900 machine type is needed for objdump to name the MMI instructions.
    std::string listing;
    if (runCommand("mipsel-linux-gnu-objdump -d -m mips:5900 '" + guestProgram("ee/mmi_all.elf") + "'", &listing) != 0)
        return {};
    std::vector<AssembledWord> words;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string address, word, mnemonic;
        // An instruction line has an address with a colon, the word and the mnemonic, as in
        // "100008: 70851008 paddw v0,a0,a1". A symbol heading such as "00100000 <main>:" has its
        // colon at the end of the second field, so it is skipped here.
        if (!(fields >> address >> word >> mnemonic) || address.empty() || address.back() != ':') continue;
        const u32 value = static_cast<u32>(std::stoul(word, nullptr, 16));
        // Only primary opcode 28 is kept, which drops the NOPs and jumps around the group.
        // Repeated instructions are not merged: one listed twice becomes two choices and is drawn
        // more often.
        if (value >> 26 == 28) words.push_back({mnemonic, value});
    }
    return words;
}

// Mnemonics read at run time, kept for as long as the program runs.
const char* name(const std::string& mnemonic) { return names().insert(mnemonic).first->c_str(); }

}  // namespace

std::vector<EeOpcodeChoice> eeFpuOps() {
    // The braces after MFC1 and MTC1 are the empty list that makes fpuMove draw from the FPU pool;
    // the numbers in the CFC1 and CTC1 lists are control registers.
    std::vector<EeOpcodeChoice> ops = {
        fpuArith("add.s", formatS, 0),    fpuArith("sub.s", formatS, 1),    fpuArith("mul.s", formatS, 2),
        fpuArith("div.s", formatS, 3),    fpuArith("sqrt.s", formatS, 4),   fpuArith("abs.s", formatS, 5),
        fpuArith("mov.s", formatS, 6),    fpuArith("neg.s", formatS, 7),    fpuArith("rsqrt.s", formatS, 22),
        fpuArith("adda.s", formatS, 24),  fpuArith("suba.s", formatS, 25),  fpuArith("mula.s", formatS, 26),
        fpuArith("madd.s", formatS, 28),  fpuArith("msub.s", formatS, 29),  fpuArith("madda.s", formatS, 30),
        fpuArith("msuba.s", formatS, 31), fpuArith("cvt.w.s", formatS, 36), fpuArith("max.s", formatS, 40),
        fpuArith("min.s", formatS, 41),   fpuArith("c.f.s", formatS, 48),   fpuArith("c.eq.s", formatS, 50),
        fpuArith("c.lt.s", formatS, 52),  fpuArith("c.le.s", formatS, 54),  fpuArith("cvt.s.w", formatW, 32),
        fpuArith("unknown s 63", formatS, 63),
        fpuMove("mfc1", 0, {}),           fpuMove("mtc1", 4, {}),
        fpuMove("cfc1", 2, {0, 1, 31}),   fpuMove("ctc1", 6, {0, 5, 31}),
    };
    return ops;
}

std::vector<EeOpcodeChoice> eeFpuBranchOps() {
    return {coprocessorBranch("bc1f", 1, 0), coprocessorBranch("bc1t", 1, 1), coprocessorBranch("bc1fl", 1, 2),
            coprocessorBranch("bc1tl", 1, 3)};
}

std::vector<EeOpcodeChoice> eeMmiOps() {
    std::vector<EeOpcodeChoice> ops;
    for (const AssembledWord& w : assembledMmiWords()) {
        const u32 funct = w.word & 0x3F;
        // The MMI group's shifts take sa as their count; PMFHL and PMTHL as their format.
        const bool shift = funct >= 52;
        const bool format = funct == 48 || funct == 49;
        // What is kept decides which bits stay fixed. An ordinary instruction keeps opcode, sub
        // and funct: PADDW 0x70851008 & 0xFC0007FF = 0x70000008. For shifts and formats bits 6-10
        // are an operand, so they are cleared too; left in, the assembled value would be ORed with
        // the drawn one.
        const u32 keep = (shift || format) ? 0xFC00003Fu : 0xFC0007FFu;
        ops.push_back({name(w.mnemonic), [word = w.word, keep, shift, format](EeStreamRandom& r) {
                           // All three register fields are filled, even those the instruction does
                           // not use.
                           u32 fields = (r.reg() << 21) | (r.reg() << 16) | (r.reg() << 11);
                           if (shift) fields |= r.shift() << 6;
                           // Formats 0 to 4 are the ones PMFHL defines. Now and then any of the 32
                           // values is drawn, so that unassigned formats are met as well.
                           if (format) fields |= (r.chance(4) ? r.below(32) : r.below(5)) << 6;
                           return (word & keep) | fields;
                       }});
    }
    return ops;
}

std::vector<EeOpcodeChoice> eeCop0Ops() {
    constexpr u32 cop0 = 16u << 26;
    // Bit 25 (rs 16) marks the COP0 operations selected by funct: ERET is 0x40000000 | 0x02000000
    // | 24 = 0x42000018. The mask of 0 leaves no operand bits to vary.
    auto c0 = [](const char* mnemonic, u32 funct) { return eeWordOp(mnemonic, cop0 | (16u << 21) | funct, 0); };
    // EntryLo0, EntryLo1, PageMask and EntryHi (2, 3, 5, 10) may be read but are absent from the
    // MTC0 list. Adding them would let TLBWI and TLBWR install entries with random contents. TLBR
    // is not drawn here; it has a test case of its own.
    return {
        // Count is left out: translated code counts it per block.
        moveOp("mfc0", 16, 0, {0, 1, 2, 3, 5, 8, 10, 11, 12, 13, 14, 15, 20, 30, 31}),
        moveOp("mtc0", 16, 4, {0, 1, 8, 11, 14, 30}),
        c0("tlbwi", 2), c0("tlbwr", 6), c0("tlbp", 8), c0("eret", 24), c0("ei", 56), c0("di", 57),
        c0("unknown c0 3", 3),
        eeWordOp("unknown cop0 rs 2", cop0 | (2u << 21), 0x001FFFFF),
    };
}

std::vector<EeOpcodeChoice> eeCop0BranchOps() {
    return {coprocessorBranch("bc0f", 0, 0), coprocessorBranch("bc0t", 0, 1), coprocessorBranch("bc0fl", 0, 2),
            coprocessorBranch("bc0tl", 0, 3)};
}

void randomFpuState(EeStreamRandom& random) {
    static const u32 specials[] = {
        0x00000000, 0x80000000,  // zeros
        0x7F800000, 0xFF800000,  // infinities
        0x7FC00000, 0xFFC00000, 0x7FC12345, 0xFFFFFFFF,  // quiet NaNs
        0x7F800001, 0xFFA00000,  // signalling NaNs
        0x00000001, 0x807FFFFF, 0x00400000,  // denormals
        0x7F7FFFFF, 0xFF7FFFFF, 0x00800000, 0x80800000,  // extremes
        0x3F800000, 0xBF800000, 0x40000000, 0x40800000, 0xC0800000,  // 1, -1, 2, 4, -4
    };
    // Cases 2 and 3 share the default branch. The mask 0x807FFFFF keeps sign and mantissa, and the
    // exponent becomes 125 to 128: 125 - 127 = -2 gives 1/4, while 128 gives 2 up to just under 4.
    auto value = [&]() -> u32 {
        switch (random.below(4)) {
        case 0: return specials[random.below(sizeof specials / sizeof specials[0])];
        case 1: return random.word();
        // Between 1/4 and 4 in magnitude, either sign: sums and products round.
        default: return (random.word() & 0x807FFFFF) | ((125 + random.below(4)) << 23);
        }
    };
    for (FpuRegister& f : fpuRegisterFile.fpr) f.UL = value();
    fpuRegisterFile.ACC.UL = value();
    // Only the condition bit is made random; the other bits of FCR31 keep what they held.
    u32& fcr31 = fpuRegisterFile.fcr[fpuControlStatus];
    fcr31 = random.chance(2) ? fcr31 | fpuCondition : fcr31 & ~fpuCondition;
}

namespace {

constexpr u32 cop2 = 18u << 26;
constexpr u32 cop2Vu = cop2 | (1u << 25);  // rs 16-31: a VU instruction in the low 25 bits
constexpr u32 cop2Interlock = 1;

// The general registers CTC2 takes its special values from.
constexpr u32 fbrstSource = 5, floatSource = 6, smallSource = 7;

// Transfers write only these general registers, so the sources above stay.
u32 cop2Destination(EeStreamRandom& r) {
    static const u32 pool[] = {0, 1, 2, 3, 4, 31};
    return pool[r.below(sizeof pool / sizeof pool[0])];
}
// Depends on the three special sources being consecutive: 5 plus 0 to 2 is r5, r6 or r7. Otherwise
// the source is a register that earlier transfers may have written.
u32 cop2Source(EeStreamRandom& r) { return r.chance(3) ? fbrstSource + r.below(3) : cop2Destination(r); }
// The VU streams' results pool (VF24-VF29), where words of any pattern may go.
u32 cop2Results(EeStreamRandom& r) { return r.chance(8) ? 0 : 24 + r.below(6); }
u32 interlock(EeStreamRandom& r) { return r.chance(3) ? cop2Interlock : 0; }

// rest is ORed in unshifted and carries the interlock bit. QMTC2 from r6 to VF24 with interlock is
// 0x48000000 | 5 << 21 | 6 << 16 | 24 << 11 | 1 = 0x48A6C001.
u32 cop2Transfer(u32 rs, u32 rt, u32 rd, u32 rest) { return cop2 | (rs << 21) | (rt << 16) | (rd << 11) | rest; }

// The families are matched by prefix, so ADDA counts as ADD. MADD and MSUB need their own entries
// because they do not begin with ADD or SUB, and the integer IADD and ISUB rightly fail the test.
// The DIV unit's three are compared whole.
bool roundsUnderMxcsr(const std::string& m) {
    for (const char* family : {"ADD", "SUB", "MUL", "MADD", "MSUB"})
        if (m.rfind(family, 0) == 0) return true;
    return m == "DIV" || m == "SQRT" || m == "RSQRT";
}

// The lower instructions macro mode has (the COP2 funct and extended tables).
bool macroLower(const std::string& m) {
    // Compared whole: a lower instruction whose mnemonic is not spelled exactly like this is
    // silently left out of the COP2 list.
    static const std::set<std::string> names = {"IADD", "ISUB", "IAND", "IOR",  "IADDI", "MOVE",  "MR32",  "MFIR",
                                                "MTIR", "LQI",  "SQI",  "LQD",  "SQD",   "ILWR",  "ISWR",  "DIV",
                                                "SQRT", "RSQRT", "WAITQ", "RNEXT", "RGET", "RINIT", "RXOR"};
    return names.count(m) != 0;
}

// Control registers CTC2 writes in streams: VI10-VI12 stay the VU streams'
// memory bases; I and Q take floats, CMSAR0 an address inside micro memory.
EeOpcodeChoice ctc2Choice() {
    return {"ctc2", [](EeStreamRandom& r) {
                static const u32 rds[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  13, 14, 15, 16, 17,
                                          18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
                const u32 rd = rds[r.below(sizeof rds / sizeof rds[0])];
                const u32 rt = rd == vuRegI || rd == vuRegQ ? floatSource
                               : rd == vuRegFBRST           ? fbrstSource
                               : rd == vuRegCMSAR0          ? smallSource
                                                            : cop2Source(r);
                return cop2Transfer(6, rt, rd, interlock(r));
            }};
}

}  // namespace

std::vector<EeOpcodeChoice> eeCop2Ops(bool rounded) {
    std::vector<EeOpcodeChoice> ops;
    // Turns a VU encoder into a macro instruction. The low 25 bits mean the same in both, so the
    // mask drops the micro-mode bits above them and cop2Vu takes their place: a DIV word
    // 0x800003BC becomes 0x4A0003BC. The encoder is copied, since the choice outlives c.
    auto macro = [&](const VuStreamChoice& c) {
        if (!rounded && roundsUnderMxcsr(c.mnemonic)) return;
        ops.push_back({name("v" + c.mnemonic), [encode = c.encode](EeStreamRandom& r) {
                           return cop2Vu | (encode(r) & 0x01FFFFFF);
                       }});
    };
    for (const VuStreamChoice& c : vuStreamUppers()) macro(c);
    for (const VuStreamChoice& c : vuStreamLowers())
        if (macroLower(c.mnemonic)) macro(c);
    // VCALLMS counts its address in 8-byte pairs, hence the limit vu0MicroSize / 8. In the last
    // entry the extended index is made of bits 6-10 and the low two bits of funct: 10 * 4 + 3 =
    // 43.
    const std::vector<EeOpcodeChoice> transfers = {
        {"qmfc2", [](EeStreamRandom& r) { return cop2Transfer(1, cop2Destination(r), r.below(32), interlock(r)); }},
        {"cfc2", [](EeStreamRandom& r) { return cop2Transfer(2, cop2Destination(r), r.below(32), interlock(r)); }},
        {"qmtc2", [](EeStreamRandom& r) { return cop2Transfer(5, cop2Source(r), cop2Results(r), interlock(r)); }},
        ctc2Choice(),
        {"vcallms", [](EeStreamRandom& r) { return cop2Vu | (r.below(vu0MicroSize / 8) << 6) | 0x38; }},
        eeWordOp("vcallmsr", cop2Vu | (vuRegCMSAR0 << 11) | 0x39, 0),
        {"lqc2", [lqc2 = eeMemoryOp("lqc2", 54)](EeStreamRandom& r) {
             // Keeps the base and offset eeMemoryOp chose but redraws the target, so that loaded
             // words of any pattern land in VF24-VF29 (or VF0) and not among the arithmetic
             // operands. SQC2 only reads its register and needs no such change.
             return (lqc2.encode(r) & ~(0x1Fu << 16)) | (cop2Results(r) << 16);
         }},
        eeMemoryOp("sqc2", 62),
        eeWordOp("cop2 unassigned rs 3", cop2 | (3u << 21), 0x001FFFFF),
        eeWordOp("vu unassigned funct 0x33", cop2Vu | 0x33, 0x01FFFFC0),
        eeWordOp("vu unassigned ext 43", cop2Vu | (10u << 6) | 0x3F, 0x01FFF800),
    };
    ops.insert(ops.end(), transfers.begin(), transfers.end());
    return ops;
}

std::vector<EeOpcodeChoice> eeCop2BranchOps() {
    return {coprocessorBranch("bc2f", 2, 0), coprocessorBranch("bc2t", 2, 1), coprocessorBranch("bc2fl", 2, 2),
            coprocessorBranch("bc2tl", 2, 3)};
}

void randomCop2State(EeStreamRandom& r) {
    static const u32 specials[] = {0x00000001, 0x807FFFFF, 0x80000000, 0x7F800000, 0xFF800000, 0x7FFFFFFF,
                                   0x7F7FFFFF, 0x00000000, 0x3F800000, 0xFFC00000, 0x00400000, 0xFF7FFFFF};
    // Magnitudes from 1/64 to 128: sums and products round, a block's chains stay finite.
    auto moderate = [&r] { return (r.word() & 0x807FFFFF) | ((121 + r.below(14)) << 23); };
    // VF0 is left out because it is a constant register. VF1-VF20 get only moderate values,
    // VF21-VF23 only special ones and VF24-VF29 a mix.
    for (int n = 1; n <= 20; ++n)
        for (u32& lane : VU0.VF[n].UL) lane = moderate();
    for (int n = 21; n <= 23; ++n)
        for (u32& lane : VU0.VF[n].UL) lane = specials[r.below(sizeof specials / sizeof specials[0])];
    for (int n = 24; n <= 29; ++n)
        for (u32& lane : VU0.VF[n].UL) lane = r.chance(2) ? r.word() : moderate();
    // Divisors: one lane reads as zero, one is a denormal (the DIV unit's special case).
    for (u32& lane : VU0.VF[30].UL) lane = moderate();
    const u32 divisors[4] = {moderate(), 0, moderate() | 0x80000000, 0x00000001};
    std::memcpy(VU0.VF[31].UL, divisors, sizeof divisors);
    for (u32& lane : VU0.ACC.UL) lane = moderate();
    // Fills control registers along with the integer ones, so it has to come before the lines
    // below, which replace those that need a valid value. Small values run from -16 to 47. With 4
    // KB of data memory the bases drawn next are 0 to 239 of 256 quadwords.
    for (int n = 1; n < 32; ++n) VU0.VI[n] = r.chance(3) ? r.word() & 0xFFFF : r.below(64) - 16;
    // Quadword bases inside VU0's 4 KB, with room for a stream's increments.
    for (int n = 10; n <= 12; ++n) VU0.VI[n] = r.below(vu0MemSize / 16 - 16);
    // VI15 is the counter the micro programs increment, so it starts from zero.
    VU0.VI[14] = VU0.VI[15] = 0;
    // R holds a 23-bit random mantissa under the exponent of 1.0, so it reads as a float from 1 up
    // to just under 2.
    VU0.VI[vuRegR] = 0x3F800000 | (r.word() & 0x7FFFFF);
    VU0.VI[vuRegI] = moderate();
    VU0.VI[vuRegQ] = moderate();
    // TPC is a byte address and CMSAR0 a pair number: pair 5 is 40 in the one and 5 in the other.
    VU0.VI[vuRegTPC] = r.below(vu0MicroSize / 8) * 8;
    VU0.VI[vuRegCMSAR0] = r.below(vu0MicroSize / 8);
    VU0.VI[vuRegFBRST] = r.word() & (fbrstVu0DEnable | fbrstVu0TEnable | fbrstVu1DEnable | fbrstVu1TEnable);
    static const u32 running[] = {0, vpuStatVu0Running, vpuStatVu1Running, vpuStatVu0Running | vpuStatVu1Running};
    VU0.VI[vpuStatRegister] = running[r.below(4)];
    // The live flags and the VI copies below are drawn separately, so they will usually differ,
    // and code that reads one in place of the other shows up.
    VU0.statusFlag = r.word() & 0xFFF;
    VU0.macFlag = r.word() & 0xFFFF;
    VU0.clipFlag = r.word() & 0xFFFFFF;
    VU0.VI[vuRegStatus] = r.word() & 0xFFF;
    VU0.VI[vuRegMac] = r.word() & 0xFFFF;
    VU0.VI[vuRegClip] = r.word() & 0xFFFFFF;
    VU0.q = std::bit_cast<float>(moderate());
    VU0.flags = 0;
    for (u32 i = 0; i < vu0MemSize; i += 4) {
        const u32 w = r.chance(4) ? r.word() : moderate();
        std::memcpy(VU0.Mem + i, &w, 4);
    }
    for (u32 i = 0; i < vu0MicroSize; i += 8) {
        // The end bit is in every pair, so a program may start at any of them: it runs that pair
        // and the one after, and VI15 grows by 2.
        const vuenc::Pair pair = {vuenc::IADDIU(15, 15, 1), vuenc::NOP | vuenc::E};
        std::memcpy(VU0.Micro + i, &pair, sizeof pair);
    }
    // FBRST: force breaks only print; the register resets now and then.
    eeRegisters.GPR[fbrstSource].UD[0] = (r.word() & 0x0C0C) | (r.chance(6) ? 0x2 : 0) | (r.chance(6) ? 0x200 : 0);
    // QMTC2 copies the whole quadword, so all four lanes are given moderate values.
    for (u32& lane : eeRegisters.GPR[floatSource].UL) lane = moderate();
    eeRegisters.GPR[smallSource].UD[0] = r.below(vu0MicroSize / 8);
}
