/*
 * Checks the one-line trace that disasmR5900Trace makes of an EE instruction: address, word,
 * mnemonic, then the operands with the values their registers hold at that moment. The fixture
 * fills the shared eeRegisters, fpuRegisterFile and VU0 with values that tell registers and lanes
 * apart, so expected lines can be written by hand. The form tests pass source lines to the
 * assembler oracle, which returns their words as placed from oracleBase, and compare the trace of
 * each word. The last two tests sweep the decode tables instead, one for line length and one
 * against objdump's mnemonics.
 */
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "debug/disasm.h"
#include "debug/symbols.h"
#include "disasm_oracle.h"
#include "ee/registers.h"
#include "vector/vu.h"

namespace {

// Vector lanes are stored through the u32 view UL but printed as decimals, so a float has to go in
// as its raw bits: 2.5f is stored as 0x40200000.
u32 floatBits(float value) { return std::bit_cast<u32>(value); }

// Takes the word first, like disasmR5900Trace, though the text puts the address first. The result
// is 8 + 1 + 8 + 1 = 18 characters long, and later tests use that length to cut the prefix off.
std::string prefix(u32 word, u32 address) {
    char text[32];
    std::snprintf(text, sizeof text, "%8.8x %8.8x:", address, word);
    return text;
}

// Every register holds a value that names it, so a line shows which register
// and which part of it each piece read.
class EeTrace : public ::testing::Test {
protected:
    // Clears before filling, so a value that one test changes, as PartExamples does with v0 and
    // sp, cannot show up in the next. The loop over the general registers starts at 1, which
    // leaves r0 at the zero from memset.
    void SetUp() override {
        std::memset(&eeRegisters, 0, sizeof eeRegisters);
        std::memset(&fpuRegisterFile, 0, sizeof fpuRegisterFile);
        // The top digit tells the 32-bit part and the low digits the register: UL[2] of v0 is
        // 0x30000002. The largest value, 0x4000001F, still fits in 32 bits.
        for (u32 r = 1; r < 32; ++r)
            for (u32 i = 0; i < 4; ++i) eeRegisters.GPR[r].UL[i] = 0x10000000 * (i + 1) + r;
        for (u32 i = 0; i < 4; ++i) {
            eeRegisters.HI.UL[i] = 0x11110000 + i;
            eeRegisters.LO.UL[i] = 0x22220000 + i;
        }
        // The float values are multiples of a quarter, which a float holds exactly, so six printed
        // decimals show no rounding: lane z of VF03 is 3 + 0.25 * 2 = 3.500000.
        for (u32 r = 0; r < 32; ++r) {
            eeRegisters.CP0[r] = 0xC0C00000 + r;
            fpuRegisterFile.fpr[r].f = r + 0.5f;
            fpuRegisterFile.fcr[r] = 0xFC000000 + r;
            for (u32 i = 0; i < 4; ++i) VU0.VF[r].UL[i] = floatBits(r + 0.25f * i);
            VU0.VI[r] = 0x100 + r;
        }
        fpuRegisterFile.ACC.f = -1.25f;
        for (u32 i = 0; i < 4; ++i) VU0.ACC.UL[i] = floatBits(100.0f * (i + 1));
        VU0.VI[21] = floatBits(2.5f);
        VU0.VI[22] = floatBits(0.75f);
        eeRegisters.sa = 0x38;
    }
    // The symbol table outlives a test, and a name left in it would be appended to the jump lines
    // of later ones.
    void TearDown() override { disasmClearSymbols(); }
};

// The prefix is left out of pieces because address and word are known only once the list has been
// assembled.
struct TraceCase {
    const char* source;  // one instruction for the assembler
    const char* pieces;  // the line after the prefix
};

// Checks each case's line, the words coming from the assembler at oracleBase + 4 * index.
void expectTraceLines(const std::vector<TraceCase>& cases) {
    // The whole list is assembled as one program, so a case's place fixes its address and its
    // branch offsets. The label far sits at 0x100 bytes, which limits a list to 64 instructions.
    std::vector<std::string> lines;
    for (const TraceCase& c : cases) lines.push_back(c.source);
    const std::vector<u32> words = oracleAssemble(oracleEe, lines);
    // When assembling fails, the oracle has already recorded the failure and returns no words, so
    // the loop compares nothing.
    for (std::size_t i = 0; i < words.size(); ++i) {
        const u32 address = oracleBase + 4 * static_cast<u32>(i);
        EXPECT_EQ(disasmR5900Trace(words[i], address), prefix(words[i], address) + cases[i].pieces)
            << cases[i].source;
    }
}

// The pieces put the high word first: the _64 forms are UL[1]_UL[0], the _128 forms run from UL[3]
// down to UL[0], and vectors run from w to x. As macros they are plain literals, which the
// compiler joins with their neighbours into one const char*.
#define V0_64 " 20000002_10000002 (v0),"
#define V1_64 " 20000003_10000003 (v1),"
#define A0_64 " 20000004_10000004 (a0),"
#define V0_128 " 40000002_30000002_20000002_10000002 (v0),"
#define V1_128 " 40000003_30000003_20000003_10000003 (v1),"
#define A0_128 " 40000004_30000004_20000004_10000004 (a0),"
#define VF01 " w=1.750000 z=1.500000 y=1.250000 x=1.000000 (VF01),"
#define VF02 " w=2.750000 z=2.500000 y=2.250000 x=2.000000 (VF02),"
#define VF03 " w=3.750000 z=3.500000 y=3.250000 x=3.000000 (VF03),"
#define VACC " w=400.000000 z=300.000000 y=200.000000 x=100.000000 (ACC),"

}  // namespace

