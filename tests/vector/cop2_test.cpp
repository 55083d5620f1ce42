// VU0 macro mode: the COP2 tables checked against the assembler's encodings, a
// guest program run through the interpreter, and the transfers, branches and
// calls driven directly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ee/backend.h"
#include "ee/interpreter.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "frontend/config.h"
#include "services/log.h"
#include "support/ee_guest.h"
#include "support/sinks.h"
#include "support/vu_encode.h"
#include "vector/cop2.h"
#include "vector/vu.h"
#include "vector/vu_ops.h"

namespace {

// The entry the COP2 tables reach for a word, walked the way the hardware decodes.
Cop2Handler resolve(u32 word) {
    const u32 rs = (word >> 21) & 0x1F;
    if (rs == 8) return cop2Tables.bc2[(word >> 16) & 0x1F];
    if (rs < 16) return cop2Tables.rs[rs];
    const u32 funct = word & 0x3F;
    if (funct < 0x3C) return cop2Tables.funct[funct];
    return cop2Tables.functExt[((word >> 6) & 0x1F) * 4 + (word & 3)];
}

struct Encoding {
    const char* text;
    Cop2Handler entry;
};

const Encoding cop2Encodings[] = {
    {"vadd.xyzw $vf1, $vf2, $vf3", VADD},
    {"vaddi.xyzw $vf1, $vf2, $I", VADDi},
    {"vaddq.xyzw $vf1, $vf2, $Q", VADDq},
    {"vaddx.xyzw $vf1, $vf2, $vf3x", VADDx},
    {"vaddy.xyzw $vf1, $vf2, $vf3y", VADDy},
    {"vaddz.xyzw $vf1, $vf2, $vf3z", VADDz},
    {"vaddw.xyzw $vf1, $vf2, $vf3w", VADDw},
    {"vsub.xyzw $vf1, $vf2, $vf3", VSUB},
    {"vsubi.xyzw $vf1, $vf2, $I", VSUBi},
    {"vsubq.xyzw $vf1, $vf2, $Q", VSUBq},
    {"vsubx.xyzw $vf1, $vf2, $vf3x", VSUBx},
    {"vsuby.xyzw $vf1, $vf2, $vf3y", VSUBy},
    {"vsubz.xyzw $vf1, $vf2, $vf3z", VSUBz},
    {"vsubw.xyzw $vf1, $vf2, $vf3w", VSUBw},
    {"vmul.xyzw $vf1, $vf2, $vf3", VMUL},
    {"vmuli.xyzw $vf1, $vf2, $I", VMULi},
    {"vmulq.xyzw $vf1, $vf2, $Q", VMULq},
    {"vmulx.xyzw $vf1, $vf2, $vf3x", VMULx},
    {"vmuly.xyzw $vf1, $vf2, $vf3y", VMULy},
    {"vmulz.xyzw $vf1, $vf2, $vf3z", VMULz},
    {"vmulw.xyzw $vf1, $vf2, $vf3w", VMULw},
    {"vmadd.xyzw $vf1, $vf2, $vf3", VMADD},
    {"vmaddi.xyzw $vf1, $vf2, $I", VMADDi},
    {"vmaddq.xyzw $vf1, $vf2, $Q", VMADDq},
    {"vmaddx.xyzw $vf1, $vf2, $vf3x", VMADDx},
    {"vmaddy.xyzw $vf1, $vf2, $vf3y", VMADDy},
    {"vmaddz.xyzw $vf1, $vf2, $vf3z", VMADDz},
    {"vmaddw.xyzw $vf1, $vf2, $vf3w", VMADDw},
    {"vmsub.xyzw $vf1, $vf2, $vf3", VMSUB},
    {"vmsubi.xyzw $vf1, $vf2, $I", VMSUBi},
    {"vmsubq.xyzw $vf1, $vf2, $Q", VMSUBq},
    {"vmsubx.xyzw $vf1, $vf2, $vf3x", VMSUBx},
    {"vmsuby.xyzw $vf1, $vf2, $vf3y", VMSUBy},
    {"vmsubz.xyzw $vf1, $vf2, $vf3z", VMSUBz},
    {"vmsubw.xyzw $vf1, $vf2, $vf3w", VMSUBw},
    {"vadda.xyzw $ACC, $vf2, $vf3", VADDA},
    {"vaddai.xyzw $ACC, $vf2, $I", VADDAi},
    {"vaddaq.xyzw $ACC, $vf2, $Q", VADDAq},
    {"vaddax.xyzw $ACC, $vf2, $vf3x", VADDAx},
    {"vadday.xyzw $ACC, $vf2, $vf3y", VADDAy},
    {"vaddaz.xyzw $ACC, $vf2, $vf3z", VADDAz},
    {"vaddaw.xyzw $ACC, $vf2, $vf3w", VADDAw},
    {"vsuba.xyzw $ACC, $vf2, $vf3", VSUBA},
    {"vsubai.xyzw $ACC, $vf2, $I", VSUBAi},
    {"vsubaq.xyzw $ACC, $vf2, $Q", VSUBAq},
    {"vsubax.xyzw $ACC, $vf2, $vf3x", VSUBAx},
    {"vsubay.xyzw $ACC, $vf2, $vf3y", VSUBAy},
    {"vsubaz.xyzw $ACC, $vf2, $vf3z", VSUBAz},
    {"vsubaw.xyzw $ACC, $vf2, $vf3w", VSUBAw},
    {"vmula.xyzw $ACC, $vf2, $vf3", VMULA},
    {"vmulai.xyzw $ACC, $vf2, $I", VMULAi},
    {"vmulaq.xyzw $ACC, $vf2, $Q", VMULAq},
    {"vmulax.xyzw $ACC, $vf2, $vf3x", VMULAx},
    {"vmulay.xyzw $ACC, $vf2, $vf3y", VMULAy},
    {"vmulaz.xyzw $ACC, $vf2, $vf3z", VMULAz},
    {"vmulaw.xyzw $ACC, $vf2, $vf3w", VMULAw},
    {"vmadda.xyzw $ACC, $vf2, $vf3", VMADDA},
    {"vmaddai.xyzw $ACC, $vf2, $I", VMADDAi},
    {"vmaddaq.xyzw $ACC, $vf2, $Q", VMADDAq},
    {"vmaddax.xyzw $ACC, $vf2, $vf3x", VMADDAx},
    {"vmadday.xyzw $ACC, $vf2, $vf3y", VMADDAy},
    {"vmaddaz.xyzw $ACC, $vf2, $vf3z", VMADDAz},
    {"vmaddaw.xyzw $ACC, $vf2, $vf3w", VMADDAw},
    {"vmsuba.xyzw $ACC, $vf2, $vf3", VMSUBA},
    {"vmsubai.xyzw $ACC, $vf2, $I", VMSUBAi},
    {"vmsubaq.xyzw $ACC, $vf2, $Q", VMSUBAq},
    {"vmsubax.xyzw $ACC, $vf2, $vf3x", VMSUBAx},
    {"vmsubay.xyzw $ACC, $vf2, $vf3y", VMSUBAy},
    {"vmsubaz.xyzw $ACC, $vf2, $vf3z", VMSUBAz},
    {"vmsubaw.xyzw $ACC, $vf2, $vf3w", VMSUBAw},
    {"vopmula.xyz $ACC, $vf1, $vf2", VOPMULA},
    {"vopmsub.xyz $vf3, $vf1, $vf2", VOPMSUB},
    {"vclipw.xyz $vf1, $vf2w", VCLIP},
    {"vdiv $Q, $vf1x, $vf2y", VDIV},
    {"vsqrt $Q, $vf2z", VSQRT},
    {"vrsqrt $Q, $vf1w, $vf2y", VRSQRT},
    {"vabs.xyzw $vf1, $vf2", VABS},
    {"vmax.xyzw $vf1, $vf2, $vf3", VMAX},
    {"vmaxi.xyzw $vf1, $vf2, $I", VMAXi},
    {"vmaxx.xyzw $vf1, $vf2, $vf3x", VMAXx},
    {"vmaxy.xyzw $vf1, $vf2, $vf3y", VMAXy},
    {"vmaxz.xyzw $vf1, $vf2, $vf3z", VMAXz},
    {"vmaxw.xyzw $vf1, $vf2, $vf3w", VMAXw},
    {"vmini.xyzw $vf1, $vf2, $vf3", VMINI},
    {"vminii.xyzw $vf1, $vf2, $I", VMINIi},
    {"vminix.xyzw $vf1, $vf2, $vf3x", VMINIx},
    {"vminiy.xyzw $vf1, $vf2, $vf3y", VMINIy},
    {"vminiz.xyzw $vf1, $vf2, $vf3z", VMINIz},
    {"vminiw.xyzw $vf1, $vf2, $vf3w", VMINIw},
    {"vftoi0.xyzw $vf1, $vf2", VFTOI0},
    {"vftoi4.xyzw $vf1, $vf2", VFTOI4},
    {"vftoi12.xyzw $vf1, $vf2", VFTOI12},
    {"vftoi15.xyzw $vf1, $vf2", VFTOI15},
    {"vitof0.xyzw $vf1, $vf2", VITOF0},
    {"vitof4.xyzw $vf1, $vf2", VITOF4},
    {"vitof12.xyzw $vf1, $vf2", VITOF12},
    {"vitof15.xyzw $vf1, $vf2", VITOF15},
    {"viadd $vi1, $vi2, $vi3", VIADD},
    {"viaddi $vi1, $vi2, -3", VIADDI},
    {"viand $vi1, $vi2, $vi3", VIAND},
    {"vior $vi1, $vi2, $vi3", VIOR},
    {"visub $vi1, $vi2, $vi3", VISUB},
    {"vmove.xyzw $vf1, $vf2", VMOVE},
    {"vmfir.xyzw $vf1, $vi2", VMFIR},
    {"vmtir $vi1, $vf2x", VMTIR},
    {"vmr32.xyzw $vf1, $vf2", VMR32},
    {"vlqd.xyzw $vf1, (--$vi2)", VLQD},
    {"vlqi.xyzw $vf1, ($vi2++)", VLQI},
    {"vsqd.xyzw $vf1, (--$vi2)", VSQD},
    {"vsqi.xyzw $vf1, ($vi2++)", VSQI},
    {"vilwr.x $vi1, ($vi2)", VILWR},
    {"viswr.y $vi1, ($vi2)", VISWR},
    {"vrinit $R, $vf1x", VRINIT},
    {"vrget.xyzw $vf1, $R", VRGET},
    {"vrnext.xyzw $vf1, $R", VRNEXT},
    {"vrxor $R, $vf1x", VRXOR},
    {"vnop", VNOP},
    {"vwaitq", VNOP},
    {"qmfc2 $2, $vf1", QMFC2},
    {"qmfc2.i $2, $vf1", QMFC2},
    {"qmtc2 $2, $vf1", QMTC2},
    {"qmtc2.i $2, $vf1", QMTC2},
    {"cfc2 $2, $vi1", CFC2},
    {"cfc2.i $2, $vi31", CFC2},
    {"ctc2 $2, $vi28", CTC2},
    {"ctc2.i $2, $vi31", CTC2},
    {"bc2f encodingsEnd", BC2F},
    {"bc2t encodingsEnd", BC2T},
    {"bc2fl encodingsEnd", BC2FL},
    {"bc2tl encodingsEnd", BC2TL},
    {"vcallms 0x80", VCALLMS},
    {"vcallmsr $vi27", VCALLMSR},
};

// Both units up and idle, with a micro program that leaves 0x55 in vi01 at
// VU0 byte 0x80 and one that ends at once at VU1 byte 0x2340.
void setUpUnits() {
    ASSERT_EQ(vu0Create(), 0);
    ASSERT_EQ(vu1Create(), 0);
    vu0ResetUnit();
    vu1ResetUnit();
    const vuenc::Pair vu0Program[] = {{vuenc::IADDIU(1, 0, 0x55), vuenc::NOP | vuenc::E}, {vuenc::LNOP, vuenc::NOP}};
    std::memcpy(VU0.Micro + 0x80, vu0Program, sizeof vu0Program);
    const vuenc::Pair vu1Program[] = {{vuenc::LNOP, vuenc::NOP | vuenc::E}, {vuenc::LNOP, vuenc::NOP}};
    std::memcpy(VU1.Micro + 0x2340, vu1Program, sizeof vu1Program);
}

}  // namespace

