// Register-usage records through the per-unit usage tables.
#include "vu_fixture.h"

using namespace vuenc;

namespace {

using VuUsage = VuFixture;

// Checks which registers, pipe and latency the usage tables report for an instruction, without
// executing it, except in the last test, which runs a short program and counts cycles. A record is
// first filled with a marker byte, then handed to the table entry for the encoded word, so a field
// that still holds the marker is one the entry did not write. Callers of the tables therefore
// cannot take an unreported field to be zero.
VuInstrUsage sentinel() {
    VuInstrUsage u;
    std::memset(&u, 0xA5, sizeof u);
    return u;
}

// The entry receives just the record, so the word has to be stored in vu.code before the call.
// Comparing the address with VU1 gives 0 or 1 and so selects the unit's table.
VuInstrUsage upperUsage(VectorUnitState& vu, u32 word) {
    VuInstrUsage u = sentinel();
    vu.code = word;
    vuUsageTables[&vu == &VU1].upper[word & 0x3F](&u);
    return u;
}

VuInstrUsage lowerUsage(VectorUnitState& vu, u32 word) {
    VuInstrUsage u = sentinel();
    vu.code = word;
    // Lower words are indexed by their top seven bits, upper words by their low six.
    vuUsageTables[&vu == &VU1].lower[word >> 25](&u);
    return u;
}

// This is what a 32-bit field reads as after the memset in sentinel(); the two must use the same
// byte.
constexpr u32 untouched = 0xA5A5A5A5;

TEST_F(VuUsage, FmacBroadcastRecordsTheBroadcastComponent) {
    const VuInstrUsage u = upperUsage(VU0, ADDx(X | Z, 5, 6, 7));
    EXPECT_EQ(u.pipe, vuPipeFmac);
    EXPECT_EQ(u.vfWrite, 5u);
    // Mask bits are x = 8, y = 4, z = 2 and w = 1, so X | Z is 0xA. The second source is needed
    // for its x component alone, hence the 8 further down.
    EXPECT_EQ(u.vfWriteMask, 0xAu);
    EXPECT_EQ(u.vfRead0, 6u);
    EXPECT_EQ(u.vfRead0Mask, 0xAu);
    EXPECT_EQ(u.vfRead1, 7u);
    EXPECT_EQ(u.vfRead1Mask, 8u);
    EXPECT_EQ(u.viWrite, 0u);
    EXPECT_EQ(u.viRead, 0u);
    EXPECT_EQ(u.latency, untouched);  // not the FMAC group's field
}

// A vfWrite of 0 stands for no VF destination, as for the accumulator forms and for OPMSUB, even
// though its word names register 5. When there is no second VF source, vfRead1 is set to 0 but its
// mask is left unwritten, so the mask means something only beside a register number that is not 0.
// The I, Q and clip registers appear as bits in the VI sets.
TEST_F(VuUsage, GroupsOfUpperInstructions) {
    struct Case {
        u32 word;
        u32 pipe, vfWrite, vfRead0, vfRead0Mask, vfRead1, vfRead1Mask, viWrite, viRead;
    } cases[] = {
        {upper(0x2E, XYZW, 5, 6, 7), 1, 0, 6, 0xE, 7, 0xE, 0, 0},               // OPMSUB
        {upper(0x22, X, 5, 6, 0), 1, 5, 6, 8, 0, untouched, 0, 1u << vuRegI},   // ADDi
        {upper(0x1C, Y, 5, 6, 0), 1, 5, 6, 4, 0, untouched, 0, 1u << vuRegQ},   // MULq
        {upperSub(0x3E, 8, Z, 6, 0), 1, 0, 6, 2, 0, untouched, 0, 1u << vuRegI}, // ADDAi
        {upperSub(0x3F, 0, W, 6, 7), 1, 0, 6, 1, 7, 1, 0, 0},                   // ADDAw
        {CLIP(6, 7), 1, 0, 6, 0xE, 7, 1, 1u << vuRegClip, 0},
        {upperSub(0x3D, 7, XYZW, 6, 7), 1, 7, 6, 0xF, 0, untouched, 0, 0},      // ABS
        {NOP, 0, 0, 0, untouched, 0, untouched, 0, 0},
    };
    for (VectorUnitState* vu : {&VU0, &VU1})
        for (const Case& c : cases) {
            const VuInstrUsage u = upperUsage(*vu, c.word);
            EXPECT_EQ(u.pipe, c.pipe) << std::hex << c.word;
            EXPECT_EQ(u.vfWrite, c.vfWrite) << std::hex << c.word;
            EXPECT_EQ(u.vfRead0, c.vfRead0) << std::hex << c.word;
            EXPECT_EQ(u.vfRead0Mask, c.vfRead0Mask) << std::hex << c.word;
            EXPECT_EQ(u.vfRead1, c.vfRead1) << std::hex << c.word;
            EXPECT_EQ(u.vfRead1Mask, c.vfRead1Mask) << std::hex << c.word;
            EXPECT_EQ(u.viWrite, c.viWrite) << std::hex << c.word;
            EXPECT_EQ(u.viRead, c.viRead) << std::hex << c.word;
        }
}

// viWrite and viRead are bit sets indexed by register number: IADD reading 2 and 3 gives (1 << 2)
// | (1 << 3). Latency is filled in for the pipe 2 and pipe 3 instructions that produce Q or P;
// WAITQ and WAITP use those pipes but leave it unwritten. LQI with register 0 still reports bit 0
// as both read and written.
TEST_F(VuUsage, GroupsOfLowerInstructions) {
    struct Case {
        const char* name;
        u32 word;
        u32 pipe, vfWrite, vfRead0, vfRead1, viWrite, viRead, latency;
    } cases[] = {
        {"DIV y/w", DIV(3, vuY, 4, vuW), 2, 0, 3, 4, 1u << vuRegQ, 0, 6},
        {"RSQRT", lowerDiv(3, vuY, 4, vuW), 2, 0, 3, 4, 1u << vuRegQ, 0, 12},
        {"SQRT", lowerSub(0x3D, 14, 0, 4, 3), 2, 0, 4, 0, 1u << vuRegQ, 0, 6},
        {"WAITQ", WAITQ, 2, 0, 0, 0, 0, 0, untouched},
        {"IBEQ", lower(0x28, fields(0, 2, 3, 0)), 4, 0, 0, 0, 0, 1u << 2, untouched},
        {"IBNE", IBNE(2, 3, 1), 5, 0, 0, 0, 0, 1u << 2, untouched},
        {"IBLTZ", lower(0x2C, fields(0, 2, 3, 0)), 5, 0, 0, 0, 0, 1u << 3, untouched},
        {"JR", JR(3), 5, 0, 0, 0, 0, 1u << 3, untouched},
        {"LQI is 0", LQI(XYZW, 4, 0), 1, 4, 0, 0, 1, 1, untouched},
        {"IADD", lower2(0x30, 1, 2, 3), 4, 0, 0, 0, 1u << 1, (1u << 2) | (1u << 3), untouched},
        {"SQ", SQ(XYZW, 5, 6, 0), 1, 0, 5, 0, 0, 1u << 6, untouched},
        {"MFIR", lowerSub(0x3D, 15, XYZW, 4, 3), 1, 4, 0, 0, 0, 1u << 3, untouched},
        {"FCAND", FCAND(1), 4, 0, 0, 0, 1u << 1, 1u << vuRegClip, untouched},
        {"FSSET", lower(0x15, 0), 4, 0, 0, 0, 1u << vuRegStatus, 1u << vuRegStatus, untouched},
        {"ERSADD", lowerSub(0x3D, 28, XYZW, 0, 3), 3, 0, 3, 0, 1u << vuRegP, 0, 17},
        {"ERSQRT", lowerSub(0x3D, 30, XYZW, 0, 3), 3, 0, 3, 0, 1u << vuRegP, 0, 17},
        {"ESUM", lowerSub(0x3E, 29, XYZW, 0, 3), 3, 0, 3, 0, 1u << vuRegP, 0, 11},
        {"ERCPR", lowerSub(0x3E, 30, XYZW, 0, 3), 3, 0, 3, 0, 1u << vuRegP, 0, 11},
        {"EATANxz", lowerSub(0x3D, 29, XYZW, 0, 3), 3, 0, 3, 0, 1u << vuRegP, 0, 53},
        {"EEXP", lowerSub(0x3E, 31, XYZW, 0, 3), 3, 0, 3, 0, 1u << vuRegP, 0, 43},
        {"WAITP", lowerSub(0x3F, 30, 0, 0, 0), 3, 0, 0, 0, 0, 0, untouched},
        {"XGKICK", lowerSub(0x3C, 27, 0, 0, 3), 6, 0, 0, 0, 0, 1u << 3, untouched},
        {"XTOP", lowerSub(0x3C, 26, 0, 5, 0), 4, 0, 0, 0, 1u << 5, 0, untouched},
        {"MFP", lowerSub(0x3C, 25, XYZW, 5, 0), 1, 5, 0, 0, 0, 1u << vuRegP, untouched},
        {"RXOR", lowerSub(0x3F, 16, 0, 0, 3), 1, 0, 3, 0, 1u << vuRegR, 1u << vuRegR, untouched},
    };
    // VU0 holds the XTOP and XGKICK groups although it executes nothing there.
    for (VectorUnitState* vu : {&VU0, &VU1})
        for (const Case& c : cases) {
            const VuInstrUsage u = lowerUsage(*vu, c.word);
            EXPECT_EQ(u.pipe, c.pipe) << c.name;
            EXPECT_EQ(u.vfWrite, c.vfWrite) << c.name;
            EXPECT_EQ(u.vfRead0, c.vfRead0) << c.name;
            EXPECT_EQ(u.vfRead1, c.vfRead1) << c.name;
            EXPECT_EQ(u.viWrite, c.viWrite) << c.name;
            EXPECT_EQ(u.viRead, c.viRead) << c.name;
            // The name identifies the failing row, since many rows share a pipe and differ in
            // little else. Component masks are left to the tests around this one.
            EXPECT_EQ(u.latency, c.latency) << c.name;
        }
}

TEST_F(VuUsage, DivRecordsComponentMasks) {
    const VuInstrUsage u = lowerUsage(VU0, DIV(3, vuY, 4, vuW));
    // Here the mask names the single component each operand selects: y of the first is 4, w of the
    // second is 1.
    EXPECT_EQ(u.vfRead0Mask, 4u);
    EXPECT_EQ(u.vfRead1Mask, 1u);
}

// An unassigned encoding must still reach an entry that can be called and that leaves the record
// alone. The words cover gaps in the main tables (0x30, 0x02) as well as gaps behind the sub-table
// columns.
TEST_F(VuUsage, UnassignedSlotsFillNothing) {
    const u32 words[] = {0x30, 0x3C | (12u << 6), 0x3F | (31u << 6)};
    for (u32 w : words) {
        const VuInstrUsage u = upperUsage(VU1, w);
        EXPECT_EQ(u.pipe, untouched) << std::hex << w;
        EXPECT_EQ(u.viRead, untouched) << std::hex << w;
    }
    const u32 lowerWords[] = {0x02u << 25, lower2(0x33, 0, 0, 0), lowerSub(0x3E, 12, 0, 0, 0),
                              lowerSub(0x3D, 27, 0, 0, 0)};
    for (u32 w : lowerWords) {
        const VuInstrUsage u = lowerUsage(VU0, w);
        EXPECT_EQ(u.pipe, untouched) << std::hex << w;
    }
}

TEST_F(VuUsage, OpmsubWritesNoRegisterSoTheNextPairDoesNotStall) {
    setVf(VU0, 1, 1, 2, 3, 0);
    setVf(VU0, 2, 4, 5, 6, 0);
    VU0.cycle = 0;
    // Clears pending FMAC results, so a leftover write from earlier work cannot cause a stall that
    // this test would count.
    for (VuFmacPipe& p : VU0.fmac) p.enable = 0;
    // The ADD reads vf3, the register named in the fd field of the OPMSUB before it. If the usage
    // record reported vf3 as written, the ADD would have to wait for it. The last pair is there
    // because one more pair runs after the one marked E.
    load(VU0, {{LNOP, upper(0x2E, XYZW, 3, 1, 2)}, {LNOP, ADD(XYZW, 4, 3, 3) | E}, {LNOP, NOP}});
    run(VU0, 0);
    // Three pairs at one cycle each; a stall would make the count larger.
    EXPECT_EQ(VU0.cycle, 3u);
}

}  // namespace