TEST_F(EeTrace, PartExamples) {
    EXPECT_STREQ(disasmR5900Trace(0x00000000, 0x00100000), "00100000 00000000: NOP    ,");
    // Sets v0 to a small number to show that ADDIU prints its destination in 64 bits but its
    // source in 32. Both show 5, the value before the instruction takes effect.
    eeRegisters.GPR[2].UD[0] = 5;
    EXPECT_STREQ(disasmR5900Trace(0x24420001, 0x00100004),
                 "00100004 24420001: ADDIU  , 00000000_00000005 (v0), 00000005 (v0), 0001 (1),");
    // The offset is shown apart from the base and is not added to it: -4 appears as the 16 bits
    // fffc, followed by the untouched value of sp.
    eeRegisters.GPR[29].UD[0] = 0x70003FF0;
    EXPECT_STREQ(disasmR5900Trace(0x8FA4FFFC, 0x00100008),
                 "00100008 8fa4fffc: LW     , 20000004_10000004 (a0), fffc (70003ff0 (sp)),");
    // An offset of -1 word makes the branch its own target: 0x00100020 + 4 - 4 = 0x00100020.
    EXPECT_STREQ(disasmR5900Trace(0x1000FFFF, 0x00100020),
                 "00100020 1000ffff: BEQ    , 00000000_00000000 (r0), 00000000_00000000 (r0), 00100020,");
    EXPECT_STREQ(disasmR5900Trace(0x4C000000, 0x00100000), "00100000 4c000000: *** Bad OP ***,");
    // Only the all-zero word is NOP.
    EXPECT_STREQ(disasmR5900Trace(0x00200000, 0x00100000),
                 "00100000 00200000: SLL    , 00000000_00000000 (r0), 00000000 (r0), 00 (0),");
}

