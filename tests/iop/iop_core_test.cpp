// The IOP core: reset state, start-up, exception entry, timed events and the
// branch test's interrupt and BIOS-call steps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ee/hw.h"
#include "ee/interpreter.h"
#include "services/config.h"
#include "iop/iop.h"
#include "iop/iop_bios.h"
#include "iop/iop_interp.h"
#include "services/log.h"
#include "support/files.h"
#include "support/iop_guest.h"
#include "support/sinks.h"

namespace {

// Each test here puts the core into a chosen state by writing its registers and hardware words
// directly, calls one entry point such as reset, start-up, an exception or the branch test, and
// reads the same state back. Nearly all of that state is global: iopRegs, Config, the hardware
// words and the back-end tables. The fixture switches tracing and console output off on both sides
// of a test. Tests that swap a back end's init for a failing one must put the table back
// themselves or do it in a child process.
class IopCore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(guest.ready());
        varLog = 0;
        Config.Ps2Out = 0;
    }
    void TearDown() override {
        varLog = 0;
        Config.Ps2Out = 0;
    }
    // Opens every gate an interrupt must pass: the same bit pending in IREG and allowed in IMASK,
    // ICTRL on, and IEc with IM2 in Status. Status is assigned whole, so BEV is clear and the
    // exception goes to the general vector.
    static void enableInterrupts() {
        iopHwSetWord(iopHwIREG, 0x1);
        iopHwSetWord(iopHwIMASK, 0x1);
        iopHwSetWord(iopHwICTRL, 0x1);
        iopRegs.CP0[iopCp0Status] = iopStatusIEc | iopStatusIM2;
    }
    IopGuest guest;
    RecordingConsole console;
};

TEST_F(IopCore, ResetClearsEverythingButThreeWords) {
    // A non-zero pattern makes any field that reset forgets differ from the zeroed copy below.
    std::memset(&iopRegs, 0xA5, sizeof iopRegs);
    iopCpuReset();
    IopRegisterFile expected{};
    expected.pc = 0xBFC00000;
    expected.CP0[12] = 0x10900000;
    expected.CP0[15] = 0x1F;
    EXPECT_EQ(std::memcmp(&iopRegs, &expected, sizeof iopRegs), 0);
}

TEST_F(IopCore, StartUpDefaultsTheClockAndChoosesTheBackEnd) {
    struct Case {
        u32 psxClk, expectedClk, cpu;
        iopCpuOps* backend;
        int result;
        bool fellBack;
    };
    // A clock of 0 is replaced by the default, any other value is kept. The fallback case has to
    // come last: the folder is shared by the whole loop, so the "Cpu=1" it writes would still be
    // in the file for later cases.
    const Case cases[] = {
        {0, 36864000, 1, &iopIntOps, 0, false},
        {12345, 12345, 1, &iopIntOps, 0, false},
        {0, 36864000, 0, &iopRecOps, 0, false},
        {0, 36864000, 0, &iopIntOps, 0, true},  // the recompiler's init fails here: the interpreter runs
    };
    const iopCpuOps savedRec = iopRecOps;
    ScopedConfigFolder configFolder;
    for (const Case& c : cases) {
        RecordingMessages messages;
        // Starting from savedRec keeps a case from inheriting a failing init set by an earlier
        // one.
        iopRecOps.init = c.fellBack ? +[] { return -1; } : savedRec.init;
        Config.PsxClk = c.psxClk;
        Config.Cpu = c.cpu;
        // Set beforehand so that the 0 checked below shows start-up cleared it.
        Log = 1;
        EXPECT_EQ(iopCpuInit(), c.result);
        EXPECT_EQ(Config.PsxClk, c.expectedClk);
        EXPECT_EQ(iopCpuOpsActive, c.backend);
        EXPECT_EQ(Log, 0u);
        // The fallback is told and kept: the setting now names the interpreter, in the file too.
        EXPECT_EQ(messages.texts.size(), c.fellBack ? 1u : 0u);
        EXPECT_EQ(Config.Cpu, c.fellBack ? 1u : c.cpu);
        // The first two cases also run with Cpu at 1, yet must not write it: only a fallback saves
        // the setting.
        EXPECT_EQ(configFolder.fileText().find("Cpu=1") != std::string::npos, c.fellBack);
        iopCpuOpsActive->shutdown();
    }
    iopRecOps = savedRec;
    Config.Cpu = 1;
    iopCpuOpsActive = &iopIntOps;
}

