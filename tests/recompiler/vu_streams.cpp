/*
 * Builds random VU1 microprograms and runs them on an EeLockstep machine, stopping at the first
 * report that is not empty. Tables of encoders, built once on first use, each pair a mnemonic with
 * a function that draws a random instruction word. The operand pools split the VF and VI registers
 * by what they may hold, and the encoders and vuStreamRandomState must agree on that split.
 * runVu1RandomStreams chains one to three segments, loads them, seeds the global VU1 and runs from
 * address 0. One generator feeds encodings and state alike, so one extra draw changes everything
 * after it.
 */
#include "vu_streams.h"

#include <cstring>

#include "support/vu_encode.h"
#include "vector/vu.h"

using namespace vuenc;

namespace {

// ---- the register pools ----

u32 pick(EeStreamRandom& r, u32 first, u32 last) { return first + r.below(last - first + 1); }
// The pools split VF01-VF31 without overlap, and vuStreamRandomState seeds them by the same
// bounds. Only VF01-VF12 and VF24-VF29 are ever picked as destinations here, so exact values,
// specials and divisors last for a whole stream.
u32 arith(EeStreamRandom& r) { return pick(r, 1, 12); }
u32 exact(EeStreamRandom& r) { return pick(r, 13, 20); }
u32 special(EeStreamRandom& r) { return pick(r, 21, 23); }
u32 results(EeStreamRandom& r) { return pick(r, 24, 29); }
u32 divisor(EeStreamRandom& r) { return pick(r, 30, 31); }

// FMAC sources: exact values more often than results, so that chains of
// products stay short and far from the single range's end (where the
// interpreter clamps and single precision does not), VF00 now and then.
u32 fmacSource(EeStreamRandom& r) {
    // Of twenty draws, seven give the arithmetic pool, ten the exact pool and three VF00.
    const u32 k = r.below(20);
    return k < 7 ? arith(r) : k < 17 ? exact(r) : 0;
}
u32 fmacDest(EeStreamRandom& r) { return r.chance(7) ? 0 : arith(r); }
// Bit patterns both back ends hold alike.
u32 pattern(EeStreamRandom& r) {
    // The arithmetic pool is left out on purpose: its registers take FMAC results, which the
    // readers of raw bits must not depend on.
    const u32 k = r.below(8);
    return k < 3 ? exact(r) : k < 5 ? special(r) : k < 7 ? results(r) : 0;
}
u32 anySource(EeStreamRandom& r) { return r.chance(2) ? fmacSource(r) : pattern(r); }
// Where a value read from source may go: the arithmetic pool only takes what FMAC sources hold.
u32 destFor(EeStreamRandom& r, u32 source) {
    // Sources up to VF20, VF00 included, hold ordinary arithmetic values. A special such as
    // 0x7F800000 written to VF01-VF12 would later reach an FMAC through fmacSource, so higher
    // sources go to VF24-VF29.
    const bool arithmetic = source <= 20;
    if (r.chance(9)) return 0;
    return arithmetic ? arith(r) : results(r);
}
u32 mask(EeStreamRandom& r) {
    // Four draws in ten write all fields and one writes none, so the empty mask gets covered; the
    // other five take any of the sixteen masks.
    const u32 k = r.below(10);
    return k < 4 ? XYZW : k == 4 ? 0 : r.below(16);
}
u32 field(EeStreamRandom& r) { return r.below(4); }

// VI operands: the general registers, now and then the flag, Q and P registers or TPC.
u32 viSource(EeStreamRandom& r) {
    // VI14 and VI15 are never offered, here or in viDest: the stream builder keeps its jump target
    // in the first and its fall-through count in the second.
    const u32 k = r.below(24);
    if (k < 18) return pick(r, 0, 13);
    if (k < 23) return pick(r, 16, 23);
    return vuRegTPC;
}
u32 viDest(EeStreamRandom& r) { return pick(r, 1, 13); }
// VI10-VI12 are seeded below 0x400, so most addresses start out in range. Now and then any VI
// source serves as the base instead.
u32 viBase(EeStreamRandom& r) { return r.chance(4) ? viSource(r) : pick(r, 10, 12); }
u32 imm11Random(EeStreamRandom& r) { return r.word() & 0x7FF; }

// ---- encodings ----

u32 up(u32 op, u32 dest, u32 fd, u32 fs, u32 ft) { return upper(op, dest, fd, fs, ft); }
// Takes fs before ft, while low and lowSub take ft before fs. Conversions, ABS, moves and loads
// name their destination in ft, so it comes last here and first there.
u32 upSub(u32 column, u32 row, u32 dest, u32 fs, u32 ft) { return upperSub(column, row, dest, fs, ft); }
u32 low(u32 op7, u32 dest, u32 ft, u32 fs, u32 rest) { return lower(op7, fields(dest, ft, fs, 0) | rest); }
u32 lowSub(u32 column, u32 row, u32 dest, u32 ft, u32 fs) { return lowerSub(column, row, dest, ft, fs); }

// The four broadcast forms follow each other, so the field number is added to the opcode: MADDz is
// 0x08 + 2 = 0x0A.
struct Family {
    const char* name;
    u32 vector, broadcast, immediate, quotient;  // upper opcodes (bits 0-5) of the fd forms
};
// fd forms: vector, x (+0..3), i, q.
const Family fdFamilies[] = {
    {"ADD", 0x28, 0x00, 0x22, 0x20}, {"SUB", 0x2C, 0x04, 0x26, 0x24}, {"MADD", 0x29, 0x08, 0x23, 0x21},
    {"MSUB", 0x2D, 0x0C, 0x27, 0x25}, {"MUL", 0x2A, 0x18, 0x1E, 0x1C},
};
// The accumulator forms have no fd, so the opcode is spread over a column and a row. For the
// broadcasts the column selects the field: MADDAy is column 0x3C + 1 = 0x3D in row 2.
struct AccFamily {
    const char* name;
    u32 broadcastRow;                       // row of the x..w forms, columns 0x3C-0x3F
    u32 vectorColumn, vectorRow;            // the vector form
    u32 iColumn, iRow, qColumn, qRow;       // the i and q forms
};
const AccFamily accFamilies[] = {
    {"ADDA", 0, 0x3C, 10, 0x3E, 8, 0x3C, 8},  {"SUBA", 1, 0x3C, 11, 0x3E, 9, 0x3C, 9},
    {"MADDA", 2, 0x3D, 10, 0x3F, 8, 0x3D, 8}, {"MSUBA", 3, 0x3D, 11, 0x3F, 9, 0x3D, 9},
    {"MULA", 6, 0x3E, 10, 0x3E, 7, 0x3C, 7},
};
const char* const fieldNames[] = {"x", "y", "z", "w"};

std::vector<VuStreamChoice> buildUppers() {
    std::vector<VuStreamChoice> c;
    auto name = [](const std::string& s) { return s; };
    for (const Family& f : fdFamilies) {
        // f is captured by value, here and below, because the encoders outlive this function
        // inside the static vector of vuStreamUppers.
        c.push_back({f.name, [f](EeStreamRandom& r) { return up(f.vector, mask(r), fmacDest(r), fmacSource(r), fmacSource(r)); }});
        for (u32 b = 0; b < 4; ++b)
            c.push_back({name(std::string(f.name) + fieldNames[b]),
                         [f, b](EeStreamRandom& r) { return up(f.broadcast + b, mask(r), fmacDest(r), fmacSource(r), fmacSource(r)); }});
        c.push_back({name(std::string(f.name) + "i"), [f](EeStreamRandom& r) { return up(f.immediate, mask(r), fmacDest(r), fmacSource(r), 0); }});
        c.push_back({name(std::string(f.name) + "q"), [f](EeStreamRandom& r) { return up(f.quotient, mask(r), fmacDest(r), fmacSource(r), 0); }});
    }
    for (const AccFamily& f : accFamilies) {
        c.push_back({f.name, [f](EeStreamRandom& r) { return upSub(f.vectorColumn, f.vectorRow, mask(r), fmacSource(r), fmacSource(r)); }});
        for (u32 b = 0; b < 4; ++b)
            c.push_back({name(std::string(f.name) + fieldNames[b]),
                         [f, b](EeStreamRandom& r) { return upSub(0x3C + b, f.broadcastRow, mask(r), fmacSource(r), fmacSource(r)); }});
        c.push_back({name(std::string(f.name) + "i"), [f](EeStreamRandom& r) { return upSub(f.iColumn, f.iRow, mask(r), fmacSource(r), 0); }});
        c.push_back({name(std::string(f.name) + "q"), [f](EeStreamRandom& r) { return upSub(f.qColumn, f.qRow, mask(r), fmacSource(r), 0); }});
    }
    // MAX and MINI: any patterns; the result goes where its sources allow.
    const struct {
        const char* name;
        u32 vector, broadcast, immediate;
    } minMax[] = {{"MAX", 0x2B, 0x10, 0x1D}, {"MINI", 0x2F, 0x14, 0x1F}};
    for (const auto& f : minMax) {
        auto form = [](u32 op, bool withFt) {
            return [op, withFt](EeStreamRandom& r) {
                const u32 fs = anySource(r), ft = withFt ? anySource(r) : 0;
                // The higher register number decides the destination: fs = 15 with ft = 22 gives
                // 22, which is above 20, so the result goes to VF24-VF29. Both sources must be
                // drawn before the destination. The i forms pass ft = 0 and let fs decide.
                return up(op, mask(r), destFor(r, fs > ft ? fs : ft), fs, ft);
            };
        };
        c.push_back({f.name, form(f.vector, true)});
        for (u32 b = 0; b < 4; ++b) c.push_back({name(std::string(f.name) + fieldNames[b]), form(f.broadcast + b, true)});
        c.push_back({name(std::string(f.name) + "i"), form(f.immediate, false)});
    }
    const char* const scales[] = {"0", "4", "12", "15"};
    for (u32 s = 0; s < 4; ++s) {
        // The index s picks both the name and the column, so scales must stay in column order:
        // FTOI12 is s = 2, column 0x3E. The integers go to the results pool or VF00, since read as
        // floats their bits could be any pattern.
        c.push_back({name(std::string("FTOI") + scales[s]), [s](EeStreamRandom& r) {
                         return upSub(0x3C + s, 5, mask(r), r.chance(2) ? exact(r) : special(r), r.chance(8) ? 0 : results(r));
                     }});
        c.push_back({name(std::string("ITOF") + scales[s]), [s](EeStreamRandom& r) {
                         return upSub(0x3C + s, 4, mask(r), pattern(r), r.chance(8) ? 0 : results(r));
                     }});
    }
    c.push_back({"ABS", [](EeStreamRandom& r) {
                     const u32 fs = anySource(r);
                     return upSub(0x3D, 7, mask(r), fs, destFor(r, fs));
                 }});
    c.push_back({"CLIP", [](EeStreamRandom& r) {
                     return upSub(0x3F, 7, XYZW, r.chance(2) ? exact(r) : special(r), r.chance(2) ? exact(r) : special(r));
                 }});
    // 0xE is the xyz mask; the outer product has no w field.
    c.push_back({"OPMULA", [](EeStreamRandom& r) { return upSub(0x3E, 11, 0xE, fmacSource(r), fmacSource(r)); }});
    c.push_back({"OPMSUB", [](EeStreamRandom& r) { return up(0x2E, 0xE, fmacDest(r), fmacSource(r), fmacSource(r)); }});
    c.push_back({"NOP", [](EeStreamRandom&) { return NOP; }});
    return c;
}

// The 12-bit immediate is split: bit 11 moves to bit 21 and bits 0-10 stay. For example, 0x801
// becomes 0x200001.
u32 imm12Random(EeStreamRandom& r) {
    const u32 v = r.word() & 0xFFF;
    return ((v >> 11) << 21) | (v & 0x7FF);
}
// Bits 11-14 move to bits 21-24, where other instructions keep the dest mask, so callers pass dest
// 0 to low. For example, 0x7FFF becomes 0x1E007FF.
u32 imm15Fields(u32 v) { return (((v >> 11) & 0xF) << 21) | (v & 0x7FF); }

std::vector<VuStreamChoice> buildLowers() {
    std::vector<VuStreamChoice> c;
    c.push_back({"LNOP", [](EeStreamRandom&) { return LNOP; }});
    const struct {
        const char* name;
        u32 op;
    } ialu[] = {{"IADD", 0x30}, {"ISUB", 0x31}, {"IAND", 0x34}, {"IOR", 0x35}};
    // Only the opcode is copied into the closure, as the table itself is a local of this function.
    for (const auto& f : ialu)
        c.push_back({f.name, [op = f.op](EeStreamRandom& r) { return lower2(op, viDest(r), viSource(r), viSource(r)); }});
    // The immediate is a signed five-bit number, -16 to 15.
    c.push_back({"IADDI", [](EeStreamRandom& r) { return IADDI(viDest(r), viSource(r), static_cast<s32>(r.below(32)) - 16); }});
    c.push_back({"IADDIU", [](EeStreamRandom& r) { return low(0x08, 0, viDest(r), viSource(r), imm15Fields(r.word() & 0x7FFF)); }});
    c.push_back({"ISUBIU", [](EeStreamRandom& r) { return low(0x09, 0, viDest(r), viSource(r), imm15Fields(r.word() & 0x7FFF)); }});
    c.push_back({"MOVE", [](EeStreamRandom& r) {
                     const u32 fs = anySource(r);
                     return lowSub(0x3C, 12, mask(r), destFor(r, fs), fs);
                 }});
    c.push_back({"MR32", [](EeStreamRandom& r) {
                     const u32 fs = anySource(r);
                     return lowSub(0x3D, 12, mask(r), destFor(r, fs), fs);
                 }});
    c.push_back({"MFIR", [](EeStreamRandom& r) { return lowSub(0x3D, 15, mask(r), r.chance(8) ? 0 : results(r), viSource(r)); }});
    // MTIR reads one field, not a mask: its number, 0 to 3, sits in the low two bits of the dest
    // position.
    c.push_back({"MTIR", [](EeStreamRandom& r) { return lowSub(0x3C, 15, field(r), viDest(r), pattern(r)); }});
    c.push_back({"MFP", [](EeStreamRandom& r) { return lowSub(0x3C, 25, mask(r), results(r), 0); }});
    c.push_back({"LQ", [](EeStreamRandom& r) { return low(0x00, mask(r), results(r), viBase(r), imm11Random(r)); }});
    c.push_back({"SQ", [](EeStreamRandom& r) { return low(0x01, mask(r), viBase(r), anySource(r), imm11Random(r)); }});
    c.push_back({"ILW", [](EeStreamRandom& r) { return low(0x04, mask(r), viDest(r), viBase(r), imm11Random(r)); }});
    c.push_back({"ISW", [](EeStreamRandom& r) { return low(0x05, mask(r), viSource(r), viBase(r), imm11Random(r)); }});
    // The increment and decrement forms write their base back, so they pick straight from
    // VI10-VI12. viBase could hand them VI00 or a flag register.
    c.push_back({"LQI", [](EeStreamRandom& r) { return lowSub(0x3C, 13, mask(r), results(r), pick(r, 10, 12)); }});
    c.push_back({"SQI", [](EeStreamRandom& r) { return lowSub(0x3D, 13, mask(r), pick(r, 10, 12), anySource(r)); }});
    c.push_back({"LQD", [](EeStreamRandom& r) { return lowSub(0x3E, 13, mask(r), results(r), pick(r, 10, 12)); }});
    c.push_back({"SQD", [](EeStreamRandom& r) { return lowSub(0x3F, 13, mask(r), pick(r, 10, 12), anySource(r)); }});
    c.push_back({"ILWR", [](EeStreamRandom& r) { return lowSub(0x3E, 15, mask(r), viDest(r), viBase(r)); }});
    c.push_back({"ISWR", [](EeStreamRandom& r) { return lowSub(0x3F, 15, mask(r), viSource(r), viBase(r)); }});
    // The DIV unit reads exact dividends and the divisor pools: its quotients
    // and roots are exact, and Q may be read as an integer.
    c.push_back({"DIV", [](EeStreamRandom& r) {
                     return lowSub(0x3C, 14, (field(r) << 2) | field(r), divisor(r), r.chance(6) ? 0 : exact(r));
                 }});
    c.push_back({"SQRT", [](EeStreamRandom& r) { return lowSub(0x3D, 14, field(r) << 2, divisor(r), 0); }});
    c.push_back({"RSQRT", [](EeStreamRandom& r) {
                     return lowSub(0x3E, 14, (field(r) << 2) | field(r), divisor(r), r.chance(6) ? 0 : exact(r));
                 }});
    c.push_back({"WAITQ", [](EeStreamRandom&) { return WAITQ; }});
    const struct {
        const char* name;
        u32 column, row;
    } efu[] = {{"ESADD", 0x3C, 28}, {"ERSADD", 0x3D, 28}, {"ELENG", 0x3E, 28}, {"ERLENG", 0x3F, 28},
               {"EATANxy", 0x3C, 29}, {"EATANxz", 0x3D, 29}, {"ESUM", 0x3E, 29}, {"ESQRT", 0x3C, 30},
               {"ERSQRT", 0x3D, 30}, {"ERCPR", 0x3E, 30}, {"ESIN", 0x3C, 31}, {"EATAN", 0x3D, 31},
               {"EEXP", 0x3E, 31}};
    for (const auto& f : efu)
        c.push_back({f.name, [f](EeStreamRandom& r) { return lowSub(f.column, f.row, field(r), 0, exact(r)); }});
    c.push_back({"WAITP", [](EeStreamRandom&) { return lowSub(0x3F, 30, 0, 0, 0); }});
    c.push_back({"RINIT", [](EeStreamRandom& r) { return lowSub(0x3E, 16, field(r), 0, pattern(r)); }});
    c.push_back({"RXOR", [](EeStreamRandom& r) { return lowSub(0x3F, 16, field(r), 0, pattern(r)); }});
    c.push_back({"RGET", [](EeStreamRandom& r) { return lowSub(0x3D, 16, mask(r), r.chance(8) ? 0 : results(r), 0); }});
    c.push_back({"RNEXT", [](EeStreamRandom& r) { return lowSub(0x3C, 16, mask(r), r.chance(8) ? 0 : results(r), 0); }});
    const struct {
        const char* name;
        u32 op;
    } statusOps[] = {{"FSEQ", 0x14}, {"FSAND", 0x16}, {"FSOR", 0x17}};
    for (const auto& f : statusOps)
        c.push_back({f.name, [op = f.op](EeStreamRandom& r) { return low(op, 0, viDest(r), 0, imm12Random(r)); }});
    c.push_back({"FSSET", [](EeStreamRandom& r) { return low(0x15, 0, 0, 0, imm12Random(r)); }});
    const struct {
        const char* name;
        u32 op;
    } macOps[] = {{"FMEQ", 0x18}, {"FMAND", 0x1A}, {"FMOR", 0x1B}};
    for (const auto& f : macOps)
        c.push_back({f.name, [op = f.op](EeStreamRandom& r) { return low(op, 0, viDest(r), viSource(r), 0); }});
    const struct {
        const char* name;
        u32 op;
    } clipOps[] = {{"FCEQ", 0x10}, {"FCSET", 0x11}, {"FCAND", 0x12}, {"FCOR", 0x13}};
    // The immediate fills all 24 low bits. All ones comes up often because FCAND then hits as soon
    // as any clip flag is set.
    for (const auto& f : clipOps)
        c.push_back({f.name, [op = f.op](EeStreamRandom& r) { return lower(op, r.chance(3) ? 0xFFFFFF : r.word() & 0xFFFFFF); }});
    c.push_back({"FCGET", [](EeStreamRandom& r) { return low(0x1C, 0, viDest(r), 0, 0); }});
    c.push_back({"XTOP", [](EeStreamRandom& r) { return lowSub(0x3C, 26, 0, viDest(r), 0); }});
    c.push_back({"XITOP", [](EeStreamRandom& r) { return lowSub(0x3D, 26, 0, viDest(r), 0); }});
    c.push_back({"XGKICK", [](EeStreamRandom& r) { return lowSub(0x3C, 27, 0, 0, viSource(r)); }});
    return c;
}

// imm11 is patched in by the stream builder; JR and JALR jump through VI14.
std::vector<VuStreamChoice> buildBranches() {
    // Link registers come from viDest, which stops at VI13, so BAL and JALR cannot overwrite the
    // jump target in VI14.
    return {
        {"B", [](EeStreamRandom&) { return lower(0x20, 0); }},
        {"BAL", [](EeStreamRandom& r) { return low(0x21, 0, viDest(r), 0, 0); }},
        {"JR", [](EeStreamRandom&) { return low(0x24, 0, 0, 14, 0); }},
        {"JALR", [](EeStreamRandom& r) { return low(0x25, 0, viDest(r), 14, 0); }},
        {"IBEQ", [](EeStreamRandom& r) { return low(0x28, 0, viSource(r), viSource(r), 0); }},
        {"IBNE", [](EeStreamRandom& r) { return low(0x29, 0, viSource(r), viSource(r), 0); }},
        {"IBLTZ", [](EeStreamRandom& r) { return low(0x2C, 0, 0, viSource(r), 0); }},
        {"IBGTZ", [](EeStreamRandom& r) { return low(0x2D, 0, 0, viSource(r), 0); }},
        {"IBLEZ", [](EeStreamRandom& r) { return low(0x2E, 0, 0, viSource(r), 0); }},
        {"IBEZ", [](EeStreamRandom& r) { return low(0x2F, 0, 0, viSource(r), 0); }},
    };
}

// Lower instructions that must not sit in a delay slot: what reads the
// flags, Q or P, or starts a DIV unit or EFU operation, would reach into
// the next block.
bool bodyOnly(const std::string& m) {
    // Matched by exact mnemonic against the names in buildLowers, so renaming an entry there
    // without changing it here would let it into delay slots.
    static const char* const names[] = {"FSEQ", "FSAND", "FSOR", "FSSET", "FMEQ", "FMAND", "FMOR", "FCEQ", "FCAND",
                                        "FCOR", "FCGET", "DIV",  "SQRT", "RSQRT", "MFP",  "ESADD", "ERSADD", "ELENG",
                                        "ERLENG", "EATANxy", "EATANxz", "ESUM", "ESQRT", "ERSQRT", "ERCPR", "ESIN",
                                        "EATAN", "EEXP"};
    for (const char* n : names)
        if (m == n) return true;
    return false;
}

// Quarters from -3.0 to 3.0: a draw of 0 gives -3.0, 13 gives 0.25. The cast to int comes before
// the subtraction, which would wrap in unsigned arithmetic. Such values, and short products of
// them, are exact in single precision.
float dyadic(EeStreamRandom& r) { return static_cast<float>(static_cast<int>(r.below(25)) - 12) / 4.0f; }

// Offsets count 8-byte pairs from the pair after the branch. A branch at byte 160 aimed at 184
// gets (184 - 168) / 8 = 2. The old low 11 bits are replaced; a negative offset keeps its low 11
// bits, so -1 becomes 0x7FF.
void patchImm11(u32& word, u32 pc, u32 target) {
    const s32 offset = (static_cast<s32>(target) - static_cast<s32>(pc + 8)) / 8;
    word = (word & ~0x7FFu) | (static_cast<u32>(offset) & 0x7FF);
}

}  // namespace