// Covers the operand layouts of the root, SPECIAL and REGIMM tables. Most of the differences lie
// in the width shown for a source register and in the order of the pieces.
TEST_F(EeTrace, RootSpecialAndRegimmForms) {
    // Immediates print as unsigned 16 bits, so -16 becomes fff0 (65520). The 32-bit operations
    // show 32-bit sources and the doubleword ones 64-bit sources. DSLL32 and DSRA32 show the real
    // shift, the field plus 32, so a field of 31 gives 3f (63). MULT lists rd last, and JALR shows
    // the jump register before the link register. PREF ends after its mnemonic, although the
    // source line has operands.
    expectTraceLines({
        {"addiu $2,$2,1", " ADDIU  ," V0_64 " 10000002 (v0), 0001 (1),"},
        {"addi $29,$29,-16", " ADDI   , 2000001d_1000001d (sp), 1000001d (sp), fff0 (65520),"},
        {"slti $2,$3,5", " SLTI   ," V0_64 V1_64 " 0005 (5),"},
        {"daddiu $2,$3,-1", " DADDIU ," V0_64 V1_64 " ffff (65535),"},
        {"lui $4,0x1234", " LUI    ," A0_64 " 1234 (4660),"},
        {"add $2,$3,$4", " ADD    ," V0_64 " 10000003 (v1), 10000004 (a0),"},
        {"daddu $2,$3,$4", " DADDU  ," V0_64 V1_64 A0_64},
        {"movn $2,$3,$4", " MOVN   ," V0_64 V1_64 A0_64},
        {"sll $2,$3,5", " SLL    ," V0_64 " 10000003 (v1), 05 (5),"},
        {"dsrl $2,$3,7", " DSRL   ," V0_64 V1_64 " 07 (7),"},
        {"dsll32 $2,$3,0", " DSLL32 ," V0_64 V1_64 " 20 (32),"},
        {"dsra32 $2,$3,31", " DSRA32 ," V0_64 V1_64 " 3f (63),"},
        {"sllv $2,$3,$4", " SLLV   ," V0_64 " 10000003 (v1), 10000004 (a0),"},
        {"dsrav $2,$3,$4", " DSRAV  ," V0_64 V1_64 " 10000004 (a0),"},
        {"mult $2,$3,$4", " MULT   , 10000003 (v1), 10000004 (a0), 10000002 (v0),"},
        {".word 0x0064001a", " DIV    , 10000003 (v1), 10000004 (a0),"},
        {"mfhi $2", " MFHI   ," V0_64 " 11110001_11110000 (hi),"},
        {"mthi $3", " MTHI   , 11110001_11110000 (hi)," V1_64},
        {"mflo $2", " MFLO   ," V0_64 " 22220001_22220000 (lo),"},
        {"mtlo $3", " MTLO   , 22220001_22220000 (lo)," V1_64},
        {"mfsa $2", " MFSA   ," V0_64 " 00000038,"},
        {"mtsa $3", " MTSA   ," V1_64 " 00000038,"},
        {"mtsah $3,2", " MTSAH  ," V1_64 " 0002 (2),"},
        {"teqi $3,-2", " TEQI   ," V1_64 " fffe (65534),"},
        {"tge $3,$4", " TGE    ," V1_64 A0_64},
        {"beq $3,$4,far", " BEQ    ," V1_64 A0_64 " 00100100,"},
        {"bnel $3,$4,_start", " BNEL   ," V1_64 A0_64 " 00100000,"},
        {"bgtz $3,far", " BGTZ   ," V1_64 " 00100100,"},
        {"bgezall $3,far", " BGEZALL," V1_64 " 00100100,"},
        {"jal 0x00100040", " JAL    , 00100040, 1000001f (ra),"},
        {"j 0x00100000", " J      , 00100000,"},
        {"jr $4", " JR     , 10000004 (a0),"},
        {"jalr $2,$4", " JALR   , 10000004 (a0), 10000002 (v0),"},
        {"lw $4,-4($29)", " LW     ," A0_64 " fffc (1000001d (sp)),"},
        {"sdl $2,7($3)", " SDL    ," V0_64 " 0007 (10000003 (v1)),"},
        {"lq $2,16($3)", " LQ     ," V0_128 " 0010 (10000003 (v1)),"},
        {"sq $2,-16($3)", " SQ     ," V0_128 " fff0 (10000003 (v1)),"},
        {"lwc1 $f3,8($4)", " LWC1   , 3.500000 (FPR3), 0008 (10000004 (a0)),"},
        {"lqc2 $vf2,0($4)", " LQC2   ," VF02 " 0000 (10000004 (a0)),"},
        {"cache 0x1f,4($2)", " CACHE  , 1f, 0004 (10000002 (v0)),"},
        {"pref 0,4($2)", " PREF   ,"},
        {"syscall 0x12345", " SYSCALL, 00012345,"},
        {"break", " BREAK  ,"},
        {"sync", " SYNC   ,"},
    });
}

