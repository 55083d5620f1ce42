// FPU handlers driven directly: eeRegisters.code set, COP1 (or LWC1/SWC1) called,
// registers and FCR31 checked. Expected arithmetic results come from python3,
// which computes the same double-then-single formulas independently.
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "debug/disasm.h"
#include "ee/core.h"
#include "ee/fpu.h"
#include "ee/interpreter.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "services/config.h"
#include "interpreter_probe.h"
#include "services/log.h"
#include "support/files.h"
#include "support/sinks.h"

namespace {

// Instruction encoders.
enum SFunct : u32 {
    // Values of the low six bits in the S format. They are written out here instead of taken from
    // the emulator, so the encoder stays an independent check on its tables.
    fADD = 0, fSUB = 1, fMUL = 2, fDIV = 3, fSQRT = 4, fABS = 5, fMOV = 6, fNEG = 7,
    fRSQRT = 22, fADDA = 24, fSUBA = 25, fMULA = 26, fMADD = 28, fMSUB = 29, fMADDA = 30,
    fMSUBA = 31, fCVTW = 36, fMAX = 40, fMIN = 41, fCF = 48, fCEQ = 50, fCLT = 52, fCLE = 54,
};
// Kept out of SFunct because it belongs to the W format: the same number in the S format is an
// unknown slot.
constexpr u32 wCVTS = 32;
// Values of the rs field, which picks the group of COP1 instructions. Under rsBC the rt field
// holds the kind of branch instead of a register.
enum Cop1Rs : u32 { rsMF = 0, rsCF = 2, rsMT = 4, rsCT = 6, rsBC = 8, rsS = 16, rsW = 20 };

// 0x44000000 is primary opcode 17 in the top six bits. Fields are not masked, so an oversized
// argument would spill into its neighbour. For add.s $f1,$f2,$f3 the parts are 0x46000000, 3 <<
// 16, 2 << 11 and 1 << 6, giving 0x46031040.
u32 cop1(u32 rs, u32 rt, u32 rd, u32 sa, u32 funct) {
    return 0x44000000 | rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}
// Takes the registers in assembly order, fd, fs, ft, although the word holds them the other way
// round, with ft highest.
u32 sOp(u32 funct, u32 fd, u32 fs, u32 ft) { return cop1(rsS, ft, fs, fd, funct); }
u32 wOp(u32 funct, u32 fd, u32 fs) { return cop1(rsW, 0, fs, fd, funct); }
u32 move(u32 rs, u32 rt, u32 fs) { return cop1(rs, rt, fs, 0, 0); }
// The cast to u16 keeps a negative offset in the low half: -2 becomes 0xFFFE, where sign extension
// to 32 bits would overwrite the opcode and the kind. The offset counts instructions, not bytes.
u32 bc1(u32 kind, s16 offset) { return cop1(rsBC, kind, 0, 0, 0) | static_cast<u16>(offset); }
// For loads and stores the offset is in bytes. The primary opcodes passed in are 49 for LWC1 and
// 57 for SWC1.
u32 memOp(u32 primary, u32 ft, u32 base, s16 offset) {
    return primary << 26 | base << 21 | ft << 16 | static_cast<u16>(offset);
}

u32 bits(float f) { return std::bit_cast<u32>(f); }
float value(u32 b) { return std::bit_cast<float>(b); }

// Registers the arithmetic cases use.
constexpr u32 regD = 1, regS = 2, regT = 3;
constexpr u32 sentinel = 0x12345678;  // in fd beforehand: shows "unchanged"

// Named single-precision patterns.
constexpr u32 posZero = 0x00000000, negZero = 0x80000000;
constexpr u32 one = 0x3F800000, minusOne = 0xBF800000, two = 0x40000000, four = 0x40800000;
constexpr u32 largest = 0x7F7FFFFF, minusLargest = 0xFF7FFFFF;
constexpr u32 smallestNormal = 0x00800000, smallestDenormal = 0x00000001;
constexpr u32 posInf = 0x7F800000, negInf = 0xFF800000;
// defaultNan has its sign bit set, which is what x86 SSE arithmetic produces for an invalid
// operation such as inf minus inf. Expectations that use it therefore depend on the host's
// arithmetic.
constexpr u32 quietNan = 0x7FC00000, defaultNan = 0xFFC00000;
// These have the quiet bit 0x00400000 clear. Arithmetic sets it and keeps the rest, so 0x7F800001
// comes out as 0x7FC00001.
constexpr u32 signallingNan = 0x7F800001, negSignallingNan = 0xFF800001;

// The handlers work on global register files, so the fixture resets them before each test and the
// helpers read and write them directly. Most tests go through run, and those that need just a
// result word go through arith.
class Fpu : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&eeRegisters, 0, sizeof eeRegisters);
        std::memset(&fpuRegisterFile, 0, sizeof fpuRegisterFile);
        fpuRegisterFile.fcr[fpuControlRevision] = fpuResetFCR0;
        fpuRegisterFile.fcr[fpuControlStatus] = fpuResetFCR31;
        // The address after an imagined instruction at 0x00100000: handlers run with pc already
        // moved on, which makes this the delay slot of a branch.
        eeRegisters.pc = 0x00100004;
        varLog = 0;
        Config.Cpu = 1;  // eeMemInit starts the IOP, whose recompiler is not here
        // A failure here is fatal, and the framework then skips the test body, so no test touches
        // RAM that was not set up.
        ASSERT_EQ(eeMemInit(), 0);  // the map without a BIOS: RAM reads as zeros (NOPs)
        // A taken branch sets this flag, so it has to start at 0 for the branch tests to tell
        // taken from not taken.
        eeInterpBlockEnd = 0;
    }
    // Undoes what tests change in shared state: some turn on logging and Ps2Out to record console
    // lines, and later tests expect both off.
    void TearDown() override {
        eeMemShutdown();
        varLog = 0;
        Config.Ps2Out = 0;
    }
    // Writes RAM behind the memory map. The mask wraps the address, so 0x80100018 and 0x00100018
    // name the same word; it relies on eeRamSize being a power of two.
    static void poke(u32 address, u32 word) { std::memcpy(eeRam + (address & (eeRamSize - 1)), &word, 4); }
    static u32 peek(u32 address) {
        u32 word;
        std::memcpy(&word, eeRam + (address & (eeRamSize - 1)), 4);
        return word;
    }

    // Skips fetching: the word goes straight into eeRegisters.code and COP1 dispatches on it. pc
    // therefore stays where the test put it unless the instruction itself moves it.
    static void run(u32 code) {
        eeRegisters.code = code;
        COP1();
    }
    static FpuRegister& fpr(u32 n) { return fpuRegisterFile.fpr[n]; }
    static u32& fcr31() { return fpuRegisterFile.fcr[fpuControlStatus]; }
    static bool cond() { return (fcr31() & fpuCondition) != 0; }

    // Runs one S-format operation on fs, ft and ACC into fd (or ACC); returns the destination.
    static u32 arith(u32 funct, u32 fs, u32 ft, u32 acc = posZero) {
        fpr(regS).UL = fs;
        fpr(regT).UL = ft;
        fpr(regD).UL = sentinel;
        // ADDA, SUBA and MULA get the sentinel in ACC and the acc argument is dropped. MADDA and
        // MSUBA need acc as an input, so their ACC cannot hold the sentinel.
        fpuRegisterFile.ACC.UL = setsAcc(funct) ? sentinel : acc;
        // fd names regD even for operations that deliver into ACC. A handler that wrote fd as well
        // would overwrite the sentinel there, which the oracle test looks for.
        run(sOp(funct, regD, regS, regT));
        return resultInAcc(funct) ? fpuRegisterFile.ACC.UL : fpr(regD).UL;
    }
    // ADDA, SUBA, MULA set ACC without reading it; MADDA and MSUBA read and write it.
    static bool setsAcc(u32 funct) { return funct == fADDA || funct == fSUBA || funct == fMULA; }
    static bool resultInAcc(u32 funct) { return setsAcc(funct) || funct == fMADDA || funct == fMSUBA; }
};

