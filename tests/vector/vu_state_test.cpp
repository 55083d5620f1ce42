// Unit state, lifecycle, save-state records and the micro-mode pair executor.
#include <zlib.h>

#include <string>

#include "ee/dmac.h"
#include "ee/interpreter.h"
#include "services/log.h"
#include "support/files.h"
#include "vu_fixture.h"

using namespace vuenc;

namespace {

// Bit 2 of this register follows the VU1 running state: vu1ExecMicro sets it and the end of a
// program clears it.
constexpr u32 vif1Stat = 0x10003C00;

using VuState = VuFixture;
using VuPairs = VuFixture;

// VU1's registers live inside VU0's data block, so VU0 code can reach them with ordinary loads. VF
// takes 32 * 16 = 0x200 bytes, which puts VI at 0x4200. The limits are addresses of last words,
// such as 0x1000 - 4 for VU0's micro memory. No address exceeds VU1's data limit, since its
// accesses wrap.
TEST_F(VuState, CreateWiresVu1RegistersIntoVu0DataAndSetsLimits) {
    EXPECT_EQ(reinterpret_cast<u8*>(VU1.VF), VU0.Mem + 0x4000);
    EXPECT_EQ(reinterpret_cast<u8*>(VU1.VI), VU0.Mem + 0x4200);
    EXPECT_EQ(VU0.dataLimit, 0x43FCu);
    EXPECT_EQ(VU0.microLimit, 0x0FFCu);
    EXPECT_EQ(VU1.dataLimit, 0xFFFFFFFFu);
    EXPECT_EQ(VU1.microLimit, 0x3FFCu);
    EXPECT_EQ(VU0.stepRoutine, &vu0Step);
    EXPECT_EQ(VU1.stepRoutine, &vu1Step);
    // VU1's VF and VI are left out of the list because their offsets 0x4000 and 0x4200 in VU0.Mem
    // are multiples of 16, so they are aligned whenever that block is.
    for (const void* p : {static_cast<const void*>(VU0.Mem), static_cast<const void*>(VU0.Micro),
                          static_cast<const void*>(VU0.VF), static_cast<const void*>(VU0.VI),
                          static_cast<const void*>(VU1.Mem), static_cast<const void*>(VU1.Micro)})
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
}

TEST_F(VuState, ResetClearsRegistersAndMemoriesAndSetsVf00W) {
    // The last bytes of three of the blocks are dirtied, so a reset that clears too short a length
    // would be noticed.
    VU0.Mem[0xFFF] = VU0.Micro[0] = VU1.Mem[0x3FFF] = VU1.Micro[0x3FFF] = 0x55;
    VU0.VI[vpuStatRegister] = vpuStatVu0Running | vpuStatVu1Running;
    VU0.VI[vuRegFBRST] = 0xC0C;
    VU1.VI[5] = 7;
    VU0.ACC.UL[2] = 9;
    vu0ResetUnit();
    vu1ResetUnit();
    EXPECT_EQ(VU0.Mem[0xFFF] | VU0.Micro[0] | VU1.Mem[0x3FFF] | VU1.Micro[0x3FFF], 0);
    EXPECT_EQ(VU0.VI[vpuStatRegister], 0u);
    EXPECT_EQ(VU0.VI[vuRegFBRST], 0u);
    EXPECT_EQ(VU1.VI[5], 0u);
    EXPECT_EQ(VU0.ACC.UL[2], 0u);
    for (VectorUnitState* vu : {&VU0, &VU1}) {
        EXPECT_EQ(vu->VF[0].UL[0] | vu->VF[0].UL[1] | vu->VF[0].UL[2], 0u);
        EXPECT_EQ(vu->VF[0].UL[3], 0x3F800000u);
    }
}

TEST_F(VuState, ClearingVu0RegistersStopsBothUnits) {
    VU0.VI[vpuStatRegister] = vpuStatVu0Running | vpuStatVu1Running;
    // The running bits of both units sit in one of VU0's integer registers. Clearing VU0 therefore
    // also stops VU1, which a caller must expect when VU1 is in the middle of a program.
    vu0ClearRegs();
    EXPECT_EQ(VU0.VI[vpuStatRegister], 0u);
}

TEST_F(VuState, SaveStateRecordsHaveTheirSizesAndFieldOrderAndReadBack) {
    TempDir dir;
    const std::string path = dir.path() + "/vu.gz";
    VU0.ACC.UL[0] = 0x11111111;
    VU0.code = 0x22222222;
    VU0.Mem[0] = 0x33;
    VU0.Micro[0] = 0x44;
    VU0.VF[1].UL[0] = 0x55555555;
    VU0.VI[1] = 0x66;
    VU1.Mem[0x3FFF] = 0x77;
    gzFile out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    vu0StateFreeze(out, 1);
    vu1StateFreeze(out, 1);
    vu1StateFreeze(out, 2);  // any other mode does nothing
    gzclose(out);

    std::string raw;
    ASSERT_EQ(runCommand("gzip -dc " + path, &raw), 0);
    // A record is ACC (16 bytes), code (4), data memory, micro memory, VF (512) and VI (128). That
    // makes 20 + 2 * 4096 + 640 = 8852 for VU0 and 20 + 2 * 16384 + 640 = 33428 for VU1. The
    // offsets below follow this order, and a change to it makes existing save states unreadable.
    ASSERT_EQ(raw.size(), 8852u + 33428u);
    auto word = [&](std::size_t at) {
        u32 v;
        std::memcpy(&v, raw.data() + at, 4);
        return v;
    };
    EXPECT_EQ(word(0), 0x11111111u);
    EXPECT_EQ(word(16), 0x22222222u);
    EXPECT_EQ(static_cast<u8>(raw[20]), 0x33);
    EXPECT_EQ(static_cast<u8>(raw[20 + 4096]), 0x44);
    EXPECT_EQ(word(20 + 8192 + 16), 0x55555555u);
    EXPECT_EQ(word(20 + 8192 + 512 + 4), 0x66u);
    EXPECT_EQ(static_cast<u8>(raw[8852 + 20 + 0x3FFF]), 0x77);

    // The reset wipes the live values, so what is found afterwards must have come from the file.
    // The units have to be read in the order they were written, because the records follow each
    // other without any marker.
    vu0ResetUnit();
    vu1ResetUnit();
    gzFile in = gzopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    vu0StateFreeze(in, 0);
    vu1StateFreeze(in, 0);
    gzclose(in);
    EXPECT_EQ(VU0.ACC.UL[0], 0x11111111u);
    EXPECT_EQ(VU0.code, 0x22222222u);
    EXPECT_EQ(VU0.VF[1].UL[0], 0x55555555u);
    EXPECT_EQ(VU0.VI[1], 0x66u);
    EXPECT_EQ(VU1.Mem[0x3FFF], 0x77);
}

TEST_F(VuState, ExecMicroSetsRunningAndClearsTheStartBits) {
    // Every low bit is set except the running bits, so the check below can tell cleared bits from
    // kept ones.
    VU0.VI[vpuStatRegister] = 0xFFFF & ~(vpuStatVu0Running | vpuStatVu1Running);
    vu0ExecMicro(0x40);
    EXPECT_EQ(VU0.VI[vuRegTPC], 0x40u);
    // The start clears bits 1, 2, 3, 5 and 7 (0xAE), leaves 4 and 6 alone and sets bit 0, the
    // running bit, giving 0x51.
    EXPECT_EQ(VU0.VI[vpuStatRegister] & 0xFF, 0xFFu & ~0xAEu);
    vu0ExecMicro(0xFFFFFFFF);  // -1 carries on at TPC
    EXPECT_EQ(VU0.VI[vuRegTPC], 0x40u);

    eeHwSetReg32(vif1Stat, 0);
    // Bits 9 to 18 are set and the running bit, 0x100, is not. The start has to add that one
    // itself.
    VU0.VI[vpuStatRegister] = 0x7FE00;
    vu1ExecMicro(0x100);
    EXPECT_EQ(VU1.VI[vuRegTPC], 0x100u);
    // Bits 9 and 10 of an earlier D or T bit stay; bits 13-18 clear.
    EXPECT_EQ(VU0.VI[vpuStatRegister], 0x1F00u);
    EXPECT_EQ(eeHwReg32(vif1Stat) & 4, 4u);
}

TEST_F(VuPairs, TheEBitStopsAfterTheFollowingPair) {
    VU0.VI[1] = 0;
    load(VU0, {{IADDI(1, 1, 1), NOP | E}, {IADDI(1, 1, 2), NOP}, {IADDI(1, 1, 4), NOP}});
    // The running bit already clears in the step of the E pair, so the loop in run() ends after
    // one step. Its unconditional last step executes the following pair, which makes two steps,
    // vi1 = 1 + 2 and a TPC of 16. A caller that stopped at the cleared bit would lose that pair.
    EXPECT_EQ(run(VU0, 0), 2);
    EXPECT_EQ(VU0.VI[1], 3u);
    EXPECT_EQ(VU0.VI[vpuStatRegister] & vpuStatVu0Running, 0u);
    EXPECT_EQ(VU0.VI[vuRegTPC], 16u);
}

TEST_F(VuPairs, Vu1EBitClearsVif1StatRunning) {
    load(VU1, {{LNOP, NOP | E}, {LNOP, NOP}});
    run(VU1, 0);
    EXPECT_EQ(VU0.VI[vpuStatRegister] & vpuStatVu1Running, 0u);
    EXPECT_EQ(eeHwReg32(vif1Stat) & 4, 0u);
}

TEST_F(VuPairs, RunningPastMicroMemoryPrintsTheOverflowTwice) {
    load(VU0, {{LNOP, NOP}}, 0xFF8);
    VU0.cycle = 0;
    run(VU0, 0xFF8);
    // 0xFF8 runs (below 0xFFC); 0x1000 overflows, and the extra step finds it again.
    EXPECT_EQ(console.output, "VU0 memory overflow!!: 1000\nVU0 memory overflow!!: 1000\n");
    // One cycle for the pair that ran and one for each of the two steps that found the overflow.
    EXPECT_EQ(VU0.cycle, 3u);
}

TEST_F(VuPairs, UpperResultIsHiddenFromTheLowerReadOfTheSamePair) {
    setVf(VU0, 5, 1, 2, 3, 4);
    setVf(VU0, 6, 10, 20, 30, 40);
    // Both halves of a pair read the registers as they were before it. The MOVE must copy the old
    // (1, 2, 3, 4) into VF7, although the ADD of the same pair leaves (11, 22, 33, 44) in VF5.
    load(VU0, {{MOVE(XYZW, 7, 5), ADD(XYZW, 5, 5, 6) | E}, {LNOP, NOP}});
    run(VU0, 0);
    EXPECT_EQ(vf(VU0, 7, 0), 1.0f);
    EXPECT_EQ(vf(VU0, 7, 3), 4.0f);
    EXPECT_EQ(vf(VU0, 5, 0), 11.0f);
    EXPECT_EQ(vf(VU0, 5, 3), 44.0f);
}

TEST_F(VuPairs, UpperWinsWhenBothWriteTheSameRegisterAndTheLowerEntryIsStillMade) {
    setVf(VU0, 5, 1, 2, 3, 4);
    setVf(VU0, 6, 10, 20, 30, 40);
    setVf(VU0, 8, 7, 7, 7, 7);
    for (VuFmacPipe& p : VU0.fmac) p.enable = 0;
    // The ADD works on the old VF5, so x is 1 + 10 = 11. Getting 7 would mean that the MOVE had
    // won, and 17 that the ADD had read its result.
    load(VU0, {{MOVE(XYZW, 5, 8), ADD(XYZW, 5, 5, 6) | E}});
    vu0ExecMicro(0);
    vu0Step();
    EXPECT_EQ(vf(VU0, 5, 0), 11.0f);
    // Checked after a single step, before the three cycles pass that would retire the entries.
    // Each occupied slot counts 1.
    EXPECT_EQ(VU0.fmac[0].enable + VU0.fmac[1].enable, 2u);
}

TEST_F(VuPairs, ClipAndFcsetInOnePairWarnsAndDropsFcset) {
    setVf(VU0, 1, 5, 0, 0, 0);
    setVf(VU0, 2, 0, 0, 0, 1);
    load(VU0, {{FCSET(0xABCDEF), CLIP(1, 2) | E}, {LNOP, NOP}});
    run(VU0, 0);
    EXPECT_EQ(console.output, "*KORIM*: Warning, VI write to the same reg in both lower/upper cycle\n");
    // CLIP compares against |w| = 1, and x = 5 lies beyond it on the positive side, which is bit
    // 0. The value of FCSET leaves no trace.
    EXPECT_EQ(VU0.clipFlag, 1u);
}

TEST_F(VuPairs, FcandInTheClipPairTestsTheOldClipFlag) {
    setVf(VU0, 1, 5, 0, 0, 0);
    setVf(VU0, 2, 0, 0, 0, 1);
    VU0.VI[vuRegClip] = 0;
    load(VU0, {{FCAND(1), CLIP(1, 2) | E}, {LNOP, NOP}});
    // The two steps are too few for a three-cycle pipeline entry, so the 1 in the clip register
    // shows that CLIP wrote it directly.
    run(VU0, 0);
    EXPECT_EQ(VU0.VI[1], 0u);
    EXPECT_EQ(VU0.VI[vuRegClip], 1u);  // CLIP stores its flag at once
}

TEST_F(VuPairs, TheIBitLoadsIAfterTheUpperReadTheOldValue) {
    setVf(VU0, 1, 1, 1, 1, 1);
    VU0.VI[vuRegI] = f2u(2.0f);
    load(VU0, {{f2u(5.0f), ADDi(X, 2, 1) | I | E}, {LNOP, NOP}});
    run(VU0, 0);
    EXPECT_EQ(vf(VU0, 2, 0), 3.0f);
    EXPECT_EQ(VU0.VI[vuRegI], f2u(5.0f));
}

// Each unit has its own enable bits in FBRST, and without the matching one neither the status bit
// nor the interrupt appears. The last case sets VU0's T enable for a T bit in VU1 and expects
// nothing.
TEST_F(VuPairs, DAndTBitsRecordAndInterruptOnlyWhenEnabled) {
    struct Case {
        bool vu1;
        u32 bit, fbrst, expectedStat;
        int line;
    } cases[] = {
        {false, D, 0, 0, -1},
        {false, D, fbrstVu0DEnable, vpuStatVu0DBit, vuIntcLineVu0},
        {false, T, fbrstVu0TEnable, vpuStatVu0TBit, vuIntcLineVu0},
        {true, D, fbrstVu1DEnable, vpuStatVu1DBit, vuIntcLineVu1},
        {true, T, fbrstVu1TEnable, vpuStatVu1TBit, vuIntcLineVu1},
        {true, T, fbrstVu0TEnable, 0, -1},
    };
    for (const Case& c : cases) {
        VectorUnitState& vu = c.vu1 ? VU1 : VU0;
        // VU0 is cleared for the VU1 cases too, since VPU status and FBRST are VU0 registers.
        // Starting VU1 keeps its old D and T bits, so without this one case would leak into the
        // next.
        vu0ClearRegs();
        vu1ClearRegs();
        eeHwSetReg32(INTC_STAT, 0);
        VU0.VI[vuRegFBRST] = c.fbrst;
        VU0.VI[1] = VU1.VI[1] = 0;
        load(vu, {{LNOP, NOP | c.bit}, {IADDI(1, 1, 1), NOP | E}, {LNOP, NOP}});
        run(vu, 0);
        // The mask 0x606 picks the D and T bits of both units, bits 1 and 2 for VU0 and 9 and 10
        // for VU1, so a bit recorded for the wrong unit fails as well.
        EXPECT_EQ(VU0.VI[vpuStatRegister] & 0x606, c.expectedStat);
        EXPECT_EQ(eeHwReg32(INTC_STAT), c.line < 0 ? 0u : 1u << c.line);
        EXPECT_EQ(vu.VI[1], 1u);  // the program went on
    }
}

TEST_F(VuPairs, TheMBitMarksVu0Only) {
    VU0.flags = VU1.flags = 0;
    load(VU0, {{LNOP, NOP | M | E}, {LNOP, NOP}});
    load(VU1, {{LNOP, NOP | M | E}, {LNOP, NOP}});
    run(VU0, 0);
    run(VU1, 0);
    // The mark outlives the program: it is still set after the E bit has stopped the unit.
    EXPECT_EQ(VU0.flags, vuFlagMBitSeen);
    EXPECT_EQ(VU1.flags, 0u);
}

TEST_F(VuPairs, BranchRunsTheDelaySlotAndABranchInTheSlotDropsTheFirstTarget) {
    // 0: B +3 -> 0x20; 8: B +3 -> 0x28 (in the delay slot); 0x10 runs; then 0x28.
    load(VU0, {{B(3), NOP},
               {B(3), NOP},
               {IADDI(1, 1, 1), NOP},
               {IADDI(2, 2, 1), NOP},
               {IADDI(3, 3, 1), NOP | E},
               {IADDI(4, 4, 1), NOP | E},
               {LNOP, NOP}});
    // The second branch overwrites the pending target and restarts the countdown, so the pair at
    // 0x10 becomes its delay slot. Offsets count from the following pair: 8 + 3 * 8 = 0x20 and
    // 0x10 + 3 * 8 = 0x28.
    run(VU0, 0);
    EXPECT_EQ(VU0.VI[1], 1u);
    EXPECT_EQ(VU0.VI[2], 0u);
    EXPECT_EQ(VU0.VI[3], 0u);  // the first target 0x20 is never reached
    EXPECT_EQ(VU0.VI[4], 1u);
}

TEST_F(VuPairs, Vu0MicroCodeReadsVu1RegistersAsData) {
    VU1.VF[0].UL[3] = 0x3F800000;
    // Quadword 0x400 is address 0x4000, where VU1.VF[0] lies in VU0's data block.
    VU0.VI[2] = 0x400;
    load(VU0, {{LQ(XYZW, 3, 2, 0), NOP | E}, {LNOP, NOP}});
    run(VU0, 0);
    EXPECT_EQ(VU0.VF[3].UL[3], 0x3F800000u);
    EXPECT_EQ(VU0.VF[3].UL[0], 0u);
}

TEST_F(VuPairs, InconsistentVi0AndVf00AreReportedNotCorrected) {
    VU0.VI[0] = 1;
    VU0.VF[0].UL[0] = 0x7FC00000;  // NaN counts as different
    VU0.VF[0].UL[3] = 0;
    load(VU0, {{LNOP, NOP | E}});
    // A single step is used because the checks run with each step, and a second one would repeat
    // the three messages.
    vu0ExecMicro(0);
    vu0Step();
    EXPECT_EQ(console.output, "VI[0] != 0!!!!\nVF[0].x != 0.0!!!!\nVF[0].w != 1.0!!!!\n");
    EXPECT_EQ(VU0.VI[0], 1u);
}

TEST_F(VuPairs, UnknownEncodingsLogAndChangeNothing) {
    varLog = 1u | varLogToConsole;
    load(VU0, {{0x7Fu << 25, 0x30 | E}});
    vu0ExecMicro(0);
    vu0Step();
    varLog = 0;
    // One step prints four messages, two for each undefined half of the pair.
    EXPECT_EQ(console.output, "Unknown VU micromode opcode called\nUnknown VU micromode opcode called\n"
                              "Unknown VU micromode opcode called\nUnknown VU micromode opcode called\n");
}

TEST_F(VuPairs, AnUnalignedProgramCounterAtTheEndWrapsInsideMicroMemory) {
    load(VU0, {{LNOP, NOP | E}});
    VU0.Micro[0xFFB] = 0;
    // 0xFFB is below the limit of 0xFFC and so passes the range check, although the pair runs over
    // the end. Five bytes come from the end of the block and three from its start. The TPC itself
    // is not wrapped: 0xFFB + 8 = 0x1003.
    vu0ExecMicro(0xFFB);
    vu0Step();  // reads 0xFFB..0x1002 wrapped, no access past the block
    EXPECT_EQ(VU0.VI[vuRegTPC], 0x1003u);
}

}  // namespace

