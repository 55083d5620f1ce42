// COP0: dispatch, register moves, BC0, EI/DI/ERET, the Status update with its
// interrupt tests, exceptions and TLB misses (with delay slots), and the TLB
// with its pages in the EE page tables; then guest programs that take each
// exception through real vectors and map pages through TLB writes.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "cop0_probe.h"
#include "ee/exceptions.h"
#include "ee/interpreter.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "services/config.h"
#include "interpreter_probe.h"
#include "services/log.h"
#include "support/ee_guest.h"
#include "support/sinks.h"

namespace {

constexpr u32 codeAddress = 0x00100000;  // the instruction under test
constexpr u32 resetStatus = 0x10900000;

// Encodings (checked against the assembler by Cop0Dispatch.MatchesTheAssembler).
constexpr u32 mfc0(u32 rt, u32 rd) { return 0x40000000 | rt << 16 | rd << 11; }
constexpr u32 mtc0(u32 rt, u32 rd) { return 0x40800000 | rt << 16 | rd << 11; }
constexpr u32 bc0(u32 kind, s16 offset) { return 0x41000000 | kind << 16 | static_cast<u16>(offset); }
constexpr u32 opTLBR = 0x42000001;
constexpr u32 opTLBWI = 0x42000002;
constexpr u32 opTLBWR = 0x42000006;
constexpr u32 opTLBP = 0x42000008;
constexpr u32 opERET = 0x42000018;
constexpr u32 opEI = 0x42000038;
constexpr u32 opDI = 0x42000039;

u32& cp0(int reg) { return eeRegisters.CP0[reg]; }

// The memory map up and the registers at power-on, the console recorded.
class Cop0 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(guest.ready());
        Config.Ps2Out = 1;
        eeInterpExceptionTaken = 0;
        // As at program start, also when the tests share one process.
        tlbProbeCounter = 0;
        std::memset(tlb, 0, sizeof tlb);
        interruptTestProbe() = {};
        interpreterProbe().clear();
    }
    void TearDown() override {
        Config.Ps2Out = 0;
        varLog = 0;
    }

    // Runs one instruction word as the interpreter would at codeAddress:
    // pc already holds its address + 4.
    static void exec(u32 code, u32 address = codeAddress) {
        eeRegisters.pc = address + 4;
        eeRegisters.code = code;
        eeOpTable[code >> 26]();
    }

    EeGuest guest;
    RecordingConsole console;
};

using Cop0Dispatch = Cop0;
using Cop0Moves = Cop0;
using Cop0Status = Cop0;
using Cop0Exceptions = Cop0;
using Cop0Tlb = Cop0;

}  // namespace

// ---------------------------------------------------------------------------
// Dispatch