TEST(Cop2Tables, EveryAssembledInstructionReachesItsEntry) {
    EeGuest guest;
    ASSERT_TRUE(guest.ready());
    ASSERT_TRUE(guest.loadElf("ee/cop2_encodings.elf"));
    const u32 first = guest.symbol("encodings");
    ASSERT_EQ((guest.symbol("encodingsEnd") - first) / 4, std::size(cop2Encodings));
    for (std::size_t i = 0; i < std::size(cop2Encodings); ++i) {
        const u32 word = guest.read32(first + 4 * static_cast<u32>(i));
        SCOPED_TRACE(testing::Message() << i << ": " << cop2Encodings[i].text << " 0x" << std::hex << word);
        EXPECT_EQ(word >> 26, 0x12u);
        EXPECT_TRUE(resolve(word) == cop2Encodings[i].entry);
    }
}

TEST(Cop2Tables, UnassignedSlotsRunTheUnknownEntry) {
    int known = 0;
    for (Cop2Handler h : cop2Tables.rs) known += h != cop2Unknown;
    EXPECT_EQ(known, 4 + 1 + 16);  // the moves, BC2, the funct rows
    known = 0;
    for (Cop2Handler h : cop2Tables.bc2) known += h != cop2Unknown;
    EXPECT_EQ(known, 4);
    known = 0;
    for (Cop2Handler h : cop2Tables.funct) known += h != cop2Unknown;
    EXPECT_EQ(known, 0x30 + 5 + 2 + 4);
    known = 0;
    for (Cop2Handler h : cop2Tables.functExt) known += h != cop2Unknown;
    EXPECT_EQ(known, 17 * 4 - 3);  // the three dashes of rows 10 and 12
    for (u32 index : {10u * 4 + 3, 12u * 4 + 2, 12u * 4 + 3, 17u * 4, 127u})
        EXPECT_TRUE(cop2Tables.functExt[index] == cop2Unknown) << index;
    for (u32 funct : {0x33u, 0x36u, 0x37u, 0x3Au, 0x3Bu}) EXPECT_TRUE(cop2Tables.funct[funct] == cop2Unknown) << funct;
}