TEST_F(IopCore, ExceptionVectorsAndTheModeStack) {
    struct Case {
        u32 status, vector, statusAfter;
    };
    // Entry shifts the low six bits of Status left by two, dropping the oldest pair: 0x0D (00 11
    // 01) becomes 0x34 (11 01 00). The bits above stay, and BEV among them picks the boot vector.
    const Case cases[] = {
        {0x0000000D, iopVectorGeneral, 0x00000034},
        {iopStatusBEV | 0x3F, iopVectorBoot, iopStatusBEV | 0x3C},
        {0x10900001, iopVectorGeneral, 0x10900004},
    };
    for (const Case& c : cases) {
        iopRegs.CP0[iopCp0Status] = c.status;
        iopRegs.pc = 0x2000;
        iopException(iopExceptionSyscall, 0);
        EXPECT_EQ(iopRegs.pc, c.vector) << std::hex << c.status;
        EXPECT_EQ(iopRegs.CP0[iopCp0Status], c.statusAfter) << std::hex << c.status;
        EXPECT_EQ(iopRegs.CP0[iopCp0EPC], 0x2000u);
        // Exception code 8, syscall, sits from bit 2 upward: 8 << 2 is 0x20.
        EXPECT_EQ(iopRegs.CP0[iopCp0Cause], 0x20u);
    }
}

TEST_F(IopCore, ADelaySlotExceptionSetsBdAndLogsIt) {
    varLog = (1u << 20) | varLogToConsole;
    Config.Ps2Out = 1;
    // Stale bits show that Cause is replaced, not merged into.
    iopRegs.CP0[iopCp0Cause] = 0xFFFF;
    // With the delay-slot argument set, pc names the slot at 0x3004 and EPC must name the branch
    // before it, 0x3000, so that a return runs the branch again.
    iopRegs.pc = 0x3004;
    iopException(iopExceptionSyscall, 1);
    EXPECT_EQ(iopRegs.CP0[iopCp0Cause], 0x80000020u);
    EXPECT_EQ(iopRegs.CP0[iopCp0EPC], 0x3000u);
    EXPECT_EQ(console.output, "bd set\n");
}

TEST_F(IopCore, AnInterruptedGteCommandLosesBit25) {
    iopMemWrite32(0x4000, 0x4A180001);
    // The same command in the next word must keep its bit: only the word at pc is changed.
    iopMemWrite32(0x4004, 0x4A180001);
    iopRegs.pc = 0x4000;
    iopException(iopExceptionInterrupt, 0);
    EXPECT_EQ(iopMemRead32(0x4000), 0x48180001u);
    EXPECT_EQ(iopMemRead32(0x4004), 0x4A180001u);
    iopRegs.pc = 0x4008;  // any other word stays
    iopMemWrite32(0x4008, 0x48180041);
    iopException(iopExceptionInterrupt, 0);
    EXPECT_EQ(iopMemRead32(0x4008), 0x48180041u);
}