// A jump whose target has a symbol ends in the name without a comma, and one without a symbol ends
// in the usual comma. For JR and JALR the lookup uses the value the register holds now, so the
// same word can print different names.
TEST_F(EeTrace, JumpsNameTheirTargets) {
    disasmAddSymbol(0x00100000, "main");
    disasmAddSymbol(0x10000004, "handler");  // what a0 holds
    // The last case jumps to 0x00100008, eight bytes after main, and gets no name: a symbol
    // matches its exact address and not the range behind it.
    expectTraceLines({
        {"j 0x00100000", " J      , 00100000, main"},
        {"jal 0x00100000", " JAL    , 00100000, 1000001f (ra), main"},
        {"jr $4", " JR     , 10000004 (a0), handler"},
        {"jalr $31,$4", " JALR   , 10000004 (a0), 1000001f (ra), handler"},
        {"jal 0x00100008", " JAL    , 00100008, 1000001f (ra),"},
    });
    // The top four bits come from the jump's own address.
    EXPECT_STREQ(disasmR5900Trace(0x08000000, 0x0FFFFFFC), "0ffffffc 08000000: J      , 00000000,");
    // The field 0x40000 shifted left by 2 is 0x00100000, and the top digit 1 of 0x1FFFFFFC makes
    // it 0x10100000. The address of the next word, 0x20000000, would have given a 2 there, so this
    // case tells the two apart.
    EXPECT_STREQ(disasmR5900Trace(0x08040000, 0x1FFFFFFC), "1ffffffc 08040000: J      , 10100000,");
    // A branch target past the top wraps.
    EXPECT_STREQ(disasmR5900Trace(0x10007FFF, 0xFFFFFFF0),
                 "fffffff0 10007fff: BEQ    , 00000000_00000000 (r0), 00000000_00000000 (r0), 0001fff0,");
}

// The MMI lines show just the half of a source that the instruction reads, where the trace prints
// operands at all. Several entries stop after the mnemonic, and that is the expected text too.
TEST_F(EeTrace, MmiAndCop0Forms) {
    // PEXTLW reads the low 64 bits of its sources and PEXTUH the high 64, while the destination is
    // shown in all 128. PCPYUD lists rt before rs, unlike PAND. In the COP0 moves the destination
    // comes first, so MTC0 begins with the control register and MFC0 with the general one.
    expectTraceLines({
        {"pextlw $2,$3,$4", " PEXTLW ," V0_128 V1_64 A0_64},
        {"pextuh $2,$3,$4", " PEXTUH ," V0_128 " 40000003_30000003 (v1), 40000004_30000004 (a0),"},
        {"pand $2,$3,$4", " PAND   ," V0_128 V1_128 A0_128},
        {"pnor $2,$3,$4", " PNOR   ," V0_128 V1_128 A0_128},
        {"pcpyud $2,$3,$4", " PCPYUD ," V0_128 A0_128 V1_128},
        {"pcpyh $2,$4", " PCPYH  ," V0_128 A0_128},
        {"paddw $2,$3,$4", " PADDW  ,"},
        {"pextlb $2,$3,$4", " PEXTLB ,"},
        {"qfsrv $2,$3,$4", " QFSRV  ,"},
        {"pmfhi $2", " PMFHI  ,"},
        {"pexcw $2,$4", " PEXCW  ,"},
        {"mult1 $2,$3,$4", " MULT1  ,"},
        // The trace has no text for these MMI slots.
        {"madd $2,$3,$4", " *** Bad OP ***,"},
        {"plzcw $2,$3", " *** Bad OP ***,"},
        {"psllh $2,$3,5", " *** Bad OP ***,"},
        {"pmfhl.lw $2", " *** Bad OP ***,"},
        {"div1 $0,$3,$4", " *** Bad OP ***,"},
        {"mfc0 $2,$12", " MFC0   , 10000002 (v0), c0c0000c (Status),"},
        {"mtc0 $2,$9", " MTC0   , c0c00009 (Count), 10000002 (v0),"},
        {"mfc0 $2,$7", " MFC0   , 10000002 (v0), c0c00007 (*RES*),"},
        {"bc0t far", " BC0T   , 00100100,"},
        {"bc0fl _start", " BC0FL  , 00100000,"},
        {"tlbwi", " TLBWI  ,"},
        {"eret", " ERET   ,"},
        {"di", " DI     ,"},
        {".word 0x41040000", " *** Bad OP ***,"},  // BC0 with rt 4
        {".word 0x42200018", " *** Bad OP ***,"},  // rs 17: no C0 table there
    });
    // The line shows the address it is given.
    EXPECT_STREQ(disasmR5900Trace(0x40026000, 0x00100008), "00100008 40026000: MFC0   , 10000002 (v0), c0c0000c (Status),");
}

