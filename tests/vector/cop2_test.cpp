// VU0 macro mode: the COP2 tables checked against the assembler's encodings, a
// guest program run through the interpreter, and the transfers, branches and
// calls driven directly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ee/backend.h"
#include "ee/exceptions.h"
#include "ee/hw.h"
#include "ee/interpreter.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "services/config.h"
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
    // Decodes in the order the fields take precedence: rs 8 selects a branch by bits 16-20, other
    // rs values below 16 select a transfer directly, and the rest go by the low six bits. From
    // 0x3C on, those six bits lead to the extended table, indexed by row times 4 plus the low two
    // bits. VCLIP, row 7 and column 0x3F, is therefore entry 31.
    const u32 rs = (word >> 21) & 0x1F;
    if (rs == 8) return cop2Tables.bc2[(word >> 16) & 0x1F];
    if (rs < 16) return cop2Tables.rs[rs];
    const u32 funct = word & 0x3F;
    if (funct < 0x3C) return cop2Tables.funct[funct];
    return cop2Tables.functExt[((word >> 6) & 0x1F) * 4 + (word & 3)];
}

// The text serves only the failure trace; the comparison is between entry and what resolve returns
// for the assembled word.
struct Encoding {
    const char* text;
    Cop2Handler entry;
};

// The order must match the words at the guest symbol "encodings", because the two are paired by
// index. Several rows may share an entry: the .i forms of the transfers differ from the plain ones
// in a bit that resolve does not look at, and vwaitq is expected to reach VNOP.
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
    // A failed assertion returns from this helper only, so the calling test carries on after it.
    ASSERT_EQ(vu0Create(), 0);
    ASSERT_EQ(vu1Create(), 0);
    vu0ResetUnit();
    vu1ResetUnit();
    // The E bit ends a program after one more pair, which is why both programs carry a second,
    // empty pair. The programs are written after the units have been created and reset.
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
    // Catches an instruction added to the guest source or to the table alone, which would shift
    // the pairing by index.
    ASSERT_EQ((guest.symbol("encodingsEnd") - first) / 4, std::size(cop2Encodings));
    for (std::size_t i = 0; i < std::size(cop2Encodings); ++i) {
        const u32 word = guest.read32(first + 4 * static_cast<u32>(i));
        SCOPED_TRACE(testing::Message() << i << ": " << cop2Encodings[i].text << " 0x" << std::hex << word);
        // The top six bits hold the primary opcode, and 0x12 is COP2; a word that fails this is
        // not one that resolve can judge.
        EXPECT_EQ(word >> 26, 0x12u);
        EXPECT_TRUE(resolve(word) == cop2Encodings[i].entry);
    }
}

TEST(Cop2Tables, UnassignedSlotsRunTheUnknownEntry) {
    int known = 0;
    for (Cop2Handler h : cop2Tables.rs) known += h != cop2Unknown;
    // That makes 21: the transfers at rs 1, 2, 5 and 6, the branch row at 8, and rs 16 to 31.
    EXPECT_EQ(known, 4 + 1 + 16);  // the moves, BC2, the funct rows
    known = 0;
    for (Cop2Handler h : cop2Tables.bc2) known += h != cop2Unknown;
    EXPECT_EQ(known, 4);
    known = 0;
    for (Cop2Handler h : cop2Tables.funct) known += h != cop2Unknown;
    // That makes 59: the arithmetic block below 0x30, five integer operations, the two micro
    // program calls, and the four columns from 0x3C that continue in the extended table. resolve
    // skips those last four, so this count is what covers them.
    EXPECT_EQ(known, 0x30 + 5 + 2 + 4);
    known = 0;
    for (Cop2Handler h : cop2Tables.functExt) known += h != cop2Unknown;
    // Seventeen rows of four less three gaps leave 65 assigned entries.
    EXPECT_EQ(known, 17 * 4 - 3);  // the three dashes of rows 10 and 12
    // These are indices 43, 50 and 51 for the gaps, then 68 as the first entry past the assigned
    // rows, and 127 at the far end.
    for (u32 index : {10u * 4 + 3, 12u * 4 + 2, 12u * 4 + 3, 17u * 4, 127u})
        EXPECT_TRUE(cop2Tables.functExt[index] == cop2Unknown) << index;
    for (u32 funct : {0x33u, 0x36u, 0x37u, 0x3Au, 0x3Bu}) EXPECT_TRUE(cop2Tables.funct[funct] == cop2Unknown) << funct;
}