TEST_F(IopCore, EveryInterruptExceptionRaisesIntcLine1) {
    for (int i = 0; i < 2; ++i) {
        eeHwSetReg32(INTC_STAT, 0);
        // Needed on each pass: taking the exception shifts IEc out of the current-mode place in
        // Status, so a second branch test would otherwise take no interrupt.
        enableInterrupts();
        iopBranchTest();
        // Bit 10 is the pending bit that pairs with IM2; the exception code for an interrupt is 0.
        EXPECT_EQ(iopRegs.CP0[iopCp0Cause], 0x400u);
        EXPECT_EQ(iopRegs.pc, iopVectorGeneral);
        EXPECT_EQ(eeHwReg32(INTC_STAT) & 0x2, 0x2u) << i;
    }
    // In a delay slot Cause is not exactly 0x400: no line.
    eeHwSetReg32(INTC_STAT, 0);
    iopException(iopExceptionInterrupt, 1);
    EXPECT_EQ(eeHwReg32(INTC_STAT) & 0x2, 0u);
}

TEST_F(IopCore, InterruptsNeedEveryGate) {
    struct Case {
        const char* name;
        void (*spoil)();
    };
    const Case cases[] = {
        {"ICTRL 0", [] { iopHwSetWord(iopHwICTRL, 0); }},
        {"IREG & IMASK 0", [] { iopHwSetWord(iopHwIMASK, 0x2); }},
        {"IEc clear", [] { iopRegs.CP0[iopCp0Status] &= ~iopStatusIEc; }},
        {"IM2 clear", [] { iopRegs.CP0[iopCp0Status] &= ~iopStatusIM2; }},
    };
    // Each case opens all the gates and then closes one. The IMASK case leaves both registers
    // non-zero, 0x1 and 0x2, so it is their AND that has to be tested. An unchanged pc means no
    // exception was taken.
    for (const Case& c : cases) {
        enableInterrupts();
        iopRegs.pc = 0x5000;
        c.spoil();
        iopBranchTest();
        EXPECT_EQ(iopRegs.pc, 0x5000u) << c.name;
    }
}

TEST_F(IopCore, ScheduledEventsAreServedWhenDue) {
    iopRegs.cycle = 100;
    iopScheduleEvent(iopEventSio, 10);
    EXPECT_EQ(iopRegs.eventMask, 1u << 16);
    EXPECT_EQ(iopRegs.eventStart[16], 100u);
    EXPECT_EQ(iopRegs.eventDelay[16], 10u);
    // An event is due once cycle minus start reaches its delay: 109 - 100 is 9, one short of 10.
    iopRegs.cycle = 109;
    iopBranchTest();
    EXPECT_EQ(iopRegs.eventMask, 1u << 16);  // not yet due
    iopRegs.cycle = 110;
    iopBranchTest();
    EXPECT_EQ(iopRegs.eventMask, 0u);

    // Delay 0 is due at once; the difference is taken unsigned across the wrap.
    iopRegs.cycle = 0xFFFFFFF0;
    iopScheduleEvent(iopEventDev9, 0);
    iopScheduleEvent(iopEventUsb, 0x20);
    // 0x0F - 0xFFFFFFF0 is 0x1F unsigned, one short of the USB delay of 0x20, so only the DEV9
    // event goes; at 0x10 the difference is 0x20.
    iopRegs.cycle = 0x0000000F;
    iopBranchTest();
    EXPECT_EQ(iopRegs.eventMask, 1u << 21);
    iopRegs.cycle = 0x10;
    iopBranchTest();
    EXPECT_EQ(iopRegs.eventMask, 0u);
}

TEST_F(IopCore, QueuingAPendingEventRestartsIt) {
    iopRegs.cycle = 0;
    iopScheduleEvent(iopEventCdrom, 50);
    iopRegs.cycle = 40;
    iopScheduleEvent(iopEventCdrom, 50);
    // Counted from the first request 60 cycles have passed and the event would be due; counted
    // from the second, at 40, only 20 have. It falls due at 90.
    iopRegs.cycle = 60;
    iopBranchTest();
    EXPECT_EQ(iopRegs.eventMask, 1u << 17);
    iopRegs.cycle = 90;
    iopBranchTest();
    EXPECT_EQ(iopRegs.eventMask, 0u);
}

