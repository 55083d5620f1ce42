// COP2 macro mode under the EE recompiler with the VU recompilers on, against
// the interpreter: random streams over every COP2 instruction in every host
// profile, named cases, and the macro-mode guest program.
//
// Tolerance: macro FMAC and DIV-unit results are held to the translated rule
// (SSE single precision under the block's MXCSR, no clamping, no MAC or
// status flags: cop2_reference.h), with operands where clamping does not act;
// everything else (moves, branches, calls, integer work, CTC2) bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cop2_reference.h"
#include "ee/interpreter.h"
#include "ee/registers.h"
#include "ee_opcode_lists.h"
#include "profiled_lockstep.h"
#include "recompiler/ee_rec.h"
#include "recompiler/ee_rec_cop2.h"
#include "services/config.h"
#include "services/log.h"
#include "support/ee_guest.h"
#include "support/mips_asm.h"
#include "support/sinks.h"
#include "support/vu_encode.h"
#include "vector/cop2.h"
#include "vector/vu.h"

namespace {

std::vector<EeOpcodeChoice> joined(std::initializer_list<std::vector<EeOpcodeChoice>> groups) {
    std::vector<EeOpcodeChoice> all;
    for (const auto& group : groups) all.insert(all.end(), group.begin(), group.end());
    return all;
}

u32 f2u(float f) { return std::bit_cast<u32>(f); }

// The profiled machine with COP2 translated (Vurec 0) and VU0 as the streams want it.
class EeRecCop2 : public EeRecProfiled {
protected:
    void SetUp() override {
        EeRecProfiled::SetUp();
        if (IsSkipped()) return;
        Config.Vurec = 0;
        EeStreamRandom random(38);
        randomCop2State(random);
    }
    void TearDown() override { Config.Vurec = 1; }

    // The assembled source, then jr $31 and its delay slot, as one block
    // through both back ends: empty when they agreed.
    std::string run(const std::string& source) {
        load(source + "\n jr $31\n nop\n");
        return machine.runOneBlock();
    }
    // The assembled source at the stream address, pc there.
    void load(const std::string& source) {
        machine.writeCode(streamCodeAddress, assembleMips(source, "r5900"));
        eeRegisters.pc = streamCodeAddress;
    }
    const EeMachineState& result() const { return machine.recompiledState(); }
};

const u32 vf1Values[4] = {f2u(1.5f), f2u(-1.5f), f2u(2.5f), f2u(-0.5f)};

}  // namespace

TEST_P(EeRecCop2, Streams) {
    EXPECT_EQ(runRandomStreams(machine, eeCop2Ops(), joined({eeCop2BranchOps(), eeBranchOps()}), 1500, 38, 8,
                               randomCop2State),
              "");
}

// With FPU arithmetic before them in their blocks: the interpreter routines
// VU0's entries call run under the host's control state (the probe sees
// every call), and FTOI truncates whatever MXCSR the block has.
TEST_P(EeRecCop2, StreamsWithFpuWork) {
    EXPECT_EQ(runRandomStreams(machine, joined({eeCop2Ops(false), eeFpuOps()}), eeCop2BranchOps(), 1000, 39, 8,
                               [](EeStreamRandom& r) {
                                   randomCop2State(r);
                                   randomFpuState(r);
                               }),
              "");
}

TEST_P(EeRecCop2, FtoiTruncatesWithAndWithoutFpuArithmeticBefore) {
    for (const bool fpuFirst : {false, true}) {
        SCOPED_TRACE(fpuFirst ? "after ADD.S" : "alone");
        std::memcpy(VU0.VF[1].UL, vf1Values, sizeof vf1Values);
        fpuRegisterFile.fpr[1].UL = f2u(1.0f);
        fpuRegisterFile.fpr[2].UL = f2u(2.0f);
        EXPECT_EQ(run(std::string(fpuFirst ? "add.s $f0, $f1, $f2\n" : "") + "vftoi0.xyzw $vf2, $vf1"), "");
        const u128& vf2 = machine.recompiledState().vu0Vf[2];
        EXPECT_EQ(vf2.UL[0], 1u);
        EXPECT_EQ(vf2.UL[1], 0xFFFFFFFFu);
        EXPECT_EQ(vf2.UL[2], 2u);
        EXPECT_EQ(vf2.UL[3], 0u);
    }
}