const std::vector<VuStreamChoice>& vuStreamUppers() {
    static const std::vector<VuStreamChoice> c = buildUppers();
    return c;
}
const std::vector<VuStreamChoice>& vuStreamLowers() {
    static const std::vector<VuStreamChoice> c = buildLowers();
    return c;
}
const std::vector<VuStreamChoice>& vuStreamBranches() {
    static const std::vector<VuStreamChoice> c = buildBranches();
    return c;
}

// keep sees a single random encoding of each choice, so it should test opcode bits and not
// operands, which vary from draw to draw. The order of the list is kept, and the fixed seed makes
// the selection repeatable.
std::vector<VuStreamChoice> vuStreamSelect(const std::vector<VuStreamChoice>& from, bool (*keep)(u32 word)) {
    std::vector<VuStreamChoice> kept;
    EeStreamRandom r(1);
    for (const VuStreamChoice& c : from)
        if (keep(c.encode(r))) kept.push_back(c);
    return kept;
}

void vuStreamRandomState(EeStreamRandom& r) {
    static const u32 specials[] = {0x00000001, 0x807FFFFF, 0x80000000, 0x7F800000, 0xFF800000, 0x7FFFFFFF,
                                   0x7F7FFFFF, 0x00000000, 0x3F800000, 0xFFC00000, 0x00400000, 0xFF7FFFFF};
    // Starts at 1, as does the VI loop below: VF00 and VI00 are constants and are left alone.
    for (int n = 1; n <= 20; ++n)
        for (u32& lane : VU1.VF[n].UL) lane = f2u(dyadic(r));
    for (int n = 21; n <= 23; ++n)
        for (u32& lane : VU1.VF[n].UL) lane = specials[r.below(sizeof specials / sizeof specials[0])];
    for (int n = 24; n <= 29; ++n)
        for (u32& lane : VU1.VF[n].UL) lane = r.chance(2) ? r.word() : f2u(dyadic(r));
    // Powers of four: exact quotients and roots (a divisor that reads as zero
    // would give Q an exponent-255 pattern, which single precision takes as NaN).
    const u32 divisors[2][4] = {{f2u(4.0f), f2u(-0.25f), f2u(64.0f), f2u(16.0f)}, {f2u(1.0f), f2u(0.0625f), f2u(-4.0f), f2u(0.25f)}};
    std::memcpy(VU1.VF[30].UL, divisors[0], 16);
    std::memcpy(VU1.VF[31].UL, divisors[1], 16);
    for (u32& lane : VU1.ACC.UL) lane = f2u(dyadic(r));
    // Either any 16-bit value or a small one from -16 to 47; a draw of 0 wraps to 0xFFFFFFF0,
    // whose low half is -16. The loop runs over all numbers up to 31, so the settings that follow
    // must come after it.
    for (int n = 1; n < 32; ++n) VU1.VI[n] = r.chance(3) ? r.word() & 0xFFFF : r.below(64) - 16;
    // 0x400 quadwords of 16 bytes are the 16 KB of VU1 data memory, so each base starts on a valid
    // quadword.
    for (int n = 10; n <= 12; ++n) VU1.VI[n] = r.below(0x400);
    // VI15 must start at zero to count fall-throughs, and VI14 is loaded by the stream before each
    // branch.
    VU1.VI[14] = VU1.VI[15] = 0;
    // Exponent bits of 1.0 with 23 random mantissa bits, so R reads as a float from 1.0 up to, but
    // not including, 2.0.
    VU1.VI[vuRegR] = 0x3F800000 | (r.word() & 0x7FFFFF);
    VU1.VI[vuRegI] = f2u(dyadic(r));
    VU1.VI[vuRegQ] = f2u(dyadic(r));
    VU1.VI[vuRegP] = f2u(dyadic(r));
    VU1.statusFlag = r.word() & 0xFFF;
    VU1.macFlag = r.word() & 0xFFFF;
    VU1.clipFlag = r.word() & 0xFFFFFF;
    // Drawn separately from VI[vuRegQ] and VI[vuRegP], so the two copies normally differ and
    // mixing them up can show.
    VU1.q = dyadic(r);
    VU1.p = dyadic(r);
    for (u32 i = 0; i < vu1MemSize; i += 4) {
        // The first 0x1000 bytes, 256 quadwords, hold quarters and the rest random bits. Loads can
        // therefore bring in any pattern, which is why LQ and its relatives target only the
        // results pool.
        const u32 w = i < 0x1000 ? f2u(dyadic(r)) : r.word();
        std::memcpy(VU1.Mem + i, &w, 4);
    }
    vuVifRegister(VU1, vifTopOffset) = r.below(0x400);
    // Empties the FMAC, DIV and EFU pipelines so that nothing left in flight by the previous
    // stream lands in this one.
    for (VuFmacPipe& p : VU1.fmac) p = {};
    VU1.fdiv = {};
    VU1.efu = {};
    vuVifRegister(VU1, vifItopOffset) = r.below(0x400);
}

