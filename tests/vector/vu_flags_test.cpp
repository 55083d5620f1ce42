// MAC and status flags, DIV status bits, and the FMAC, FDIV and EFU pipelines.
#include "vu_fixture.h"

using namespace vuenc;

namespace {

using VuFlags = VuFixture;
using VuPipes = VuFixture;

// Each nibble of the MAC flag holds one condition for the components, x in its top bit and w in
// its lowest: zero in bits 0-3, sign in 4-7, overflow in 12-15. Overflow begins at 2^127 even
// though a float can hold that value, and it keeps the mantissa under an all-ones exponent: -1.5 *
// 2^200 becomes 0xFFC00000 with flags 0x4040, overflow y and sign y.
TEST_F(VuFlags, MacUpdateReturnsPatternsAndSetsTheComponentBits) {
    struct Case {
        int component;
        double result;
        u32 pattern, mac;
    } cases[] = {
        {vuX, 0.0, 0x00000000, 0x0008},
        {vuX, -0.0, 0x80000000, 0x0088},
        {vuY, 1.5, 0x3FC00000, 0x0000},
        {vuZ, -2.0, 0xC0000000, 0x0020},
        {vuW, 0x1p-1030, 0x00000000, 0x0001},  // a double denormal counts as zero
        {vuX, 0x1.fffffep126, 0x7EFFFFFF, 0x0000},
        {vuX, 0x1p127, 0x7F800000, 0x8000},
        {vuY, -0x1.8p200, 0xFFC00000, 0x4040},
        {vuX, 0x1p-140, 0x00000200, 0x0000},  // below the smallest normal: the ordinary conversion
    };
    for (const Case& c : cases) {
        VU0.macFlag = 0;
        EXPECT_EQ(vuMacUpdate(VU0, c.component, c.result), c.pattern) << c.result;
        EXPECT_EQ(VU0.macFlag, c.mac) << c.result;
    }
    // Starting from all ones shows that an update also clears stale bits, and just for its own
    // component: w loses bit 0 of every nibble (0xEEEE), then clearing x removes bit 3 as well
    // (0x6666).
    VU0.macFlag = 0xFFFF;
    EXPECT_EQ(vuMacUpdateW(VU0, 1.0), 0x3F800000u);
    EXPECT_EQ(VU0.macFlag, 0xEEEEu);
    vuMacClearX(VU0);
    EXPECT_EQ(VU0.macFlag, 0x6666u);
}

// The low four bits describe the current result, and the sticky bits from bit 6 up collect the old
// and the new low bits. Old status 1 gives sticky 0x40, and the new sign bit gives 0x02 and sticky
// 0x80, hence 0xC2. The next update starts from low bits 2, so 0x40 is lost.
TEST_F(VuFlags, StatusUpdateKeepsOnlyTheLastTwoUpdatesSticky) {
    VU0.macFlag = 0x0080;
    VU0.statusFlag = 0x0001;
    vuStatusUpdate(VU0);
    EXPECT_EQ(VU0.statusFlag, 0x00C2u);
    VU0.statusFlag |= vuStatusD | vuStatusStickyD;
    VU0.macFlag = 0;
    vuStatusUpdate(VU0);
    EXPECT_EQ(VU0.statusFlag, 0x0080u);  // D and sticky D gone, sticky S from the previous update
}

TEST_F(VuFlags, DivStatusBits) {
    VU0.macFlag = 0;
    VU0.statusFlag = vuStatusI;
    vuStatusSetD(VU0);
    EXPECT_EQ(VU0.statusFlag, vuStatusD | vuStatusStickyD);
    vuStatusSetI(VU0);
    EXPECT_EQ(VU0.statusFlag, vuStatusI | vuStatusStickyI | vuStatusStickyD);
    VU0.macFlag = 0x0010;  // a sign bit also marks sticky I
    VU0.statusFlag = 0;
    vuStatusSetD(VU0);
    EXPECT_EQ(VU0.statusFlag, vuStatusD | vuStatusStickyD | vuStatusStickyI);
    vuStatusClearDI(VU0);
    EXPECT_EQ(VU0.statusFlag, vuStatusStickyD | vuStatusStickyI);
}

TEST_F(VuPipes, AnFmacEntryPublishesThreeCyclesLater) {
    VU0.cycle = 100;
    VU0.macFlag = 0x1234;
    VU0.statusFlag = 0x41;
    VU0.clipFlag = 0x3F;
    VU0.VI[vuRegMac] = VU0.VI[vuRegStatus] = VU0.VI[vuRegClip] = 0;
    vuFmacAdd(VU0, 5, 0x8);
    // The entry is made at cycle 100, so ticks at 100, 101 and 102 must leave the registers alone.
    // The tick at 103 copies all three flags and frees the slot.
    for (u32 c = 100; c < 103; ++c) {
        VU0.cycle = c;
        vuPipesTick(VU0);
        EXPECT_EQ(VU0.VI[vuRegMac], 0u) << c;
    }
    VU0.cycle = 103;
    vuPipesTick(VU0);
    EXPECT_EQ(VU0.VI[vuRegMac], 0x1234u);
    EXPECT_EQ(VU0.VI[vuRegStatus], 0x41u);
    EXPECT_EQ(VU0.VI[vuRegClip], 0x3Fu);
    EXPECT_EQ(VU0.fmac[0].enable, 0u);
}

TEST_F(VuPipes, StallsOnlyWhenTheComponentsOverlap) {
    VuInstrUsage reader{};
    reader.pipe = vuPipeFmac;
    reader.vfRead0 = 5;
    reader.vfRead0Mask = 0x8;
    VU0.cycle = 10;
    vuFmacAdd(VU0, 5, 0x1);
    vuUpperStallCheck(VU0, reader);
    EXPECT_EQ(VU0.cycle, 10u);
    EXPECT_EQ(VU0.fmac[0].enable, 1u);
    // Freed by hand so that the next entry lands in slot 0 again, where the checks below look for
    // it.
    VU0.fmac[0].enable = 0;

    VU0.macFlag = 0x77;
    vuFmacAdd(VU0, 5, 0x8);
    // One of the entry's three cycles has passed, so the reader waits two more, from 11 to 13. The
    // stall also retires the entry, which is why MAC is already published without a tick.
    VU0.cycle = 11;
    vuUpperStallCheck(VU0, reader);
    EXPECT_EQ(VU0.cycle, 13u);
    EXPECT_EQ(VU0.fmac[0].enable, 0u);
    EXPECT_EQ(VU0.VI[vuRegMac], 0x77u);
}

TEST_F(VuPipes, TheClipOnlyEntryNeverStallsAndEntriesFillFromTheLowest) {
    VuInstrUsage clip{};
    clip.pipe = vuPipeFmac;
    clip.viWrite = 1u << vuRegClip;
    VU0.cycle = 0;
    vuFmacAddFromUsage(VU0, clip);
    VuInstrUsage none{};
    none.pipe = vuPipeFmac;
    vuFmacAddFromUsage(VU0, none);
    EXPECT_EQ(VU0.fmac[0].reg, vuFmacClipOnly);
    EXPECT_EQ(VU0.fmac[1].reg, 0);
    VuInstrUsage reader{};
    reader.pipe = vuPipeFmac;
    reader.vfRead0 = 18;
    reader.vfRead0Mask = 0xF;
    vuUpperStallCheck(VU0, reader);
    EXPECT_EQ(VU0.cycle, 0u);
}

TEST_F(VuPipes, DivThenWaitqAdvancesToTheResult) {
    setVf(VU0, 1, 6, 0, 0, 0);
    setVf(VU0, 2, 0, 0, 0, 3);
    VU0.cycle = 0;
    VU0.fdiv.enable = 0;
    VU0.VI[vuRegQ] = 0;
    // The DIV enters the pipeline at cycle 0 and its step ends at cycle 1. WAITQ then jumps the
    // clock forward and publishes Q = 6 / 3, without idle steps in between.
    load(VU0, {{DIV(1, vuX, 2, vuW), NOP}, {WAITQ, NOP | E}, {LNOP, NOP}});
    vu0ExecMicro(0);
    vu0Step();
    EXPECT_EQ(VU0.fdiv.enable, 1u);
    EXPECT_EQ(VU0.fdiv.startCycle, 0u);
    vu0Step();
    EXPECT_EQ(VU0.VI[vuRegQ], f2u(2.0f));
    EXPECT_EQ(VU0.VI[vuRegStatus] & (vuStatusD | vuStatusI), 0u);
    EXPECT_EQ(VU0.cycle, 7u);  // stalled to 6, then the step
}

TEST_F(VuPipes, EfuResultPublishesAtItsLatencyOrOnTheNextEfuInstruction) {
    VuInstrUsage efu{};
    efu.pipe = vuPipeEfu;
    efu.viWrite = 1u << vuRegP;
    efu.latency = 10;
    VU0.cycle = 5;
    VU0.p = 3.0f;
    VU0.VI[vuRegP] = 0;
    // Entered at cycle 5 with latency 10, so P must stay hidden at 14 and appear at 15.
    vuLowerPipeAdd(VU0, efu);
    VU0.cycle = 14;
    vuPipesTick(VU0);
    EXPECT_EQ(VU0.VI[vuRegP], 0u);
    VU0.cycle = 15;
    vuPipesTick(VU0);
    EXPECT_EQ(VU0.VI[vuRegP], f2u(3.0f));

    VU0.p = 4.0f;
    // The clock is still 15, so the second result is due at 25. The stall check moves the cycle
    // there and publishes P itself, with no tick needed.
    vuLowerPipeAdd(VU0, efu);
    VuInstrUsage waitp{};
    waitp.pipe = vuPipeEfu;
    vuLowerStallCheck(VU0, waitp);
    EXPECT_EQ(VU0.cycle, 25u);
    EXPECT_EQ(VU0.VI[vuRegP], f2u(4.0f));
    vuLowerPipeAdd(VU0, waitp);  // WAITP enters nothing
    EXPECT_EQ(VU0.efu.enable, 0u);
}

}  // namespace