// FMAC results round as the MXCSR of the EE code around them says: to
// nearest alone, toward zero after an FPU instruction of the SSE form.
TEST_P(EeRecCop2, FmacRoundsUnderTheBlocksMxcsr) {
    const u32 threeQuartersUlp = 0x33C00000;  // 1.5 * 2^-24: 1 + it lies between 1 and the next single
    for (const bool fpuFirst : {false, true}) {
        SCOPED_TRACE(fpuFirst ? "after ADD.S" : "alone");
        const bool towardZero = fpuFirst && sseForm();
        machine.setCop2Rule(towardZero ? Cop2Rule::towardZero : Cop2Rule::nearest);
        VU0.VF[5].UL[0] = f2u(1.0f);
        VU0.VF[6].UL[0] = threeQuartersUlp;
        EXPECT_EQ(run(std::string(fpuFirst ? "add.s $f0, $f1, $f2\n" : "") + "vadd.x $vf4, $vf5, $vf6"), "");
        EXPECT_EQ(machine.recompiledState().vu0Vf[4].UL[0], towardZero ? 0x3F800000u : 0x3F800001u);
    }
}

TEST_P(EeRecCop2, FmacAndDivideWriteAtOnceWithoutFlags) {
    const u32 status = VU0.VI[vuRegStatus], mac = VU0.VI[vuRegMac];
    const u32 statusField = VU0.statusFlag, macField = VU0.macFlag;
    for (int c = 0; c < 4; ++c) {
        VU0.VF[2].UL[c] = f2u(1.0f + static_cast<float>(c));
        VU0.VF[3].UL[c] = f2u(10.0f);
    }
    EXPECT_EQ(run("vadd.xyzw $vf1, $vf2, $vf3\n"
                  "sqc2 $vf1, 0($28)\n"
                  "vsub.xyzw $vf7, $vf3, $vf3\n"
                  "vdiv $Q, $vf3x, $vf2y\n"
                  "cfc2 $2, $vi22\n"),
              "");
    const EeMachineState& s = result();
    EXPECT_EQ(s.vu0Vf[1].UL[0], f2u(11.0f));
    EXPECT_EQ(s.vu0Vf[1].UL[3], f2u(14.0f));
    EXPECT_EQ(s.ee.GPR[2].UL[0], f2u(5.0f));  // VI22 has the quotient at once
    // A zero result sets no MAC or status bit anywhere.
    EXPECT_EQ(s.vu0Vi[vuRegStatus], status);
    EXPECT_EQ(s.vu0Vi[vuRegMac], mac);
    EXPECT_EQ(s.vu0.statusFlag, statusField);
    EXPECT_EQ(s.vu0.macFlag, macField);
}

// The multiply-add family rounds its product to single first: with fs = ft =
// 1 + 3 * 2^-23 and ACC = -1, fs * ft + ACC is 6 * 2^-23, where the
// interpreter's double product gives two units more.
TEST_P(EeRecCop2, MultiplyAddRoundsTheProductFirst) {
    const std::string vmadd = "vmadd.x $vf2, $vf1, $vf1";
    VU0.VF[1].UL[0] = 0x3F800003;
    VU0.ACC.UL[0] = f2u(-1.0f);
    EXPECT_EQ(run(vmadd), "");
    EXPECT_EQ(result().vu0Vf[2].UL[0], 0x35400000u);
    // The interpreter on its own.
    eeRegisters.code = assembleMips(vmadd, "r5900").at(0);
    VU0.VF[2].UL[0] = 0;
    COP2();
    EXPECT_EQ(VU0.VF[2].UL[0], 0x35400002u);
}

TEST_P(EeRecCop2, ClipPublishesAtOnce) {
    VU0.VF[1].UL[0] = f2u(5.0f);
    VU0.VF[1].UL[1] = f2u(-5.0f);
    VU0.VF[1].UL[2] = f2u(0.5f);
    VU0.VF[2].UL[3] = f2u(-1.0f);
    VU0.clipFlag = 0;
    EXPECT_EQ(run("vclipw.xyz $vf1, $vf2w\ncfc2 $3, $vi18"), "");
    EXPECT_EQ(result().ee.GPR[3].UL[0], 0x1u | 0x8u);  // x above |w|, y below -|w|
}

// CTC2 keeps the interpreter's rules per register.
TEST_P(EeRecCop2, Ctc2WritesWhatTheRegisterTakes) {
    const struct {
        u32 rd;
        bool written;
    } cases[] = {{0, false},  {5, true},  {16, true},  {vuRegMac, false}, {vuRegClip, true}, {vuRegI, true},
                 {vuRegTPC, false}, {vuRegCMSAR0, true}, {vpuStatRegister, false}, {30, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rd);
        VU0.VI[vpuStatRegister] = 0;
        eeRegisters.GPR[2].UD[0] = 0xFFFFFFFF12345678;
        const u32 before = VU0.VI[c.rd];
        EXPECT_EQ(run("ctc2 $2, $vi" + std::to_string(c.rd)), "");
        EXPECT_EQ(result().vu0Vi[c.rd], c.written ? 0x12345678u : before);
    }
}

TEST_P(EeRecCop2, Ctc2ToFbrstResetsWhatItNames) {
    VU0.VI[vpuStatRegister] = vpuStatVu0Running | vpuStatVu1Running;
    VU0.VI[1] = 7;
    eeRegisters.GPR[2].UD[0] = 0x2 | 0x4;  // reset VU0, enable its D bit
    EXPECT_EQ(run("ctc2 $2, $vi28"), "");
    EXPECT_EQ(result().vu0Vi[vuRegFBRST], 0u);  // the reset wipes what was just written
    EXPECT_EQ(result().vu0Vi[vpuStatRegister], 0u);
    EXPECT_EQ(result().vu0Vi[1], 0u);
    eeRegisters.GPR[2].UD[0] = 0xFFFFFFFF & ~0x303u;
    EXPECT_EQ(run("ctc2 $2, $vi28"), "");
    EXPECT_EQ(result().vu0Vi[vuRegFBRST], 0xC0Cu);
}

// VU1 starts at run time, at the low 16 bits; CMSAR1 itself is not written.
TEST_P(EeRecCop2, Ctc2ToCmsar1StartsVu1WhenItRuns) {
    VU0.VI[vpuStatRegister] = 0;
    VU0.VI[vuRegCMSAR1] = 0x55;
    VU1.VI[vuRegTPC] = 0;
    eeRegisters.GPR[2].UD[0] = 0x00012340;
    load("ctc2 $2, $vi31\n jr $31\n nop");
    *eeRecBlockSlot(streamCodeAddress) = nullptr;
    ASSERT_TRUE(eeRecCompileBlock());
    EXPECT_EQ(VU0.VI[vpuStatRegister], 0u);
    EXPECT_EQ(VU1.VI[vuRegTPC], 0u);
    EXPECT_EQ(machine.runOneBlock(), "");
    EXPECT_EQ(result().vu0Vi[vpuStatRegister], vpuStatVu1Running);
    EXPECT_EQ(VU1.VI[vuRegTPC], 0x2340u);
    EXPECT_EQ(result().vu0Vi[vuRegCMSAR1], 0x55u);
}

TEST_P(EeRecCop2, TransfersToAndFromRegisterZeroChangeNothing) {
    eeRegisters.GPR[4].UD[0] = 0x1111111122222222;
    eeRegisters.GPR[4].UD[1] = 0x3333333344444444;
    load("qmfc2 $0, $vf7\nqmtc2 $4, $vf0\ncfc2 $0, $vi5\njr $31\nnop");
    EeMachineState before = machine.capture();
    EXPECT_EQ(machine.runOneBlock(), "");
    before.ee.pc = result().ee.pc;
    EXPECT_EQ(machine.differences(result(), before, EeCompare::blockTiming), "");
}

TEST_P(EeRecCop2, TransfersMoveTheirBits) {
    eeRegisters.GPR[4].UD[0] = 0xFFFFFFFF7F800001;  // a signalling NaN pattern in the low word
    eeRegisters.GPR[4].UD[1] = 0x8000000000000001;
    eeRegisters.GPR[3].UD[0] = 0xAAAAAAAABBBBBBBB;
    eeRegisters.GPR[3].UD[1] = 0xCCCCCCCCDDDDDDDD;
    VU0.VI[5] = 0x89ABCDEF;
    EXPECT_EQ(run("qmtc2 $4, $vf9\nqmfc2 $2, $vf9\ncfc2 $3, $vi5\nctc2 $4, $vi6"), "");
    const EeMachineState& s = result();
    EXPECT_EQ(lockstepHex128(s.vu0Vf[9]), lockstepHex128(eeRegisters.GPR[4]));
    EXPECT_EQ(lockstepHex128(s.ee.GPR[2]), lockstepHex128(eeRegisters.GPR[4]));
    EXPECT_EQ(s.ee.GPR[3].UD[0], 0xAAAAAAAA89ABCDEFu);  // the low word only
    EXPECT_EQ(s.ee.GPR[3].UD[1], 0xCCCCCCCCDDDDDDDDu);
    EXPECT_EQ(s.vu0Vi[6], 0x7F800001u);
}

// With the interlock bit a transfer first waits for the VU0 program; without
// it the program is still running afterwards.
TEST_P(EeRecCop2, InterlockedTransfersWaitForVu0) {
    // VI1 = 0x55, then VF5 = VI1 in every field; E.
    const vuenc::Pair program[] = {{vuenc::IADDIU(1, 0, 0x55), vuenc::NOP},
                                   {vuenc::lowerSub(0x3D, 15, vuenc::XYZW, 5, 1), vuenc::NOP | vuenc::E},
                                   {vuenc::LNOP, vuenc::NOP}};
    std::memcpy(VU0.Micro + 0x100, program, sizeof program);
    const struct {
        const char* source;
        u32 (*read)(const EeMachineState&);  // what the transfer saw or left, after the program ran
        u32 seen;
    } cases[] = {
        {"cfc2.i $2, $vi1", [](const EeMachineState& s) { return s.ee.GPR[2].UL[0]; }, 0x55},
        {"qmfc2.i $2, $vf5", [](const EeMachineState& s) { return s.ee.GPR[2].UL[3]; }, 0x55},
        {"ctc2.i $0, $vi1", [](const EeMachineState& s) { return s.vu0Vi[1]; }, 0},
        {"qmtc2.i $0, $vf5", [](const EeMachineState& s) { return s.vu0Vf[5].UL[0]; }, 0},
    };
    for (const auto& c : cases) {
        for (const bool interlocked : {false, true}) {
            SCOPED_TRACE(std::string(c.source) + (interlocked ? "" : " without .i"));
            std::string source = c.source;
            if (!interlocked) source.erase(source.find(".i"), 2);
            VU0.VI[1] = 0x77;
            VU0.VF[5] = {};
            VU0.VI[vuRegTPC] = 0x100;
            VU0.VI[vpuStatRegister] = vpuStatVu0Running;
            EXPECT_EQ(run(source), "");
            EXPECT_EQ(result().vu0Vi[vpuStatRegister] & vpuStatVu0Running, interlocked ? 0u : vpuStatVu0Running);
            if (interlocked) {
                EXPECT_EQ(c.read(result()), c.seen);
            }
        }
    }
}

// A program that never ends: the wait ends at the runaway bound.
TEST_P(EeRecCop2, AnInterlockedWaitEndsOnARunawayProgram) {
    const vuenc::Pair loop[] = {{vuenc::B(-1), vuenc::NOP}, {vuenc::LNOP, vuenc::NOP}};
    std::memcpy(VU0.Micro + 0x200, loop, sizeof loop);
    VU0.VI[vuRegTPC] = 0x200;
    VU0.VI[vpuStatRegister] = vpuStatVu0Running;
    EXPECT_EQ(run("cfc2.i $2, $vi29"), "");
    EXPECT_EQ(result().ee.GPR[2].UL[0] & vpuStatVu0Running, 0u);
}