// Returns an empty string when no run reports anything, also for count 0. uppers must not be
// empty, and lowers needs at least one entry that bodyOnly lets through, because indexes are drawn
// below the list sizes. The generator is never reseeded, so reproducing stream n means running
// from the same seed through all the streams before it.
std::string runVu1RandomStreams(EeLockstep& machine, const std::vector<VuStreamChoice>& uppers,
                                const std::vector<VuStreamChoice>& lowers, u32 count, u32 seed, Vu1Compare mode) {
    EeStreamRandom r(seed);
    // Holds pointers into lowers, which must stay unchanged during the call.
    std::vector<const VuStreamChoice*> delayLowers;
    for (const VuStreamChoice& c : lowers)
        if (!bodyOnly(c.mnemonic)) delayLowers.push_back(&c);
    const std::vector<VuStreamChoice>& branches = vuStreamBranches();
    for (u32 n = 0; n < count; ++n) {
        std::vector<std::pair<u32, u32>> pairs;
        std::string mnemonics;
        auto randomUpper = [&] {
            const VuStreamChoice& c = uppers[r.below(static_cast<u32>(uppers.size()))];
            mnemonics += c.mnemonic + "/";
            return c.encode(r);
        };
        auto randomLower = [&](bool delaySlot) {
            const VuStreamChoice& c = delaySlot ? *delayLowers[r.below(static_cast<u32>(delayLowers.size()))]
                                                : lowers[r.below(static_cast<u32>(lowers.size()))];
            mnemonics += c.mnemonic + " ";
            return c.encode(r);
        };
        // A segment is at most 8 + 14 + 2 + 4 = 28 pairs and the last one 26, so a program has at
        // most 82 pairs, or 656 bytes, well within an 11-bit branch offset.
        const u32 segments = 1 + r.below(3);
        for (u32 s = 0; s < segments; ++s) {
            // Three pairs without pipeline entries (what came before retires,
            // leaving every FMAC entry free as in a block's model), two flag
            // producers (the second's sticky bits then come from the first),
            // and three more pairs for them to be published.
            const u32 idle = lower2(0x30, 0, 0, 0);  // IADD VI00, VI00, VI00
            for (int i = 0; i < 3; ++i) pairs.push_back({idle, NOP});
            pairs.push_back({idle, ADD(XYZW, 0, 0, 0)});
            pairs.push_back({idle, ADD(XYZW, 0, 0, 0)});
            for (int i = 0; i < 3; ++i) pairs.push_back({idle, NOP});
            const u32 body = r.below(15);
            for (u32 i = 0; i < body; ++i) {
                if (r.chance(12)) {
                    pairs.push_back({f2u(dyadic(r)), randomUpper() | vuUpperIBit});
                    mnemonics += "I ";
                    continue;
                }
                // Drawn into a local first so that the report lists upper before lower; inside the
                // braces the lower would be drawn first.
                const u32 u = randomUpper();
                pairs.push_back({randomLower(false), u});
            }
            // Waits for DIV and EFU results before the block ends, so that none is still pending
            // when the next block begins.
            pairs.push_back({WAITQ, NOP});
            pairs.push_back({lowSub(0x3F, 30, 0, 0, 0), NOP});  // WAITP
            if (s + 1 == segments) {
                // The pair after the E bit still executes before the program stops, so both are
                // given nothing to do.
                pairs.push_back({LNOP, NOP | vuUpperEBit});
                pairs.push_back({LNOP, NOP});
                break;
            }
            // Every path of the branch (and of a branch in its slot) reaches the next segment.
            const u32 next = static_cast<u32>(pairs.size() + 4) * 8;
            pairs.push_back({IADDIU(14, 0, next / 8), NOP});
            const VuStreamChoice& b = branches[r.below(static_cast<u32>(branches.size()))];
            // From the bar on, the lower name comes before its upper: the branch and the slot's
            // lower instruction are each named first.
            mnemonics += "| " + b.mnemonic + " ";
            u32 branchWord = b.encode(r);
            // The size before the push is the index this branch will get, so the patch must
            // precede push_back. JR and JALR are patched too, but jump through VI14.
            patchImm11(branchWord, static_cast<u32>(pairs.size()) * 8, next);
            pairs.push_back({branchWord, randomUpper()});
            u32 slotWord;
            if (r.chance(6)) {
                const VuStreamChoice& inner = branches[r.below(static_cast<u32>(branches.size()))];
                mnemonics += "slot " + inner.mnemonic + " ";
                slotWord = inner.encode(r);
                patchImm11(slotWord, static_cast<u32>(pairs.size()) * 8, next);
            } else {
                slotWord = randomLower(true);
            }
            const u32 slotUpper = randomUpper();
            pairs.push_back({slotWord, slotUpper});
            // A taken branch skips this pair, so VI15 records how often control fell through and a
            // wrong branch decision shows in the final registers.
            pairs.push_back({IADDI(15, 15, 1), NOP});
        }
        // Clears what a longer previous stream left behind the new program.
        std::memset(VU1.Micro, 0, vu1MicroSize);
        machine.loadVu1Program(0, pairs);
        // Seeds registers, flags, pipelines and data memory but neither Micro nor the pending
        // branch, which is why branch is cleared separately.
        vuStreamRandomState(r);
        VU1.branch = 0;
        const std::string report = machine.runVu1Program(0, mode);
        if (!report.empty())
            return "stream " + std::to_string(n) + " (seed " + std::to_string(seed) + "): " + mnemonics + "\n" + report;
    }
    return "";
}
