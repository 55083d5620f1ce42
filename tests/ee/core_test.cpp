/*
 * Checks how the EE core starts, resets, runs the BIOS, changes back ends and shuts down. The
 * fixture replaces the lifecycle entries of the global interpreter table with lambdas that append
 * their names to backendCalls, so a test can compare the order of the calls the core made.
 * Registers, Config and the active back end are globals as well, so tests set the values they
 * depend on and clear backendCalls after preparatory calls such as eeCoreInit. Tests that run a
 * block or make a back end fail replace further entries themselves.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "debug/symbols.h"
#include "ee/backend.h"
#include "ee/core.h"
#include "ee/interpreter.h"
#include "ee/registers.h"
#include "services/config.h"
#include "services/plugins.h"
#include "support/files.h"
#include "support/sinks.h"

namespace {

// The recording lambdas capture nothing, so what they write to has to live at namespace scope, and
// SetUp must empty it for each test.
std::vector<std::string> backendCalls;
int blocksRun = 0;

// Records the interpreter's lifecycle operations; the table is restored after each test.
class EeCore : public ::testing::Test {
protected:
    void SetUp() override {
        saved = eeInterpBackend;
        backendCalls.clear();
        blocksRun = 0;
        // A result of 0 reports a successful start; the failure tests return -1 here instead.
        eeInterpBackend.init = [] { backendCalls.push_back("init"); return 0; };
        eeInterpBackend.reset = [] { backendCalls.push_back("reset"); };
        eeInterpBackend.shutdown = [] { backendCalls.push_back("shutdown"); };
        Config.Cpu = 1;
        Config.Ps2Out = 0;
    }
    void TearDown() override {
        eeInterpBackend = saved;
        // RestartSwitchesToTheChosenBackEnd points this at the recompiler; putting it back keeps a
        // test that stops halfway from passing that on to the next.
        cpuBackendActive = &eeInterpBackend;
        disasmClearSymbols();
    }
    cpuBackend saved{};
};

}  // namespace

TEST_F(EeCore, ResetGivesThePowerOnState) {
    ASSERT_EQ(eeCoreInit(), 0);  // the reset works on what init created
    backendCalls.clear();
    // Non-zero filler, so that a field the reset does not write differs from the expected image.
    std::memset(&eeRegisters, 0xA5, sizeof eeRegisters);
    std::memset(&fpuRegisterFile, 0xA5, sizeof fpuRegisterFile);
    std::memset(tlb, 0xA5, sizeof tlb);
    eeCoreReset();

    EeRegisterFile expected{};
    expected.pc = 0xBFC00000;
    expected.CP0[12] = 0x10900000;
    expected.CP0[15] = 0x2E20;
    EXPECT_EQ(std::memcmp(&eeRegisters, &expected, sizeof expected), 0);  // reserved word and IOP catch-up included
    EXPECT_EQ(eeRegisters.cycle, 0u);
    EXPECT_EQ(eeRegisters.eventMask, 0u);

    FpuRegisterFile expectedFpu{};
    expectedFpu.fcr[0] = 0x2E00;
    expectedFpu.fcr[31] = 0x01000001;
    EXPECT_EQ(std::memcmp(&fpuRegisterFile, &expectedFpu, sizeof expectedFpu), 0);

    for (const TlbEntry& entry : tlb) {
        TlbEntry zero{};
        EXPECT_EQ(std::memcmp(&entry, &zero, sizeof zero), 0);
    }
    EXPECT_EQ(backendCalls, std::vector<std::string>{"reset"});
}

// A recompiler that cannot start gives way to the interpreter, at start-up and
// when the CPU dialog switches: the user is told that the setting changed,
// and the file keeps it, so the next start does not fail the same way.
TEST_F(EeCore, FailedRecompilerFallsBackToTheInterpreterForGood) {
    const std::string told = "Error initializing Recompiler, switching to Interpreter\n"
                             "The Cpu setting now chooses the interpreter; it has been saved.";
    // The fixture saves only the interpreter's table, so this test keeps and restores the
    // recompiler's itself.
    const cpuBackend savedRec = eeRecBackend;
    eeRecBackend.init = [] { backendCalls.push_back("recompiler init"); return -1; };
    for (bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "restart" : "start-up");
        ScopedConfigFolder configFolder;
        Config.Cpu = 1;
        // The restart round first brings up the interpreter, so there is a running back end to
        // end: its expected list therefore opens with "shutdown". It also closes with "reset",
        // which eeCoreInit alone does not call.
        if (restart) {
            ASSERT_EQ(eeCoreInit(), 0);
        }
        backendCalls.clear();
        RecordingMessages messages;
        Config.Cpu = 0;
        if (restart)
            cpuRestartBackends();
        else
            EXPECT_EQ(eeCoreInit(), 0);
        EXPECT_EQ(Config.Cpu, 1u);
        EXPECT_EQ(cpuBackendActive, &eeInterpBackend);
        EXPECT_EQ(messages.texts, std::vector<std::string>{told});
        EXPECT_NE(configFolder.fileText().find("Cpu=1"), std::string::npos);
        EXPECT_EQ(backendCalls, restart ? (std::vector<std::string>{"shutdown", "recompiler init", "init", "reset"})
                                        : (std::vector<std::string>{"recompiler init", "init"}));
        // Ends the interpreter before the next round; the "shutdown" this records is dropped by
        // the clear in that round.
        eeCoreShutdown();
    }
    eeRecBackend = savedRec;
}

TEST_F(EeCore, InterpreterChosenDirectlyShowsNothing) {
    RecordingMessages messages;
    // Set beforehand, so that the zero checked below must come from eeCoreInit.
    Log = 1;
    EXPECT_EQ(eeCoreInit(), 0);
    EXPECT_EQ(cpuBackendActive, &eeInterpBackend);
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_EQ(Log, 0u);  // the instruction trace starts off
}

TEST_F(EeCore, InitPrintsVersionAndColourLegend) {
    RecordingConsole console;
    Config.Ps2Out = 1;
    ASSERT_EQ(eeCoreInit(), 0);
    // Attribute changes show as {N}: 2 green, 4 red, 7 the grey the reset escape restores.
    EXPECT_EQ(console.output,
              "KORIM v0.9\n"
              "Color Legend: White - KORIM message\n"
              "{2}              Green - EE sio2 printf\n{7}"
              "{4}              Red   - IOP printf\n{7}");
}

std::vector<std::string> gsPrintfTexts;
// Keeps the format text as passed and ignores the variable arguments, so the test compares the
// unexpanded string.
void KORIM_CDECL recordGsPrintf(s32 number, const char* format, ...) {
    gsPrintfTexts.push_back(std::to_string(number) + ":" + format);
}

TEST_F(EeCore, ExecuteBiosRunsBlocksUntilTheHandOver) {
    RecordingConsole console;
    Config.Ps2Out = 1;
    gsFuncs.GSprintf = recordGsPrintf;
    eeInterpBackend.executeBlock = [] {
        ++blocksRun;
        // The program counter after each block. From 0xBFC00000 the run goes on past 0xBFC00100
        // and 0x00200000 and stops at 0x00200008, which makes three blocks. The modulo keeps the
        // index inside the table should the loop run longer.
        static const u32 next[] = {0xBFC00100, 0x00200000, 0x00200008};
        eeRegisters.pc = next[(blocksRun - 1) % 3];
    };
    struct Case {
        u32 startPc;
        int blocks;
    } cases[] = {{0xBFC00000, 3}, {0x00100008, 0}, {0x00200008, 0}};
    for (const Case& c : cases) {
        console.output.clear();
        blocksRun = 0;
        eeRegisters.pc = c.startPc;
        ExecuteBios();
        EXPECT_EQ(blocksRun, c.blocks) << std::hex << c.startPc;
        // Both messages are due even when the start address is already a hand-over point and no
        // block runs.
        EXPECT_EQ(console.output, "* KORIM *: ExecuteBios\n* KORIM *: ExecuteBios Complete\n");
        ASSERT_EQ(gsPrintfTexts.size(), 1u);
        EXPECT_EQ(gsPrintfTexts[0], "5:KORIM v0.9\nExecuteBios Complete\n");
        gsPrintfTexts.clear();
    }
}

TEST_F(EeCore, ShutdownEmptiesTheSymbolTableAndEndsTheBackEnd) {
    ASSERT_EQ(eeCoreInit(), 0);
    disasmAddSymbol(0x100000, "main");
    backendCalls.clear();
    eeCoreShutdown();
    EXPECT_EQ(disasmSymbolCount, 0);
    EXPECT_EQ(disasmFindSymbol(0x100000), nullptr);
    EXPECT_EQ(backendCalls, std::vector<std::string>{"shutdown"});
}

TEST_F(EeCore, RestartSwitchesToTheChosenBackEnd) {
    // Only the interpreter's table records calls, so ending the recompiler leaves no entry in the
    // list below.
    cpuBackendActive = &eeRecBackend;  // as if the recompiler had been running
    Config.Cpu = 1;
    cpuRestartBackends();
    EXPECT_EQ(cpuBackendActive, &eeInterpBackend);
    EXPECT_EQ(backendCalls, (std::vector<std::string>{"init", "reset"}));

    backendCalls.clear();
    cpuRestartBackends();  // the old back end is shut down first
    EXPECT_EQ(backendCalls, (std::vector<std::string>{"shutdown", "init", "reset"}));
}

TEST_F(EeCore, RestartWithFailingInterpreterEndsTheProgram) {
    ASSERT_EQ(eeCoreInit(), 0);
    // Nothing is left to fall back to.
    eeInterpBackend.init = [] { return -1; };
    // The statement runs in a child process, so its exit does not end the test program.
    EXPECT_EXIT(cpuRestartBackends(), ::testing::ExitedWithCode(1), "");
}
