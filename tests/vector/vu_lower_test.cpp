// The lower instructions: DIV unit, integer unit, moves, memory, flags,
// random numbers, branches, EFU and the VIF and GS links.
#include <cmath>

#include "ee/hw.h"
#include "services/log.h"
#include "services/plugins.h"
#include "vu_fixture.h"

using namespace vuenc;

namespace {

using VuLower = VuFixture;

// DIV-type instructions have no destination mask. The two component selectors share that four-bit
// field, ftf in the upper two bits and fsf in the lower two.
constexpr u32 divUnitWord(u32 row, u32 column, u32 fs, u32 fsf, u32 ft, u32 ftf) {
    return lowerSub(column, row, (ftf << 2) | fsf, ft, fs);
}

TEST_F(VuLower, DivUnitResultsAndStatus) {
    struct Case {
        void (*op)(VectorUnitState&);
        float n, d;
        u32 q, status;
    } cases[] = {
        {vuOpDIV, 1.0f, 0.0f, 0x7FFFFFFF, vuStatusD | vuStatusStickyD},
        {vuOpDIV, -1.0f, 0.0f, 0xFFFFFFFF, vuStatusD | vuStatusStickyD},
        {vuOpDIV, 0.0f, 0.0f, 0x7FFFFFFF, vuStatusI | vuStatusStickyI},
        {vuOpDIV, 6.0f, -3.0f, f2u(-2.0f), 0},
        {vuOpSQRT, 0.0f, -4.0f, f2u(2.0f), vuStatusI | vuStatusStickyI},
        {vuOpSQRT, 0.0f, 9.0f, f2u(3.0f), 0},
        {vuOpRSQRT, 1.0f, -4.0f, f2u(0.5f), vuStatusI | vuStatusStickyI},
        {vuOpRSQRT, 2.0f, 0.0f, 0x7FFFFFFF, vuStatusD | vuStatusStickyD},
    };
    for (const Case& c : cases) {
        VU0.statusFlag = 0;
        VU0.macFlag = 0;
        setVf(VU0, 1, 0, c.n, 0, 0);
        setVf(VU0, 2, 0, 0, 0, c.d);
        // The routine is called directly, so the same row and column serve all three operations.
        // Just the register and selector fields of the word matter here.
        exec(VU0, divUnitWord(14, 0x3C, 1, vuY, 2, vuW), c.op);
        EXPECT_EQ(f2u(VU0.q), c.q) << c.n << "/" << c.d;
        EXPECT_EQ(VU0.statusFlag, c.status) << c.n << "/" << c.d;
    }
}

TEST_F(VuLower, IntegerArithmeticIsSixteenBitsAndNeverWritesVi0) {
    VU0.VI[2] = 0xABCD0005;
    // The five-bit immediate is signed, so 0x1F means -1 and 5 - 1 gives 4. IADDIU below takes its
    // 15 bits as unsigned.
    exec(VU0, IADDI(3, 2, 0x1F), vuOpIADDI);
    EXPECT_EQ(VU0.VI[3] & 0xFFFF, 4u);
    exec(VU0, IADDIU(4, 0, 0x7FFF), vuOpIADDIU);
    EXPECT_EQ(VU0.VI[4], 0x7FFFu);
    VU0.VI[5] = 0x12340000;
    VU0.VI[6] = 1;
    // 0 - 1 wraps to 0xFFFF in the low half, and no borrow reaches the upper half.
    exec(VU0, ISUB(5, 0, 6), vuOpISUB);
    EXPECT_EQ(VU0.VI[5], 0x1234FFFFu);  // high half kept
    // The difference would be 5 - 1 = 4, so the zero read back shows that the write to vi0 was
    // dropped.
    exec(VU0, ISUB(0, 2, 6), vuOpISUB);
    EXPECT_EQ(VU0.VI[0], 0u);
}

TEST_F(VuLower, MovesBetweenRegisterFiles) {
    setVfBits(VU0, 1, 1, 2, 3, 4);
    // MR32 rotates the components down by one, so (1, 2, 3, 4) becomes (2, 3, 4, 1). With source
    // and destination the same, w must receive the old x, which has been overwritten by then
    // unless it was saved first.
    exec(VU0, lowerSub(0x3D, 12, XYZW, 1, 1), vuOpMR32);  // MR32 onto itself
    EXPECT_EQ(VU0.VF[1].UL[0], 2u);
    EXPECT_EQ(VU0.VF[1].UL[3], 1u);
    VU0.VI[3] = 0x8001;
    // MFIR sign-extends the 16-bit value to 32 bits, and the mask X | W leaves y at its reset
    // value.
    exec(VU0, lowerSub(0x3D, 15, X | W, 2, 3), vuOpMFIR);
    EXPECT_EQ(VU0.VF[2].UL[0], 0xFFFF8001u);
    EXPECT_EQ(VU0.VF[2].UL[1], 0u);
    setVfBits(VU0, 4, 0, 0, 0x12345678, 0);
    exec(VU0, lowerSub(0x3C, 15, vuZ, 5, 4), vuOpMTIR);  // fsf z in bits 21-22
    EXPECT_EQ(VU0.VI[5], 0x5678u);
}

TEST_F(VuLower, Vu1LoadIncrementWrapsAtSixteenKilobytes) {
    VU1.Mem[0x3FF0] = 0x11;
    VU1.Mem[0x0000] = 0x22;
    VU1.VI[3] = 0x3FF;
    // Integer registers address memory in quadwords: 0x3FF * 16 is 0x3FF0, the last one. The
    // increment leaves 0x400 in vi3 unwrapped. The wrap happens when the next access turns it into
    // 0x4000, which lands at 0.
    exec(VU1, LQI(X, 4, 3), vuOpLQI);
    EXPECT_EQ(VU1.VF[4].UL[0], 0x11u);
    EXPECT_EQ(VU1.VI[3], 0x400u);
    exec(VU1, LQI(X, 4, 3), vuOpLQI);
    EXPECT_EQ(VU1.VF[4].UL[0], 0x22u);
}

TEST_F(VuLower, Vu0AddressesPastTheLimitLogAndTransferNothing) {
    // The log switch is global and SetUp does not touch it, so it is turned on just around the two
    // loads and cleared again. The address is 0x440 * 16 = 0x4400, past the data limit of 0x43FC.
    varLog = 1u | varLogToConsole;
    VU0.VI[2] = 0x440;
    setVfBits(VU0, 4, 7, 7, 7, 7);
    exec(VU0, LQ(XYZW, 4, 2, 0), vuOpLQ);
    exec(VU0, LQI(XYZW, 4, 2), vuOpLQI);
    varLog = 0;
    EXPECT_EQ(console.output, "LQ error, overflow: 4400 > 43fc\nLQI error, overflow: 4400 > 43fc\n");
    EXPECT_EQ(VU0.VF[4].UL[0], 7u);
    EXPECT_EQ(VU0.VI[2], 0x440u);  // no increment after an address error
}

TEST_F(VuLower, StoresAndDecrementForms) {
    VU1.VI[2] = 0xFFFF;
    // Each selected component receives the whole register zero-extended to 32 bits. X is at 0x30
    // and w at 0x3C, while y at 0x34 is not selected and keeps its zero.
    exec(VU1, lower(0x05, fields(X | W, 2, 0, 0) | 3), vuOpISW);  // ISW vi2 -> (0 + 3) * 16
    u32 word;
    std::memcpy(&word, VU1.Mem + 0x30, 4);
    EXPECT_EQ(word, 0x0000FFFFu);
    std::memcpy(&word, VU1.Mem + 0x3C, 4);
    EXPECT_EQ(word, 0x0000FFFFu);
    std::memcpy(&word, VU1.Mem + 0x34, 4);
    EXPECT_EQ(word, 0u);

    setVfBits(VU1, 5, 0xA, 0xB, 0xC, 0xD);
    VU1.VI[6] = 4;
    // The decrement comes before the access: vi6 goes from 4 to 3, so y is stored at 3 * 16 + 4 =
    // 0x34. LQD then takes vi6 from 3 to 2 in the same way.
    exec(VU1, lowerSub(0x3F, 13, Y, 6, 5), vuOpSQD);  // SQD: it in ft, fs in fs
    EXPECT_EQ(VU1.VI[6], 3u);
    std::memcpy(&word, VU1.Mem + 0x34, 4);
    EXPECT_EQ(word, 0xBu);
    exec(VU1, lowerSub(0x3E, 13, Z, 7, 6), vuOpLQD);
    EXPECT_EQ(VU1.VI[6], 2u);
}

TEST_F(VuLower, FlagInstructionsReadThePublishedFlags) {
    VU0.VI[vuRegStatus] = 0xFC3;
    exec(VU0, lower(0x16, fields(0, 1, 0, 0) | 0x041), vuOpFSAND);
    EXPECT_EQ(VU0.VI[1], 0x041u);
    // The 12-bit immediate is split: bit 21 of the word supplies bit 11, so 0x800 | 0x7C3 gives
    // 0xFC3, equal to the published status.
    exec(VU0, lower(0x14, fields(0, 1, 0, 0) | (1u << 21) | 0x7C3), vuOpFSEQ);
    EXPECT_EQ(VU0.VI[1], 1u);
    // FSSET replaces the sticky bits with those of its immediate, 0x8C0, and takes the low six
    // bits from the published status, 0xFC3 & 0x3F = 3. The sum 0x8C3 goes to the working flag.
    exec(VU0, lower(0x15, (1u << 21) | 0x0C0), vuOpFSSET);
    EXPECT_EQ(VU0.statusFlag, 0x8C3u);
    EXPECT_EQ(VU0.VI[vuRegStatus], 0xFC3u);  // published later by a pipeline entry

    VU0.VI[vuRegMac] = 0x00F0;
    VU0.VI[2] = 0x00F0;
    exec(VU0, lower(0x18, fields(0, 3, 2, 0)), vuOpFMEQ);
    EXPECT_EQ(VU0.VI[3], 1u);

    VU0.VI[vuRegClip] = 0xFFF0F0;
    // The clip register has zeros in bits 8-11, so the AND with 0xF00 finds nothing. FCOR yields 1
    // because its mask fills both zero nibbles, making all 24 bits ones. FCGET returns just the
    // low 12 bits.
    exec(VU0, FCAND(0x000F00), vuOpFCAND);
    EXPECT_EQ(VU0.VI[1], 0u);
    exec(VU0, lower(0x13, 0x000F0F), vuOpFCOR);
    EXPECT_EQ(VU0.VI[1], 1u);
    exec(VU0, lower(0x10, 0xFFF0F0), vuOpFCEQ);
    EXPECT_EQ(VU0.VI[1], 1u);
    exec(VU0, lower(0x1C, fields(0, 4, 0, 0)), vuOpFCGET);
    EXPECT_EQ(VU0.VI[4], 0x0F0u);
}

TEST_F(VuLower, RandomNumberSequence) {
    setVfBits(VU0, 1, 0x3FC00000, 0, 0, 0);
    exec(VU0, lowerSub(0x3E, 16, 0, 0, 1), vuOpRINIT);
    EXPECT_EQ(VU0.VI[vuRegR], 0x3FC00000u);
    exec(VU0, lowerSub(0x3C, 16, X, 0, 0), vuOpRNEXT);  // ft 0: R does not advance
    EXPECT_EQ(VU0.VI[vuRegR], 0x3FC00000u);
    // A step changes the 23 mantissa bits and keeps 0x3F8 above them, so R read as a float stays
    // in the range from 1 up to but not including 2. The destination receives the value after the
    // step.
    exec(VU0, lowerSub(0x3C, 16, X, 2, 0), vuOpRNEXT);
    EXPECT_EQ(VU0.VI[vuRegR], 0x3F800021u);
    EXPECT_EQ(VU0.VF[2].UL[0], 0x3F800021u);
}

TEST_F(VuLower, BranchTargetsAndLinks) {
    VU0.VI[vuRegTPC] = 0x108;  // the pair at 0x100 has been passed
    // Branch offsets count pairs of 8 bytes from the TPC, which already points past the branch:
    // 0x108 - 8 gives 0x100. The link skips the delay slot and is itself a pair index, (0x108 + 8)
    // / 8 = 0x22. The value 2 in branch is a countdown that lets the delay slot run first.
    exec(VU0, BAL(5, -1), vuOpBAL);
    EXPECT_EQ(VU0.VI[5], 0x22u);
    EXPECT_EQ(VU0.branchTarget, 0x100u);
    EXPECT_EQ(VU0.branch, 2u);
    VU0.VI[vuRegTPC] = 0x8;
    exec(VU0, B(-2), vuOpB);
    EXPECT_EQ(VU0.branchTarget, 0xFF8u);  // wraps within VU0's micro memory
    VU1.VI[vuRegTPC] = 0x8;
    exec(VU1, B(-2), vuOpB);
    EXPECT_EQ(VU1.branchTarget, 0x3FF8u);
}

TEST_F(VuLower, JumpBeyondMicroMemoryStopsAfterTheDelaySlot) {
    VU0.VI[2] = 0x1000;
    // JR scales its register by 8, so 0x1000 becomes the address 0x8000. The delay slot still
    // raises vi1; the next step finds the TPC out of range and stops the unit, and the extra step
    // in run() prints the message a second time.
    load(VU0, {{JR(2), NOP}, {IADDI(1, 1, 1), NOP}});
    run(VU0, 0);
    EXPECT_EQ(VU0.VI[1], 1u);
    EXPECT_EQ(console.output, "VU0 memory overflow!!: 8000\nVU0 memory overflow!!: 8000\n");
}

TEST_F(VuLower, ConditionalBranches) {
    struct Case {
        u32 op;
        s16 value;
        bool taken;
    } cases[] = {
        {0x2C, -1, true}, {0x2C, 0, false}, {0x2D, 1, true},  {0x2D, 0, false},
        {0x2E, 0, true},  {0x2E, 1, false}, {0x2F, 0, true},  {0x2F, -1, false},
    };
    // The order follows the opcodes 0x2C to 0x2F, because the loop indexes this table with c.op -
    // 0x2C.
    void (*routines[])(VectorUnitState&) = {vuOpIBLTZ, vuOpIBGTZ, vuOpIBLEZ, vuOpIBEZ};
    for (const Case& c : cases) {
        VU0.branch = 0;
        // The cast stores -1 as 0x0000FFFF, as 16-bit results look in a register. A routine that
        // compared all 32 bits as signed would see 65535 and take the wrong way.
        VU0.VI[2] = static_cast<u16>(c.value);
        exec(VU0, lower(c.op, fields(0, 0, 2, 0) | 4), routines[c.op - 0x2C]);
        EXPECT_EQ(VU0.branch, c.taken ? 2u : 0u) << std::hex << c.op << " " << c.value;
    }
    VU0.branch = 0;
    VU0.VI[2] = 5;
    VU0.VI[3] = 5;
    exec(VU0, IBNE(3, 2, 1), vuOpIBNE);
    EXPECT_EQ(VU0.branch, 0u);
}

TEST_F(VuLower, ElementaryFunctions) {
    // Chosen for whole results: 9 + 16 + 144 = 169 with root 13, and the sum of all four
    // components is 21. The arctangents divide y or z by x, 4/3 and 12/3.
    setVf(VU0, 1, 3, 4, 12, 2);
    struct Case {
        void (*op)(VectorUnitState&);
        u32 fsf;
        double p;
    } cases[] = {
        {vuOpESADD, 0, 169.0},           {vuOpERSADD, 0, 1.0 / 169.0},   {vuOpELENG, 0, 13.0},
        {vuOpERLENG, 0, 1.0 / 13.0},     {vuOpESUM, 0, 21.0},            {vuOpERCPR, vuW, 0.5},
        {vuOpESQRT, vuY, 2.0},           {vuOpERSQRT, vuY, 0.5},         {vuOpEATANxy, 0, std::atan(4.0 / 3.0)},
        {vuOpEATANxz, 0, std::atan(4.0)}, {vuOpESIN, vuW, std::sin(2.0)}, {vuOpEATAN, vuW, std::atan(2.0)},
        {vuOpEEXP, vuW, std::exp(-2.0)},
    };
    for (const Case& c : cases) {
        exec(VU0, lowerSub(0x3C, 28, c.fsf, 0, 1), c.op);
        EXPECT_EQ(VU0.p, static_cast<float>(c.p));
    }
    // Edge operands: with x zero EATANxy returns 0 instead of dividing, and ESQRT hands a negative
    // operand back unchanged.
    setVf(VU0, 1, 0, 4, 0, -4);
    exec(VU0, lowerSub(0x3C, 29, 0, 0, 1), vuOpEATANxy);
    EXPECT_EQ(VU0.p, 0.0f);
    exec(VU0, lowerSub(0x3C, 30, vuW, 0, 1), vuOpESQRT);
    EXPECT_EQ(VU0.p, -4.0f);
}

TEST_F(VuLower, VifLinks) {
    eeHwSetReg32(0x100038D0, 0x12345);  // VIF0 ITOP
    eeHwSetReg32(0x10003CD0, 0x00077);  // VIF1 ITOP
    eeHwSetReg32(0x10003CE0, 0x10099);  // VIF1 TOP
    // Each unit reads the ITOP of its own VIF, and the values above 16 bits are cut, so 0x12345
    // arrives as 0x2345.
    exec(VU0, lowerSub(0x3D, 26, 0, 1, 0), vuOpXITOP);
    exec(VU1, lowerSub(0x3D, 26, 0, 1, 0), vuOpXITOP);
    exec(VU1, lowerSub(0x3C, 26, 0, 2, 0), vuOpXTOP);
    EXPECT_EQ(VU0.VI[1], 0x2345u);
    EXPECT_EQ(VU1.VI[1], 0x77u);
    EXPECT_EQ(VU1.VI[2], 0x99u);
}

// The starting value cannot be mistaken for a kick, because the first expected offset is 0.
u32 kickedOffset = 0xFFFFFFFF;
u32* kickedMemory = nullptr;
void KORIM_STDCALL recordKick(u32* memory, u32 offset) {
    kickedMemory = memory;
    kickedOffset = offset;
}

TEST_F(VuLower, XgkickHandsTheWrappedOffsetToThePlugin) {
    GSgifTransfer1 = recordKick;
    // Packets of one tag with EOP at both offsets.
    const u32 eopTag = 0x8000;
    std::memcpy(VU1.Mem + 0, &eopTag, 4);
    std::memcpy(VU1.Mem + 0x120, &eopTag, 4);
    // 0x400 * 16 is 0x4000, the size of VU1 memory, and wraps to 0. The plugin gets the base of
    // memory and the offset separately, not their sum.
    VU1.VI[2] = 0x400;
    exec(VU1, lowerSub(0x3C, 27, 0, 0, 2), vuOpXGKICK);
    EXPECT_EQ(kickedOffset, 0u);
    EXPECT_EQ(kickedMemory, reinterpret_cast<u32*>(VU1.Mem));
    VU1.VI[2] = 0x12;
    exec(VU1, lowerSub(0x3C, 27, 0, 0, 2), vuOpXGKICK);
    EXPECT_EQ(kickedOffset, 0x120u);
    GSgifTransfer1 = nullptr;
}

TEST_F(VuLower, FcsetReachesClipFlagOnlyThroughALaterFmacEntry) {
    VU0.VI[vuRegClip] = 0;
    // The first MOVE (pair 2) carries the clip flag field; it publishes at the tick of pair 5.
    load(VU0, {{FCSET(1), NOP}, {FCAND(1), NOP}, {LNOP, NOP}, {LNOP, NOP}, {LNOP, NOP}, {LNOP, NOP},
               {FCAND(1), NOP | E},
               {LNOP, NOP}});
    VU0.VI[1] = 0;
    vu0ExecMicro(0);
    // Two steps run FCSET and the first FCAND. That FCAND still sees the register as 0, since
    // FCSET has changed just the working flag.
    vu0Step();
    vu0Step();
    EXPECT_EQ(VU0.VI[1], 0u);
    // The start value of all ones resumes at the current TPC, so the rest of the program runs from
    // pair 2. The last FCAND sits at pair 6, after the publishing tick, and reads 1.
    run(VU0, 0xFFFFFFFF);
    EXPECT_EQ(VU0.VI[vuRegClip], 1u);
    EXPECT_EQ(VU0.VI[1], 1u);
}

}  // namespace
