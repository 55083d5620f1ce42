// The FPU translators against the interpreter, under every host profile
// (the SSE form with the register cache, the x87 form): named cases, random
// streams and the FPU fixture programs. FPU arithmetic is held to the rule of
// the form in use (fpu_reference.h): each step rounded in single precision,
// toward zero by SSE, to nearest by x87; all else bit for bit.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <tuple>

#include "ee/fpu.h"
#include "ee/interpreter.h"
#include "ee/memory.h"
#include "fpu_reference.h"
#include "profiled_lockstep.h"
#include "recompiler/ee_rec.h"
#include "services/config.h"
#include "services/log.h"
#include "support/ee_guest.h"
#include "support/sinks.h"

namespace {

constexpr u32 cop1 = 17u << 26;
enum SFunct : u32 {
    fAdd = 0, fSub = 1, fMul = 2, fDiv = 3, fSqrt = 4, fAbs = 5, fMov = 6, fNeg = 7, fRsqrt = 22,
    fAdda = 24, fMadd = 28, fMsub = 29, fCvtW = 36, fMax = 40, fMin = 41,
    fCF = 48, fCEQ = 50, fCLT = 52, fCLE = 54,
};

u32 sOp(u32 funct, u32 fd, u32 fs, u32 ft) { return cop1 | (16u << 21) | (ft << 16) | (fs << 11) | (fd << 6) | funct; }
u32 mfc1(u32 rt, u32 fs) { return cop1 | (0u << 21) | (rt << 16) | (fs << 11); }
u32 bc1(u32 condition, u32 offset) { return cop1 | (8u << 21) | (condition << 16) | offset; }
constexpr u32 bc1tl = 3;
constexpr u32 bc1fl = 2;
constexpr u32 addiuR5 = 0x24A50001;  // addiu $5, $5, 1

u32& fpr(int n) { return fpuRegisterFile.fpr[n].UL; }
u32& fcr31() { return fpuRegisterFile.fcr[fpuControlStatus]; }
bool condition() { return (fcr31() & fpuCondition) != 0; }

constexpr u32 one = 0x3F800000, two = 0x40000000, three = 0x40400000, four = 0x40800000;
constexpr u32 posZero = 0, negZero = 0x80000000;
constexpr u32 quietNan = 0x7FC00000, negativeQuietNan = 0xFFC00001, signallingNan = 0x7F800001;

using EeRecFpu = EeRecProfiled;

}  // namespace

// The fixtures' words are what the assembler's disassembler reads.
TEST(EeRecFpuWords, AreWhatTheDisassemblerReads) {
    const std::vector<std::pair<u32, const char*>> words = {
        {sOp(fAdd, 1, 2, 3), "add.s\t$f1,$f2,$f3"},
        {sOp(fDiv, 1, 2, 4), "div.s\t$f1,$f2,$f4"},
        {sOp(fMadd, 5, 6, 7), "madd.s\t$f5,$f6,$f7"},
        {sOp(fCLE, 0, 8, 9), "c.le.s\t$f8,$f9"},
        {mfc1(4, 20), "mfc1\ta0,$f20"},
        {bc1(bc1tl, 2), "bc1tl\t0x"},
        {0x70430808, "paddw\tat,v0,v1"},
        {0x70432CE9, "pnor\ta1,v0,v1"},
    };
    std::vector<u32> code;
    for (const auto& w : words) code.push_back(w.first);
    const std::string listing = guestDisassembly(streamCodeAddress, code);
    for (const auto& w : words) EXPECT_NE(listing.find(w.second), std::string::npos) << w.second << "\n" << listing;
}

// ---- the reference itself ----

TEST(EeRecFpuReference, RoundsByTheRuleOfEachForm) {
    const u32 oneThird = 0x3EAAAAAB;  // 1/3 to nearest
    EXPECT_EQ(fpuSseStep('/', one, three), oneThird - 1);  // toward zero
    EXPECT_EQ(fpuX87Step('/', one, three), oneThird);
    // A denormal product: x87 rounds to 24 bits at its own exponent range,
    // then again on the store, a unit above the single rounding.
    EXPECT_EQ(fpuX87Step('*', 0x1B963896, 0x21D6D6F4), 0x0003F08Cu);
    EXPECT_EQ(fpuSseStep('*', 0x1B963896, 0x21D6D6F4), 0x0003F08Bu);
    // SSE returns its first NaN operand, quieted.
    EXPECT_EQ(fpuSseStep('+', 0x7FC00002, signallingNan), 0x7FC00002u);
    EXPECT_EQ(fpuSseStep('+', signallingNan, 0x7FC00002), 0x7FC00001u);
}