// ---- Encodings -------------------------------------------------------------------

// The test encoder against the assembler: both must agree on every field and slot.
TEST_F(Fpu, EncodingsMatchTheAssembler) {
    struct Line {
        const char* text;
        u32 code;
    };
    // Fields an instruction does not use are passed as 0, as the assembler leaves them. Branch
    // texts count from the branch, but the encoded offset counts words from the delay slot: .+0x14
    // is 4 + 4 * 4, offset 4, and .-0x1c is 4 - 4 * 8, offset -8.
    const std::vector<Line> lines = {
        {"add.s $f1,$f2,$f3", sOp(fADD, 1, 2, 3)},     {"sub.s $f4,$f5,$f6", sOp(fSUB, 4, 5, 6)},
        {"mul.s $f7,$f8,$f9", sOp(fMUL, 7, 8, 9)},     {"div.s $f10,$f11,$f12", sOp(fDIV, 10, 11, 12)},
        {"abs.s $f13,$f14", sOp(fABS, 13, 14, 0)},     {"mov.s $f15,$f16", sOp(fMOV, 15, 16, 0)},
        {"neg.s $f17,$f18", sOp(fNEG, 17, 18, 0)},     {"rsqrt.s $f1,$f2,$f3", sOp(fRSQRT, 1, 2, 3)},
        {"adda.s $f19,$f20", sOp(fADDA, 0, 19, 20)},   {"suba.s $f21,$f22", sOp(fSUBA, 0, 21, 22)},
        {"mula.s $f23,$f24", sOp(fMULA, 0, 23, 24)},   {"madd.s $f25,$f26,$f27", sOp(fMADD, 25, 26, 27)},
        {"msub.s $f28,$f29,$f30", sOp(fMSUB, 28, 29, 30)}, {"madda.s $f31,$f0", sOp(fMADDA, 0, 31, 0)},
        {"msuba.s $f1,$f31", sOp(fMSUBA, 0, 1, 31)},   {"trunc.w.s $f2,$f3", sOp(fCVTW, 2, 3, 0)},
        {"max.s $f4,$f5,$f6", sOp(fMAX, 4, 5, 6)},     {"min.s $f7,$f8,$f9", sOp(fMIN, 7, 8, 9)},
        {"c.f.s $f10,$f11", sOp(fCF, 0, 10, 11)},      {"c.eq.s $f12,$f13", sOp(fCEQ, 0, 12, 13)},
        {"c.lt.s $f14,$f15", sOp(fCLT, 0, 14, 15)},    {"c.le.s $f16,$f17", sOp(fCLE, 0, 16, 17)},
        {"cvt.s.w $f18,$f19", wOp(wCVTS, 18, 19)},     {"mfc1 $4,$f20", move(rsMF, 4, 20)},
        {"cfc1 $5,$31", move(rsCF, 5, 31)},            {"mtc1 $6,$f21", move(rsMT, 6, 21)},
        {"ctc1 $7,$31", move(rsCT, 7, 31)},            {"bc1f .+0x14", bc1(0, 4)},
        {"bc1t .-0x1c", bc1(1, -8)},                   {"bc1fl .+4", bc1(2, 0)},
        {"bc1tl .+8", bc1(3, 1)},                      {"lwc1 $f3,8($4)", memOp(49, 3, 4, 8)},
        {"swc1 $f9,-8($29)", memOp(57, 9, 29, -8)},
        // SQRT.S is left out: the EE reads its operand from the ft field, while the
        // assembler encodes it in fs as on other MIPS processors.
    };
    TempDir dir;
    // noreorder stops the assembler from filling delay slots or adding NOPs after branches.
    // Without it, line i of the source would no longer be word i of the output.
    std::string source = ".set noreorder\n.set noat\n";
    for (const Line& line : lines) source += std::string(line.text) + "\n";
    writeFileText(dir.file("enc.s"), source);
    std::string output;
    // Needs the mipsel binutils on the path. objcopy reduces the object to the raw bytes of .text,
    // so instruction i sits at byte 4 * i with no headers to skip.
    ASSERT_EQ(runCommand("cd " + dir.path() +
                             " && mipsel-linux-gnu-as -march=r5900 -mabi=eabi -o enc.o enc.s"
                             " && mipsel-linux-gnu-objcopy -O binary -j .text enc.o enc.bin",
                         &output),
              0)
        << output;
    const std::vector<u8> bytes = readFileBytes(dir.file("enc.bin"));
    // A lower bound, not equality, since the assembler may pad the end of the section. It is fatal
    // because the loop below reads a word for each line.
    ASSERT_GE(bytes.size(), lines.size() * 4);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        u32 word;
        std::memcpy(&word, &bytes[i * 4], 4);
        EXPECT_EQ(word, lines[i].code) << lines[i].text;
    }
}

// ---- Arithmetic against the python oracle ------------------------------------------