// FPU registers print as decimals and control registers as raw hex with a name, or *RES* where
// there is none.
TEST_F(EeTrace, FpuForms) {
    // The accumulator is shown first when it is the destination, as in ADDAs, and after the
    // destination when it is a source, as in MADDs. The .word 0x46060104 has 6 in the ft field and
    // 0 in fs, so a line that read fs would show FPR0 instead of FPR6. BC1F and BC1TL print no
    // target, unlike the BC0 branches.
    expectTraceLines({
        {"mfc1 $2,$f3", " MFC1   ," V0_64 " 3.500000 (FPR3),"},
        {"mtc1 $2,$f22", " MTC1   , 22.500000 (FPR22)," V0_64},
        {"cfc1 $2,$31", " CFC1   ," V0_64 " fc00001f (FStatus),"},
        {"ctc1 $2,$5", " CTC1   , fc000005 (*RES*)," V0_64},
        {"cfc1 $2,$0", " CFC1   ," V0_64 " fc000000 (FRevID),"},
        {"add.s $f0,$f1,$f2", " ADDs   , 0.500000 (FPR0), 1.500000 (FPR1), 2.500000 (FPR2),"},
        {"rsqrt.s $f0,$f1,$f2", " RSQRTs , 0.500000 (FPR0), 1.500000 (FPR1), 2.500000 (FPR2),"},
        {"max.s $f7,$f8,$f9", " MAXs   , 7.500000 (FPR7), 8.500000 (FPR8), 9.500000 (FPR9),"},
        {"min.s $f7,$f8,$f9", " MINs   , 7.500000 (FPR7), 8.500000 (FPR8), 9.500000 (FPR9),"},
        {".word 0x46060104", " SQRTs  , 4.500000 (FPR4), 6.500000 (FPR6),"},  // sqrt.s f4, f6: source in ft
        {"neg.s $f4,$f6", " NEGs   , 4.500000 (FPR4), 6.500000 (FPR6),"},
        {".word 0x46003124", " CVTWs  , 4.500000 (FPR4), 6.500000 (FPR6),"},
        {"cvt.s.w $f1,$f2", " CVTSw  , 1.500000 (FPR1), 2.500000 (FPR2),"},
        {"adda.s $f1,$f2", " ADDAs  , -1.250000 (ACC), 1.500000 (FPR1), 2.500000 (FPR2),"},
        {"msuba.s $f1,$f2", " MSUBAs , -1.250000 (ACC), 1.500000 (FPR1), 2.500000 (FPR2),"},
        {"madd.s $f0,$f1,$f2", " MADDs  , 0.500000 (FPR0), -1.250000 (ACC), 1.500000 (FPR1), 2.500000 (FPR2),"},
        {"c.lt.s $f1,$f2", " CLTs   , 1.500000 (FPR1), 2.500000 (FPR2),"},
        {"c.f.s $f1,$f2", " CFs    , 1.500000 (FPR1), 2.500000 (FPR2),"},
        {"bc1f far", " BC1F   ,"},
        {"bc1tl far", " BC1TL  ,"},
        {".word 0x451c0000", " *** Bad OP ***,"},  // the trace indexes BC1 by all of rt
    });
}