TEST(EeRecFpuReference, TakesTheInterpretersArithmeticWhileItLives) {
    eeRegisters.code = sOp(fDiv, 1, 2, 3);
    auto divide = [] {
        fpr(2) = one;
        fpr(3) = three;
        eeOpTable[17]();
        return fpr(1);
    };
    EXPECT_EQ(divide(), 0x3EAAAAABu);
    {
        FpuReference reference(FpuRule::sseTowardZero);
        EXPECT_EQ(divide(), 0x3EAAAAAAu);
        EXPECT_EQ(FpuReference::calls(), 1u);
    }
    EXPECT_EQ(divide(), 0x3EAAAAABu);
}

// ---- named cases ----

// A dirty fd from the ADD.S survives the DIV.S by a zero of either sign.
TEST_P(EeRecFpu, DivisionGuardKeepsAnEarlierResult) {
    for (const u32 divisor : {posZero, negZero, four}) {
        fpr(2) = one;
        fpr(3) = two;
        fpr(4) = divisor;
        ASSERT_EQ(run({sOp(fAdd, 1, 2, 3), sOp(fDiv, 1, 2, 4)}), "") << std::hex << divisor;
        EXPECT_EQ(fpr(1), divisor == four ? 0x3E800000u : three) << std::hex << divisor;
    }
    // fd = fs and fd = ft as well, the operands cached from before the guard.
    for (const u32 fd : {2u, 4u}) {
        fpr(2) = three;
        fpr(4) = negZero;
        ASSERT_EQ(run({sOp(fAdd, 2, 2, 2), sOp(fAdd, 4, 4, 4), sOp(fDiv, fd, 2, 4)}), "") << fd;
        EXPECT_EQ(fpr(2), 0x40C00000u);
        EXPECT_EQ(fpr(4), negZero);
    }
}

// XMM0 and XMM1 hold dirty FPU registers when the MMI code takes them.
TEST_P(EeRecFpu, MmiAfterCachedFpuWork) {
    const u32 paddw = 0x70430808;  // paddw $1, $2, $3
    const u32 pnor = 0x70432CE9;   // pnor $5, $2, $3
    fpr(0) = one;
    fpr(1) = three;
    ASSERT_EQ(run({sOp(fAdd, 0, 0, 0), sOp(fAdd, 1, 1, 1), paddw, pnor, sOp(fMul, 5, 0, 1)}), "");
    EXPECT_EQ(fpr(0), two);
    EXPECT_EQ(fpr(1), 0x40C00000u);
    EXPECT_EQ(fpr(5), 0x41400000u);
}

TEST_P(EeRecFpu, CompareFalseNeverHolds) {
    for (const auto& [fs, ft] : {std::pair{one, two}, {one, one}, {quietNan, one}, {negZero, posZero}}) {
        fpr(8) = fs;
        fpr(9) = ft;
        fcr31() |= fpuCondition;
        ASSERT_EQ(run({sOp(fCF, 0, 8, 9)}), "");
        EXPECT_FALSE(condition()) << std::hex << fs << " " << ft;
    }
}