// The Part's formulas, computed by python in double and rounded to single by a C cast
// (ctypes), so overflow gives an infinity as on the host.
const char* const oracleScript = R"PY(
import ctypes, math, struct, sys
import functools
@functools.cache
def D(b): return ctypes.c_float.from_buffer_copy(struct.pack('<I', b)).value
def S(x):
    try:
        packed = struct.pack('<f', x)
    except OverflowError:  # struct refuses what the C cast rounds to an infinity
        packed = bytes(ctypes.c_float(x))
    return '%08X' % struct.unpack('<I', packed)[0]
def rsqrt(s, t):
    if not t >= 0: return 'keep'
    r = S(math.sqrt(t))
    if D(int(r, 16)) == 0: return 'keep'
    return S(s / D(int(r, 16)))
ops = {
    'add': lambda s, t, a: S(s + t), 'sub': lambda s, t, a: S(s - t),
    'mul': lambda s, t, a: S(s * t),
    'div': lambda s, t, a: 'keep' if t == 0 else S(s / t),
    'sqrt': lambda s, t, a: S(math.sqrt(t if t >= 0 else abs(t))),
    'rsqrt': lambda s, t, a: rsqrt(s, t),
    'adda': lambda s, t, a: S(s + t), 'suba': lambda s, t, a: S(s - t),
    'mula': lambda s, t, a: S(s * t),
    'madd': lambda s, t, a: S(s * t + a), 'msub': lambda s, t, a: S(a - s * t),
    'madda': lambda s, t, a: S(s * t + a), 'msuba': lambda s, t, a: S(a - s * t),
}
for line in open(sys.argv[1]):
    op, s, t, a = line.split()
    print(ops[op](D(int(s, 16)), D(int(t, 16)), D(int(a, 16))))
)PY";

// One computation for both sides: op is the key in the script's table, and funct selects the
// handler. The operands are bit patterns, so NaNs, infinities and signed zeros survive the trip
// through text.
struct OracleCase {
    const char* op;
    u32 funct;
    u32 fs, ft, acc;
};

// Runs the cases through python; one result per case ("keep" or 8 hex digits).
std::vector<std::string> oracle(const std::vector<OracleCase>& cases) {
    TempDir dir;
    writeFileText(dir.file("oracle.py"), oracleScript);
    std::ostringstream input;
    // The script parses operands with int(s, 16), so they have to be written in hexadecimal; a
    // decimal number would be misread without an error.
    input << std::hex;
    for (const OracleCase& c : cases) input << c.op << ' ' << c.fs << ' ' << c.ft << ' ' << c.acc << '\n';
    writeFileText(dir.file("cases.txt"), input.str());
    std::string output;
    const int status = runCommand("python3 " + dir.file("oracle.py") + " " + dir.file("cases.txt"), &output);
    // Not fatal, because the fatal assertions cannot be used in a function that returns a value.
    // If the script stops early, the caller's size check ends the test.
    EXPECT_EQ(status, 0) << output;
    std::vector<std::string> results;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) results.push_back(line);
    return results;
}

// Ordinary values and every edge: largest finite, smallest normal, denormals, both
// zeros, infinities, and pairs whose sums and products overflow or underflow.
const u32 operandSet[] = {
    posZero, negZero, one, minusOne, 0x3FC00000 /* 1.5 */, 0x40490FDB /* pi */,
    0x3DCCCCCD /* 0.1 */, 0xC1200000 /* -10 */, 0x33800000 /* 2^-24 */, 0x3F800001 /* 1 + ulp */,
    0x3F800800 /* 1 + 2^-12 */, largest, minusLargest, 0x7F000000 /* 2^127 */, smallestNormal,
    0x80800000, smallestDenormal, 0x807FFFFF /* largest denormal, negative */, 0x00400000,
    0x1F800000 /* 2^-64 */, 0x60000000 /* 2^65 */, posInf, negInf,
};
// Chosen to meet the products: minusOne cancels 1 * 1, minusLargest meets products that overflow,
// posInf meets infinities of either sign, and 0x34000000 is 2^-23, one ulp of 1.
const u32 accumulatorSet[] = {posZero, negZero, minusOne, minusLargest, smallestDenormal, posInf, 0x34000000};

// The 23 operands give 529 pairs. Nine operations run once per pair and four run with 7
// accumulators, 19573 cases in all. No input is a NaN, though NaN results still arise from pairs
// such as +inf and -inf; NaN inputs have their own test.
TEST_F(Fpu, ArithmeticMatchesTheOracleOverAllOperandPairs) {
    struct Op {
        const char* name;
        u32 funct;
        bool usesAcc;
    };
    const Op ops[] = {
        {"add", fADD, false},   {"sub", fSUB, false},     {"mul", fMUL, false},   {"div", fDIV, false},
        {"sqrt", fSQRT, false}, {"rsqrt", fRSQRT, false}, {"adda", fADDA, false}, {"suba", fSUBA, false},
        {"mula", fMULA, false}, {"madd", fMADD, true},    {"msub", fMSUB, true},  {"madda", fMADDA, true},
        {"msuba", fMSUBA, true},
    };
    std::vector<OracleCase> cases;
    for (const Op& op : ops)
        for (u32 fs : operandSet)
            for (u32 ft : operandSet) {
                // These operations do not read ACC, so sweeping the accumulators would only repeat
                // the same case seven times.
                if (!op.usesAcc) {
                    cases.push_back({op.name, op.funct, fs, ft, posZero});
                    continue;
                }
                for (u32 acc : accumulatorSet) cases.push_back({op.name, op.funct, fs, ft, acc});
            }
    const std::vector<std::string> expected = oracle(cases);
    // Fatal, since results are matched by index and a missing line would shift each later
    // comparison.
    ASSERT_EQ(expected.size(), cases.size());

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const OracleCase& c = cases[i];
        fcr31() = 0x01800001;  // cond set too: nothing but a compare may touch FCR31
        const u32 got = arith(c.funct, c.fs, c.ft, c.acc);
        const bool accResult = resultInAcc(c.funct);
        // "keep" means the handler must leave its destination alone, so the sentinel placed by
        // arith is the expected value. Anything else is eight hexadecimal digits.
        const u32 want = expected[i] == "keep" ? sentinel : std::stoul(expected[i], nullptr, 16);
        SCOPED_TRACE(::testing::Message() << c.op << std::hex << " fs=" << c.fs << " ft=" << c.ft
                                          << " acc=" << c.acc);
        EXPECT_EQ(got, want) << std::hex << got << " != " << want;
        EXPECT_EQ(fcr31(), 0x01800001u);
        // The operands are in registers other than the destination, so they must come through
        // unchanged.
        EXPECT_EQ(fpr(regS).UL, c.fs);
        EXPECT_EQ(fpr(regT).UL, c.ft);
        // Checks the destination that was not meant to be written: fd still holds the sentinel
        // after an ACC operation, and ACC still holds its input after the others.
        if (accResult) {
            EXPECT_EQ(fpr(regD).UL, sentinel);
        } else {
            EXPECT_EQ(fpuRegisterFile.ACC.UL, c.acc);
        }
    }
}