TEST(Cop2Guest, MacroModeRunsThroughTheInterpreter) {
    EeGuest guest;
    ASSERT_TRUE(guest.ready());
    // The guest calls micro programs, so the units and their micro memory must be ready before it
    // runs.
    setUpUnits();
    ASSERT_TRUE(guest.loadElf("ee/cop2_macro.elf"));
    ASSERT_TRUE(guest.runTo("done")) << "pc stopped at 0x" << std::hex << guest.pc();
    struct Expected {
        // Index of a result word in the guest's results array, not a byte offset. Slots absent
        // from the table, such as 11 and 13, are not checked.
        u32 slot;
        u32 word;
        const char* what;
    };
    // Floating-point results are given as raw bits, so 0x40C00000 is 6.0. Status 0x41 combines bit
    // 0 with its sticky copy in bit 6. Slots 32 and 35 are masks in which a set bit marks a path
    // the guest went through.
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
    // CMSAR0 counts in units of 8 bytes, so 0x10 is the program at byte 0x80 that leaves 0x55.
    EXPECT_EQ(VU0.VI[vuRegCMSAR0], 0x10u);
}

namespace {

// COP2 words of the transfers and calls.
constexpr u32 cop2Word(u32 rs, u32 rt, u32 rd, u32 rest = 0) { return 0x48000000 | rs << 21 | rt << 16 | rd << 11 | rest; }
// The last argument is bit 0, which makes the transfer wait for VU0: qmfc2(2, 1, 1) is 0x48220801.
constexpr u32 qmfc2(u32 rt, u32 vf, u32 i = 0) { return cop2Word(1, rt, vf, i); }
constexpr u32 cfc2(u32 rt, u32 vi, u32 i = 0) { return cop2Word(2, rt, vi, i); }
constexpr u32 qmtc2(u32 rt, u32 vf, u32 i = 0) { return cop2Word(5, rt, vf, i); }
constexpr u32 ctc2(u32 rt, u32 vi, u32 i = 0) { return cop2Word(6, rt, vi, i); }
// Takes a byte address that is a multiple of 8 and encodes it in units of 8 from bit 6 up: 0x80
// becomes 0x10, giving 0x4A000438.
constexpr u32 vcallms(u32 address) { return 0x4A000038 | (address / 8) << 6; }
// Function 0x39 with 27 in the fs field, the number of CMSAR0.
constexpr u32 vcallmsr = 0x4A00D839;
// The cast to u16 keeps a negative offset out of the base and vf fields: -16 becomes 0xFFF0.
constexpr u32 lqc2(u32 vf, u32 base, s16 offset) { return 0xD8000000 | base << 21 | vf << 16 | static_cast<u16>(offset); }
constexpr u32 sqc2(u32 vf, u32 base, s16 offset) { return 0xF8000000 | base << 21 | vf << 16 | static_cast<u16>(offset); }
// vadd.xyzw $vf1, $vf2, $vf3 and vsub.xyzw $vf4, $vf1, $vf1, as the assembler encodes them.
constexpr u32 vaddVf1Vf2Vf3 = 0x4BE31068;

// A back end whose executeVU0Block is scripted by the test.
struct ScriptedVu0 {
    // The back end holds a plain function pointer, so block has no object to keep its script in.
    // The state is static, and SetUp must clear it or one test would leak into the next.
    static inline int calls = 0;
    // The comparison is >=, so the default 0 ends the program on the first call.
    static inline int endAfter = 0;         // clears VU0's running bit on this call
    // calls is at least 1 when compared, so 0 means the flag is not set at all.
    static inline int mBitOn = 0;           // sets the M-bit flag on this call
    static inline u32 flagsSeen = 0;        // VU0 flags during the first call
    static void block() {
        // Taken before block changes anything, so it shows the flags as the waiting code had set
        // them.
        if (++calls == 1) flagsSeen = VU0.flags;
        if (calls == mBitOn) VU0.flags |= vuFlagMBitSeen;
        if (calls >= endAfter) VU0.VI[vpuStatRegister] &= ~vpuStatVu0Running;
    }
};

// Executes single COP2 words without a guest program. Replacing just the VU0 block function lets a
// test count how many blocks a wait runs and decide how the wait ends.
class Cop2Direct : public ::testing::Test {
protected:
    void SetUp() override {
        Config.Ps2Out = 1;
        varLog = 0;
        ASSERT_EQ(eeHwInit(), 0);
        setUpUnits();
        std::memset(&eeRegisters, 0, sizeof eeRegisters);
        // The trace test looks for this address in the console output.
        eeRegisters.pc = 0x00100004;
        // Copies the interpreter's back end so that everything except the VU0 block behaves as
        // usual and the shared original stays untouched.
        scripted = eeInterpBackend;
        scripted.executeVU0Block = ScriptedVu0::block;
        cpuBackendActive = &scripted;
        ScriptedVu0::calls = ScriptedVu0::endAfter = ScriptedVu0::mBitOn = 0;
        ScriptedVu0::flagsSeen = 0;
    }
    // The active pointer refers to a member of this fixture, so it must be moved away before the
    // fixture is destroyed.
    void TearDown() override { cpuBackendActive = &eeInterpBackend; }