// A NaN of either kind on either side leaves every ordered compare false.
TEST_P(EeRecFpu, ComparesWithNanPatternsAreFalse) {
    const std::pair<u32, u32> pairs[] = {{quietNan, one}, {one, signallingNan}, {negativeQuietNan, quietNan},
                                         {signallingNan, signallingNan}, {0xFFFFFFFF, 0xFF800000}};
    for (const u32 funct : {fCEQ, fCLT, fCLE})
        for (const auto& [fs, ft] : pairs) {
            fpr(8) = fs;
            fpr(9) = ft;
            fcr31() |= fpuCondition;
            ASSERT_EQ(run({sOp(funct, 0, 8, 9)}), "") << funct << std::hex << " " << fs << " " << ft;
            EXPECT_FALSE(condition()) << funct << std::hex << " " << fs << " " << ft;
        }
    // And ordered pairs compare as numbers, -0 equal to +0.
    const struct {
        u32 fs, ft;
        bool eq, lt, le;
    } ordered[] = {{one, two, false, true, true}, {negZero, posZero, true, false, true}, {two, one, false, false, false}};
    for (const auto& c : ordered)
        for (const auto& [funct, want] : {std::pair{fCEQ, c.eq}, {fCLT, c.lt}, {fCLE, c.le}}) {
            fpr(8) = c.fs;
            fpr(9) = c.ft;
            ASSERT_EQ(run({sOp(funct, 0, 8, 9)}), "");
            EXPECT_EQ(condition(), want) << funct << std::hex << " " << c.fs << " " << c.ft;
        }
}

// SQRT.S takes the root of the magnitude (-0 stays -0, a NaN comes out quiet
// and positive); RSQRT.S of anything but a positive value leaves fd.
TEST_P(EeRecFpu, NegativeSquareRoots) {
    const struct {
        u32 ft, root;
    } roots[] = {{0xC0800000, two}, {negZero, negZero}, {0xFF800000, 0x7F800000},
                 {negativeQuietNan, 0x7FC00001}, {0xFF800001, 0x7FC00001}, {0x807FFFFF, 0x1FFFFFFF}};
    for (const auto& c : roots) {
        fpr(3) = c.ft;
        ASSERT_EQ(run({sOp(fSqrt, 1, 0, 3)}), "") << std::hex << c.ft;
        EXPECT_EQ(fpr(1), c.root) << std::hex << c.ft;
    }
    for (const u32 ft : {0xC0800000u, negZero, posZero, quietNan, negativeQuietNan, 0xFF800000u}) {
        fpr(1) = 0x12345678;
        fpr(2) = one;
        fpr(3) = ft;
        ASSERT_EQ(run({sOp(fRsqrt, 1, 2, 3)}), "") << std::hex << ft;
        EXPECT_EQ(fpr(1), 0x12345678u) << std::hex << ft;
    }
    fpr(3) = four;
    ASSERT_EQ(run({sOp(fRsqrt, 1, 2, 3)}), "");
    EXPECT_EQ(fpr(1), 0x3F000000u);
}

// MAX.S and MIN.S copy the chosen register's bits: fs when it is greater
// (smaller), else ft, so any NaN pair gives ft; in every aliasing case.
TEST_P(EeRecFpu, MaxAndMinWithNanPatterns) {
    const std::pair<u32, u32> pairs[] = {{quietNan, one}, {one, signallingNan}, {signallingNan, 0x7FC00002},
                                         {posZero, negZero}, {negZero, posZero}, {one, two}};
    const struct {
        u32 fd, fs, ft;
    } shapes[] = {{1, 2, 3}, {2, 2, 3}, {3, 2, 3}, {2, 2, 2}};
    for (const u32 funct : {fMax, fMin})
        for (const auto& [a, b] : pairs)
            for (const auto& shape : shapes) {
                fpr(2) = a;
                fpr(3) = b;
                ASSERT_EQ(run({sOp(funct, shape.fd, shape.fs, shape.ft)}), "")
                    << funct << std::hex << " " << a << " " << b << " fd " << shape.fd;
            }
    fpr(2) = quietNan;
    fpr(3) = one;
    ASSERT_EQ(run({sOp(fMax, 1, 2, 3), sOp(fMax, 4, 3, 2)}), "");
    EXPECT_EQ(fpr(1), one);
    EXPECT_EQ(fpr(4), quietNan);
}