// ---- Arithmetic, case by case ------------------------------------------------------

struct ArithCase {
    const char* what;
    u32 funct, fs, ft, acc, result;
};

// Found by the test framework through argument-dependent lookup. Without it a parameter would be
// listed as raw bytes instead of its description.
void PrintTo(const ArithCase& c, std::ostream* os) { *os << c.what; }

// Adds a parameter to the fixture, so each row runs as its own test with fresh registers.
class FpuArithmetic : public Fpu, public ::testing::WithParamInterface<ArithCase> {};

TEST_P(FpuArithmetic, GivesTheStatedResult) {
    const ArithCase& c = GetParam();
    fcr31() = fpuResetFCR31;
    const u32 result = arith(c.funct, c.fs, c.ft, c.acc);
    EXPECT_EQ(result, c.result) << std::hex << result << " != " << c.result;
    EXPECT_EQ(fcr31(), fpuResetFCR31);  // no flag bit, overflow or not
}

// Rows give bit patterns in the order fs, ft, acc, result, with 0 where an input is unused. In the
// half-ulp rows, 1 + 2^-24 lies midway between 1 and 1 + 2^-23 and goes to the even one, while one
// bit more in the addend rounds up. 2^-64 squared is 2^-128, or 2^21 units of 2^-149, hence
// 0x00200000.
const ArithCase arithCases[] = {
    {"one plus one", fADD, one, one, 0, two},
    {"largest plus largest overflows", fADD, largest, largest, 0, posInf},
    {"largest minus largest is +0", fADD, largest, minusLargest, 0, posZero},
    {"+0 plus -0 is +0", fADD, posZero, negZero, 0, posZero},
    {"-0 plus -0 is -0", fADD, negZero, negZero, 0, negZero},
    {"denormals add exactly", fADD, smallestDenormal, smallestDenormal, 0, 0x00000002},
    {"a half ulp rounds to even", fADD, one, 0x33800000, 0, one},
    {"above a half ulp rounds up", fADD, one, 0x33800001, 0, 0x3F800001},
    {"inf minus inf is the default NaN", fADD, posInf, negInf, 0, defaultNan},
    {"-0 minus +0 is -0", fSUB, negZero, posZero, 0, negZero},
    {"x minus x is +0", fSUB, one, one, 0, posZero},
    {"smallest normal minus a denormal", fSUB, smallestNormal, smallestDenormal, 0, 0x007FFFFF},
    {"largest times two overflows", fMUL, largest, two, 0, posInf},
    {"-largest times two overflows", fMUL, minusLargest, two, 0, negInf},
    {"2^-64 squared is a denormal", fMUL, 0x1F800000, 0x1F800000, 0, 0x00200000},
    {"2^-100 squared underflows to +0", fMUL, 0x0D800000, 0x0D800000, 0, posZero},
    {"-1 times +0 is -0", fMUL, minusOne, posZero, 0, negZero},
    {"zero times inf is the default NaN", fMUL, posZero, posInf, 0, defaultNan},
    {"one third", fDIV, one, 0x40400000, 0, 0x3EAAAAAB},
    {"by +0: unchanged", fDIV, one, posZero, 0, sentinel},
    {"by -0: unchanged", fDIV, one, negZero, 0, sentinel},
    {"zero by zero: unchanged", fDIV, posZero, posZero, 0, sentinel},
    {"by a denormal divides", fDIV, smallestNormal, 0x00400000, 0, two},
    {"largest by a half overflows", fDIV, largest, 0x3F000000, 0, posInf},
    {"one by inf is +0", fDIV, one, posInf, 0, posZero},
    {"a denormal halved rounds to even", fDIV, 0x00000003, two, 0, 0x00000002},
    {"sqrt of 4", fSQRT, 0, four, 0, two},
    {"sqrt of -4 is 2", fSQRT, 0, 0xC0800000, 0, two},
    {"sqrt of 2", fSQRT, 0, two, 0, 0x3FB504F3},
    {"sqrt of -0 is -0", fSQRT, 0, negZero, 0, negZero},
    {"sqrt of -inf is +inf", fSQRT, 0, negInf, 0, posInf},
    {"sqrt of the smallest denormal", fSQRT, 0, smallestDenormal, 0, 0x1A3504F3},
    {"rsqrt: 1 over the root of 4", fRSQRT, one, four, 0, 0x3F000000},
    {"rsqrt divides by the rounded root", fRSQRT, one, two, 0, 0x3F3504F3},
    {"rsqrt of +0: unchanged", fRSQRT, one, posZero, 0, sentinel},
    {"rsqrt of -0: unchanged", fRSQRT, one, negZero, 0, sentinel},
    {"rsqrt of a negative: unchanged", fRSQRT, one, 0xC0800000, 0, sentinel},
    {"rsqrt of a NaN: unchanged", fRSQRT, one, quietNan, 0, sentinel},
    {"rsqrt of inf is +0", fRSQRT, one, posInf, 0, posZero},
    {"adda", fADDA, one, two, 0, 0x40400000},
    {"suba", fSUBA, one, two, 0, minusOne},
    {"mula overflows", fMULA, largest, largest, 0, posInf},
    // (1 + 2^-12)^2 - 1 = 2^-11 + 2^-24: exact in double; single steps would give 2^-11.
    {"madd rounds the product once", fMADD, 0x3F800800, 0x3F800800, minusOne, 0x3A000400},
    {"msub", fMSUB, 0x3F800800, 0x3F800800, one, 0xBA000400},
    {"madda", fMADDA, two, 0x40400000, one, 0x40E00000},
    {"msuba", fMSUBA, two, 0x40400000, one, 0xC0A00000},
    {"madd: largest squared minus largest stays infinite", fMADD, largest, largest, minusLargest, posInf},
    {"madd: inf product plus -inf is the default NaN", fMADD, posInf, one, negInf, defaultNan},
    {"msub: -0 minus +0 product is -0", fMSUB, posZero, one, negZero, negZero},
};
INSTANTIATE_TEST_SUITE_P(Table, FpuArithmetic, ::testing::ValuesIn(arithCases));