    static void exec(u32 word) {
        // Handlers take no argument and read their operands from eeRegisters.code, so it has to be
        // set before dispatch.
        eeRegisters.code = word;
        if ((word >> 26) == 0x12) cop2Decode();
        else eeOpTable[word >> 26]();
    }
    static u32& vpuStat() { return VU0.VI[vpuStatRegister]; }

    cpuBackend scripted{};
    RecordingConsole console;
};

}  // namespace

TEST_F(Cop2Direct, FbrstResetOfVu0WipesTheValueJustWritten) {
    // Both running bits start set, and both are expected to be clear afterwards although the value
    // written resets VU0 alone. The D enable in bit 2 must not survive in FBRST either, since the
    // reset comes after the write.
    vpuStat() = vpuStatVu0Running | vpuStatVu1Running;
    eeRegisters.GPR[2].UL[0] = 0x6;  // VU0 reset and its D enable
    exec(ctc2(2, vuRegFBRST));
    EXPECT_EQ(VU0.VI[vuRegFBRST], 0u);
    EXPECT_EQ(vpuStat() & (vpuStatVu0Running | vpuStatVu1Running), 0u);
    EXPECT_EQ(console.output, "");
}

TEST_F(Cop2Direct, FbrstKeepsTheEnablesAndReportsForceBreaks) {
    // A marker in VU1's registers: it must outlast the first write and vanish with the reset in
    // the second.
    VU1.VI[5] = 0x99;
    // Bits 1 and 9 are the resets. Of the remaining bits, 2, 3, 10 and 11 are stored, which gives
    // 0xC0C, while the force breaks in bits 0 and 8 each produce a message.
    eeRegisters.GPR[2].UL[0] = 0xFFFFFDFD;  // everything but the two resets
    exec(ctc2(2, vuRegFBRST));
    EXPECT_EQ(VU0.VI[vuRegFBRST], 0xC0Cu);
    EXPECT_EQ(console.output, "fixme: VU0 Force Break\nfixme: VU1 Force Break\n");
    EXPECT_EQ(VU1.VI[5], 0x99u);
    eeRegisters.GPR[2].UL[0] = 0x200;  // VU1 reset
    exec(ctc2(2, vuRegFBRST));
    EXPECT_EQ(VU1.VI[5], 0u);
    // The reset bit itself is not kept: 0x200 lies outside the stored mask 0xC0C.
    EXPECT_EQ(VU0.VI[vuRegFBRST], 0u);
}

TEST_F(Cop2Direct, Cmsar1StartsVu1AtItsLow16Bits) {
    // A value unlike the one written, so that storing the start address in CMSAR1 would show.
    VU0.VI[vuRegCMSAR1] = 0x77;
    // The 1 above bit 15 must be dropped: 0x12340 becomes 0x2340, where setUpUnits placed a
    // program. The write is expected to start that program but not to run it to its end, as the
    // running bit is checked right afterwards.
    eeRegisters.GPR[3].UL[0] = 0x12340;
    exec(ctc2(3, vuRegCMSAR1));
    EXPECT_EQ(VU1.VI[vuRegTPC], 0x2340u);
    EXPECT_TRUE(vpuStat() & vpuStatVu1Running);
    EXPECT_EQ(VU0.VI[vuRegCMSAR1], 0x77u);
    // With all bits set beforehand, the check of the second word shows that CFC2 replaces the low
    // 32 bits alone.
    eeRegisters.GPR[4].UD[0] = ~0ull;
    exec(cfc2(4, vuRegCMSAR1));
    EXPECT_EQ(eeRegisters.GPR[4].UL[0], 0x77u);
    EXPECT_EQ(eeRegisters.GPR[4].UL[1], 0xFFFFFFFFu);
}

