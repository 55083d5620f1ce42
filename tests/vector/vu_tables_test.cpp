// The micro tables send each encoding to its routine: running a word through
// a unit's tables gives the same state as calling the routine directly.
#include <random>

#include "vu_fixture.h"

using namespace vuenc;

namespace {

using Routine = void (*)(VectorUnitState&);

// Runs instruction words twice from identical register contents, once by a direct call and once
// through the unit's dispatch table, and compares the two end states bit for bit. A slot pairs a
// bare encoding with the routine that should receive it; operands are added at run time, and the
// registers are filled from a generator seeded by the finished word. Flags, q, p and the branch
// state are not part of that fill, so they have to be zeroed before both runs or the comparison
// would see leftovers.
struct Slot {
    u32 word;
    Routine routine;
    const char* name;
};

// The name is both pasted and quoted, so UP(0x28, ADD) becomes {0x28, vuOpADD, "ADD"}. The
// initializers must stay in the member order of Slot.
#define UP(op, name) {op, vuOp##name, #name}
#define UPS(column, row, name) {upperSub(column, row, 0, 0, 0), vuOp##name, #name}
#define LO(op7, name) {lower(op7, 0), vuOp##name, #name}
#define LO2(op, name) {lower2(op, 0, 0, 0), vuOp##name, #name}
#define LOS(column, row, name) {lowerSub(column, row, 0, 0, 0), vuOp##name, #name}

const Slot upperSlots[] = {
    UP(0x00, ADDx),   UP(0x01, ADDy),   UP(0x02, ADDz),   UP(0x03, ADDw),   UP(0x04, SUBx),    UP(0x05, SUBy),
    UP(0x06, SUBz),   UP(0x07, SUBw),   UP(0x08, MADDx),  UP(0x09, MADDy),  UP(0x0A, MADDz),   UP(0x0B, MADDw),
    UP(0x0C, MSUBx),  UP(0x0D, MSUBy),  UP(0x0E, MSUBz),  UP(0x0F, MSUBw),  UP(0x10, MAXx),    UP(0x11, MAXy),
    UP(0x12, MAXz),   UP(0x13, MAXw),   UP(0x14, MINIx),  UP(0x15, MINIy),  UP(0x16, MINIz),   UP(0x17, MINIw),
    UP(0x18, MULx),   UP(0x19, MULy),   UP(0x1A, MULz),   UP(0x1B, MULw),   UP(0x1C, MULq),    UP(0x1D, MAXi),
    UP(0x1E, MULi),   UP(0x1F, MINIi),  UP(0x20, ADDq),   UP(0x21, MADDq),  UP(0x22, ADDi),    UP(0x23, MADDi),
    UP(0x24, SUBq),   UP(0x25, MSUBq),  UP(0x26, SUBi),   UP(0x27, MSUBi),  UP(0x28, ADD),     UP(0x29, MADD),
    UP(0x2A, MUL),    UP(0x2B, MAX),    UP(0x2C, SUB),    UP(0x2D, MSUB),   UP(0x2E, OPMSUB),  UP(0x2F, MINI),
    UPS(0x3C, 0, ADDAx), UPS(0x3D, 0, ADDAy), UPS(0x3E, 0, ADDAz), UPS(0x3F, 0, ADDAw),
    UPS(0x3C, 1, SUBAx), UPS(0x3D, 1, SUBAy), UPS(0x3E, 1, SUBAz), UPS(0x3F, 1, SUBAw),
    UPS(0x3C, 2, MADDAx), UPS(0x3D, 2, MADDAy), UPS(0x3E, 2, MADDAz), UPS(0x3F, 2, MADDAw),
    UPS(0x3C, 3, MSUBAx), UPS(0x3D, 3, MSUBAy), UPS(0x3E, 3, MSUBAz), UPS(0x3F, 3, MSUBAw),
    UPS(0x3C, 4, ITOF0), UPS(0x3D, 4, ITOF4), UPS(0x3E, 4, ITOF12), UPS(0x3F, 4, ITOF15),
    UPS(0x3C, 5, FTOI0), UPS(0x3D, 5, FTOI4), UPS(0x3E, 5, FTOI12), UPS(0x3F, 5, FTOI15),
    UPS(0x3C, 6, MULAx), UPS(0x3D, 6, MULAy), UPS(0x3E, 6, MULAz), UPS(0x3F, 6, MULAw),
    UPS(0x3C, 7, MULAq), UPS(0x3D, 7, ABS), UPS(0x3E, 7, MULAi), UPS(0x3F, 7, CLIP),
    UPS(0x3C, 8, ADDAq), UPS(0x3D, 8, MADDAq), UPS(0x3E, 8, ADDAi), UPS(0x3F, 8, MADDAi),
    UPS(0x3C, 9, SUBAq), UPS(0x3D, 9, MSUBAq), UPS(0x3E, 9, SUBAi), UPS(0x3F, 9, MSUBAi),
    UPS(0x3C, 10, ADDA), UPS(0x3D, 10, MADDA), UPS(0x3E, 10, MULA),
    UPS(0x3C, 11, SUBA), UPS(0x3D, 11, MSUBA), UPS(0x3E, 11, OPMULA),
};

// LO words differ in their top seven bits. LO2 and LOS words share the value 0x40 there and are
// told apart by their low bits.
const Slot lowerSlots[] = {
    LO(0x00, LQ),     LO(0x01, SQ),     LO(0x04, ILW),    LO(0x05, ISW),     LO(0x08, IADDIU),  LO(0x09, ISUBIU),
    LO(0x10, FCEQ),   LO(0x11, FCSET),  LO(0x12, FCAND),  LO(0x13, FCOR),    LO(0x14, FSEQ),    LO(0x15, FSSET),
    LO(0x16, FSAND),  LO(0x17, FSOR),   LO(0x18, FMEQ),   LO(0x1A, FMAND),   LO(0x1B, FMOR),    LO(0x1C, FCGET),
    LO(0x20, B),      LO(0x21, BAL),    LO(0x24, JR),     LO(0x25, JALR),    LO(0x28, IBEQ),    LO(0x29, IBNE),
    LO(0x2C, IBLTZ),  LO(0x2D, IBGTZ),  LO(0x2E, IBLEZ),  LO(0x2F, IBEZ),
    LO2(0x30, IADD),  LO2(0x31, ISUB),  LO2(0x32, IADDI), LO2(0x34, IAND),   LO2(0x35, IOR),
    LOS(0x3C, 12, MOVE), LOS(0x3D, 12, MR32), LOS(0x3C, 13, LQI), LOS(0x3D, 13, SQI), LOS(0x3E, 13, LQD),
    LOS(0x3F, 13, SQD), LOS(0x3C, 14, DIV), LOS(0x3D, 14, SQRT), LOS(0x3E, 14, RSQRT), LOS(0x3C, 15, MTIR),
    LOS(0x3D, 15, MFIR), LOS(0x3E, 15, ILWR), LOS(0x3F, 15, ISWR), LOS(0x3C, 16, RNEXT), LOS(0x3D, 16, RGET),
    LOS(0x3E, 16, RINIT), LOS(0x3F, 16, RXOR), LOS(0x3C, 25, MFP), LOS(0x3C, 26, XTOP), LOS(0x3D, 26, XITOP),
    LOS(0x3C, 28, ESADD), LOS(0x3D, 28, ERSADD), LOS(0x3E, 28, ELENG), LOS(0x3F, 28, ERLENG),
    LOS(0x3C, 29, EATANxy), LOS(0x3D, 29, EATANxz), LOS(0x3E, 29, ESUM), LOS(0x3C, 30, ESQRT),
    LOS(0x3D, 30, ERSQRT), LOS(0x3E, 30, ERCPR), LOS(0x3C, 31, ESIN), LOS(0x3D, 31, EATAN), LOS(0x3E, 31, EEXP),
};

// Consists of 32-bit words and vectors of them, so it can be compared as raw memory and dumped as
// an array of words. A member that brought in padding would upset the comparison.
struct Snapshot {
    VuVector acc;
    VuVector vf[32];
    u32 vi[32];
    u32 q, p, mac, status, clip, branch, target;
};

bool same(const Snapshot& a, const Snapshot& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

Snapshot snapshot(VectorUnitState& vu) {
    Snapshot s{};
    s.acc = vu.ACC;
    std::memcpy(s.vf, vu.VF, sizeof s.vf);
    std::memcpy(s.vi, vu.VI, sizeof s.vi);
    // q and p are kept as bit patterns, so a difference in the sign of zero or in a NaN payload
    // still shows.
    s.q = f2u(vu.q);
    s.p = f2u(vu.p);
    s.mac = vu.macFlag;
    s.status = vu.statusFlag;
    s.clip = vu.clipFlag;
    s.branch = vu.branch;
    s.target = vu.branchTarget;
    return s;
}

// Operand fields that make most routines do something visible; the bits that
// select a sub-table entry stay as they are.
u32 withOperands(u32 word, bool lowerWord, std::mt19937& random) {
    // Upper words with low bits 0x3C to 0x3F, and lower words whose top seven bits are 0x40, are
    // resolved further by bits inside the word. ADD (0x28) is not such a word and gets a random
    // fd; ADDAx (0x3C) is, and gets fd 0 so that its row number survives the OR.
    const bool selectsBySubFields = lowerWord ? (word >> 25) == 0x40 : (word & 0x3F) >= 0x3C;
    const u32 fd = selectsBySubFields ? 0 : 1 + random() % 30;
    const u32 low = (lowerWord && !selectsBySubFields) ? (random() & 0x3F) : 0;
    // The slot words carry zero operands, so OR is enough to insert them. Register numbers fall in
    // 1 to 30, which avoids register 0.
    return word | fields(0xF, 1 + random() % 30, 1 + random() % 30, lowerWord ? 0 : fd) | low;
}

class VuTables : public VuFixture {
protected:
    void fill(VectorUnitState& vu, u32 seed) {
        // The same seed reproduces the same registers, which is what lets check() rebuild the
        // starting state for its second run.
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> value(-8.0f, 8.0f);
        // Register 0 is left alone here and in the integer loop below, because VF[0] holds
        // constants.
        for (int n = 1; n < 32; ++n)
            for (int c = 0; c < 4; ++c) vu.VF[n].UL[c] = f2u(value(random));
        for (int n = 1; n < 32; ++n) vu.VI[n] = random() & 0x3FF;
        // These assignments must follow the loop above, which also runs over the control registers
        // and would overwrite them with small random integers.
        vu.VI[vuRegI] = f2u(1.5f);
        vu.VI[vuRegQ] = f2u(-2.5f);
        vu.VI[vuRegR] = 0x3F812345;
        vu.VI[vuRegP] = f2u(0.75f);
        vu.VI[vuRegTPC] = 0x100;
        for (int c = 0; c < 4; ++c) vu.ACC.UL[c] = f2u(value(random));
    }

    void check(VectorUnitState& vu, const Slot& slot, u32 word, bool upperWord) {
        const int unit = &vu == &VU1;
        fill(vu, word);
        vu.code = word;
        slot.routine(vu);
        const Snapshot direct = snapshot(vu);
        fill(vu, word);
        // The direct run may have changed these, and fill() does not restore them. The callers set
        // the same zeros before the first run.
        vu.macFlag = vu.statusFlag = vu.clipFlag = vu.branch = vu.branchTarget = 0;
        vu.q = vu.p = 0;
        vu.code = word;
        // Table entries take no arguments, so the unit is fixed by the choice of table and the
        // instruction has to be in vu.code already.
        if (upperWord) vuMicroTables[unit].upper[word & 0x3F]();
        else vuMicroTables[unit].lower[word >> 25]();
        const Snapshot viaTables = snapshot(vu);
        EXPECT_TRUE(same(viaTables, direct)) << slot.name << " on VU" << unit;
        if (!same(viaTables, direct)) {
            const u32* a = reinterpret_cast<const u32*>(&viaTables);
            const u32* b = reinterpret_cast<const u32*>(&direct);
            // The index locates the member that differs: with four words per vector, 0 to 3 are
            // acc, 4 to 131 vf, 132 to 163 vi, and 164 to 170 run from q to target.
            for (std::size_t i = 0; i < sizeof direct / 4; ++i)
                if (a[i] != b[i]) ADD_FAILURE() << "word " << i << ": " << std::hex << a[i] << " vs " << b[i];
        }
    }
};

TEST_F(VuTables, UpperEncodingsReachTheirRoutinesOnBothUnits) {
    std::mt19937 random(7);
    for (VectorUnitState* vu : {&VU0, &VU1})
        for (const Slot& slot : upperSlots) {
            // Gives the direct run inside check() the same zeros that check() sets before the
            // table run.
            vu->macFlag = vu->statusFlag = vu->clipFlag = vu->branch = vu->branchTarget = 0;
            vu->q = vu->p = 0;
            check(*vu, slot, withOperands(slot.word, false, random), true);
        }
}

TEST_F(VuTables, LowerEncodingsReachTheirRoutinesOnBothUnits) {
    std::mt19937 random(11);
    for (VectorUnitState* vu : {&VU0, &VU1})
        for (const Slot& slot : lowerSlots) {
            // VU0 runs nothing in the XTOP slot, so a direct call of the routine could not match
            // it; the next test covers that slot.
            if (vu == &VU0 && slot.routine == vuOpXTOP) continue;
            vu->macFlag = vu->statusFlag = vu->clipFlag = vu->branch = vu->branchTarget = 0;
            vu->q = vu->p = 0;
            check(*vu, slot, withOperands(slot.word, true, random), false);
        }
}

TEST_F(VuTables, Vu0RunsNothingInTheXtopAndXgkickSlots) {
    fill(VU0, 1);
    const Snapshot before = snapshot(VU0);
    VU0.code = lowerSub(0x3C, 26, 0, 5, 0);
    // Both words have 0x40 in their top seven bits, so they enter by the same table entry and
    // separate in the tables behind it.
    vuMicroTables[0].lower[0x40]();
    VU0.code = lowerSub(0x3C, 27, 0, 0, 5);
    vuMicroTables[0].lower[0x40]();
    EXPECT_TRUE(same(snapshot(VU0), before));
}

}  // namespace