namespace {

TEST_F(VuState, StartTracesAndTheVu1CountAdvancesOnlyWhenLogged) {
    vu1ExecMicro(0x10);  // not logged: the count stays
    varLog = (1u << vuTraceBit) | varLogToConsole;
    vu0ExecMicro(0x20);
    vu1ExecMicro(0x30);
    vu1ExecMicro(0xFFFFFFFF);
    varLog = 0;
    // The last line of each start prints the TPC actually used, so the resumed start shows
    // 00000030 there and ffffffff as its argument. The count is 0 for the start at 0x30, as the
    // one at 0x10 was not logged.
    EXPECT_EQ(console.output,
              "vu0ExecMicro 20\n_vuExecMicro: 00000020\n"
              "vu1ExecMicro 30\nvu1ExecMicro 30 (count=0)\n_vuExecMicro: 00000030\n"
              "vu1ExecMicro ffffffff\nvu1ExecMicro ffffffff (count=1)\n_vuExecMicro: 00000030\n");
}

TEST_F(VuState, PipelineTracesNeedLogAsWell) {
    varLog = (1u << vuTraceBit) | varLogToConsole;
    Log = 0;
    // This entry still takes slot 0 without a message, which is why the next one is reported as
    // pipe[1].
    vuFmacAdd(VU0, 3, 0xF);
    EXPECT_EQ(console.output, "");
    Log = 1;
    VU0.macFlag = 0x12;
    vuFmacAdd(VU0, 4, 0x8);
    VU0.cycle += 3;
    // Both entries are due and leave in slot order. Each prints the MAC flag captured when it was
    // added, so the first shows 0 although macFlag is now 0x12.
    vuPipesTick(VU0);
    Log = 0;
    varLog = 0;
    EXPECT_EQ(console.output,
              "adding FMAC pipe[1]; xyzw=8\nflushing FMAC pipe[0] (macflag=0)\nflushing FMAC pipe[1] (macflag=12)\n");
}

}  // namespace