// The macro instructions differ in how much of a broadcast operand they show, and many print a
// mnemonic only.
TEST_F(EeTrace, Cop2Forms) {
    // VADDx and VSUBw show the whole of VF03, while VMADDz and VMADDAw show just the lane they
    // broadcast, here z=3.500000 and w=3.750000. Special2 slots are numbered as bits 6-10 times 4
    // plus the two lowest bits: 0x4bc209ff has 7 and 3, which gives 31.
    expectTraceLines({
        {"qmfc2 $2,$vf3", " QMFC2  ,"},
        {"cfc2 $2,$vi3", " CFC2   , 10000002 (v0), 00000103 (VI03),"},
        {"ctc2 $2,$vi28", " CTC2   , 0000011c (FBRST), 10000002 (v0),"},
        {"bc2t far", " BC2T   ,"},
        {"vaddx.xyzw $vf1,$vf2,$vf3x", " VADDx  ," VF01 VF02 VF03},
        {"vsubw.x $vf1,$vf2,$vf3w", " VSUBw  ," VF01 VF02 VF03},
        {"vaddq.xyzw $vf1,$vf2,$Q", " VADDq  ," VF01 VF02 " 0.750000 (Q),"},
        {"vaddi.xyzw $vf1,$vf2,$I", " VADDi  ," VF01 VF02 " 2.500000 (I),"},
        {"vmaddz.xyzw $vf1,$vf2,$vf3z", " VMADDz ," VF01 VACC VF02 " z=3.500000 (VF03),"},
        {"vmaddaw.xyzw $ACC,$vf2,$vf3w", " VMADDAw," VACC VF02 " w=3.750000 (VF03),"},
        {"vmulax.xyzw $ACC,$vf2,$vf3x", " VMULAx ," VACC VF02 " x=3.000000 (VF03),"},
        {"vmulay.xyzw $ACC,$vf2,$vf3y", " VMULAy ,"},
        {"vmove.xyzw $vf1,$vf2", " VMOVE  ," VF01 VF02},
        {"vsqrt $Q,$vf5z", " VSQRT  , Q z=5.500000 (VF05),"},
        {"vadd.xyzw $vf1,$vf2,$vf3", " VADD   ,"},
        {"vmsubi.xyzw $vf1,$vf2,$I", " VMSUBi ,"},
        {"vitof12.xyzw $vf1,$vf2", " VITOF12,"},
        {"vdiv $Q,$vf1x,$vf2y", " VDIV   ,"},
        {"vrxor $R,$vf1x", " VRXOR  ,"},
        {"vcallms 0x100", " VCALLMS,"},
        {"vcallmsr $vi27", " VCALLMSR,"},
        {"vopmula.xyz $ACC,$vf1,$vf2", " *** Bad OP ***,"},  // special2 slot 46
        {".word 0x4bc209ff", " *** Bad OP ***,"},         // vclip: special2 slot 31
    });
    // Any rs from 16 up reaches the macro table: the dest mask is not shown.
    const std::string all = disasmR5900Trace(0x4BE31040, 0x00100004);
    // The two words differ only in rs: 31 selects all four lanes and 24 selects x alone.
    const std::string xOnly = disasmR5900Trace(0x4B031040, 0x00100004);
    // Skips the 18-character prefix, which holds the word itself and therefore differs.
    EXPECT_EQ(all.substr(18), xOnly.substr(18));
    EXPECT_EQ(all, "00100004 4be31040: VADDx  ," VF01 VF02 VF03);
}