// A handler must have read its operands before it writes fd. These cases would change if a result,
// or part of one, were stored early.
TEST_F(Fpu, OperandsMayNameTheSameRegister) {
    fpr(4).UL = 0x3FC00000;  // 1.5
    run(sOp(fADD, 4, 4, 4));
    EXPECT_EQ(fpr(4).UL, 0x40400000u);  // 3.0

    fpr(5).UL = 0x40400000;  // 3
    fpuRegisterFile.ACC.UL = one;
    // Three roles share $f5 here: both factors and the destination. The result is 10.
    run(sOp(fMADD, 5, 5, 5));  // 3 * 3 + 1
    EXPECT_EQ(fpr(5).UL, 0x41200000u);

    fpr(6).UL = four;
    run(sOp(fSQRT, 6, 0, 6));
    EXPECT_EQ(fpr(6).UL, two);

    fpr(7).UL = 0xC0000000;  // -2 into itself with SUB gives +0
    run(sOp(fSUB, 7, 7, 7));
    EXPECT_EQ(fpr(7).UL, posZero);
}

// ---- The build's floating-point mode ------------------------------------------------

// On ordinary operands the double-then-single path equals single-precision arithmetic;
// this fails when the build computes in x87 extended precision.
TEST_F(Fpu, DoubleThenSingleEqualsSinglePrecision) {
    // A fixed seed gives the same operands on each run, so a reported mismatch can be reproduced.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<u32> mantissa(0, 0x7FFFFF);
    // Exponents within 40 of the bias keep the results normal: products stay between 2^-80 and
    // 2^82, far from overflow and denormals. In that range, rounding to 53 bits and then to 24
    // equals rounding once for these five operations, because 53 is at least 2 * 24 + 2.
    std::uniform_int_distribution<u32> exponent(127 - 40, 127 + 40);
    std::uniform_int_distribution<u32> sign(0, 1);
    auto ordinary = [&] { return sign(random) << 31 | exponent(random) << 23 | mantissa(random); };
    int mismatches = 0;
    for (int i = 0; i < 20000; ++i) {
        const u32 a = ordinary(), b = ordinary();
        const float x = value(a), y = value(b);
        // The sign is cleared because the host's root of a negative number is a NaN, while the
        // handler takes the root of the magnitude. The handler below gets the same masked operand.
        const float root = std::sqrt(value(a & 0x7FFFFFFF));
        const u32 single[] = {bits(x + y), bits(x - y), bits(x * y), bits(x / y), bits(root)};
        const u32 handler[] = {arith(fADD, a, b), arith(fSUB, a, b), arith(fMUL, a, b),
                               arith(fDIV, a, b), arith(fSQRT, 0, a & 0x7FFFFFFF)};
        // Prints the first ten mismatches and counts the rest, so a wrong floating-point mode does
        // not flood the output with thousands of lines.
        for (int k = 0; k < 5; ++k)
            if (single[k] != handler[k] && ++mismatches <= 10)
                ADD_FAILURE() << "op " << k << std::hex << " a=" << a << " b=" << b << ": " << handler[k]
                              << " != " << single[k];
    }
    EXPECT_EQ(mismatches, 0);
}

// ---- NaNs and the sign-bit operations ------------------------------------------------

TEST_F(Fpu, NaNsPropagateQuietened) {
    // Three behaviours sit side by side. Arithmetic keeps the payload and sets the quiet bit; MOV
    // copies the bits as they are; NEG quietens a NaN but leaves its sign, so it cannot be
    // replaced by flipping bit 31. ABS clears the sign and quietens as well.
    struct Case {
        const char* what;
        u32 funct, fs, ft, result;
    } const cases[] = {
        {"quiet NaN plus one", fADD, quietNan, one, quietNan},
        {"signalling NaN plus one", fADD, signallingNan, one, 0x7FC00001},
        {"one plus signalling NaN", fADD, one, signallingNan, 0x7FC00001},
        {"negative signalling NaN keeps its sign", fMUL, negSignallingNan, two, 0xFFC00001},
        {"NaN divided", fDIV, 0x7FC12345, two, 0x7FC12345},
        {"sqrt of a negative NaN has the sign cleared", fSQRT, 0, negSignallingNan, 0x7FC00001},
        {"abs of a negative signalling NaN", fABS, negSignallingNan, 0, 0x7FC00001},
        {"abs of -0", fABS, negZero, 0, posZero},
        {"abs of -inf", fABS, negInf, 0, posInf},
        {"abs of a negative denormal", fABS, 0x807FFFFF, 0, 0x007FFFFF},
        {"mov copies a signalling NaN as it is", fMOV, signallingNan, 0, signallingNan},
        {"mov of -0", fMOV, negZero, 0, negZero},
        {"neg of +0 is -0", fNEG, posZero, 0, negZero},
        {"neg of -0 is +0", fNEG, negZero, 0, posZero},
        {"neg of one", fNEG, one, 0, minusOne},
        {"neg of -inf", fNEG, negInf, 0, posInf},
        {"neg of a denormal", fNEG, smallestDenormal, 0, 0x80000001},
        {"neg of a quiet NaN returns it", fNEG, quietNan, 0, quietNan},
        {"neg of a signalling NaN quietens it", fNEG, negSignallingNan, 0, 0xFFC00001},
    };
    for (const Case& c : cases) {
        fcr31() = fpuResetFCR31;
        // The destination holds the sentinel beforehand, so a NaN row fails if the handler merely
        // declines to write.
        EXPECT_EQ(arith(c.funct, c.fs, c.ft), c.result) << c.what;
        EXPECT_EQ(fcr31(), fpuResetFCR31) << c.what;
    }
}

TEST_F(Fpu, MaxAndMinChooseByOrder) {
    struct Case {
        // One rule covers the table: the result is fs when fs is strictly greater (MAX) or
        // strictly less (MIN), and ft otherwise. Equal zeros and NaNs both fail the strict test,
        // which makes the operand order matter. A library fmax would choose the number over the
        // NaN.
        u32 fs, ft, max, min;
    } const cases[] = {
        {one, two, two, one},
        {two, one, two, one},
        {minusOne, one, one, minusOne},
        {posZero, negZero, negZero, negZero},  // equal: ft both times
        {negZero, posZero, posZero, posZero},
        {quietNan, one, one, one},            // unordered: ft
        {one, quietNan, quietNan, quietNan},  // unordered: ft, the NaN itself
        {one, signallingNan, signallingNan, signallingNan},  // copied, not quietened
        {negInf, largest, largest, negInf},
        {smallestDenormal, posZero, smallestDenormal, posZero},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(arith(fMAX, c.fs, c.ft), c.max) << std::hex << c.fs << " " << c.ft;
        EXPECT_EQ(arith(fMIN, c.fs, c.ft), c.min) << std::hex << c.fs << " " << c.ft;
    }
}