TEST_F(Cop2Direct, ControlWritesByRegister) {
    struct Case {
        u32 vi;
        bool written;
    };
    // FBRST and CMSAR1 are left out because writing them acts on the units; they have tests of
    // their own.
    const Case cases[] = {{0, false},  {1, true},  {15, true},  {vuRegStatus, true}, {vuRegMac, false},
                          {vuRegClip, true}, {19, true}, {vuRegR, true}, {vuRegI, true}, {vuRegQ, true},
                          {23, true}, {25, true}, {vuRegTPC, false}, {vuRegCMSAR0, true}, {vpuStatRegister, false},
                          {30, true}};
    // The upper half is there to be noticed if a transfer took more than the low word.
    eeRegisters.GPR[2].UD[0] = 0xDEADBEEF12345678ull;
    for (const Case& c : cases) {
        // Cleared first, so an ignored write reads back as 0 and not as a leftover value.
        VU0.VI[c.vi] = 0;
        exec(ctc2(2, c.vi));
        EXPECT_EQ(VU0.VI[c.vi], c.written ? 0x12345678u : 0u) << "vi" << c.vi;
    }
}

TEST_F(Cop2Direct, TransfersWithTheIBitWaitForVu0) {
    // Without I nothing waits.
    vu0ExecMicro(0);
    // The program started above counts as running, yet the block function must not be called.
    exec(cfc2(2, 1));
    EXPECT_EQ(ScriptedVu0::calls, 0);
    // With I the wait runs blocks until the program ends, marking the EE as waiting.
    ScriptedVu0::endAfter = 3;
    // A leftover M-bit mark from earlier. If the wait did not clear it before the first block, it
    // would be mistaken for a new one and end the wait at once.
    VU0.flags = vuFlagMBitSeen;
    exec(qmfc2(2, 1, 1));
    EXPECT_EQ(ScriptedVu0::calls, 3);
    EXPECT_EQ(ScriptedVu0::flagsSeen, vuFlagEeWaiting);  // the M-bit mark cleared first
    EXPECT_EQ(VU0.flags & vuFlagEeWaiting, 0u);
    // A pair with the M bit ends the wait early, the program still running.
    ScriptedVu0::calls = 0;
    // Out of reach for this wait, so the M bit on the second call is the one thing that can stop
    // it.
    ScriptedVu0::endAfter = 100;
    ScriptedVu0::mBitOn = 2;
    vu0ExecMicro(0);
    exec(ctc2(2, 1, 1));
    EXPECT_EQ(ScriptedVu0::calls, 2);
    EXPECT_TRUE(vpuStat() & vpuStatVu0Running);
    EXPECT_EQ(VU0.flags & vuFlagEeWaiting, 0u);
}

TEST_F(Cop2Direct, MicroProgramCallsWaitForTheRunningProgram) {
    vu0ExecMicro(0x40);
    // The program already running takes two blocks to end, and the new one may start only after
    // that.
    ScriptedVu0::endAfter = 2;
    // The largest target the 15-bit field can hold, byte address 0x3FFF8; TPC is expected to
    // receive it in full.
    exec(vcallms(0x7FFF * 8));
    EXPECT_EQ(ScriptedVu0::calls, 2);
    EXPECT_EQ(VU0.VI[vuRegTPC], 0x7FFFu * 8);
    // The wait cleared this bit, so finding it set shows that the new program was started.
    EXPECT_TRUE(vpuStat() & vpuStatVu0Running);
    ScriptedVu0::calls = 0;
    ScriptedVu0::endAfter = 1;
    // The upper half must be ignored: 0x0010 times 8 gives 0x80.
    VU0.VI[vuRegCMSAR0] = 0xABCD0010;
    exec(vcallmsr);
    EXPECT_EQ(ScriptedVu0::calls, 1);
    EXPECT_EQ(VU0.VI[vuRegTPC], 0x80u);
}

TEST_F(Cop2Direct, MacroEntriesPublishAtOnceAndDoNotWait) {
    vu0ExecMicro(0);  // a running program is not waited for
    // All four components come out as zero, so the four zero bits of the MAC flag are set, giving
    // 0x000F.
    VU0.VF[2].UL[0] = 0x3F800000;  // 1 - 1 = 0 in x, 0 + 0 elsewhere
    VU0.VF[3].UL[0] = 0xBF800000;
    exec(vaddVf1Vf2Vf3);
    EXPECT_EQ(ScriptedVu0::calls, 0);
    EXPECT_EQ(VU0.code, vaddVf1Vf2Vf3);
    EXPECT_EQ(VU0.VI[vuRegMac], 0x000Fu);
    // The unit's own flag values and the registers that CFC2 reads must agree straight after the
    // instruction, without any cycles passing.
    EXPECT_EQ(VU0.VI[vuRegMac], VU0.macFlag);
    EXPECT_EQ(VU0.VI[vuRegStatus], VU0.statusFlag);
    EXPECT_TRUE(VU0.VI[vuRegStatus] & vuStatusZ);
}

TEST_F(Cop2Direct, DecodeTracesUnderBit8AndUnknownsUnderBit0) {
    // Logging is off at this point, so the unknown entry must stay silent.
    exec(0x4A000033);  // funct 0x33: unassigned
    EXPECT_EQ(console.output, "");
    varLog = (1u << 8) | varLogToConsole;
    exec(vcallms(0x80));
    EXPECT_NE(console.output.find("00100004:\tvcallms"), std::string::npos) << console.output;
    EXPECT_EQ(console.output.back(), '\n');
    // Drops the trace line so that the exact comparison below sees the unknown messages alone.
    console.output.clear();
    varLog = 1u | varLogToConsole;
    // Together the four words reach the unknown entry through each table in turn: funct, rs, bc2
    // and the extended one. The last has row 17 and column 3, index 71.
    exec(0x4A000033);
    exec(cop2Word(3, 0, 0));     // rs 3
    exec(cop2Word(8, 4, 0));     // BC2 rt 4
    exec(0x4A00003F | 17 << 6);  // row 17 of the extended table
    EXPECT_EQ(console.output,
              "Unknown COP2 opcode called\nUnknown COP2 opcode called\n"
              "Unknown COP2 opcode called\nUnknown COP2 opcode called\n");
}

TEST(Cop2Memory, LoadAndStoreMoveAllFourWords) {
    EeGuest guest;
    ASSERT_TRUE(guest.ready());
    setUpUnits();
    // Four different words, 0x11111111 to 0x44444444, so that swapped or repeated words would
    // show.
    for (u32 i = 0; i < 4; ++i) eeMemWrite32(0x2000 + 4 * i, 0x11111111 * (i + 1));
    eeRegisters.GPR[4].UL[0] = 0x2010;
    // The base 0x2010 with offset -16 must reach 0x2000, which holds only if the offset is
    // sign-extended.
    eeRegisters.code = lqc2(5, 4, -16);
    LQC2();
    EXPECT_EQ(VU0.VF[5].UL[0], 0x11111111u);
    EXPECT_EQ(VU0.VF[5].UL[3], 0x44444444u);
    eeRegisters.code = sqc2(5, 4, 0x20);
    SQC2();
    // The lower word is the first in memory, so word 1 forms the low half of the 64-bit value.
    EXPECT_EQ(guest.read64(0x2030), 0x2222222211111111ull);
    EXPECT_EQ(guest.read64(0x2038), 0x4444444433333333ull);
}

TEST(Cop2Memory, LoadIntoVf00StillReadsAndAMissKeepsTheRegister) {
    EeGuest guest;
    ASSERT_TRUE(guest.ready());
    setUpUnits();
    const u32 unmapped = 0x0A000000;  // beyond RAM and its mirrors: no page
    eeRegisters.GPR[4].UL[0] = unmapped;
    // Cleared before each load, so the code found afterwards can only come from that load.
    eeRegisters.CP0[cop0Cause] = 0;
    eeRegisters.code = lqc2(0, 4, 0);
    LQC2();
    // The mask 0x7C selects the exception code in bits 2-6 of Cause. Seeing a TLB load miss shows
    // that memory was accessed even though the destination is VF00.
    EXPECT_EQ(eeRegisters.CP0[cop0Cause] & 0x7C, cop0CauseTlbLoad);
    EXPECT_EQ(VU0.VF[0].UL[3], 0x3F800000u);
    // A marker that a failed load must leave in place.
    VU0.VF[6].UL[0] = 0x1234;
    eeRegisters.CP0[cop0Cause] = 0;
    eeRegisters.code = lqc2(6, 4, 0);
    LQC2();
    EXPECT_EQ(eeRegisters.CP0[cop0Cause] & 0x7C, cop0CauseTlbLoad);
    EXPECT_EQ(VU0.VF[6].UL[0], 0x1234u);
}