TEST_F(Cop0Dispatch, MatchesTheAssembler) {
    ASSERT_TRUE(guest.loadElf("ee/cop0_encodings.elf"));
    struct Case {
        const char* label;
        Cop0Handler handler;
        u32 encoding;  // our constant, 0 for the branches
    };
    const Case cases[] = {
        {"encMFC0", MFC0, mfc0(5, 12)},  {"encMTC0", MTC0, mtc0(5, 12)}, {"encBC0F", BC0F, 0},
        {"encBC0T", BC0T, 0},            {"encBC0FL", BC0FL, 0},         {"encBC0TL", BC0T, 0},
        {"encTLBR", TLBR, opTLBR},       {"encTLBWI", TLBWI, opTLBWI},   {"encTLBWR", TLBWR, opTLBWR},
        {"encTLBP", TLBP, opTLBP},       {"encERET", ERET, opERET},      {"encEI", EI, opEI},
        {"encDI", DI, opDI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const u32 word = guest.read32(guest.symbol(c.label));
        ASSERT_EQ(eeOpTable[word >> 26], COP0);
        const u32 rs = (word >> 21) & 0x1F;
        Cop0Handler reached;
        if (rs == 8)
            reached = cop0BC0Table[(word >> 16) & 3];
        else if (rs == 16)
            reached = cop0C0Table[word & 0x3F];
        else
            reached = cop0Table[rs];
        EXPECT_EQ(reached, c.handler);
        if (c.encoding) {
            EXPECT_EQ(word, c.encoding);
        }
    }
    // The branch constants agree with the assembler too (offsets aside).
    for (u32 kind = 0; kind < 4; ++kind)
        EXPECT_EQ(guest.read32(guest.symbol("encBC0F") + 4 * kind) & 0xFFFF0000, bc0(kind, 0));
}

TEST_F(Cop0Dispatch, EveryOtherSlotIsUnknown) {
    int known = 0;
    for (Cop0Handler h : cop0Table) known += h != cop0UnknownOp;
    EXPECT_EQ(known, 4);  // MFC0, MTC0, BC0, C0
    known = 0;
    for (Cop0Handler h : cop0C0Table) known += h != cop0UnknownOp;
    EXPECT_EQ(known, 7);
    for (Cop0Handler h : cop0BC0Table) EXPECT_NE(h, cop0UnknownOp);

    // An unknown slot traces under bit 0 and changes nothing.
    const EeRegisterFile before = eeRegisters;
    exec(0x42000010);  // C0 funct 16
    exec(0x40400000);  // COP0 rs 2
    EXPECT_EQ(console.output, "");
    varLog = 1u | varLogToConsole;
    exec(0x42000010);
    EXPECT_EQ(console.output, "COP0 Unknown opcode called\n");
    EXPECT_EQ(std::memcmp(eeRegisters.CP0, before.CP0, sizeof before.CP0), 0);
}

TEST_F(Cop0Dispatch, SubgroupsAndMovesTraceUnderBit9) {
    varLog = (1u << 9) | varLogToConsole;
    exec(opTLBP);
    exec(bc0(0, 4));
    exec(mtc0(5, 7));
    exec(mfc0(5, 7));
    exec(mfc0(5, 9));  // Count: never traced
    exec(mfc0(0, 7));  // rt 0: nothing at all
    std::size_t lines = 0;
    for (char ch : console.output) lines += ch == '\n';
    EXPECT_EQ(lines, 4u) << console.output;
    // The trace shows the current pc: the instruction's address + 4.
    EXPECT_NE(console.output.find("00100004 42000008"), std::string::npos) << console.output;

    console.output.clear();
    varLog = varLogToConsole;
    exec(opTLBP);
    exec(mtc0(5, 7));
    EXPECT_EQ(console.output, "");
}

// ---------------------------------------------------------------------------
// Register moves

TEST_F(Cop0Moves, Mfc0SignExtendsIntoTheLowerDoubleword) {
    cp0(cop0EPC) = 0x80001234;
    eeRegisters.GPR[6].UD[1] = 0x0123456789ABCDEF;
    exec(mfc0(6, cop0EPC));
    EXPECT_EQ(eeRegisters.GPR[6].UD[0], 0xFFFFFFFF80001234ull);
    EXPECT_EQ(eeRegisters.GPR[6].UD[1], 0x0123456789ABCDEFull);
    cp0(31) = 0x7FFFFFFF;  // plain storage
    exec(mfc0(6, 31));
    EXPECT_EQ(eeRegisters.GPR[6].UD[0], 0x7FFFFFFFull);
    exec(mfc0(0, cop0EPC));
    EXPECT_EQ(eeRegisters.GPR[0].UD[0], 0u);
}

TEST_F(Cop0Moves, Mtc0StoresOnlyExceptToStatus) {
    eeRegisters.GPR[7].UD[0] = 0xFFFFFFFF80000401ull;
    for (int rd : std::initializer_list<int>{cop0Index, cop0Random, cop0EntryHi, cop0Count, cop0Compare, cop0Cause,
                                             cop0EPC, 7, 31}) {
        SCOPED_TRACE(rd);
        interruptTestProbe().calls.clear();
        const EeRegisterFile before = eeRegisters;
        exec(mtc0(7, static_cast<u32>(rd)));
        EXPECT_EQ(cp0(rd), 0x80000401u);
        for (int other = 0; other < 32; ++other)
            if (other != rd) {
                EXPECT_EQ(cp0(other), before.CP0[other]) << other;
            }
        EXPECT_TRUE(interruptTestProbe().calls.empty());
    }
}

TEST_F(Cop0Moves, Mtc0ToStatusSelectsTheKernelPairAndTestsInterrupts) {
    eeMemReadLUT = eeMemUserReadLUT;
    eeMemWriteLUT = eeMemUserWriteLUT;
    eeRegisters.GPR[7].UD[0] = 0xFFFFFFFF00010C01ull;  // IE, IM2, IM3, EIE
    exec(mtc0(7, cop0Status));
    EXPECT_EQ(cp0(cop0Status), 0x00010C01u);
    EXPECT_EQ(eeMemReadLUT, eeMemKernelReadLUT);
    EXPECT_EQ(eeMemWriteLUT, eeMemKernelWriteLUT);
    const auto& calls = interruptTestProbe().calls;
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].test, 'I');
    EXPECT_EQ(calls[1].test, 'D');
    EXPECT_EQ(calls[2].test, 'T');
}

// ---------------------------------------------------------------------------
// Status update, interrupt tests, EI, DI, ERET, BC0