// NEG.S and ABS.S change the sign of numbers; a NaN comes back quiet, NEG.S
// keeping its sign, as the interpreter's arithmetic gives it.
TEST_P(EeRecFpu, SignOperationsOnNans) {
    const struct {
        u32 fs, neg, abs;
    } cases[] = {{posZero, negZero, posZero},        {negZero, posZero, posZero},
                 {0x00000001, 0x80000001, 0x00000001}, {signallingNan, 0x7FC00001, 0x7FC00001},
                 {0xFF800001, 0xFFC00001, 0x7FC00001}, {negativeQuietNan, negativeQuietNan, 0x7FC00001}};
    for (const auto& c : cases) {
        fpr(2) = c.fs;
        ASSERT_EQ(run({sOp(fNeg, 1, 2, 0), sOp(fAbs, 3, 2, 0), sOp(fNeg, 2, 2, 0)}), "") << std::hex << c.fs;
        EXPECT_EQ(fpr(1), c.neg) << std::hex << c.fs;
        EXPECT_EQ(fpr(3), c.abs) << std::hex << c.fs;
        EXPECT_EQ(fpr(2), c.neg) << std::hex << c.fs;
    }
}

// The two forms round the same sum differently, on purpose.
TEST_P(EeRecFpu, ArithmeticRoundsByItsForm) {
    fpr(2) = one;
    fpr(3) = 0x33C00000;  // 1.5 * 2^-24: the sum lies above the halfway point
    fpr(4) = three;
    ASSERT_EQ(run({sOp(fAdd, 1, 2, 3), sOp(fDiv, 5, 2, 4)}), "");
    EXPECT_GT(FpuReference::calls(), 0u);
    EXPECT_EQ(fpr(1), sseForm() ? one : 0x3F800001u);
    EXPECT_EQ(fpr(5), sseForm() ? 0x3EAAAAAAu : 0x3EAAAAABu);
}

// MFC1 after cached arithmetic sees the new value, sign-extended; r0 stays 0.
TEST_P(EeRecFpu, MoveFromSignExtends) {
    fpr(20) = 0x40000000;
    eeRegisters.GPR[4].UD[1] = 0x1111222233334444;
    ASSERT_EQ(run({sOp(fNeg, 20, 20, 0), mfc1(4, 20), mfc1(0, 20)}), "");
    EXPECT_EQ(eeRegisters.GPR[4].UD[0], 0xFFFFFFFFC0000000u);
    EXPECT_EQ(eeRegisters.GPR[4].UD[1], 0x1111222233334444u);
    EXPECT_EQ(eeRegisters.GPR[0].UD[0], 0u);
}

// A likely branch not taken skips its delay slot and runs no update; taken,
// it runs both.
TEST_P(EeRecFpu, LikelyBranches) {
    eeRegisters.GPR[5].UD[0] = 0;
    fcr31() &= ~fpuCondition;
    machine.writeCode(streamCodeAddress, {bc1(bc1tl, 4), addiuR5, nopWord, nopWord, nopWord, nopWord, jrRaWord, nopWord});
    eeRegisters.pc = streamCodeAddress;
    ASSERT_EQ(machine.runOneBlock(), "");
    EXPECT_EQ(eeRegisters.pc, streamCodeAddress + 8);
    EXPECT_EQ(eeRegisters.GPR[5].UD[0], 0u);
    EXPECT_TRUE(machine.recompiledUpdates().empty());

    eeRegisters.pc = streamCodeAddress;
    machine.writeCode(streamCodeAddress, {bc1(bc1fl, 4), addiuR5});
    ASSERT_EQ(machine.runOneBlock(), "");
    EXPECT_EQ(eeRegisters.pc, streamCodeAddress + 4 + 16);
    EXPECT_EQ(eeRegisters.GPR[5].UD[0], 1u);
    EXPECT_EQ(machine.recompiledUpdates().size(), 1u);
}

// Every call out of the block finds the host's MXCSR and control word (the
// trampoline's probe), and the arithmetic after a call switches again.
TEST_P(EeRecFpu, ControlStateAroundInterpreterCalls) {
    fpr(2) = one;
    fpr(3) = three;
    ASSERT_EQ(run({sOp(fDiv, 1, 2, 3), sOp(fCvtW, 4, 1, 0), sOp(fDiv, 5, 2, 3), sOp(fSqrt, 6, 0, 3),
                   sOp(fMax, 7, 2, 3), sOp(fDiv, 8, 2, 3)}),
              "");
    EXPECT_EQ(fpr(5), fpr(1));
    EXPECT_EQ(fpr(8), fpr(1));
}