TEST_P(EeRecCop2, MicroProgramCallsStartVu0AndTheBlockGoesOn) {
    VU0.VI[vpuStatRegister] = 0;
    VU0.VI[vuRegCMSAR0] = 0x20;
    EXPECT_EQ(run("vcallms 0x80\ncfc2 $2, $vi26\naddiu $3, $0, 7"), "");
    EXPECT_EQ(result().ee.GPR[2].UL[0], 0x80u);
    EXPECT_EQ(result().ee.GPR[3].UL[0], 7u);
    EXPECT_EQ(result().vu0Vi[vpuStatRegister], vpuStatVu0Running);
    // VCALLMSR waits for the program started before it (the first call ran to its end).
    EXPECT_EQ(run("vcallms 0x80\nvcallmsr $vi27\ncfc2 $2, $vi26"), "");
    EXPECT_EQ(result().ee.GPR[2].UL[0], 0x100u);
}

TEST_P(EeRecCop2, Bc2BranchesOnTheUnitsRunningState) {
    const struct {
        const char* branch;
        u32 vpuStat;
        bool taken;
        bool likely;
    } cases[] = {
        {"bc2t", vpuStatVu1Running, true, false},  {"bc2t", 0, false, false},
        {"bc2f", 0, true, false},                  {"bc2f", vpuStatVu0Running, false, false},
        {"bc2tl", 0, false, true},                 {"bc2tl", vpuStatVu0Running, true, true},
        {"bc2fl", vpuStatVu1Running, false, true}, {"bc2fl", 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.branch) + " with VPU-STAT " + std::to_string(c.vpuStat));
        VU0.VI[vpuStatRegister] = c.vpuStat;
        eeRegisters.GPR[2].UD[0] = 0;
        load(std::string(c.branch) + " 1f\n addiu $2, $2, 1\n addiu $2, $2, 2\n 1: addiu $2, $2, 4");
        EXPECT_EQ(machine.runOneBlock(), "");
        const u32 target = streamCodeAddress + 12;
        const u32 expectedPc = c.taken ? target : c.likely ? streamCodeAddress + 8 : streamCodeAddress + 4;
        EXPECT_EQ(result().ee.pc, expectedPc);
        EXPECT_EQ(result().ee.GPR[2].UL[0], c.taken ? 1u : 0u);
    }
}

TEST_P(EeRecCop2, UnassignedSlotsSayItAtEachTranslation) {
    RecordingConsole console;
    Config.Ps2Out = 1;
    const u32 funct51 = 0x4A000033;
    for (int i = 0; i < 2; ++i) {
        machine.writeCode(streamCodeAddress, {funct51, 0x03E00008, 0});
        eeRegisters.pc = streamCodeAddress;
        EXPECT_EQ(machine.runOneBlock(), "");
    }
    Config.Ps2Out = 0;
    EXPECT_EQ(console.output, "Cop2 bad opcode:4a000033Cop2 bad opcode:4a000033");
}

KORIM_FOR_EVERY_HOST_PROFILE(EeRecCop2);