TEST(Cop2Guest, MacroModeRunsThroughTheInterpreter) {
    EeGuest guest;
    ASSERT_TRUE(guest.ready());
    setUpUnits();
    ASSERT_TRUE(guest.loadElf("ee/cop2_macro.elf"));
    ASSERT_TRUE(guest.runTo("done")) << "pc stopped at 0x" << std::hex << guest.pc();
    struct Expected {
        u32 slot;
        u32 word;
        const char* what;
    };
    const Expected expected[] = {
        {0, 0x40C00000, "VADD x"},
        {1, 0x41000000, "VADD y"},
        {2, 0x41200000, "VADD z"},
        {3, 0x41400000, "VADD w"},
        {4, 0x000F, "VSUB to zero: MACflag"},
        {5, 0x41, "VSUB to zero: Status Z and sticky Z"},
        {6, 0x40200000, "VDIV: Q at once"},
        {7, 0x41, "VDIV: Status at once"},
        {8, 0x40600000, "VADDq.x"},
        {9, 0x15, "VCLIP: ClipFlag at once"},
        {10, 0x123, "VMAX changes no flag register"},
        {12, 0x40A00000, "VMAX x"},
        {15, 0x41000000, "VMAX w"},
        {16, 0, "CTC2 to MACflag ignored"},
        {17, 0, "CTC2 to VPU-STAT ignored"},
        {18, 0x7777, "CTC2 / CFC2 vi05"},
        {20, 0x7777, "CFC2 low word"},
        {21, 0xFFFFFFFF, "CFC2 keeps bits 32-63"},
        {23, 0xFFFFFFFF, "CFC2 keeps bits 96-127"},
        {24, 0x7777, "QMTC2 / QMFC2 low word"},
        {25, 0xFFFFFFFF, "QMTC2 / QMFC2 bits 32-63"},
        {27, 0xFFFFFFFF, "QMTC2 / QMFC2 high word"},
        {28, 0, "VF00 x stays"},
        {31, 0x3F800000, "VF00 w stays"},
        {32, 1 | 4 | 16, "BC2F taken, BC2T not taken, BC2TL not taken skips its slot"},
        {33, 0, "CFC2 of CMSAR1 does not return the value written"},
        {34, vpuStatVu1Running, "CTC2 to CMSAR1 starts VU1"},
        {35, 1 | 4, "BC2T taken while only VU1 runs; BC2FL taken once it ended"},
        {36, vpuStatVu0Running, "VCALLMS marks VU0 running"},
        {37, 0x55, "CFC2.I waits for the program"},
        {38, 0, "VU0 idle after the wait"},
        {39, 0x55, "VCALLMSR from CMSAR0 0x10 starts at byte 0x80"},
    };
    const u32 results = guest.symbol("results");
    for (const Expected& e : expected) {
        SCOPED_TRACE(testing::Message() << "slot " << e.slot << ": " << e.what);
        EXPECT_EQ(guest.read32(results + 4 * e.slot), e.word) << std::hex << "expected 0x" << e.word;
    }
    EXPECT_EQ(VU0.VI[vuRegCMSAR0], 0x10u);
}