// ---- Conversions ----------------------------------------------------------------------

TEST_F(Fpu, ConvertToWordTruncatesAndSaturates) {
    struct Case {
        // Values outside the range go to the limit on their own side, and NaNs follow their sign
        // bit: 0x7FC00000 gives 0x7FFFFFFF, 0xFFC00000 gives 0x80000000. The x86 conversion
        // returns 0x80000000 for any of these, so positive inputs need separate treatment. The
        // first row is 2^31 - 128.
        u32 fs;
        u32 result;
    } const cases[] = {
        {0x4EFFFFFF, 2147483520},  // largest single below 2^31
        {0x4F000000, 0x7FFFFFFF},  // 2^31
        {0xCEFFFFFF, static_cast<u32>(-2147483520)},
        {0xCF000000, 0x80000000},  // -2^31
        {0xCF32D05E, 0x80000000},  // -3.0e9
        {0x501502F9, 0x7FFFFFFF},  // 1.0e10
        {0xBFC00000, static_cast<u32>(-1)},  // -1.5
        {0x3FC00000, 1},           // 1.5
        {0x3F7FFFFF, 0},           // just below one
        {0xBF7FFFFF, 0},
        {smallestDenormal, 0},
        {negZero, 0},
        {posInf, 0x7FFFFFFF},
        {negInf, 0x80000000},
        {quietNan, 0x7FFFFFFF},
        {defaultNan, 0x80000000},
        {signallingNan, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        fpr(regS).UL = c.fs;
        fpr(regD).UL = sentinel;
        run(sOp(fCVTW, regD, regS, 0));
        EXPECT_EQ(fpr(regD).UL, c.result) << std::hex << c.fs;
        // The conversion reads fs as a float and writes an integer pattern to fd; the source must
        // keep its own bits.
        EXPECT_EQ(fpr(regS).UL, c.fs);
    }
}

TEST_F(Fpu, ConvertWordToSingleRoundsToNearest) {
    struct Case {
        // Above 2^24 not every integer fits a single. 16777217 is midway between 16777216 and
        // 16777218 and goes down to the even mantissa; 16777219 is midway too but goes up to
        // 16777220. At 2^25 the spacing is 4, so 33554435 rounds to 33554436.
        s32 fs;
        u32 result;
    } const cases[] = {
        {0, posZero},
        {1, one},
        {-1, minusOne},
        {16777216, 0x4B800000},
        {16777217, 0x4B800000},  // tie: to even
        {16777219, 0x4B800002},  // tie: to even, upwards
        {33554435, 0x4C000001},  // above the tie
        {0x7FFFFFFF, 0x4F000000},
        {static_cast<s32>(0x80000000), 0xCF000000},
        {-16777217, 0xCB800000},
    };
    for (const Case& c : cases) {
        // Written through the signed view of the register, because the W format takes the 32 bits
        // as a signed integer.
        fpr(regS).SL = c.fs;
        run(wOp(wCVTS, regD, regS));
        EXPECT_EQ(fpr(regD).UL, c.result) << c.fs;
    }
}

// ---- Compares --------------------------------------------------------------------------

TEST_F(Fpu, ComparesSetOnlyTheCondition) {
    // C.F.S is "compare false": its predicate never holds.
    struct Case {
        // Expected truth of the four predicates for each pair. The zeros compare equal despite
        // different bits, a denormal is not taken for zero, and a NaN makes each predicate false,
        // even when it is compared with itself.
        u32 fs, ft;
        bool f, eq, lt, le;
    } const cases[] = {
        {one, two, false, false, true, true},
        {two, one, false, false, false, false},
        {one, one, false, true, false, true},
        {posZero, negZero, false, true, false, true},
        {negInf, largest, false, false, true, true},
        {posInf, posInf, false, true, false, true},
        {smallestDenormal, posZero, false, false, false, false},
        {0x807FFFFF, smallestDenormal, false, false, true, true},
        {quietNan, one, false, false, false, false},  // unordered
        {one, signallingNan, false, false, false, false},
        {quietNan, quietNan, false, false, false, false},
    };
    const struct {
        u32 funct;
        // A pointer to the column of Case that holds this predicate's answer, so one loop serves
        // the four compares.
        bool Case::*expect;
    } compares[] = {{fCF, &Case::f}, {fCEQ, &Case::eq}, {fCLT, &Case::lt}, {fCLE, &Case::le}};
    for (const Case& c : cases)
        for (const auto& compare : compares)
            for (u32 before : {0x00000000u, 0xFFFFFFFFu, fpuResetFCR31}) {
                // Starting from all zeros, all ones and the reset value shows that the condition
                // is both set and cleared, and that the other 31 bits are carried over instead of
                // being rebuilt.
                fcr31() = before;
                fpr(regS).UL = c.fs;
                fpr(regT).UL = c.ft;
                run(sOp(compare.funct, 0, regS, regT));
                const u32 want = (c.*compare.expect) ? before | fpuCondition : before & ~fpuCondition;
                EXPECT_EQ(fcr31(), want) << "funct " << compare.funct << std::hex << " fs=" << c.fs
                                         << " ft=" << c.ft << " before=" << before;
            }
}

// ---- Moves -------------------------------------------------------------------------------

TEST_F(Fpu, MoveFromSignExtendsIntoTheLowerDoubleword) {
    // Preset so that a handler which extended the sign through the full 128 bits, or cleared the
    // upper half, would be caught.
    eeRegisters.GPR[4].UD[1] = 0x1111222233334444ull;
    fpr(20).UL = 0x80000000;
    run(move(rsMF, 4, 20));
    // Bit 31 is copied into bits 32 to 63, so 0x80000000 becomes 0xFFFFFFFF80000000; the next
    // value has that bit clear and gets zeros.
    EXPECT_EQ(eeRegisters.GPR[4].UD[0], 0xFFFFFFFF80000000ull);
    EXPECT_EQ(eeRegisters.GPR[4].UD[1], 0x1111222233334444ull);

    fpr(20).UL = 0x7FFFFFFF;
    run(move(rsMF, 4, 20));
    EXPECT_EQ(eeRegisters.GPR[4].UD[0], 0x000000007FFFFFFFull);

    // $f20 is nonzero at this point, so a write to register 0 would show.
    run(move(rsMF, 0, 20));  // register 0 is never written
    EXPECT_EQ(eeRegisters.GPR[0].UD[0], 0u);
}

TEST_F(Fpu, MoveToTakesTheLowWord) {
    // The two halves differ, so taking the wrong word, or more than one, cannot give the expected
    // result.
    eeRegisters.GPR[6].UD[0] = 0xAAAABBBBCCCCDDDDull;
    run(move(rsMT, 6, 21));
    EXPECT_EQ(fpr(21).UL, 0xCCCCDDDDu);
    // $f21 still holds 0xCCCCDDDD, so the zero below proves that the move took place.
    run(move(rsMT, 0, 21));
    EXPECT_EQ(fpr(21).UL, 0u);
}

TEST_F(Fpu, ControlMovesReachOnlyFcr0AndFcr31) {
    fcr31() = 0x81800001;
    run(move(rsCF, 5, 31));
    EXPECT_EQ(eeRegisters.GPR[5].UD[0], 0xFFFFFFFF81800001ull);
    run(move(rsCF, 5, 0));
    EXPECT_EQ(eeRegisters.GPR[5].UD[0], 0x2E00u);

    // Both rt and the unimplemented control register get marker values that differ, so an unwanted
    // copy in either direction is visible.
    eeRegisters.GPR[5].UD[0] = 0x5555;
    fpuRegisterFile.fcr[1] = 0x77;
    run(move(rsCF, 5, 1));  // no such control register: rt unchanged
    EXPECT_EQ(eeRegisters.GPR[5].UD[0], 0x5555u);
    run(move(rsCF, 0, 31));
    EXPECT_EQ(eeRegisters.GPR[0].UD[0], 0u);

    // The upper word is all ones to show that it is ignored: only 0x00800003 arrives, and its bit
    // 23 is the condition.
    eeRegisters.GPR[7].UD[0] = 0xFFFFFFFF00800003ull;
    run(move(rsCT, 7, 31));  // all 32 bits, the condition included
    EXPECT_EQ(fcr31(), 0x00800003u);
    EXPECT_TRUE(cond());
    run(move(rsCT, 7, 0));  // FCR0 is read-only
    EXPECT_EQ(fpuRegisterFile.fcr[0], 0x2E00u);
    // The source still holds 0x00800003, so the 0x77 surviving in fcr[1] shows that the write was
    // dropped.
    run(move(rsCT, 7, 1));
    EXPECT_EQ(fpuRegisterFile.fcr[1], 0x77u);
    run(move(rsCT, 0, 31));  // register 0 reads as 0
    EXPECT_EQ(fcr31(), 0u);
}

// ---- Loads and stores ---------------------------------------------------------------------

TEST_F(Fpu, LoadAndStoreWordsThroughTheMap) {
    // The base is sign-extended, as the guest would hold it. 0x80100010 - 8 is 0x80100008, which
    // the map resolves to the RAM word at 0x00100008.
    eeRegisters.GPR[4].UD[0] = 0xFFFFFFFF80100010ull;  // only the low word is the base
    fpr(9).UL = 0xC0490FDB;
    eeRegisters.code = memOp(57, 9, 4, -8);
    SWC1();
    EXPECT_EQ(peek(0x00100008), 0xC0490FDBu);

    // Placed directly in RAM at an address the store did not use, so the load is checked without
    // relying on SWC1.
    poke(0x00100018, 0x3F000000);
    eeRegisters.code = memOp(49, 3, 4, 8);
    LWC1();
    EXPECT_EQ(fpr(3).UL, 0x3F000000u);
    EXPECT_EQ(fpr(9).UL, 0xC0490FDBu);
}

TEST_F(Fpu, LoadMissLeavesTheRegister) {
    u32 probe;
    // Checks the precondition: if something were mapped there, the load would succeed and the test
    // would no longer exercise a miss.
    ASSERT_EQ(eeMemRead32(0x7FFF0008, &probe), -1) << "the address is meant to be unmapped";
    // The load and the store below both add 8 to this base, which gives the address just probed.
    eeRegisters.GPR[4].UL[0] = 0x7FFF0000;
    fpr(3).UL = sentinel;
    eeRegisters.code = memOp(49, 3, 4, 8);
    LWC1();
    EXPECT_EQ(fpr(3).UL, sentinel);
    eeRegisters.code = memOp(57, 3, 4, 8);
    SWC1();  // dropped with its TLB miss; nothing else happens
}

// ---- Branches ------------------------------------------------------------------------------

constexpr u32 delaySlotAddress = 0x00100004;
// Writes 1 to register 9, which starts at 0, so that register tells whether the delay slot was
// executed.
constexpr u32 delaySlotWord = 0x24090001;  // addiu $9, $0, 1

// The fixture places each branch at 0x00100000, so pc is either the target, the delay slot, or the
// instruction after it.
struct BranchCase {
    const char* what;
    u32 kind;  // 0 BC1F, 1 BC1T, 2 BC1FL, 3 BC1TL
    bool condition;
    s16 offset;
    bool taken;
    u32 pc;  // afterwards
};

class FpuBranch : public Fpu, public ::testing::WithParamInterface<BranchCase> {};
void PrintTo(const BranchCase& c, std::ostream* os) { *os << c.what; }

TEST_P(FpuBranch, TakesTheDelaySlotOrSkipsIt) {
    const BranchCase& c = GetParam();
    poke(delaySlotAddress, delaySlotWord);
    // A handler finds pc at the delay slot, and the target is counted from there, not from the
    // branch.
    eeRegisters.pc = delaySlotAddress;
    fcr31() = c.condition ? fpuResetFCR31 | fpuCondition : fpuResetFCR31;
    // Emptied so that the updates checked below come from this branch alone.
    interpreterProbe().clear();
    run(bc1(c.kind, c.offset));
    EXPECT_EQ(eeRegisters.pc, c.pc);
    EXPECT_EQ(eeRegisters.inDelaySlot, 0u);
    // Only a taken branch runs its delay slot inside the branch and ends the block.
    EXPECT_EQ(eeRegisters.GPR[9].UD[0], c.taken ? 1u : 0u);
    // cycle starts at 0 and the handler is called directly, so the 1 comes from the delay slot run
    // inside the branch. When the branch is not taken nothing is executed here, and the count
    // stays 0.
    EXPECT_EQ(eeRegisters.cycle, c.taken ? 1u : 0u);
    EXPECT_EQ(eeInterpBlockEnd, c.taken ? 1u : 0u);
    EXPECT_EQ(fcr31() & fpuCondition, c.condition ? fpuCondition : 0u);
    // The per-branch update runs only for a taken branch, after its delay slot, at the target.
    const auto& updates = interpreterProbe().branchUpdates;
    if (c.taken) {
        // Fatal, since the lines below index the first update. One entry also rules out an update
        // issued twice.
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_EQ(updates[0].pc, c.pc);
        EXPECT_EQ(updates[0].cycle, 1u);
        EXPECT_EQ(updates[0].inDelaySlot, 0u);
    } else {
        EXPECT_TRUE(updates.empty());
    }
}

// The target is 0x00100004 + 4 * offset: 0x40 moves 0x100 bytes, and the limits 0x7FFF and -0x8000
// move +0x1FFFC and -0x20000. Not taken, BC1F and BC1T leave pc at the delay slot so it runs next,
// while the likely forms add 4 and skip it.
const BranchCase branchCases[] = {
    {"BC1F taken", 0, false, 0x40, true, delaySlotAddress + 0x100},
    {"BC1F not taken: the delay slot runs next", 0, true, 0x40, false, delaySlotAddress},
    {"BC1T taken backwards", 1, true, -2, true, delaySlotAddress - 8},
    {"BC1T not taken", 1, false, 0x40, false, delaySlotAddress},
    {"BC1FL taken", 2, false, 0x7FFF, true, delaySlotAddress + 0x1FFFC},
    {"BC1FL not taken: the delay slot is skipped", 2, true, 0x40, false, delaySlotAddress + 4},
    {"BC1TL taken", 3, true, -0x8000, true, delaySlotAddress - 0x20000},
    {"BC1TL not taken", 3, false, 0x40, false, delaySlotAddress + 4},
};
INSTANTIATE_TEST_SUITE_P(Table, FpuBranch, ::testing::ValuesIn(branchCases));

// ---- Dispatch and trace ---------------------------------------------------------------------

// Every COP1 slot: the named instructions run, every other slot logs the unknown-opcode
// line and changes nothing.
TEST_F(Fpu, EverySlotOfTheTablesIsDispatched) {
    RecordingConsole console;
    Config.Ps2Out = 1;
    // Bit 6 turns on the FPU trace and the other flag sends it to the console. Both are needed, as
    // the unknown-opcode line is checked through the same console.
    varLog = 1u << 6 | varLogToConsole;
    // The 23 S-format slots that must be served, given as plain numbers. A new handler needs its
    // slot added here, or the test will expect the unknown-opcode line for it.
    const u32 sKnown[] = {0, 1, 2, 3, 4, 5, 6, 7, 22, 24, 25, 26, 28, 29, 30, 31, 36, 40, 41, 48, 50, 52, 54};
    auto isKnown = [](const u32* list, std::size_t n, u32 slot) {
        for (std::size_t i = 0; i < n; ++i)
            if (list[i] == slot) return true;
        return false;
    };
    // Holds 189 codes: 64 S and 64 W function slots, 32 branch kinds, and one code for each of the
    // 29 remaining rs values. The fields that are not swept hold fixed registers.
    std::vector<std::pair<u32, bool>> codes;  // code, known
    for (u32 rs = 0; rs < 32; ++rs) {
        if (rs == rsS) {
            for (u32 funct = 0; funct < 64; ++funct)
                codes.push_back({sOp(funct, 1, 2, 3), isKnown(sKnown, std::size(sKnown), funct)});
        } else if (rs == rsW) {
            for (u32 funct = 0; funct < 64; ++funct) codes.push_back({wOp(funct, 1, 2), funct == wCVTS});
        } else if (rs == rsBC) {
            for (u32 rt = 0; rt < 32; ++rt) codes.push_back({bc1(rt, 0), rt < 4});
        } else {
            const bool known = rs == rsMF || rs == rsCF || rs == rsMT || rs == rsCT;
            codes.push_back({move(rs, 4, 2), known});
        }
    }
    for (const auto& [code, known] : codes) {
        // State is rebuilt for each code, because the known instructions change registers and the
        // taken branches move pc. Distinct values make a stray register copy visible in the
        // comparison.
        for (u32 n = 0; n < 32; ++n) fpr(n).UL = 0x3F800000 + n;  // distinct, nonzero values
        fpuRegisterFile.ACC.UL = two;
        eeRegisters.GPR[4].UD[0] = 0x4000000000000001ull;
        fcr31() = fpuResetFCR31;
        eeRegisters.pc = 0x00100004;
        // Copied after the setup and just before the instruction, so the byte comparison below
        // covers the whole of both register files.
        EeRegisterFile eeBefore = eeRegisters;
        FpuRegisterFile fpuBefore = fpuRegisterFile;
        console.output.clear();
        // The trace line shows the registers as they are before the instruction runs.
        const std::string trace = std::string(disasmR5900Trace(code, 0x00100004)) + "\n";
        run(code);
        if (known) {
            EXPECT_EQ(console.output, trace) << std::hex << code;
        } else {
            EXPECT_EQ(console.output, trace + "Unknown FPU opcode called\n") << std::hex << code;
            // run itself stores the instruction word, so the saved copy needs the same word or the
            // comparison would differ on that field alone.
            eeBefore.code = code;
            EXPECT_EQ(std::memcmp(&eeBefore, &eeRegisters, sizeof eeRegisters), 0) << std::hex << code;
            EXPECT_EQ(std::memcmp(&fpuBefore, &fpuRegisterFile, sizeof fpuRegisterFile), 0) << std::hex << code;
        }
    }
}

TEST_F(Fpu, TraceLineNeedsBit6) {
    RecordingConsole console;
    Config.Ps2Out = 1;
    varLog = varLogToConsole | 1u << 0;  // other trace bits do not matter
    run(sOp(fADD, 1, 2, 3));
    // Slot 63 is unknown. Without bit 6 its "Unknown FPU opcode" line is suppressed along with the
    // trace.
    run(sOp(63, 1, 2, 3));
    EXPECT_EQ(console.output, "");

    varLog = varLogToConsole | 1u << 6;
    // Both log fields get wrong values first, so the channel 1 and CPU 'E' seen afterwards must
    // have been set by the trace.
    logChannel = 0;
    logCpu = 'I';
    // A different address from the fixture's, to show that the trace line is built from the
    // current pc.
    eeRegisters.pc = 0x00200010;
    run(sOp(fADD, 1, 2, 3));
    EXPECT_EQ(console.output, std::string(disasmR5900Trace(sOp(fADD, 1, 2, 3), 0x00200010)) + "\n");
    EXPECT_EQ(logChannel, 1);
    EXPECT_EQ(logCpu, 'E');
}

}  // namespace