TEST_P(EeRecFpu, TranslationWritesOneTraceLinePerInstruction) {
    RecordingConsole console;
    Config.Ps2Out = 1;
    varLog = 1u | varLogToConsole;
    machine.writeCode(streamCodeAddress, {sOp(fAdd, 1, 2, 3), jrRaWord, nopWord});
    eeRegisters.pc = streamCodeAddress;
    eeRecExecuteBlock();
    varLog = 0;
    Config.Ps2Out = 0;
    const std::string line = "Recompiling FPU:";
    ASSERT_NE(console.output.find(line), std::string::npos);
    EXPECT_EQ(console.output.find(line), console.output.rfind(line));
}

// ---- random streams ----

TEST_P(EeRecFpu, Streams) {
    std::vector<EeOpcodeChoice> body = eeFpuOps();
    for (const EeOpcodeChoice& op : eeMemoryOps())
        if (std::string(op.mnemonic) == "lwc1" || std::string(op.mnemonic) == "swc1") body.push_back(op);
    for (const EeOpcodeChoice& op : eeIntegerOps()) body.push_back(op);
    // Traps, SYSCALL and the like end blocks and raise exceptions, in the
    // delay slots of BC1 branches too.
    for (const EeOpcodeChoice& op : eeSystemOps()) body.push_back(op);
    std::vector<EeOpcodeChoice> ends = eeFpuBranchOps();
    ends.push_back(eeWordOp("jr", 0x03E00008, 0, true));
    EXPECT_EQ(runRandomStreams(machine, body, ends, 1500, 3401, 12, randomFpuState), "");
}

// Long runs of arithmetic alone: the cache fills, evicts and writes back.
TEST_P(EeRecFpu, ArithmeticStreams) {
    EXPECT_EQ(runRandomStreams(machine, eeFpuOps(), eeFpuBranchOps(), 600, 3402, 40, randomFpuState), "");
}

KORIM_FOR_EVERY_HOST_PROFILE(EeRecFpu);

// ---- the FPU and MMI fixture programs under both back ends ----

namespace {

struct ProgramCase {
    const char* program;
    bool randomOperands;  // mmi_run takes its operands from memory the test fills
};

const ProgramCase programCases[] = {
    {"ee/fpu_ops.elf", false},
    {"ee/fpu_mmi_loop.elf", false},
    {"ee/mmi_run.elf", true},
};

// mmi_run's operand area: 96 bytes for each of its cases.
constexpr u32 mmiRunOperands = 0x00200000;
constexpr u32 mmiRunOperandBytes = 96 * 128;

void fillOperands(EeGuest&) {
    EeStreamRandom random(3406);
    for (u32 offset = 0; offset < mmiRunOperandBytes; offset += 4) {
        const u32 value = static_cast<u32>(random.value64());
        std::memcpy(eeMemHostAddress(mmiRunOperands + offset), &value, sizeof value);
    }
}

class EeRecCopPrograms : public ::testing::TestWithParam<std::tuple<HostProfile, ProgramCase>> {};

}  // namespace

TEST_P(EeRecCopPrograms, RunToTheEndAsUnderTheInterpreter) {
    const auto& [profile, program] = GetParam();
    if (!HostProfileScope::hostHas(profile)) GTEST_SKIP() << "the host lacks " << profile.name;
    HostProfileScope scope(profile);
    const std::function<void(EeGuest&)> prepare = program.randomOperands ? fillOperands : nullptr;
    bool skipped = false;
    const EeProgramResult recompiled = runEeProgram(program.program, EeGuestBackend::recompiler, skipped, prepare);
    if (skipped) GTEST_SKIP() << "the recompiler's code areas could not be had";
    const EeProgramResult interpreted =
        runEeProgram(program.program, EeGuestBackend::interpreter, skipped, prepare, &recompiled);
    ASSERT_TRUE(recompiled.ran && interpreted.ran);
    EXPECT_EQ(programDifferences(recompiled, interpreted), "");
}

INSTANTIATE_TEST_SUITE_P(Programs, EeRecCopPrograms,
                         ::testing::Combine(::testing::ValuesIn(hostProfiles), ::testing::ValuesIn(programCases)),
                         [](const auto& info) {
                             std::string name = std::string(std::get<0>(info.param).name) + "_" +
                                                std::get<1>(info.param).program;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });
