// The instruction cycle and the rules every base handler keeps: register 0
// and the upper 64 bits are never written, loads into register 0 still read,
// the unaligned loads into register 0 do not, traps, unknown opcodes, the
// trace, and the interpreter's own operations.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debug/disasm.h"
#include "ee/backend.h"
#include "ee/interpreter.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "services/config.h"
#include "interpreter_probe.h"
#include "services/log.h"
#include "support/ee_guest.h"
#include "support/files.h"
#include "support/sinks.h"
#include "vector/vu.h"

namespace {

constexpr u32 codeAddress = 0x00100000;
constexpr u32 dataAddress = 0x00180000;
constexpr u32 deviceAddress = 0x10000100;  // EE hardware registers: an I/O page
constexpr u32 unmappedAddress = 0x40000000;
constexpr u64 upperPattern = 0xA5A5A5A55A5A5A5A;

// Assembles lines for the R5900, one word per line.
std::vector<u32> assemble(const std::vector<std::string>& lines) {
    TempDir dir;
    std::string source = "    .set noreorder\n    .set noat\n    .text\n";
    for (const std::string& line : lines) source += "    " + line + "\n";
    writeFileText(dir.file("lines.s"), source);
    std::string output;
    EXPECT_EQ(runCommand("mipsel-linux-gnu-as -march=r5900 -mabi=eabi -EL -o " + dir.file("lines.o") +
                             " " + dir.file("lines.s") + " && mipsel-linux-gnu-objcopy -O binary -j .text " +
                             dir.file("lines.o") + " " + dir.file("lines.bin"),
                         &output),
              0)
        << output;
    const std::vector<u8> bytes = readFileBytes(dir.file("lines.bin"));
    std::vector<u32> words(bytes.size() / 4);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 | u32{bytes[4 * i + 3]} << 24;
    while (words.size() > lines.size() && words.back() == 0) words.pop_back();
    EXPECT_EQ(words.size(), lines.size());
    return words;
}

std::string withRegister(std::string line, int reg) {
    const std::size_t at = line.find("$D");
    if (at != std::string::npos) line.replace(at, 2, "$" + std::to_string(reg));
    return line;
}

// Counts the accesses that reach the EE hardware page.
struct DeviceCounter {
    static inline int reads = 0;
    static int read8(u32, u8* out) { ++reads; *out = 0x80; return 0; }
    static int read32(u32, u32* out) { ++reads; *out = 0x80000000; return 0; }
};

class EeInterpreter : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(guest.ready());
        interpreterProbe().clear();
        interpreterProbe().stubExceptions = true;
        interpreterProbe().stubVector = 0x00000180;
        Config.Ps2Out = 1;
    }
    void TearDown() override {
        varLog = 0;
        Log = 0;
        Config.Ps2Out = 0;
    }

    // Places the word at codeAddress and runs it as one instruction.
    static void step(u32 word) {
        eeMemWrite32(codeAddress, word);
        eeRegisters.pc = codeAddress;
        eeInterpBackend.step();
    }
    static u128& gpr(int n) { return eeRegisters.GPR[n]; }

    // Operands every case can use: $5, $6 and $7 hold distinct nonzero values,
    // HI, LO and SA are nonzero, $8 points at data.
    static void setOperands() {
        for (int n = 0; n < 32; ++n) gpr(n) = u128{};
        gpr(5).UD[0] = 0x0123456789ABCDEF;
        gpr(6).UD[0] = 0xFEDCBA9876543210;
        gpr(7).UD[0] = 0x17;
        gpr(8).UD[0] = dataAddress;
        eeRegisters.HI.UD[0] = 0x1111;
        eeRegisters.LO.UD[0] = 0x2222;
        eeRegisters.sa = 0x18;
        eeMemWrite64(dataAddress, 0x8877665544332211);
        eeMemWrite64(dataAddress + 8, 0xFFEEDDCCBBAA9988);
    }

    RecordingConsole console;
    EeGuest guest;
};

// Every handler writing a general register, with $D as its destination.
const char* const destinationCases[] = {
    "addi $D, $5, 1", "addiu $D, $5, 1", "daddi $D, $5, 1", "daddiu $D, $5, 1",
    "slti $D, $6, 1", "sltiu $D, $7, -1", "andi $D, $5, 0xFFFF", "ori $D, $5, 1",
    "xori $D, $5, 1", "lui $D, 0x8000", "add $D, $5, $6", "addu $D, $5, $6",
    "sub $D, $5, $6", "subu $D, $5, $6", "dadd $D, $5, $6", "daddu $D, $5, $6",
    "dsub $D, $5, $6", "dsubu $D, $5, $6", "and $D, $5, $6", "or $D, $5, $6",
    "xor $D, $5, $6", "nor $D, $5, $6", "slt $D, $6, $5", "sltu $D, $5, $6",
    "movz $D, $5, $0", "movn $D, $5, $6", "sll $D, $5, 3", "srl $D, $5, 3",
    "sra $D, $5, 3", "sllv $D, $5, $7", "srlv $D, $5, $7", "srav $D, $5, $7",
    "dsll $D, $5, 3", "dsrl $D, $5, 3", "dsra $D, $6, 3", "dsll32 $D, $5, 3",
    "dsrl32 $D, $5, 3", "dsra32 $D, $6, 3", "dsllv $D, $5, $7", "dsrlv $D, $5, $7",
    "dsrav $D, $6, $7", "mfhi $D", "mflo $D", "mfsa $D", "mult $D, $5, $6",
    "multu $D, $5, $6", "lb $D, 7($8)", "lbu $D, 7($8)", "lh $D, 6($8)", "lhu $D, 6($8)",
    "lw $D, 4($8)", "lwu $D, 4($8)", "ld $D, 0($8)", "lwl $D, 1($8)", "lwr $D, 1($8)",
    "ldl $D, 3($8)", "ldr $D, 3($8)",
};

}  // namespace

TEST_F(EeInterpreter, NoHandlerWritesRegisterZero) {
    std::vector<std::string> lines;
    for (const char* c : destinationCases) lines.push_back(withRegister(c, 0));
    const std::vector<u32> words = assemble(lines);
    for (std::size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        setOperands();
        step(words[i]);
        EXPECT_EQ(gpr(0).UD[0], 0u);
        EXPECT_EQ(gpr(0).UD[1], 0u);
    }
    EXPECT_EQ(console.output.find("R0 is not zero"), std::string::npos);
}

TEST_F(EeInterpreter, BaseHandlersLeaveTheUpper64BitsAlone) {
    std::vector<std::string> lines;
    for (const char* c : destinationCases) lines.push_back(withRegister(c, 2));
    const std::vector<u32> words = assemble(lines);
    for (std::size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        setOperands();
        gpr(2).UD[1] = upperPattern;
        step(words[i]);
        EXPECT_EQ(gpr(2).UD[1], upperPattern);
    }
}

// MULT with rd = 0 writes only HI and LO; the upper halves of HI and LO (the
// second pipeline's) stay as they are.
// The and-link branches with rs = $31 (which the assembler refuses: the
// architecture leaves them undefined) read rs before the link is written.
TEST_F(EeInterpreter, AndLinkBranchesOnRegister31ReadItBeforeTheLink) {
    struct Case {
        const char* name;
        u32 word;  // rs $31, offset 4: the target is the branch + 0x14
        s64 value;
        u32 pc;  // after the step, as an offset from the branch
    };
    const Case cases[] = {
        {"bltzal negative", 0x07F00004, -1, 0x14},  {"bltzal positive", 0x07F00004, 0x10, 4},
        {"bgezal negative", 0x07F10004, -1, 4},     {"bgezal positive", 0x07F10004, 0x10, 0x14},
        {"bltzall negative", 0x07F20004, -1, 0x14}, {"bltzall positive", 0x07F20004, 0x10, 8},
        {"bgezall negative", 0x07F30004, -1, 8},    {"bgezall positive", 0x07F30004, 0x10, 0x14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        eeMemWrite32(codeAddress + 4, 0);  // the delay slot: nop
        gpr(31).SD[0] = c.value;
        gpr(31).UD[1] = upperPattern;
        step(c.word);
        EXPECT_EQ(eeRegisters.pc, codeAddress + c.pc);
        EXPECT_EQ(gpr(31).UD[0], u64{codeAddress + 8});
        EXPECT_EQ(gpr(31).UD[1], upperPattern);
    }
}

TEST_F(EeInterpreter, MultiplyWithRdZeroWritesOnlyHiAndLo) {
    const std::vector<u32> words = assemble({"mult $0, $5, $6", "multu $0, $5, $6"});
    for (u32 word : words) {
        setOperands();
        eeRegisters.HI.UD[1] = upperPattern;
        eeRegisters.LO.UD[1] = upperPattern;
        const u128 before = gpr(3);
        step(word);
        EXPECT_NE(eeRegisters.LO.UD[0], 0x2222u);
        EXPECT_EQ(eeRegisters.HI.UD[1], upperPattern);
        EXPECT_EQ(eeRegisters.LO.UD[1], upperPattern);
        EXPECT_EQ(gpr(3).UD[0], before.UD[0]);
        EXPECT_EQ(gpr(0).UD[0], 0u);
    }
}

TEST_F(EeInterpreter, LoadIntoRegisterZeroStillReadsTheDevice) {
    const EeMemIoDevice saved = eeMemIoDevices[eeMemIoHw];
    eeMemIoDevices[eeMemIoHw].read8 = DeviceCounter::read8;
    eeMemIoDevices[eeMemIoHw].read32 = DeviceCounter::read32;
    const std::vector<u32> words = assemble({
        "lb $0, 0x100($8)", "lwl $0, 0x103($8)", "lwr $0, 0x100($8)", "lwl $2, 0x103($8)",
    });
    struct {
        const char* what;
        int reads;
    } expected[] = {{"LB rt 0 reads", 1}, {"LWL rt 0 reads nothing", 0},
                    {"LWR rt 0 reads nothing", 0}, {"LWL rt 2 reads", 1}};
    for (std::size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(expected[i].what);
        setOperands();
        gpr(8).UD[0] = deviceAddress - 0x100;
        DeviceCounter::reads = 0;
        step(words[i]);
        EXPECT_EQ(DeviceCounter::reads, expected[i].reads);
        EXPECT_EQ(gpr(0).UD[0], 0u);
    }
    EXPECT_EQ(gpr(2).UD[0], 0x0000000080000000u);  // LWL k = 3: the whole word, zero-extended
    eeMemIoDevices[eeMemIoHw] = saved;
}

// A load from an unmapped address leaves its destination as it was; an
// unaligned store whose read fails writes nothing.
TEST_F(EeInterpreter, FailedReadsChangeNothing) {
    const std::vector<u32> words = assemble({
        "lb $2, 0($9)", "lhu $2, 0($9)", "lw $2, 0($9)", "ld $2, 0($9)", "lq $2, 0($9)",
        "lwl $2, 1($9)", "lwr $2, 1($9)", "ldl $2, 1($9)", "ldr $2, 1($9)",
    });
    for (u32 word : words) {
        setOperands();
        gpr(9).UD[0] = unmappedAddress;
        gpr(2).UD[0] = 0x0BADC0DE0BADC0DE;
        gpr(2).UD[1] = upperPattern;
        step(word);
        EXPECT_EQ(gpr(2).UD[0], 0x0BADC0DE0BADC0DEu) << std::hex << word;
        EXPECT_EQ(gpr(2).UD[1], upperPattern) << std::hex << word;
    }
}

TEST_F(EeInterpreter, TrapsRaiseCause0x34WithTheDelaySlotFlag) {
    struct Case {
        const char* line;
        u64 rs;
        bool traps;
    } cases[] = {
        {"tge $4, $5", static_cast<u64>(-1), false},   // -1 >= 0x0123... signed: no
        {"tgeu $4, $5", static_cast<u64>(-1), true},   // unsigned: yes
        {"tlt $4, $5", static_cast<u64>(-1), true},
        {"tltu $4, $5", static_cast<u64>(-1), false},
        {"teq $4, $5", 0x0123456789ABCDEF, true},
        {"teq $4, $5", 0x0123456789ABCDEE, false},
        {"tne $4, $5", 0x0123456789ABCDEE, true},
        {"tne $4, $5", 0x0123456789ABCDEF, false},
        {"tgei $4, -2", static_cast<u64>(-1), true},
        {"tgei $4, 0", static_cast<u64>(-1), false},
        {"tlti $4, 0", static_cast<u64>(-1), true},
        {"tlti $4, -1", static_cast<u64>(-1), false},
        {"teqi $4, -1", static_cast<u64>(-1), true},
        {"teqi $4, -1", 0xFFFFFFFF, false},  // compared on all 64 bits
        {"tnei $4, -1", 0xFFFFFFFF, true},
        {"tnei $4, 7", 7, false},
        // The unsigned immediate forms zero-extend: 0xFFFF is 65535.
        {"tgeiu $4, 0xFFFF", 65535, true},
        {"tgeiu $4, 0xFFFF", 65534, false},
        {"tltiu $4, 0xFFFF", static_cast<u64>(-1), false},
        {"tltiu $4, 0xFFFF", 65534, true},
    };
    std::vector<std::string> lines;
    for (const Case& c : cases) lines.push_back(c.line);
    const std::vector<u32> words = assemble(lines);
    for (std::size_t i = 0; i < words.size(); ++i) {
        for (u32 inDelaySlot : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << cases[i].line << " rs 0x" << std::hex << cases[i].rs
                                            << " inDelaySlot " << inDelaySlot);
            setOperands();
            gpr(4).UD[0] = cases[i].rs;
            interpreterProbe().exceptions.clear();
            eeRegisters.code = words[i];
            eeRegisters.pc = codeAddress + 4;
            eeRegisters.inDelaySlot = inDelaySlot;
            eeOpTable[words[i] >> 26]();
            if (cases[i].traps) {
                ASSERT_EQ(interpreterProbe().exceptions.size(), 1u);
                EXPECT_EQ(interpreterProbe().exceptions[0].cause, 0x34u);
                EXPECT_EQ(interpreterProbe().exceptions[0].inDelaySlot, inDelaySlot);
            } else {
                EXPECT_TRUE(interpreterProbe().exceptions.empty());
            }
        }
    }
}

// Unknown opcodes of each base table: the trace line under varLog bit 0 with
// the instruction's address + 4, no exception, execution goes on.
TEST_F(EeInterpreter, UnknownOpcodesLogAndGoOn) {
    const u32 words[] = {
        19u << 26,          // primary 19
        0x00000001,         // SPECIAL funct 1
        1u << 26 | 4 << 16  // REGIMM rt 4
    };
    for (u32 word : words) {
        SCOPED_TRACE(word);
        console.output.clear();
        setOperands();
        const EeRegisterFile before = eeRegisters;
        varLog = 1u | varLogToConsole;
        step(word);
        EXPECT_EQ(console.output, "00100004: Unknown opcode called\n");
        EXPECT_EQ(eeRegisters.pc, codeAddress + 4);
        EXPECT_TRUE(interpreterProbe().exceptions.empty());
        EXPECT_EQ(std::memcmp(eeRegisters.GPR, before.GPR, sizeof before.GPR), 0);

        console.output.clear();
        varLog = varLogToConsole;
        step(word);
        EXPECT_EQ(console.output, "");
    }
}

TEST_F(EeInterpreter, TraceNeedsLogAndVarLogBitZero) {
    const u32 word = assemble({"addiu $2, $0, 5"})[0];
    const std::string line = std::string(disasmR5900Trace(word, codeAddress)) + "\n";
    struct {
        u32 log;
        u32 varLog;
        bool traced;
    } cases[] = {{1, 1, true}, {0, 1, false}, {1, 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "Log " << c.log << " varLog " << c.varLog);
        console.output.clear();
        setOperands();
        Log = c.log;
        varLog = c.varLog | varLogToConsole;
        step(word);
        EXPECT_EQ(console.output, c.traced ? line : "");
        EXPECT_EQ(gpr(2).UD[0], 5u);
    }
}