// Even with delay 0 such bits stay in the mask, so a non-zero eventMask does not mean that
// something will be served.
TEST_F(IopCore, BitsWithoutAHandlerAreNeverServed) {
    iopScheduleEvent(0, 0);
    iopScheduleEvent(31, 0);
    iopBranchTest();
    EXPECT_EQ(iopRegs.eventMask, (1u << 0) | (1u << 31));
}

// Counts calls of the handler installed for A0 function 0x3F. It lives outside the test because a
// handler is a plain function pointer, whose lambda cannot capture.
u32 putsCalls = 0;

TEST_F(IopCore, BiosCallsAreTracedAndServedOnlyWithConsoleOutput) {
    varLog = (1u << 23) | varLogToConsole;
    // Only the low byte selects the function: the extra 0x100 does not show in the trace, which
    // prints 3f.
    iopRegs.GPR[9] = 0x13F;  // function 0x3F
    iopRegs.GPR[4] = 1, iopRegs.GPR[5] = 2, iopRegs.GPR[6] = 3, iopRegs.GPR[7] = 4;
    biosA0Handlers[0x3F] = [] { ++putsCalls; };

    iopRegs.pc = 0xA0;
    iopBranchTest();  // console output off
    EXPECT_EQ(putsCalls, 0u);
    EXPECT_EQ(iopRegs.pc, 0xA0u);

    Config.Ps2Out = 1;
    iopRegs.cycle = 0x10;
    iopBranchTest();
    EXPECT_EQ(putsCalls, 1u);
    EXPECT_EQ(console.output, "000000a0 00000010: Bios call a0: printf (3f) 1,2,3,4\n");

    // B0 0x17 is not traced; other vectors and addresses end the test.
    console.output.clear();
    iopRegs.GPR[9] = 0x17;
    iopRegs.pc = 0x800000B0;
    iopBranchTest();
    EXPECT_EQ(console.output, "");
    iopRegs.GPR[9] = 0x05;
    iopRegs.pc = 0xC0;
    iopBranchTest();
    EXPECT_EQ(console.output, "000000c0 00000010: Bios call c0: get_free_TCB_slot (5) 1,2,3,4\n");
    console.output.clear();
    iopRegs.pc = 0xA4;
    iopBranchTest();
    EXPECT_EQ(console.output, "");
}

TEST_F(IopCore, RestartSwitchesTheBackEnd) {
    Config.Cpu = 1;
    // The active back end disagrees with the setting, so the restart has to go by Config.Cpu to
    // pass.
    iopCpuOpsActive = &iopRecOps;
    iopCpuRestart();
    EXPECT_EQ(iopCpuOpsActive, &iopIntOps);
}

TEST_F(IopCore, RestartWithAFailingRecompilerRunsTheInterpreter) {
    ScopedConfigFolder configFolder;
    RecordingMessages messages;
    const iopCpuOps savedRec = iopRecOps;
    iopRecOps.init = [] { return -1; };
    // The interpreter is active before and after, so it is the message and the changed setting
    // that show the recompiler was tried.
    iopCpuOpsActive = &iopIntOps;
    Config.Cpu = 0;  // the recompiler, whose init fails
    iopCpuRestart();
    // Put back before the checks, since a failing ASSERT leaves the test at once and would keep
    // the broken init for later tests.
    iopRecOps = savedRec;
    EXPECT_EQ(iopCpuOpsActive, &iopIntOps);
    EXPECT_EQ(Config.Cpu, 1u);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find("switching to Interpreter"), std::string::npos);
    EXPECT_NE(configFolder.fileText().find("Cpu=1"), std::string::npos);
}

TEST_F(IopCore, RestartWithAFailingInterpreterExits) {
    Config.Cpu = 1;
    // The statement runs in a child process, so the failing init never reaches this process's
    // table and needs no restoring.
    EXPECT_EXIT(
        {
            iopIntOps.init = [] { return -1; };
            iopCpuRestart();
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
