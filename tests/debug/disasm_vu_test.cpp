/*
 * Checks the text that the VU0 and VU1 disassemblers give for upper and lower instruction words.
 * The fixture fills both units with values that tell unit, register and component apart. Table
 * builders then pair each encoded word with the pieces its line should hold, which small text
 * helpers make from those same values. expectLines sends each word to the disassembler of its unit
 * and compares the result with prefix plus pieces. Both units share the tables, so the helpers
 * take the unit number and switch sign, padding and hex forms on it.
 */
#include <bit>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "debug/disasm.h"
#include "debug/disasm_trace.h"
#include "debug/disasm_vu.h"
#include "support/vu_encode.h"
#include "vector/vu.h"

namespace {

using namespace vuenc;

// Every register holds a value that names it and its unit: VU0's are positive,
// VU1's negative, so a line shows which unit, register and component it read.
float vfValue(int unit, u32 r, u32 i) { return (unit ? -1.0f : 1.0f) * (r + 0.25f * i); }
// The accumulator runs from 100 to 400 in steps of 100, while the largest VF value is 31.75 (VF31
// w), so a line that read a VF register in place of ACC can't match by chance.
float accValue(int unit, u32 i) { return (unit ? -100.0f : 100.0f) * (i + 1); }
// VI05 holds 0x105 in VU0 and 0x205 in VU1. The status, MAC and clip slots keep this pattern as
// well, which is why the flag cases can use vi() with index 16, 17 or 18.
u32 viValue(int unit, u32 k) { return (unit ? 0x200u : 0x100u) + k; }
float iValue(int unit) { return unit ? -2.5f : 2.5f; }
float qValue(int unit) { return unit ? -0.75f : 0.75f; }

// Returns a reference to the global state, so writes through it are what the disassemblers read.
VectorUnitState& unitState(int unit) { return unit ? VU1 : VU0; }

// The values go through C varargs: strings must come in as c_str(), and floats arrive as doubles.
// A temporary string passed this way lives until the end of the calling expression, which is long
// enough. A text over 511 characters would be cut by snprintf, not overrun.
std::string format(const char* format, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// The arguments come in the order word, pc, but the pc is printed first: word 0x2FF at pc 0x100
// gives "00000100 000002ff:".
std::string prefix(u32 word, u32 pc) { return format("%8.8x %8.8x:", pc, word); }

// The expected pieces, from their texts.
std::string name(int unit, const char* text) { return format(unit ? " %-12s," : " %-7s,", text); }
// Two digits with a leading zero: register 5 gives VF05.
std::string vfName(u32 r) { return format("VF%02u", r); }
std::string vf(int unit, u32 r) {
    // Going from float to double is exact, so casting back below gives the same bits as the
    // register holds. The components are listed from w down to x. VF00 of VU1 has x = -1.0f * 0,
    // which is negative zero and prints as -0.000000; the sign survives in the register too, so
    // both sides agree.
    const double w = vfValue(unit, r, 3), z = vfValue(unit, r, 2), y = vfValue(unit, r, 1), x = vfValue(unit, r, 0);
    if (unit == 0) return format(" w=%f z=%f y=%f x=%f (%s),", w, z, y, x, vfName(r).c_str());
    return format(" w=%f (%8.8x) z=%f (%8.8x) y=%f (%8.8x) x=%f (%8.8x) (%s),", w,
                  std::bit_cast<u32>(static_cast<float>(w)), z, std::bit_cast<u32>(static_cast<float>(z)), y,
                  std::bit_cast<u32>(static_cast<float>(y)), x, std::bit_cast<u32>(static_cast<float>(x)),
                  vfName(r).c_str());
}
// Unlike a VF register, the accumulator is expected without the hex words in both units, so there
// is one format for the two styles.
std::string vacc(int unit) {
    return format(" w=%f z=%f y=%f x=%f (ACC),", double(accValue(unit, 3)), double(accValue(unit, 2)),
                  double(accValue(unit, 1)), double(accValue(unit, 0)));
}
std::string vfc(int unit, u32 r, u32 i) {
    return format(" %c=%f (%s),", "xyzw"[i], double(vfValue(unit, r, i)), vfName(r).c_str());
}
// The same single component as vfc, but with a Q in front; beyond DIV, RSQRT and SQRT, the MTIR,
// RINIT and RXOR lines use this form too.
std::string vsqrt(int unit, u32 r, u32 i) {
    return format(" Q %c=%f (%s),", "xyzw"[i], double(vfValue(unit, r, i)), vfName(r).c_str());
}
// The explicit name is for slots that are not shown as VIxx, such as R, Status, MAC, Clip and the
// *RES* of MFP.
std::string vi(int unit, u32 k, const char* regName) { return format(" %8.8x (%s),", viValue(unit, k), regName); }
// The temporary name string lasts until the inner call has returned its own copy of the text.
std::string vi(int unit, u32 k) { return vi(unit, k, format("VI%02u", k).c_str()); }
std::string viI(int unit) { return format(" %f (I),", double(iValue(unit))); }
std::string viQ(int unit) { return format(" %f (Q),", double(qValue(unit))); }
std::string dec(int value) { return format(" %d,", value); }

class VuTrace : public ::testing::Test {
protected:
    // Both units are filled before each test, not just the one under test, so that a read from the
    // wrong unit shows up as a wrong sign instead of a leftover value.
    void SetUp() override {
        for (int unit = 0; unit < 2; ++unit) {
            VectorUnitState& vu = unitState(unit);
            // VF00 is filled like the others instead of with the constant the hardware gives it.
            // The lines for VF00 therefore show x=0, y=0.25, z=0.5 and w=0.75, which proves that
            // the disassembler reads the register state.
            for (u32 r = 0; r < 32; ++r) {
                for (u32 i = 0; i < 4; ++i) vu.VF[r].UL[i] = f2u(vfValue(unit, r, i));
                vu.VI[r] = viValue(unit, r);
            }
            for (u32 i = 0; i < 4; ++i) vu.ACC.UL[i] = f2u(accValue(unit, i));
            vu.VI[vuRegI] = f2u(iValue(unit));
            vu.VI[vuRegQ] = f2u(qValue(unit));
        }
    }
};

// There is one entry point for each pair of unit and word half; the two halves decode differently,
// so a word sent to the wrong one gives another instruction.
const char* trace(int unit, bool upperWord, u32 word, u32 pc) {
    if (unit == 0) return upperWord ? disasmVU0Upper(word, pc) : disasmVU0Lower(word, pc);
    return upperWord ? disasmVU1Upper(word, pc) : disasmVU1Lower(word, pc);
}

// The word is kept beside its expected text, and the prefix is left out because it depends on the
// pc that expectLines assigns.
struct Case {
    const char* what;
    u32 word;
    std::string pieces;  // the line after the prefix
};

// The left side is a pointer into the shared trace buffer, so each line must be compared before
// the next call overwrites it. EXPECT_EQ compares text here, as the right side is a std::string.
void expectLines(int unit, bool upperWord, const std::vector<Case>& cases) {
    u32 pc = 0x0100;
    for (const Case& c : cases) {
        EXPECT_EQ(trace(unit, upperWord, c.word, pc), prefix(c.word, pc) + c.pieces)
            << c.what << " in unit " << unit;
        // An upper and a lower word make one 8-byte pair, so the pc moves by 8. Every case thus
        // has its own prefix, and a line left from the previous case would not match.
        pc += 8;
    }
}

// Lower words in both units' styles: every operand class, with the fields
// chosen so that each names a different register.
std::vector<Case> lowerCases(int u) {
    // The VU1 style sign-extends the 11-bit immediate and the VU0 style does not, so the same bits
    // print as -1 or 2047. This holds for the IADDIU, SQ and B cases. An immediate with bit 10
    // clear, such as 0x123, prints the same in both.
    const int s11 = u ? -1 : 2047;  // imm11 0x7FF
    return {
        {"DIV", lowerSub(0x3C, 0x0E, (2 << 2) | 1, 5, 6), name(u, "VU_DIV") + vsqrt(u, 6, 1) + vsqrt(u, 5, 2)},
        {"RSQRT", lowerSub(0x3E, 0x0E, (3 << 2) | 0, 7, 8), name(u, "VU_RSQRT") + vsqrt(u, 8, 0) + vsqrt(u, 7, 3)},
        {"SQRT", lowerSub(0x3D, 0x0E, 1 << 2, 9, 10), name(u, "VU_SQRT") + vsqrt(u, 9, 1)},
        {"WAITQ", lowerSub(0x3F, 0x0E, 0, 0, 0), name(u, "VU_WAITQ")},
        {"IADD", lower2(0x30, 1, 2, 3), name(u, "VU_IADD") + vi(u, 1) + vi(u, 2) + vi(u, 3)},
        {"ISUB", lower2(0x31, 4, 5, 6), name(u, "VU_ISUB") + vi(u, 4) + vi(u, 5) + vi(u, 6)},
        {"IAND", lower2(0x34, 7, 8, 9), name(u, "VU_IAND") + vi(u, 7) + vi(u, 8) + vi(u, 9)},
        {"IOR", lower2(0x35, 10, 11, 12), name(u, "VU_IOR") + vi(u, 10) + vi(u, 11) + vi(u, 12)},
        {"IADDI", IADDI(3, 4, 5), name(u, "VU_IADDI") + vi(u, 3) + vi(u, 4) + dec(5)},
        {"IADDIU shows only bits 0-10", IADDIU(5, 6, 0x7FFF), name(u, "VU_IADDIU") + vi(u, 5) + vi(u, 6) + dec(s11)},
        {"ISUBIU", lower(0x09, fields(0xF, 7, 8, 0) | 0x123), name(u, "VU_ISUBIU") + vi(u, 7) + vi(u, 8) + dec(0x123)},
        {"MOVE", MOVE(XYZW, 3, 4), name(u, "VU_MOVE") + vf(u, 4) + vf(u, 3)},
        {"MOVE from VF00", MOVE(X, 3, 0), name(u, "VU_MOVE") + vf(u, 0) + vf(u, 3)},
        {"MOVE to VF00", MOVE(X, 0, 3), name(u, "VU_MOVE") + vf(u, 3) + vf(u, 0)},
        {"lower NOP", MOVE(X | Z, 0, 0), name(u, "VU_NOP.xz")},
        {"MR32", lowerSub(0x3D, 0x0C, Y | W, 5, 6), name(u, "VU_MR32.yw") + vf(u, 5) + vf(u, 6)},
        {"MFIR", lowerSub(0x3D, 0x0F, X, 7, 8), name(u, "VU_MFIR.x") + vi(u, 8) + vf(u, 7)},
        {"MTIR", lowerSub(0x3C, 0x0F, 2, 9, 10), name(u, "VU_MTIR.z") + vi(u, 9) + vsqrt(u, 10, 2)},
        {"MFP", lowerSub(0x3C, 0x19, XYZW, 11, 0), name(u, "VU_MFP") + vf(u, 11) + vi(u, vuRegP, "*RES*")},
        {"LQ", LQ(XYZW, 1, 2, 0x10), name(u, "VU_LQ.xyzw") + vf(u, 1) + vi(u, 2) + dec(16)},
        {"LQD", lowerSub(0x3E, 0x0D, Y, 3, 4), name(u, "VU_LQD.y") + vf(u, 3) + vi(u, 4)},
        {"LQI", LQI(Z, 5, 6), name(u, "VU_LQI.z") + vf(u, 5) + vi(u, 6)},
        {"SQ", SQ(X | Y, 7, 8, 0x7FF), name(u, "VU_SQ.xy") + vf(u, 7) + vi(u, 8) + dec(s11)},
        {"SQD", lowerSub(0x3F, 0x0D, W, 9, 10), name(u, "VU_SQD.w") + vf(u, 10) + vi(u, 9)},
        {"SQI", lowerSub(0x3D, 0x0D, XYZW, 11, 12), name(u, "VU_SQI.xyzw") + vf(u, 12) + vi(u, 11)},
        {"ILW", lower(0x04, fields(X, 1, 2, 0) | 3), name(u, "VU_ILW.x") + vi(u, 1) + dec(3) + vi(u, 2)},
        {"ISW", lower(0x05, fields(W, 3, 4, 0) | 5), name(u, "VU_ISW.w") + vi(u, 3) + dec(5) + vi(u, 4)},
        {"ILWR", lowerSub(0x3E, 0x0F, Y, 5, 6), name(u, "VU_ILWR.y") + vi(u, 5) + vi(u, 6)},
        {"ISWR", lowerSub(0x3F, 0x0F, Z, 7, 8), name(u, "VU_ISWR.z") + vi(u, 7) + vi(u, 8)},
        {"RINIT", lowerSub(0x3E, 0x10, 1, 0, 9), name(u, "VU_RINIT.w") + vi(u, vuRegR, "R") + vsqrt(u, 9, 1)},
        {"RXOR", lowerSub(0x3F, 0x10, 3, 0, 10), name(u, "VU_RXOR.zw") + vi(u, vuRegR, "R") + vsqrt(u, 10, 3)},
        {"RGET", lowerSub(0x3D, 0x10, X, 11, 0), name(u, "VU_RGET.x") + vi(u, vuRegR, "R") + vf(u, 11)},
        {"RNEXT", lowerSub(0x3C, 0x10, Y, 12, 0), name(u, "VU_RNEXT.y") + vi(u, vuRegR, "R") + vf(u, 12)},
        {"FSAND", lower(0x16, fields(0, 3, 0, 0) | 0x7FF), name(u, "VU_FSAND") + vi(u, 3) + vi(u, 16, "Status")},
        {"FSEQ", lower(0x14, fields(0, 4, 0, 0)), name(u, "VU_FSEQ") + vi(u, 4) + vi(u, 16, "Status")},
        {"FSOR", lower(0x17, fields(0, 5, 0, 0)), name(u, "VU_FSOR") + vi(u, 5) + vi(u, 16, "Status")},
        {"FSSET", lower(0x15, fields(0xF, 0, 0, 0)), name(u, "VU_FSSET") + vi(u, 16, "Status")},
        {"FMAND", lower(0x1A, fields(0, 6, 7, 0)), name(u, "VU_FMAND") + vi(u, 6) + vi(u, 17, "MAC") + vi(u, 7)},
        {"FMEQ", lower(0x18, fields(0, 8, 9, 0)), name(u, "VU_FMEQ") + vi(u, 8) + vi(u, 17, "MAC") + vi(u, 9)},
        {"FMOR", lower(0x1B, fields(0, 10, 11, 0)), name(u, "VU_FMOR") + vi(u, 10) + vi(u, 17, "MAC") + vi(u, 11)},
        {"FCAND", FCAND(0xABCDEF), name(u, "VU_FCAND") + vi(u, 1) + vi(u, 18, "Clip")},
        {"FCEQ", lower(0x10, 0x123456), name(u, "VU_FCEQ") + vi(u, 1) + vi(u, 18, "Clip")},
        {"FCOR", lower(0x13, 0xFFFFFF), name(u, "VU_FCOR") + vi(u, 1) + vi(u, 18, "Clip")},
        {"FCSET", FCSET(0x111111), name(u, "VU_FCSET") + vi(u, 18, "Clip")},
        {"FCGET", lower(0x1C, fields(0, 12, 0, 0)), name(u, "VU_FCGET") + vi(u, 12) + vi(u, 18, "Clip")},
        {"IBEQ", lower(0x28, fields(0, 1, 2, 0) | 7), name(u, "VU_IBEQ") + dec(7) + vi(u, 1) + vi(u, 2)},
        {"IBNE", IBNE(3, 4, 8), name(u, "VU_IBNE") + dec(8) + vi(u, 3) + vi(u, 4)},
        {"IBLTZ", lower(0x2C, fields(0, 5, 6, 0) | 9), name(u, "VU_IBLTZ") + dec(9) + vi(u, 5) + vi(u, 6)},
        {"IBGTZ", lower(0x2D, fields(0, 7, 8, 0) | 10), name(u, "VU_IBGTZ") + dec(10) + vi(u, 7) + vi(u, 8)},
        {"IBLEZ", lower(0x2E, fields(0, 9, 10, 0) | 11), name(u, "VU_IBLEZ") + dec(11) + vi(u, 9) + vi(u, 10)},
        {"IBEZ", lower(0x2F, fields(0, 11, 12, 0) | 12), name(u, "VU_IBEZ") + dec(12) + vi(u, 11) + vi(u, 12)},
        {"B", B(0x7FF), name(u, "VU_B") + dec(s11)},
        {"BAL", BAL(15, 3), name(u, "VU_BAL") + dec(3) + vi(u, 15)},
        {"JR", JR(14), name(u, "VU_JR") + vi(u, 14)},
        {"JALR", lower(0x25, fields(0, 15, 13, 0)), name(u, "VU_JALR") + vi(u, 13) + vi(u, 15)},
        {"XGKICK", lowerSub(0x3C, 0x1B, 0, 0, 9), name(u, "VU_XGKICK") + vi(u, 9)},
        {"XTOP", lowerSub(0x3C, 0x1A, 0, 10, 0), name(u, "VU_XTOP") + vi(u, 10)},
        {"XITOP", lowerSub(0x3D, 0x1A, 0, 10, 0), name(u, "VU_XITOP")},
        {"WAITP", lowerSub(0x3F, 0x1E, 0, 0, 0), name(u, "VU_WAITP")},
        {"ESADD", lowerSub(0x3C, 0x1C, 0, 0, 1), name(u, "VU_ESADD")},
        {"ERSADD", lowerSub(0x3D, 0x1C, 0, 0, 1), name(u, "VU_ERSADD")},
        {"ELENG", lowerSub(0x3E, 0x1C, 0, 0, 1), name(u, "VU_ELENG")},
        {"ERLENG", lowerSub(0x3F, 0x1C, 0, 0, 1), name(u, "VU_ERLENG")},
        {"EATANxy", lowerSub(0x3C, 0x1D, 0, 0, 1), name(u, "VU_EATANxy")},
        {"EATANxz", lowerSub(0x3D, 0x1D, 0, 0, 1), name(u, "VU_EATANxz")},
        {"ESUM", lowerSub(0x3E, 0x1D, 0, 0, 1), name(u, "VU_ESUM")},
        {"ERCPR", lowerSub(0x3E, 0x1E, 0, 0, 1), name(u, "VU_ERCPR")},
        {"ESQRT", lowerSub(0x3C, 0x1E, 0, 0, 1), name(u, "VU_ESQRT")},
        {"ERSQRT", lowerSub(0x3D, 0x1E, 0, 0, 1), name(u, "VU_ERSQRT")},
        {"ESIN", lowerSub(0x3C, 0x1F, 0, 0, 1), name(u, "VU_ESIN")},
        {"EATAN", lowerSub(0x3D, 0x1F, 0, 0, 1), name(u, "VU_EATAN")},
        {"EEXP", lowerSub(0x3E, 0x1F, 0, 0, 1), name(u, "VU_EEXP")},
    };
}

TEST_F(VuTrace, LowerInstructionsInTheVu0Style) { expectLines(0, false, lowerCases(0)); }
// The same words as for VU0. Only the expected text changes: the mnemonic is padded to 12
// characters instead of 7, the values are negative, and each whole VF register gains its hex
// words.
TEST_F(VuTrace, LowerInstructionsInTheVu1Style) { expectLines(1, false, lowerCases(1)); }

// The forms ending in x, y, z or w: bits 0-1 name the component of ft.
void addFieldCases(std::vector<Case>& cases, int u, const char* base, u32 op, bool fdAcc) {
    // The four component forms have consecutive opcodes. For ADD with base 0x00, c = 2 gives
    // opcode 0x02 and the mnemonic VU_ADDz.xw, and the last piece is z of VF03, 3.5 in VU0.
    for (u32 c = 0; c < 4; ++c) {
        const std::string mnemonic = std::string("VU_") + base + "xyzw"[c] + ".xw";
        std::string pieces = name(u, mnemonic.c_str()) + vf(u, 1);
        // MADD and MSUB also read the accumulator, which is shown between the destination fd and
        // the source fs.
        if (fdAcc) pieces += vacc(u);
        // The case keeps the base pointer itself, not a copy, so callers must pass text that
        // outlives the table; the string literals used below do.
        cases.push_back({base, upper(op + c, X | W, 1, 2, 3), pieces + vf(u, 2) + vfc(u, 3, c)});
    }
}
// These forms have no fd field: the low six bits, 0x3C + c, choose the component and the row
// chooses the operation. ACC is the destination, so it comes first in the line.
void addAccFieldCases(std::vector<Case>& cases, int u, const char* base, u32 row) {
    for (u32 c = 0; c < 4; ++c) {
        const std::string mnemonic = std::string("VU_") + base + "xyzw"[c] + ".yz";
        cases.push_back({base, upperSub(0x3C + c, row, Y | Z, 4, 5),
                         name(u, mnemonic.c_str()) + vacc(u) + vf(u, 4) + vfc(u, 5, c)});
    }
}

// Builds the plain forms as a table and then appends the component forms. Three-register cases use
// fd 1, fs 2 and ft 3, and cases without an fd use fs 4 and ft 5, so swapped fields always show a
// different register.
std::vector<Case> upperCases(int u) {
    const u32 d = XYZW;
    // These helpers cover operand orders that recur in the table. They capture u by reference and
    // are used only inside this function, while it is alive.
    auto fdFsFt = [&](const char* n) { return name(u, n) + vf(u, 1) + vf(u, 2) + vf(u, 3); };
    auto fdAccFsFt = [&](const char* n) { return name(u, n) + vf(u, 1) + vacc(u) + vf(u, 2) + vf(u, 3); };
    // OPMSUB uses this order too: its word has 0 in the fd field, but the expected line starts
    // with ACC and not with VF00.
    auto accFsFt = [&](const char* n) { return name(u, n) + vacc(u) + vf(u, 4) + vf(u, 5); };
    // Conversions and ABS write ft and read fs, so register 5 is printed before register 4.
    auto ftFs = [&](const char* n) { return name(u, n) + vf(u, 5) + vf(u, 4); };
    // Opcodes 0x1C to 0x2F each have one case here. CLIP names the w component of its second
    // register whatever the suffix, and NOP is expected without a suffix even though its word has
    // all four mask bits set.
    std::vector<Case> cases = {
        {"ADD", upper(0x28, d, 1, 2, 3), fdFsFt("VU_ADD.xyzw")},
        {"SUB", upper(0x2C, d, 1, 2, 3), fdFsFt("VU_SUB.xyzw")},
        {"MUL", upper(0x2A, d, 1, 2, 3), fdFsFt("VU_MUL.xyzw")},
        {"MAX", upper(0x2B, d, 1, 2, 3), fdFsFt("VU_MAX.xyzw")},
        {"MINI", upper(0x2F, d, 1, 2, 3), fdFsFt("VU_MINI.xyzw")},
        {"ADDi", upper(0x22, d, 1, 2, 3), name(u, "VU_ADDi.xyzw") + vf(u, 1) + vf(u, 2) + viI(u)},
        {"SUBi", upper(0x26, d, 1, 2, 3), name(u, "VU_SUBi.xyzw") + vf(u, 1) + vf(u, 2) + viI(u)},
        {"MULi", upper(0x1E, d, 1, 2, 3), name(u, "VU_MULi.xyzw") + vf(u, 1) + vf(u, 2) + viI(u)},
        {"MAXi", upper(0x1D, d, 1, 2, 3), name(u, "VU_MAXi.xyzw") + vf(u, 1) + vf(u, 2) + viI(u)},
        {"MINIi", upper(0x1F, d, 1, 2, 3), name(u, "VU_MINIi.xyzw") + vf(u, 1) + vf(u, 2) + viI(u)},
        {"ADDq", upper(0x20, d, 1, 2, 3), name(u, "VU_ADDq.xyzw") + vf(u, 1) + vf(u, 2) + viQ(u)},
        {"SUBq", upper(0x24, d, 1, 2, 3), name(u, "VU_SUBq.xyzw") + vf(u, 1) + vf(u, 2) + viQ(u)},
        {"MULq", upper(0x1C, d, 1, 2, 3), name(u, "VU_MULq.xyzw") + vf(u, 1) + vf(u, 2) + viQ(u)},
        {"MADD", upper(0x29, d, 1, 2, 3), fdAccFsFt("VU_MADD.xyzw")},
        {"MSUB", upper(0x2D, d, 1, 2, 3), fdAccFsFt("VU_MSUB.xyzw")},
        {"MADDi", upper(0x23, d, 1, 2, 3), name(u, "VU_MADDi.xyzw") + vf(u, 1) + vacc(u) + vf(u, 2) + viI(u)},
        {"MSUBi", upper(0x27, d, 1, 2, 3), name(u, "VU_MSUBi.xyzw") + vf(u, 1) + vacc(u) + vf(u, 2) + viI(u)},
        {"MADDq", upper(0x21, d, 1, 2, 3), name(u, "VU_MADDq.xyzw") + vf(u, 1) + vacc(u) + vf(u, 2) + viQ(u)},
        {"MSUBq", upper(0x25, d, 1, 2, 3), name(u, "VU_MSUBq.xyzw") + vf(u, 1) + vacc(u) + vf(u, 2) + viQ(u)},
        {"OPMSUB", upper(0x2E, d, 0, 4, 5), accFsFt("VU_OPMSUB.xyzw")},
        {"ADDA", upperSub(0x3C, 0x0A, d, 4, 5), accFsFt("VU_ADDA.xyzw")},
        {"SUBA", upperSub(0x3C, 0x0B, d, 4, 5), accFsFt("VU_SUBA.xyzw")},
        {"MADDA", upperSub(0x3D, 0x0A, d, 4, 5), accFsFt("VU_MADDA.xyzw")},
        {"MSUBA", upperSub(0x3D, 0x0B, d, 4, 5), accFsFt("VU_MSUBA.xyzw")},
        {"MULA", upperSub(0x3E, 0x0A, d, 4, 5), accFsFt("VU_MULA.xyzw")},
        {"OPMULA", upperSub(0x3E, 0x0B, d, 4, 5), accFsFt("VU_OPMULA.xyzw")},
        {"ADDAi", upperSub(0x3E, 0x08, d, 4, 5), name(u, "VU_ADDAi.xyzw") + vacc(u) + vf(u, 4) + viI(u)},
        {"SUBAi", upperSub(0x3E, 0x09, d, 4, 5), name(u, "VU_SUBAi.xyzw") + vacc(u) + vf(u, 4) + viI(u)},
        {"MULAi", upperSub(0x3E, 0x07, d, 4, 5), name(u, "VU_MULAi.xyzw") + vacc(u) + vf(u, 4) + viI(u)},
        {"MADDAi", upperSub(0x3F, 0x08, d, 4, 5), name(u, "VU_MADDAi.xyzw") + vacc(u) + vf(u, 4) + viI(u)},
        {"MSUBAi", upperSub(0x3F, 0x09, d, 4, 5), name(u, "VU_MSUBAi.xyzw") + vacc(u) + vf(u, 4) + viI(u)},
        {"ADDAq", upperSub(0x3C, 0x08, d, 4, 5), name(u, "VU_ADDAq.xyzw") + vacc(u) + vf(u, 4) + viQ(u)},
        {"SUBAq", upperSub(0x3C, 0x09, d, 4, 5), name(u, "VU_SUBAq.xyzw") + vacc(u) + vf(u, 4) + viQ(u)},
        {"MULAq", upperSub(0x3C, 0x07, d, 4, 5), name(u, "VU_MULAq.xyzw") + vacc(u) + vf(u, 4) + viQ(u)},
        {"MADDAq", upperSub(0x3D, 0x08, d, 4, 5), name(u, "VU_MADDAq.xyzw") + vacc(u) + vf(u, 4) + viQ(u)},
        {"MSUBAq", upperSub(0x3D, 0x09, d, 4, 5), name(u, "VU_MSUBAq.xyzw") + vacc(u) + vf(u, 4) + viQ(u)},
        {"ABS", upperSub(0x3D, 0x07, X, 4, 5), ftFs("VU_ABS.x")},
        {"ITOF0", upperSub(0x3C, 0x04, Y, 4, 5), ftFs("VU_ITOF0.y")},
        {"ITOF4", upperSub(0x3D, 0x04, Z, 4, 5), ftFs("VU_ITOF4.z")},
        {"ITOF12", upperSub(0x3E, 0x04, W, 4, 5), ftFs("VU_ITOF12.w")},
        {"ITOF15", upperSub(0x3F, 0x04, d, 4, 5), ftFs("VU_ITOF15.xyzw")},
        {"FTOI0", upperSub(0x3C, 0x05, Y, 4, 5), ftFs("VU_FTOI0.y")},
        {"FTOI4", upperSub(0x3D, 0x05, Z, 4, 5), ftFs("VU_FTOI4.z")},
        {"FTOI12", upperSub(0x3E, 0x05, W, 4, 5), ftFs("VU_FTOI12.w")},
        {"FTOI15", upperSub(0x3F, 0x05, d, 4, 5), ftFs("VU_FTOI15.xyzw")},
        {"CLIP", CLIP(6, 7), name(u, "VU_CLIP.xyzw") + vf(u, 6) + vfc(u, 7, 3)},
        {"NOP", NOP | fields(XYZW, 0, 0, 0), name(u, "VU_NOP")},
    };
    // Seven groups of four opcodes fill 0x00 to 0x1B without a gap and so meet the table above at
    // 0x1C. A wrong base would repeat one group's words and leave another's untested.
    addFieldCases(cases, u, "ADD", 0x00, false);
    addFieldCases(cases, u, "SUB", 0x04, false);
    addFieldCases(cases, u, "MADD", 0x08, true);
    addFieldCases(cases, u, "MSUB", 0x0C, true);
    addFieldCases(cases, u, "MAX", 0x10, false);
    addFieldCases(cases, u, "MINI", 0x14, false);
    addFieldCases(cases, u, "MUL", 0x18, false);
    // The accumulator groups take rows 0x00 to 0x03 and 0x06. Rows 0x04 and 0x05 in between hold
    // the ITOF and FTOI conversions, which the table above covers.
    addAccFieldCases(cases, u, "ADDA", 0x00);
    addAccFieldCases(cases, u, "SUBA", 0x01);
    addAccFieldCases(cases, u, "MADDA", 0x02);
    addAccFieldCases(cases, u, "MSUBA", 0x03);
    addAccFieldCases(cases, u, "MULA", 0x06);
    return cases;
}

// The true argument selects the upper disassembler; the unit passed to the table and to
// expectLines must be the same, or signs and padding disagree.
TEST_F(VuTrace, UpperInstructionsInTheVu0Style) { expectLines(0, true, upperCases(0)); }
TEST_F(VuTrace, UpperInstructionsInTheVu1Style) { expectLines(1, true, upperCases(1)); }

}  // namespace