TEST_F(EeInterpreter, NonzeroRegisterZeroIsReportedAtEveryInstruction) {
    const u32 word = assemble({"addiu $2, $2, 1"})[0];
    setOperands();
    gpr(0).UD[1] = 1;  // any of the 128 bits
    step(word);
    step(word);
    EXPECT_EQ(console.output, "R0 is not zero!!!!\nR0 is not zero!!!!\n");
    EXPECT_EQ(gpr(0).UD[1], 1u);  // reported, not cleared
    EXPECT_EQ(gpr(2).UD[0], 2u);
}

// The counters advance before the fetch, also when it fails; a failed fetch
// runs nothing.
TEST_F(EeInterpreter, CountersAdvanceBeforeTheFetch) {
    setOperands();
    eeRegisters.cycle = 0xFFFFFFFF;  // wraps
    eeRegisters.CP0[cop0Count] = 10;
    eeRegisters.code = 0x12345678;
    eeRegisters.pc = unmappedAddress;
    eeInterpBackend.step();
    EXPECT_EQ(eeRegisters.cycle, 0u);
    EXPECT_EQ(eeRegisters.CP0[cop0Count], 12u);
    EXPECT_EQ(eeRegisters.code, 0x12345678u);
}

TEST_F(EeInterpreter, ResetClearsTheDelaySlotFlagAndBlockEnd) {
    eeRegisters.inDelaySlot = 1;
    eeInterpBlockEnd = 1;
    eeInterpBackend.reset();
    EXPECT_EQ(eeRegisters.inDelaySlot, 0u);
    EXPECT_EQ(eeInterpBlockEnd, 0u);
    EXPECT_EQ(eeInterpBackend.init(), 0);
}

// Each run steps its unit while its VPU-STAT bit is set, then once more.
TEST_F(EeInterpreter, VectorUnitRunsStepOnceMoreThanBusy) {
    constexpr int vpuStat = 29;
    struct Case {
        bool vu1;
        int busySteps;  // 0: idle on entry
        int expectedSteps;
    } cases[] = {{false, 0, 1}, {false, 3, 4}, {true, 0, 1}, {true, 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.vu1 ? "VU1" : "VU0") << " busy for " << c.busySteps);
        InterpreterProbe& probe = interpreterProbe();
        probe.clear();
        probe.vu0StopAfter = c.vu1 ? 0 : c.busySteps;
        probe.vu1StopAfter = c.vu1 ? c.busySteps : 0;
        // The other unit's bit is set too: each run looks at its own bit only.
        VU0.VI[vpuStat] = c.vu1 ? 1u : 1u << 8;
        if (c.busySteps) VU0.VI[vpuStat] |= c.vu1 ? 1u << 8 : 1u;
        const u64 ticksBefore = vu1count;
        if (c.vu1)
            eeInterpBackend.executeVU1Block();
        else
            eeInterpBackend.executeVU0Block();
        EXPECT_EQ(c.vu1 ? probe.vu1Steps : probe.vu0Steps, c.expectedSteps);
        EXPECT_EQ(c.vu1 ? probe.vu0Steps : probe.vu1Steps, 0);
        if (c.vu1) {
            EXPECT_GT(vu1count, ticksBefore);  // time spent, even when idle
        } else {
            EXPECT_EQ(vu1count, ticksBefore);
        }
    }
    VU0.VI[vpuStat] = 0;
}