TEST_F(Cop0Status, InterruptTestsRunOnlyWhileEnabled) {
    const struct {
        u32 status;
        bool tested;
    } cases[] = {
        {0x00010001, true},  {0x10918C01, true},  {0x00010000, false}, {0x00000001, false},
        {0x00010003, false}, {0x00010005, false}, {0x00010007, false}, {0x00010019, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        interruptTestProbe().calls.clear();
        cop0WriteStatus(c.status);
        EXPECT_EQ(interruptTestProbe().calls.size(), c.tested ? 3u : 0u);
    }
}

// An interrupt taken by the first test sets EXL: the others are not run.
TEST_F(Cop0Status, EachTestSeesTheStatusAfresh) {
    eeRegisters.pc = 0x00100010;
    interruptTestProbe().intcTakesInterrupt = true;
    cop0WriteStatus(0x00010401);
    const auto& calls = interruptTestProbe().calls;
    // The INTC test, then the Status update of the exception it raised (EXL
    // set: nothing tested), and neither the DMAC nor the timer test.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].test, 'I');
    EXPECT_EQ(cp0(cop0Status), 0x00010403u);
    EXPECT_EQ(eeRegisters.pc, 0x80000200u);
    EXPECT_EQ(cp0(cop0EPC), 0x00100010u);
}

TEST_F(Cop0Status, UserModeLeavesThePageTablesAlone) {
    const struct {
        u32 status;
        bool kernel;
    } cases[] = {
        {0x00000000, true}, {0x00000008, false}, {0x00000010, false}, {0x00000018, false},
        {0x0000000A, true}, {0x00000014, true},  {0x00000006, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        eeMemReadLUT = eeMemUserReadLUT;
        eeMemWriteLUT = eeMemUserWriteLUT;
        cop0WriteStatus(c.status);
        EXPECT_EQ(eeMemReadLUT, c.kernel ? eeMemKernelReadLUT : eeMemUserReadLUT);
        EXPECT_EQ(eeMemWriteLUT, c.kernel ? eeMemKernelWriteLUT : eeMemUserWriteLUT);
    }
}

TEST_F(Cop0Status, EiAndDiOutsideKernelModeNeedEdi) {
    const struct {
        u32 status;
        u32 afterEi;
        u32 afterDi;
    } cases[] = {
        {0x00000000, 0x00010000, 0x00000000},  // kernel
        {0x00010010, 0x00010010, 0x00010010},  // user, EDI clear: both ignored
        {0x00000008, 0x00000008, 0x00000008},  // supervisor, EDI clear
        {0x00030010, 0x00030010, 0x00020010},  // user with EDI
        {0x00000012, 0x00010012, 0x00000012},  // user mode bits but EXL set
        {0x00010014, 0x00010014, 0x00000014},  // ERL set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        cp0(cop0Status) = c.status;
        exec(opEI);
        EXPECT_EQ(cp0(cop0Status), c.afterEi);
        cp0(cop0Status) = c.status;
        exec(opDI);
        EXPECT_EQ(cp0(cop0Status), c.afterDi);
    }
    // EI runs the Status update: IE was set, so the interrupts are tested.
    interruptTestProbe().calls.clear();
    cp0(cop0Status) = 0x00000001;
    exec(opEI);
    EXPECT_EQ(interruptTestProbe().calls.size(), 3u);
}

TEST_F(Cop0Status, EretReturnsThroughErrorEpcOrEpc) {
    cp0(cop0EPC) = 0x00100400;
    cp0(cop0ErrorEPC) = 0x00100800;

    cp0(cop0Status) = 0x10900006;  // ERL and EXL
    eeInterpBlockEnd = 0;
    exec(opERET);
    EXPECT_EQ(eeRegisters.pc, 0x00100800u);
    EXPECT_EQ(cp0(cop0Status), 0x10900002u);  // EXL left as it was
    EXPECT_EQ(eeInterpBlockEnd, 1u);

    eeInterpBlockEnd = 0;
    exec(opERET);
    EXPECT_EQ(eeRegisters.pc, 0x00100400u);
    EXPECT_EQ(cp0(cop0Status), 0x10900000u);
    EXPECT_EQ(eeInterpBlockEnd, 1u);

    // Leaving the handler with IE and EIE set tests the interrupts.
    interruptTestProbe().calls.clear();
    cp0(cop0Status) = 0x00010003;
    exec(opERET);
    EXPECT_EQ(interruptTestProbe().calls.size(), 3u);
}

TEST_F(Cop0Status, Bc0Branches) {
    eeMemWrite32(codeAddress + 4, 0);  // the delay slot: nop
    InterpreterProbe& probe = interpreterProbe();

    probe.clear();
    exec(bc0(0, 8));  // BC0F: nothing
    EXPECT_EQ(eeRegisters.pc, codeAddress + 4);
    EXPECT_TRUE(probe.branchUpdates.empty());

    exec(bc0(2, 8));  // BC0FL: skips its slot, no update
    EXPECT_EQ(eeRegisters.pc, codeAddress + 8);
    EXPECT_TRUE(probe.branchUpdates.empty());

    for (u32 kind : {1u, 3u}) {  // BC0T, BC0TL: always taken
        SCOPED_TRACE(kind);
        probe.clear();
        const u32 cycle = eeRegisters.cycle;
        exec(bc0(kind, -2));
        EXPECT_EQ(eeRegisters.pc, codeAddress + 4 - 8);
        EXPECT_EQ(eeRegisters.cycle, cycle + 1);  // the delay slot ran
        ASSERT_EQ(probe.branchUpdates.size(), 1u);
        EXPECT_EQ(probe.branchUpdates[0].pc, codeAddress - 4);
    }
}

// ---------------------------------------------------------------------------
// Exceptions

TEST_F(Cop0Exceptions, VectorsCauseEpcAndExl) {
    constexpr u32 pc = 0x00100104;  // the raising instruction is at 0x00100100
    constexpr u32 target = 0x00100800;
    const struct {
        const char* name;
        u32 cause;
        u32 inDelaySlot;
        u32 status;
        u32 pc, epc, causeAfter;
        const char* console;
    } cases[] = {
        {"syscall", cop0CauseSyscall, 0, 0x10900000, 0x80000180, 0x00100100, 0x20, ""},
        {"syscall with BEV", cop0CauseSyscall, 0, 0x10D00000, 0xBFC00380, 0x00100100, 0x20, ""},
        {"trap", cop0CauseTrap, 0, 0x00000000, 0x80000180, 0x00100100, 0x34, ""},
        {"intc", cop0CauseIntc, 0, 0x00010401, 0x80000200, 0x00100104, 0x800400, ""},
        {"dmac with BEV", cop0CauseDmac, 0, 0x00410801, 0xBFC00400, 0x00100104, 0x800800, ""},
        {"timer", cop0CauseTimer, 0, 0x00018001, 0x80000200, 0x00100104, 0x808000, ""},
        // In the slot of a taken branch: BD, and EPC names the branch.
        {"trap in a slot", cop0CauseTrap, 1, 0x00000000, 0x80000180, 0x001000FC, 0x80000034, "branch delay!!\n"},
        {"syscall in a slot with BEV", cop0CauseSyscall, 1, 0x00400000, 0xBFC00380, 0x001000FC, 0x80000020,
         "branch delay!!\n"},
        // An interrupt after a completed slot resumes at the branch's target.
        {"interrupt after a slot", cop0CauseIntc, 1, 0x00010401, 0x80000200, target, 0x800400, "branch delay!!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        console.output.clear();
        eeRegisters.pc = pc;
        eeInterpBranchTarget = target;
        eeInterpExceptionTaken = 0;
        cp0(cop0Status) = c.status;
        cp0(cop0EPC) = 0xDEAD;
        cpuException(c.cause, c.inDelaySlot);
        EXPECT_EQ(eeRegisters.pc, c.pc);
        EXPECT_EQ(cp0(cop0EPC), c.epc);
        EXPECT_EQ(cp0(cop0Cause), c.causeAfter);
        EXPECT_EQ(cp0(cop0Status), c.status | cop0StatusEXL);
        EXPECT_EQ(eeInterpExceptionTaken, 1u);
        EXPECT_EQ(console.output, c.console);
    }
}

TEST_F(Cop0Exceptions, WhileExlIsSetTheExceptionIsDropped) {
    for (u32 inDelaySlot : {0u, 1u}) {
        SCOPED_TRACE(inDelaySlot);
        console.output.clear();
        eeRegisters.pc = 0x00100104;
        eeInterpExceptionTaken = 0;
        cp0(cop0Status) = 0x00000002;
        cp0(cop0EPC) = 0x00100040;
        cpuException(cop0CauseTrap, inDelaySlot);
        EXPECT_EQ(eeRegisters.pc, 0x00100104u);
        EXPECT_EQ(cp0(cop0EPC), 0x00100040u);
        EXPECT_EQ(cp0(cop0Cause), 0x34u);  // replaced all the same, without BD
        EXPECT_EQ(cp0(cop0Status), 0x00000002u);
        EXPECT_EQ(eeInterpExceptionTaken, 0u);  // a branch goes on to its target
        EXPECT_EQ(console.output, std::string(inDelaySlot ? "branch delay!!\n" : "") +
                                      "cpuException: Status.EXL = 1\n");
    }
}

TEST_F(Cop0Exceptions, ExceptionRunsTheStatusUpdate) {
    eeMemReadLUT = eeMemUserReadLUT;
    eeMemWriteLUT = eeMemUserWriteLUT;
    cp0(cop0Status) = 0x00010011;  // user mode, interrupts enabled
    eeRegisters.pc = 0x00100104;
    interruptTestProbe().calls.clear();
    cpuException(cop0CauseSyscall, 0);
    EXPECT_EQ(eeMemReadLUT, eeMemKernelReadLUT);  // EXL: kernel mode
    EXPECT_TRUE(interruptTestProbe().calls.empty());
}

TEST_F(Cop0Exceptions, TlbMissSetsContextEntryHiAndBadVAddr) {
    eeRegisters.pc = 0x00100104;
    eeRegisters.cycle = 0x55;
    cp0(cop0Status) = 0x10400000;  // BEV does not matter to a miss
    cp0(cop0Context) = 0xFF80000F;
    cp0(cop0EntryHi) = 0x00001FFF;
    cpuTlbMissRead(0xC1234ABC, 0);
    EXPECT_EQ(console.output, "cpuTlbMiss 100104, 55, status=10400000, code=8\n");
    EXPECT_EQ(eeRegisters.pc, 0x80000000u);
    EXPECT_EQ(cp0(cop0EPC), 0x00100100u);
    EXPECT_EQ(cp0(cop0BadVAddr), 0xC1234ABCu);
    EXPECT_EQ(cp0(cop0Cause), 8u);
    EXPECT_EQ(cp0(cop0Context), 0xFF80000Fu | ((0xC1234ABCu >> 13) << 4));
    EXPECT_EQ(cp0(cop0EntryHi), 0xC1234000u | 0x1FFF);
    EXPECT_EQ(cp0(cop0Status), 0x10400002u);
    EXPECT_EQ(eeInterpExceptionTaken, 1u);

    // A second miss inside the handler: the general vector, EPC kept.
    console.output.clear();
    eeRegisters.pc = 0x80000014;
    cpuTlbMissWrite(0x20000010, 0);
    EXPECT_EQ(console.output, "cpuTlbMiss 80000014, 55, status=10400002, code=c\n");
    EXPECT_EQ(eeRegisters.pc, 0x80000180u);
    EXPECT_EQ(cp0(cop0EPC), 0x00100100u);
    EXPECT_EQ(cp0(cop0Cause), 12u);
    EXPECT_EQ(cp0(cop0BadVAddr), 0x20000010u);
}

TEST_F(Cop0Exceptions, TlbMissInADelaySlot) {
    eeRegisters.pc = 0x00100104;
    cp0(cop0Status) = 0;
    cpuTlbMissRead(0x20000000, 1);
    EXPECT_EQ(console.output, "cpuTlbMiss 100104, 0, status=0, code=8\nbranch delay!!\n");
    EXPECT_EQ(eeRegisters.pc, 0x80000000u);
    EXPECT_EQ(cp0(cop0EPC), 0x001000FCu);
    EXPECT_EQ(cp0(cop0Cause), 0x80000008u);

    // With EXL set neither BD nor EPC changes.
    eeRegisters.pc = 0x80000010;
    cpuTlbMissWrite(0x20000000, 1);
    EXPECT_EQ(cp0(cop0EPC), 0x001000FCu);
    EXPECT_EQ(cp0(cop0Cause), 12u);
}

// The interpreter side: a taken branch whose slot raises goes on at the vector,
// its block ends, and a jump traces no call that has not happened.
TEST_F(Cop0Exceptions, TakenJumpWithAFaultingSlot) {
    // jal 0x00100800; teq $0, $0
    eeMemWrite32(codeAddress, 0x0C000000 | (0x00100800 >> 2));
    eeMemWrite32(codeAddress + 4, 0x00000034);
    eeRegisters.pc = codeAddress;
    cp0(cop0Status) = 0;
    InterpreterProbe& probe = interpreterProbe();
    probe.clear();
    eeInterpExecuteBlock();
    EXPECT_EQ(eeRegisters.pc, 0x80000180u);
    EXPECT_EQ(cp0(cop0EPC), codeAddress);
    EXPECT_EQ(cp0(cop0Cause), 0x80000034u);
    EXPECT_EQ(eeRegisters.inDelaySlot, 0u);
    EXPECT_EQ(eeInterpBlockEnd, 1u);
    EXPECT_TRUE(probe.traces.empty());
    ASSERT_EQ(probe.branchUpdates.size(), 1u);
    EXPECT_EQ(probe.branchUpdates[0].pc, 0x80000180u);
}

// ---------------------------------------------------------------------------
// TLB

namespace {

struct EntryRegs {
    u32 pageMask, entryHi, entryLo0, entryLo1;
};

void setEntryRegs(const EntryRegs& r) {
    cp0(cop0PageMask) = r.pageMask;
    cp0(cop0EntryHi) = r.entryHi;
    cp0(cop0EntryLo0) = r.entryLo0;
    cp0(cop0EntryLo1) = r.entryLo1;
}

// EntryLo for a physical address: PFN from bit 6, with V (and D, G).
constexpr u32 entryLo(u32 physical, u32 flags = 7) { return (physical >> 12) << 6 | flags; }

uintptr_t ramPage(u32 physical) { return reinterpret_cast<uintptr_t>(eeRam + physical); }

}  // namespace

TEST_F(Cop0Tlb, MapEntryStoresEveryField) {
    const struct {
        EntryRegs regs;
        TlbEntry expected;
    } cases[] = {
        {{0, 0x30000ABC, entryLo(0x00200000), entryLo(0x00300000, 6)},
         {0, 0x30000ABC, 0x8007, 0xC006, 0, 0xFFF, 0, 0xABC, 0x30000000, 0x80200000, 0x80300000}},
        {{0x6000, 0x40006FFF, entryLo(0x01234000, 3), entryLo(0x00008000, 3)},
         {0x6000, 0x40006FFF, 0x48D03, 0x203, 3, 0xFFC, 1, 0xFFF, 0x40000000, 0x81234000, 0x80008000}},
        {{0x01FFE000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE},
         {0x01FFE000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFF, 0, 0, 0xFFF, 0xFE000000, 0xFF000000, 0xFF000000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.regs.entryHi);
        setEntryRegs(c.regs);
        tlbMapEntry(9);
        EXPECT_EQ(std::memcmp(&tlb[9], &c.expected, sizeof(TlbEntry)), 0)
            << std::hex << tlb[9].ignoreMask << " " << tlb[9].compareMask << " " << tlb[9].G << " "
            << tlb[9].ASID << " " << tlb[9].VPN2 << " " << tlb[9].PFN0 << " " << tlb[9].PFN1;
        tlbUnmapEntry(9);
    }
}

TEST_F(Cop0Tlb, FourKilobytePagesMapAndReadRam) {
    std::memcpy(eeRam + 0x00200010, "\x11\x22\x33\x44", 4);
    std::memcpy(eeRam + 0x00300020, "\x55\x66\x77\x88", 4);
    setEntryRegs({0, 0x30000000, entryLo(0x00200000), entryLo(0x00300000)});
    cp0(cop0Index) = 5;
    exec(opTLBWI);
    for (uintptr_t* table : {eeMemKernelReadLUT, eeMemKernelWriteLUT, eeMemUserReadLUT, eeMemUserWriteLUT}) {
        EXPECT_EQ(table[0x30000], ramPage(0x00200000));
        EXPECT_EQ(table[0x30001], ramPage(0x00300000));
        EXPECT_EQ(table[0x30002], 0u);
    }
    u32 w = 0;
    ASSERT_EQ(eeMemRead32(0x30000010, &w), 0);
    EXPECT_EQ(w, 0x44332211u);
    ASSERT_EQ(eeMemRead32(0x30001020, &w), 0);
    EXPECT_EQ(w, 0x88776655u);
}

TEST_F(Cop0Tlb, SixteenKilobytePagesAndInvalidHalves) {
    setEntryRegs({0x6000, 0x40000000, entryLo(0x00200000), entryLo(0x00400000)});
    tlbMapEntry(0);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(eeMemKernelReadLUT[0x40000 + i], ramPage(0x00200000 + 0x1000 * i)) << i;
        EXPECT_EQ(eeMemKernelReadLUT[0x40004 + i], ramPage(0x00400000 + 0x1000 * i)) << i;
    }
    EXPECT_EQ(eeMemKernelReadLUT[0x40008], 0u);

    // Only the valid half is mapped.
    setEntryRegs({0x6000, 0x50000000, entryLo(0x00200000, 5), entryLo(0x00400000)});
    tlbMapEntry(1);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(eeMemKernelReadLUT[0x50000 + i], 0u) << i;
        EXPECT_EQ(eeMemKernelReadLUT[0x50004 + i], ramPage(0x00400000 + 0x1000 * i)) << i;
    }
}

TEST_F(Cop0Tlb, ScratchpadEntryStoresFieldsButMapsNothing) {
    setEntryRegs({0x6000, 0x70000000, entryLo(0x00200000), entryLo(0x00400000)});
    tlbMapEntry(2);
    EXPECT_EQ(tlb[2].VPN2, 0x70000000u);
    EXPECT_EQ(tlb[2].PFN0, 0x80200000u);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(eeMemKernelReadLUT[0x70000 + i], reinterpret_cast<uintptr_t>(scratchpadMem + 0x1000 * i));
    for (u32 i = 4; i < 8; ++i) EXPECT_EQ(eeMemKernelReadLUT[0x70000 + i], 0u);
}

TEST_F(Cop0Tlb, WriteIndexOutOfRangeChangesNothing) {
    setEntryRegs({0, 0x30000000, entryLo(0x00200000), entryLo(0x00300000)});
    for (u32 index : {48u, 63u}) {
        cp0(cop0Index) = index;
        exec(opTLBWI);
        cp0(cop0Random) = index;
        exec(opTLBWR);
    }
    const TlbEntry zero{};
    for (const TlbEntry& e : tlb) EXPECT_EQ(std::memcmp(&e, &zero, sizeof zero), 0);
    EXPECT_EQ(eeMemKernelReadLUT[0x30000], 0u);

    cp0(cop0Index) = 0x40 | 47;  // only the low six bits count
    exec(opTLBWI);
    EXPECT_EQ(tlb[47].VPN2, 0x30000000u);
    EXPECT_EQ(eeMemKernelReadLUT[0x30000], ramPage(0x00200000));

    setEntryRegs({0, 0x31000000, entryLo(0x00200000), entryLo(0x00300000)});
    cp0(cop0Random) = 3;
    exec(opTLBWR);
    EXPECT_EQ(tlb[3].VPN2, 0x31000000u);
    EXPECT_EQ(cp0(cop0Random), 3u);  // never advanced
}

// Rewriting an entry takes its old pages out of the user tables; the kernel
// pair, the one in use, keeps what it was last given.
TEST_F(Cop0Tlb, RewritingAnEntryUnmapsItsOldPages) {
    setEntryRegs({0, 0x30000000, entryLo(0x00200000), entryLo(0x00300000)});
    cp0(cop0Index) = 7;
    exec(opTLBWI);
    setEntryRegs({0, 0x32000000, entryLo(0x00500000), 0});
    exec(opTLBWI);
    EXPECT_EQ(eeMemUserReadLUT[0x30000], 0u);
    EXPECT_EQ(eeMemUserWriteLUT[0x30001], 0u);
    EXPECT_EQ(eeMemKernelReadLUT[0x30000], ramPage(0x00200000));
    EXPECT_EQ(eeMemUserReadLUT[0x32000], ramPage(0x00500000));
    EXPECT_EQ(eeMemUserReadLUT[0x32001], 0u);

    // The stored fields, not COP0, say what to unmap.
    setEntryRegs({0, 0x33000000, 0, 0});
    tlbUnmapEntry(7);
    EXPECT_EQ(eeMemUserReadLUT[0x32000], 0u);
}

TEST_F(Cop0Tlb, StoredEntryMapsWithoutCop0) {
    setEntryRegs({0, 0x30000000, entryLo(0x00200000), entryLo(0x00300000)});
    tlbMapEntry(4);
    tlbUnmapEntry(4);
    EXPECT_EQ(eeMemUserReadLUT[0x30000], 0u);
    setEntryRegs({0, 0, 0, 0});
    tlbMapStoredEntry(4);
    EXPECT_EQ(eeMemUserReadLUT[0x30000], ramPage(0x00200000));
    EXPECT_EQ(eeMemUserReadLUT[0x30001], ramPage(0x00300000));
    EXPECT_EQ(tlb[4].EntryHi, 0x30000000u);
}

TEST_F(Cop0Tlb, ProbeCountsAndReadOnlyPrints) {
    std::vector<u32> indexes;
    for (int i = 0; i < 50; ++i) {
        exec(opTLBP);
        indexes.push_back(cp0(cop0Index));
    }
    EXPECT_EQ(indexes[0], 1u);
    EXPECT_EQ(indexes[46], 47u);
    EXPECT_EQ(indexes[47], 0u);  // the 48th
    EXPECT_EQ(indexes[48], 1u);

    const EeRegisterFile before = eeRegisters;
    exec(opTLBR);
    EXPECT_EQ(console.output, "COP0_TLBR\n");
    EXPECT_EQ(std::memcmp(eeRegisters.CP0, before.CP0, sizeof before.CP0), 0);
}

// ---------------------------------------------------------------------------
// Guest programs

namespace {

struct ExceptionRecord {
    u32 vector, cause, epc, status, badVAddr, context, entryHi;
};

std::vector<ExceptionRecord> readLog(EeGuest& guest) {
    std::vector<ExceptionRecord> records;
    const u32 log = guest.symbol("log");
    const u32 end = guest.read32(guest.symbol("logPtr"));
    for (u32 at = log; at < end; at += 32)
        records.push_back({guest.read32(at), guest.read32(at + 4), guest.read32(at + 8), guest.read32(at + 12),
                           guest.read32(at + 16), guest.read32(at + 20), guest.read32(at + 24)});
    return records;
}

}  // namespace

TEST_F(Cop0, GuestExceptionsEnterTheirVectors) {
    ASSERT_TRUE(guest.loadElf("ee/cop0_exceptions.elf"));
    ASSERT_TRUE(guest.runTo("done", 1000));
    const std::vector<ExceptionRecord> records = readLog(guest);

    constexpr u32 handlerStatus = resetStatus | cop0StatusEXL;
    const struct {
        const char* name;
        u32 vector, cause, epc;
        u32 badVAddr;  // 0: not checked
    } expected[] = {
        {"syscall", 0x180, 0x20, guest.symbol("atSyscall"), 0},
        {"trap", 0x180, 0x34, guest.symbol("atTrap"), 0},
        {"load miss", 0x000, 8, guest.symbol("atLoad"), 0x20003454},
        {"store miss", 0x000, 12, guest.symbol("atStore"), 0x20003458},
        {"fetch miss", 0x000, 8, 0x21000000, 0x21000000},
        {"syscall in a slot", 0x180, 0x80000020, guest.symbol("sysBranch"), 0},
        {"load miss in a slot", 0x000, 0x80000008, guest.symbol("loadBranch"), 0x20000000},
    };
    ASSERT_EQ(records.size(), std::size(expected));
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(records[i].vector, expected[i].vector);
        EXPECT_EQ(records[i].cause, expected[i].cause);
        EXPECT_EQ(records[i].epc, expected[i].epc);
        EXPECT_EQ(records[i].status, handlerStatus);
        if (expected[i].badVAddr) {
            EXPECT_EQ(records[i].badVAddr, expected[i].badVAddr);
            EXPECT_EQ(records[i].context, (expected[i].badVAddr >> 13) << 4);
            EXPECT_EQ(records[i].entryHi, expected[i].badVAddr & 0xFFFFE000);
        }
    }
    // Every ERET cleared EXL again; the retried branches went where they should.
    EXPECT_EQ(guest.gpr(23), 0u);                                    // $s7: no wrong path taken
    EXPECT_EQ(guest.gpr(18), 0x600DF00Du);                           // $s2: the retried load
    EXPECT_EQ(guest.gpr(19), u64{handlerStatus});                    // $s3: ERET via ErrorEPC kept EXL
    EXPECT_EQ(eeRegisters.inDelaySlot, 0u);
}

TEST_F(Cop0, GuestTlbWritesMapPages) {
    ASSERT_TRUE(guest.loadElf("ee/cop0_tlb.elf"));
    ASSERT_TRUE(guest.runTo("done", 1000));
    EXPECT_EQ(guest.gpr(16), 0x11111111u);  // $s0: 0x30000010 -> RAM 0x00200010
    EXPECT_EQ(guest.gpr(17), 0x22222222u);  // $s1: the odd page -> RAM 0x00300020
    EXPECT_EQ(guest.gpr(18), 0x33333333u);  // $s2: a store through the mapping reached RAM
    EXPECT_EQ(guest.gpr(19), 1u);           // $s3, $s4: TLBP counts
    EXPECT_EQ(guest.gpr(20), 2u);
    EXPECT_NE(console.output.find("COP0_TLBR\n"), std::string::npos);
    EXPECT_EQ(guest.gpr(21), 0x44444444u);  // $s5: the fourth page of a 16 KB half
    EXPECT_EQ(guest.gpr(23), 0x40004000u);  // $s7: the invalid odd half missed
    EXPECT_EQ(guest.gpr(22), 0u);           // $s6: not loaded
    // The rewrite took the old pages out of the user tables.
    EXPECT_EQ(eeMemUserReadLUT[0x30000], 0u);
    EXPECT_EQ(eeMemUserReadLUT[0x30001], 0u);
    EXPECT_EQ(eeMemUserReadLUT[0x40003], ramPage(0x00203000));
}

TEST_F(Cop0, GuestStatusChangesRetestInterrupts) {
    ASSERT_TRUE(guest.loadElf("ee/cop0_status.elf"));
    ASSERT_TRUE(guest.runTo("done", 100));
    // Each Status change that leaves interrupts enabled runs the INTC, DMAC
    // and timer tests, in this order, with that Status.
    const u32 expected[] = {0x00010C01, 0x00010C01, 0x00010C01, 0x00010C11};
    const auto& calls = interruptTestProbe().calls;
    ASSERT_EQ(calls.size(), 3 * std::size(expected));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].test, "IDT"[i % 3]);
        EXPECT_EQ(calls[i].status, expected[i / 3]);
    }
    EXPECT_EQ(guest.gpr(16), 0x00010C11u);  // $s0: DI ignored in user mode
}

TEST_F(Cop0, GuestInterruptAfterADelaySlotResumesAtTheTarget) {
    ASSERT_TRUE(guest.loadElf("ee/cop0_interrupt.elf"));
    interruptTestProbe().timerTakesInterrupt = true;
    ASSERT_TRUE(guest.runTo("done", 100));
    EXPECT_EQ(guest.gpr(18), 1u);                          // $s2: one interrupt
    EXPECT_EQ(guest.gpr(16), u64{cop0CauseTimer});         // $s0: Cause, BD clear
    EXPECT_EQ(guest.gpr(17), u64{guest.symbol("target")});  // $s1: EPC
    EXPECT_EQ(guest.gpr(19), 1u);                          // $s3: the target ran once
    EXPECT_EQ(guest.gpr(23), 0u);                          // $s7: never past the slot
    EXPECT_NE(console.output.find("branch delay!!\n"), std::string::npos);
}