// Every slot holds the translator of the interpreter's entry there (the
// sub-table leaders aside), unassigned ones the bad-opcode filler.
TEST(EeRecCop2Tables, FollowTheInterpretersSlots) {
#define KORIM_COP2_PAIR(m) {V##m, eeRecV##m},
    const std::map<Cop2Handler, EeRecTranslator> translatorOf = {
        COP2_FMAC_OPS(KORIM_COP2_PAIR) COP2_CLIP_OPS(KORIM_COP2_PAIR) COP2_FDIV_OPS(KORIM_COP2_PAIR)
        COP2_PLAIN_OPS(KORIM_COP2_PAIR)
        {VNOP, emptyFunction}, {VCALLMS, eeRecVCALLMS}, {VCALLMSR, eeRecVCALLMSR}, {QMFC2, eeRecQMFC2},
        {CFC2, eeRecCFC2}, {QMTC2, eeRecQMTC2}, {CTC2, eeRecCTC2}, {BC2F, eeRecBC2F}, {BC2T, eeRecBC2T},
        {BC2FL, eeRecBC2FL}, {BC2TL, eeRecBC2TL}, {cop2Unknown, eeRecCop2BadOpcode},
    };
#undef KORIM_COP2_PAIR
    auto expectFollows = [&](const char* table, const auto& interpreter, const auto& recompiler, auto leads) {
        for (std::size_t i = 0; i < interpreter.size(); ++i) {
            SCOPED_TRACE(std::string(table) + " slot " + std::to_string(i));
            if (const EeRecTranslator leader = leads(i)) {
                EXPECT_TRUE(recompiler[i] == leader);
                continue;
            }
            const auto found = translatorOf.find(interpreter[i]);
            ASSERT_NE(found, translatorOf.end());
            EXPECT_TRUE(recompiler[i] == found->second);
        }
    };
    const auto none = [](std::size_t) -> EeRecTranslator { return nullptr; };
    expectFollows("rs", cop2Tables.rs, eeRecCop2Table.rs, [](std::size_t i) -> EeRecTranslator {
        return i == 8 ? eeRecBC2 : i >= 16 ? eeRecCop2Funct : nullptr;
    });
    expectFollows("bc2", cop2Tables.bc2, eeRecCop2Table.bc2, none);
    expectFollows("funct", cop2Tables.funct, eeRecCop2Table.funct,
                  [](std::size_t i) -> EeRecTranslator { return i >= 0x3C ? eeRecCop2FunctExt : nullptr; });
    expectFollows("extended", cop2Tables.functExt, eeRecCop2Table.functExt, none);
}

// The macro-mode guest program with its micro programs in place: the same
// under both back ends; the macro FMAC and DIV work publish no flags.
TEST(EeRecCop2Program, MacroModeAsUnderTheInterpreter) {
    Config.Vurec = 0;
    const auto prepare = [](EeGuest&) {
        const vuenc::Pair vu0Program[] = {{vuenc::IADDIU(1, 0, 0x55), vuenc::NOP | vuenc::E}, {vuenc::LNOP, vuenc::NOP}};
        std::memcpy(VU0.Micro + 0x80, vu0Program, sizeof vu0Program);
        const vuenc::Pair vu1Program[] = {{vuenc::LNOP, vuenc::NOP | vuenc::E}, {vuenc::LNOP, vuenc::NOP}};
        std::memcpy(VU1.Micro + 0x2340, vu1Program, sizeof vu1Program);
    };
    bool skipped = false;
    const EeProgramResult recompiled = runEeProgram("ee/cop2_macro.elf", EeGuestBackend::recompiler, skipped, prepare);
    if (skipped) {
        Config.Vurec = 1;
        GTEST_SKIP() << "the recompiler's code areas could not be had";
    }
    const EeProgramResult interpreted =
        runEeProgram("ee/cop2_macro.elf", EeGuestBackend::interpreter, skipped, prepare, &recompiled);
    Config.Vurec = 1;
    ASSERT_TRUE(interpreted.ran && recompiled.ran);
    EXPECT_EQ(programDifferences(recompiled, interpreted), "");
    EXPECT_GT(Cop2Reference::calls(), 0u);
    EeGuest symbols;
    ASSERT_TRUE(symbols.loadElf("ee/cop2_macro.elf"));
    const u32 results = (symbols.symbol("results") & 0x1FFFFFFF);
    auto slot = [&](u32 n) {
        u32 w;
        std::memcpy(&w, &recompiled.ram[results + 4 * n], 4);
        return w;
    };
    EXPECT_EQ(slot(0), f2u(6.0f));  // VADD
    EXPECT_EQ(slot(4), 0u);         // VSUB to zero: MACflag untouched
    EXPECT_EQ(slot(5), 0u);         // and Status
    EXPECT_EQ(slot(6), f2u(2.5f));  // VDIV: Q at once
    EXPECT_EQ(slot(9), 0x15u);      // VCLIP: ClipFlag at once
    EXPECT_EQ(slot(37), 0x55u);     // CFC2.I waited for the program
}