// Looks for the longest line by giving each operand its widest text, then running words for all
// the tables through the trace.
TEST_F(EeTrace, LinesFitTheBufferForExtremeValues) {
    for (u32 r = 0; r < 32; ++r)
        for (u32 i = 0; i < 4; ++i) {
            // The most negative finite float takes 47 characters with six decimals: a sign, 39
            // digits, the point and the decimals.
            VU0.VF[r].UL[i] = floatBits(-3.4028235e38f);
            eeRegisters.GPR[r].UL[i] = 0xFFFFFFFF;
        }
    for (u32 i = 0; i < 4; ++i) VU0.ACC.UL[i] = floatBits(-3.4028235e38f);
    for (u32 r = 0; r < 32; ++r) fpuRegisterFile.fpr[r].f = -3.4028235e38f;
    fpuRegisterFile.ACC.f = -3.4028235e38f;
    // Kept to show at the end that tracing leaves the machine's current instruction word alone.
    const u32 code = eeRegisters.code;
    std::size_t longest = 0;
    // An ASSERT in a lambda leaves only the lambda, so after a failure the sweep goes on with the
    // next word.
    auto check = [&](u32 op, u32 rs, u32 sa, u32 funct) {
        // The low two bits of sa also go into rt, since the coprocessor branches pick their entry
        // by rt: sa 0 to 3 reaches the four forms. rd stays at 31.
        const u32 word = op << 26 | rs << 21 | (sa & 3) << 16 | 31 << 11 | sa << 6 | funct;
        const char* line = disasmR5900Trace(word, 0x00100000);
        longest = std::max(longest, std::strlen(line));
        // The prefix is written at the start of the line, so finding it intact shows that a long
        // tail did not run over the beginning.
        ASSERT_EQ(std::memcmp(line, prefix(word, 0x00100000).c_str(), 18), 0);
    };
    // Every slot of every table: op, funct and bits 6-10 swept, and rs too
    // where it selects a table (the coprocessors).
    for (u32 op = 0; op < 64; ++op)
        for (u32 sa = 0; sa < 32; ++sa)
            for (u32 funct = 0; funct < 64; ++funct) check(op, 2, sa, funct);
    // Ops 16 to 18 are COP0, COP1 and COP2, where rs chooses between moves, branches and
    // operations. The first sweep held rs at 2 and reached one of those choices.
    for (u32 op = 16; op <= 18; ++op)
        for (u32 rs = 0; rs < 32; ++rs)
            for (u32 sa = 0; sa < 32; ++sa)
                for (u32 funct = 0; funct < 64; ++funct) check(op, rs, sa, funct);
    // A length below 1024 leaves room for the terminating zero in 1024 characters.
    EXPECT_LT(longest, 1024u);
    // The lower bound proves that the extreme values reached the text. Twelve lanes of 47
    // characters, each with a label such as " w=", already make 12 * 50 = 600 before the register
    // names.
    EXPECT_GT(longest, 600u);  // the multiply-add of four extreme vectors
    EXPECT_EQ(eeRegisters.code, code);
}

// objdump's mnemonic for every word the trace knows, compared with ours.
TEST_F(EeTrace, MnemonicsAgreeWithObjdump) {
    // Both lists run in parallel: theirs[i] belongs to words[i] and is empty where objdump has no
    // name for the word.
    const std::vector<u32> words = oracleEeSlotWords();
    const std::vector<std::string> theirs = oracleMnemonics(oracleEe, words);
    // Where the trace's mnemonic is its own: the FPU's "ADDs" style and the
    // VU0 forms, which objdump spells with a dest suffix.
    auto normalise = [](std::string m) {
        // Cutting at the dot turns vaddx.xyzw into vaddx, since the trace shows no dest mask. For
        // other names only the dots go, so add.s becomes adds and matches ADDs in lower case.
        if (!m.empty() && m[0] == 'v') return m.substr(0, m.find('.'));
        std::string plain;
        for (char c : m)
            if (c != '.') plain += c;
        return plain;
    };
    int compared = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const u32 address = oracleBase + 4 * static_cast<u32>(i);
        const std::string line = disasmR5900Trace(words[i], address);
        // Position 18 is the space after the prefix, so the mnemonic starts at 19 and runs to the
        // first comma. Short names are padded with spaces, which the next loop strips.
        std::string ours = line.substr(19, line.find(',', 19) - 19);
        while (!ours.empty() && ours.back() == ' ') ours.pop_back();
        // A word that only one side knows is skipped, so this test finds wrong names but not
        // missing entries.
        if (ours == "*** Bad OP ***" || theirs[i].empty()) continue;
        for (char& c : ours) c = static_cast<char>(std::tolower(c));
        std::string expected = normalise(theirs[i]);
        if (expected == "sll" && words[i] == 0) expected = "nop";
        EXPECT_EQ(normalise(ours), expected) << std::hex << words[i] << " objdump: " << theirs[i];
        ++compared;
    }
    // Without this floor the test would pass when objdump fails or its output cannot be read,
    // because each word would then be skipped.
    EXPECT_GT(compared, 200);  // the comparison did run
}
