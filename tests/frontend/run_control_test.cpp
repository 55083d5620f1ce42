/*
 * Tests how the front end starts, stops and resumes the machine, using a headless user interface
 * in place of a real one. A test typically posts a menu command or queues a pad key, lets
 * messageLoop or pollKeyEvents act on it, and then examines the registers, the plug-in call log,
 * the console text and the recorded state-file calls. The fixture's testRun replaces the endless
 * execute: it counts runs and blocks, calls a hook per block and ends when stop is set. Settings
 * such as needsReset, bootMode and elfCrc are globals, so they must be set before the command that
 * reads them. The RunControlRoad tests put the real executes back and therefore run in a process
 * of their own.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ee/core.h"
#include "ee/interpreter.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "services/config.h"
#include "services/frontend_hooks.h"
#include "frontend/dialogs.h"
#include "frontend/main_window.h"
#include "frontend/run_control.h"
#include "frontend_fixture.h"
#include "platform/ui/ui_headless.h"
#include "services/elf.h"
#include "services/log.h"
#include "services/plugins.h"

namespace {

using RunControl = FrontEnd;

// Where the synthetic BIOS leaves its mark and what it writes there.
constexpr u32 biosMarkAddress = 0x00001000;
// Finding this value in RAM shows that the BIOS code itself was executed, which the final pc alone
// would not prove.
constexpr u32 biosMark = 3;
// The program stays within 16 bytes from here, so a pc from 0x00100000 to 0x0010000F means that it
// is running.
constexpr u32 programEntry = 0x00100000;

// The window is checked before it is read, since there may be no status bar; the placeholder then
// turns up as a plain mismatch in the test's output.
std::string statusText() {
    return uiIsWindow(statusBar) ? statusBar->title : std::string("<no status bar>");
}

}  // namespace

TEST_F(RunControl, ExecuteAfterStartUpRunsTheBiosToItsBootStubAndNothingMore) {
    testRun.stop = true;  // execute returns at once
    createMainWindow(mainShowNormal);
    // The start-up state asks for a reset, which is why this Execute has to boot before it runs.
    ASSERT_EQ(needsReset, 1);
    // Posting only queues the command. messageLoop dispatches it and, under the headless toolkit,
    // comes back when nothing is left to do.
    uiPostCommand(mainWindow, mainCmdExecute);
    messageLoop();

    EXPECT_EQ(testRun.executes, 1);
    // The machine has not moved since the boot, because execute returned at once, so pc still
    // shows where the BIOS run was halted.
    EXPECT_EQ(eeRegisters.pc, eeBiosDoneAddress1);
    EXPECT_EQ(eeWord(biosMarkAddress), biosMark);
    EXPECT_EQ(needsReset, 0);
    EXPECT_EQ(bootMode, bootBios);
    // The reset's notices, then the BIOS run, and no program loaded after it.
    const std::string biosLines = "* KORIM *: ExecuteBios\n* KORIM *: ExecuteBios Complete\n";
    // The size is checked first because the subtraction below is unsigned and would wrap if the
    // output were shorter than the expected tail.
    ASSERT_GE(console.output.size(), biosLines.size());
    EXPECT_EQ(console.output.substr(console.output.size() - biosLines.size()), biosLines);
    EXPECT_EQ(console.output.find("loadElfFile"), std::string::npos);
    EXPECT_EQ(mainWindow, nullptr);  // the machine "runs": no main window
    EXPECT_EQ(plugins->callsWith({"GSopen"}).size(), 1u);
}

// The whole road: Open ELF File boots the program after the BIOS, Esc stops
// it and brings the main window back, Execute resumes it where it stopped.
TEST_F(RunControl, EscStopsTheRunAndExecuteResumesIt) {
    // Both hooks share this phase. It goes to resumed when the idle hook posts Execute, and to
    // done when the second run has been seen to advance, so that each hook acts once.
    enum Phase { running, resumed, done } phase = running;
    u32 countAtEsc = 0;
    int blocksAtEsc = 0;
    bool windowWhileRunning = false;

    testRun.onBlock = [&] {
        // Watched in every block of both runs, so a window that appeared only briefly would be
        // noticed too.
        if (mainWindow) windowWhileRunning = true;
        // Esc is queued in block 20 and may still let block 21 through; a block 22 in this phase
        // means that the key did not stop the run.
        if (phase == running && testRun.blocks == 20) pushKey(1, keyEscape, keyPress);
        if (phase == running && testRun.blocks > 21) ADD_FAILURE() << "the run went on after Esc";
        // Twenty more blocks are allowed before the counter is compared: if the run stopped at
        // block 21, the check comes at block 41. Register 2 must then exceed its value at Esc, so
        // the program went on counting.
        if (phase == resumed && testRun.blocks >= blocksAtEsc + 20) {
            EXPECT_GT(eeRegisters.GPR[2].UL[0], countAtEsc);
            testRun.stop = true;
            phase = done;
        }
    };
    // Idle in a message loop: after Esc, the loop it entered on top of the running machine.
    uiHeadlessSetIdleHook([&] {
        // The hook can be called again while the loop idles, and before any window is back; the
        // guard lets it post Execute exactly once.
        if (phase != running || !uiIsWindow(mainWindow)) return;
        EXPECT_EQ(testRun.executes, 1);
        // The outer messageLoop is still inside the Open ELF command, whose run has entered a
        // second loop, hence a depth of two.
        EXPECT_EQ(uiLoopDepth(), 2);
        countAtEsc = eeRegisters.GPR[2].UL[0];
        blocksAtEsc = testRun.blocks;
        phase = resumed;
        uiPostCommand(mainWindow, mainCmdExecute);
    });

    createMainWindow(mainShowNormal);
    // The answer must be waiting before the command is dispatched, because the file dialog is
    // asked for while the command is handled.
    uiHeadlessAnswerFileDialog(programPath());
    uiPostCommand(mainWindow, mainCmdOpenElf);
    messageLoop();

    EXPECT_EQ(phase, done);
    EXPECT_FALSE(windowWhileRunning);
    // One run from Open ELF File and one from Execute after Esc.
    EXPECT_EQ(testRun.executes, 2);
    EXPECT_EQ(std::string(elfFileName), programPath());
    EXPECT_EQ(eeWord(biosMarkAddress), biosMark);  // the BIOS ran before the program
    EXPECT_GT(countAtEsc, 0u);
    EXPECT_GE(eeRegisters.pc, programEntry);
    EXPECT_LT(eeRegisters.pc, programEntry + 0x10);
    EXPECT_NE(elfCrc, 0u);
    // One reset and boot only: the resumed run went on from the stopped state.
    EXPECT_EQ(console.output.find("ExecuteBios Complete"), console.output.rfind("ExecuteBios Complete"));
    // Five calls is the least possible: two GSopen, one GSclose and a PADclose for each of the two
    // pads. The second run is left open, so the list both begins and ends with GSopen.
    const auto lifecycle = plugins->callsWith({"GSopen", "GSclose", "PADclose"});
    ASSERT_GE(lifecycle.size(), 5u);
    EXPECT_EQ(plugins->callsWith({"GSopen"}).size(), 2u);
    EXPECT_EQ(plugins->callsWith({"GSclose"}).size(), 1u);
    EXPECT_NE(lifecycle[0].find("GSopen"), std::string::npos);
    EXPECT_NE(lifecycle.back().find("GSopen"), std::string::npos);
}

TEST_F(RunControl, EscFromTheFirstPadLeavesTheSecondPadForALaterVerticalBlank) {
    // The pads can be polled without any boot or run, as long as the plug-ins are open.
    ASSERT_EQ(pluginsOpen(), 0);
    pushKey(1, keyEscape, keyPress);
    pushKey(2, 'A', keyPress);
    // Esc on pad 1 closes the plug-ins and creates the main window within this poll, so the poll
    // has to end there. The key of pad 2 stays queued until the next call.
    pollKeyEvents();
    EXPECT_TRUE(uiIsWindow(mainWindow));
    EXPECT_EQ(plugins->callsWith({"PAD2 PADkeyEvent"}).size(), 0u);
    EXPECT_EQ(plugins->callsWith({"GSclose"}).size(), 1u);
    pollKeyEvents();
    EXPECT_EQ(plugins->callsWith({"PAD2 PADkeyEvent"}).size(), 1u);
    // The GS plug-in receives 'A' as 41 in hexadecimal with 1 for a press. The Esc press is used
    // up by the front end and is not passed on.
    EXPECT_EQ(plugins->callsWith({"GSkeyEvent"}), std::vector<std::string>{"GS GSkeyEvent 41 1"});
}

TEST_F(RunControl, F2CyclesTheFiveSlots) {
    ASSERT_EQ(pluginsOpen(), 0);
    // The presses alternate between pads 1 and 2, three on each, and both pads move the same slot
    // number.
    for (int i = 0; i < 6; ++i) pushKey(i % 2 + 1, keyF2, keyPress);  // either pad
    for (int i = 0; i < 6; ++i) pollKeyEvents();
    // From slot 0 the six presses give 1, 2, 3, 4, 0, 1: the number wraps after 4, and no press is
    // skipped or counted twice.
    EXPECT_EQ(console.output,
              "*KORIM*: Selected State 1\n*KORIM*: Selected State 2\n*KORIM*: Selected State 3\n"
              "*KORIM*: Selected State 4\n*KORIM*: Selected State 0\n*KORIM*: Selected State 1\n");
    EXPECT_EQ(stateSlot, 1);
    EXPECT_TRUE(plugins->callsWith({"GSkeyEvent"}).empty());
}

// The presses of F8 and F11 do their work and are not passed on as key events, while releases go
// to the GS plug-in even for hot keys. The releases of F1 and F3 must also leave no work pending,
// or one key stroke would save or load twice.
TEST_F(RunControl, HotKeysAndWhatReachesTheGsPlugin) {
    struct Case {
        u32 key;
        u32 event;
        const char* gsCall;  // the GS plug-in's log line, or empty
        const char* console;
    } cases[] = {
        {keyEscape, keyRelease, "GS GSkeyEvent 1b 2", ""},
        {keyF1, keyRelease, "GS GSkeyEvent 70 2", ""},
        {keyF3, keyRelease, "GS GSkeyEvent 72 2", ""},
        {'A', keyPress, "GS GSkeyEvent 41 1", ""},
        {keyF8, keyPress, "GS GSmakeSnapshot snap/", ""},
        {keyF11, keyPress, "", "Log 1\n"},
        {'A', 3, "", ""},  // neither press nor release
    };
    ASSERT_EQ(pluginsOpen(), 0);
    for (const Case& c : cases) {
        // The three records are emptied for each row, so that a row is judged by its own event
        // alone.
        plugins->clearLog();
        console.output.clear();
        // Starting from 0, F11's press has to give 1, and the other rows have to leave it at 0.
        Log = 0;
        KeyEvent event{c.key, c.event};
        handleKeyEvent(&event);
        const auto gs = plugins->callsWith({"GSkeyEvent", "GSmakeSnapshot"});
        if (*c.gsCall)
            EXPECT_EQ(gs, std::vector<std::string>{c.gsCall}) << c.key << " " << c.event;
        else
            EXPECT_TRUE(gs.empty()) << c.key << " " << c.event;
        EXPECT_EQ(console.output, c.console) << c.key << " " << c.event;
        EXPECT_EQ(Log, c.key == keyF11 && c.event == keyPress ? 1u : 0u);
        EXPECT_EQ(frontendPendingWork, 0) << c.key << " " << c.event;
        EXPECT_EQ(mainWindow, nullptr);
    }
    // A null event must be ignored. The log was last cleared for the final row, which calls
    // nothing, so it must still be empty here.
    handleKeyEvent(nullptr);
    EXPECT_TRUE(plugins->callsWith({"GSkeyEvent"}).empty());
}

// Both results fit an exclusive or with 0x00000C01: 0x80000001 becomes 0x80000C00, and the second
// press restores it. Bits 0, 10 and 11 flip, while bit 31 has to survive.
TEST_F(RunControl, F12TogglesTheCpuAndDmaTraceBits) {
    varLog = 0x80000001;
    KeyEvent event{keyF12, keyPress};
    handleKeyEvent(&event);
    EXPECT_EQ(varLog, 0x80000C00u);
    handleKeyEvent(&event);
    EXPECT_EQ(varLog, 0x80000001u);
    EXPECT_EQ(console.output, "varLog 80000c00\nvarLog 80000001\n");
}

TEST_F(RunControl, F11WithTheConsoleSwitchedOffSetsLogSilently) {
    createMainWindow(mainShowNormal);
    uiPostCommand(mainWindow, mainCmdConsole);  // Ps2Out was 1: switched off
    messageLoop();
    ASSERT_EQ(Config.Ps2Out, 0u);
    Log = 0;
    KeyEvent event{keyF11, keyPress};
    handleKeyEvent(&event);
    // The console switch governs only the message; the flag itself is still set.
    EXPECT_EQ(Log, 1u);
    EXPECT_EQ(console.output, "");
}

// F1 and F3 wait until the update that polled them has returned.
TEST_F(RunControl, SlotHotKeysWorkAfterTheUpdateThatPolledThem) {
    ASSERT_EQ(pluginsOpen(), 0);
    elfCrc = 0x0123ABCD;
    stateSlot = 2;
    pushKey(1, keyF1, keyPress);
    // The poll does no more than note the save. Doing it here would store the machine in the
    // middle of the update that called the poll.
    pollKeyEvents();
    EXPECT_TRUE(stateCalls.saves.empty());
    EXPECT_EQ(frontendPendingWork, 1);
    // This is the second half of the work, which the run loop otherwise does between blocks; it
    // also clears the pending mark.
    frontendRunPendingWork();
    EXPECT_EQ(frontendPendingWork, 0);
    // The name is made of the checksum as eight hexadecimal digits and the slot as three decimal
    // digits, counted from 0.
    EXPECT_EQ(stateCalls.saves, std::vector<std::string>{"sstates/0123ABCD.002"});
    EXPECT_EQ(console.output, "");  // a save by hot key says nothing

    stateSlot = 4;
    pushKey(1, keyF3, keyPress);
    pollKeyEvents();
    EXPECT_TRUE(stateCalls.loads.empty());
    frontendRunPendingWork();
    EXPECT_EQ(stateCalls.loads, std::vector<std::string>{"sstates/0123ABCD.004"});
    EXPECT_EQ(mainWindow, nullptr);  // the machine goes on from the loaded state
    // A successful load by hot key leaves the plug-ins open, because the machine simply carries
    // on.
    EXPECT_TRUE(plugins->callsWith({"GSclose"}).empty());
}

TEST_F(RunControl, AFailedHotKeyLoadStopsTheMachine) {
    ASSERT_EQ(pluginsOpen(), 0);
    // Cleared so that the 1 found at the end can only come from the failed load.
    needsReset = 0;
    stateCalls.loadResult = -1;
    elfCrc = 0xCAFE;
    pushKey(1, keyF3, keyPress);
    pollKeyEvents();
    frontendRunPendingWork();
    // The checksum 0xCAFE is padded to eight digits. The file name counts slots from 0 but the
    // message counts from 1, so slot 0 is reported as State 1.
    EXPECT_EQ(stateCalls.loads, std::vector<std::string>{"sstates/0000CAFE.000"});
    EXPECT_TRUE(uiIsWindow(mainWindow));
    EXPECT_EQ(statusText(), "*KORIM*: Error Loading State 1");
    // After a failed load the machine's state cannot be relied on, so the next run has to begin
    // with a reset.
    EXPECT_EQ(needsReset, 1);
    EXPECT_EQ(plugins->callsWith({"GSclose"}).size(), 1u);
}

// Unlike a failed load, a failed save leaves the machine's state as it was. The error goes to the
// console and no main window is brought up.
TEST_F(RunControl, AFailedHotKeySaveIsReported) {
    ASSERT_EQ(pluginsOpen(), 0);
    stateCalls.saveResult = -1;
    KeyEvent event{keyF1, keyPress};
    handleKeyEvent(&event);
    frontendRunPendingWork();
    EXPECT_EQ(stateCalls.saves.size(), 1u);
    EXPECT_EQ(console.output, "*KORIM*: Error Saving State 1\n");
    EXPECT_EQ(mainWindow, nullptr);
}

// The test never calls frontendRunPendingWork itself, so the single save proves that the run loop
// did so. F1 comes in block 3 and the run lasts until block 10, which leaves several blocks for
// the work to be picked up.
TEST_F(RunControl, ExecuteRunsPendingHotKeyWorkBetweenBlocks) {
    testRun.onBlock = [&] {
        if (testRun.blocks == 3) pushKey(1, keyF1, keyPress);
        if (testRun.blocks == 10) testRun.stop = true;
    };
    // The boot reads both bootMode and elfFileName, so they are set before startEmulation.
    bootMode = bootElf;
    std::snprintf(elfFileName, sizeof elfFileName, "%s", programPath().c_str());
    ASSERT_EQ(startEmulation(1), 0);
    EXPECT_EQ(stateCalls.saves.size(), 1u);
    EXPECT_EQ(frontendPendingWork, 0);
}

TEST_F(RunControl, LoadingASlotRightAfterStartUpResetsBootsAndLoadsThenRuns) {
    // The load is followed by a run, and without this the command would not return.
    testRun.stop = true;
    createMainWindow(mainShowNormal);
    // Set by hand because no program is loaded to give a checksum, yet the file name needs one.
    elfCrc = 0x0BADF00D;
    uiPostCommand(mainWindow, mainCmdLoadSlot1 + 2);  // "Slot &3"
    messageLoop();
    // GetBootElfName finds no disc here: the BIOS alone is booted, its checksum unchanged.
    ASSERT_EQ(stateCalls.loads, std::vector<std::string>{"sstates/0BADF00D.002"});
    // The console text was captured at the moment of the load, so finding the line there proves
    // the order: first the BIOS, then the state. A boot after the load would have overwritten the
    // loaded machine.
    EXPECT_NE(stateCalls.consoleAtLoad[0].find("ExecuteBios Complete"), std::string::npos);
    EXPECT_EQ(testRun.executes, 1);
    EXPECT_EQ(needsReset, 0);
    EXPECT_NE(console.output.find("*KORIM*: Loaded State 3\n"), std::string::npos);
}

TEST_F(RunControl, AFailedSlotLoadBringsTheMainWindowBackInsteadOfRunning) {
    stateCalls.loadResult = -1;
    createMainWindow(mainShowNormal);
    // The menu commands of the five slots are consecutive: adding 4 picks the last one, whose file
    // ends in .004 and which messages call State 5.
    uiPostCommand(mainWindow, mainCmdLoadSlot1 + 4);
    messageLoop();
    EXPECT_EQ(stateCalls.loads.size(), 1u);
    // The command must give up before the run, since the machine was booted but holds no usable
    // state.
    EXPECT_EQ(testRun.executes, 0);
    EXPECT_TRUE(uiIsWindow(mainWindow));
    EXPECT_EQ(statusText(), "*KORIM*: Error Loading State 5");
    EXPECT_EQ(needsReset, 1);
    EXPECT_EQ(plugins->callsWith({"GSclose"}).size(), 1u);
}

TEST_F(RunControl, SavingASlotReportsAndRunsOn) {
    testRun.stop = true;
    elfCrc = 0x12345678;
    createMainWindow(mainShowNormal);
    // Adding 1 picks the second slot, which is .001 in the file name and State 2 in the message.
    uiPostCommand(mainWindow, mainCmdSaveSlot1 + 1);
    messageLoop();
    EXPECT_EQ(stateCalls.saves, std::vector<std::string>{"sstates/12345678.001"});
    EXPECT_NE(console.output.find("*KORIM*: Saving State 2\n"), std::string::npos);
    EXPECT_EQ(testRun.executes, 1);
    // After the save the command goes on to run the machine, which takes the main window down.
    EXPECT_EQ(mainWindow, nullptr);
}

TEST_F(RunControl, AFailedSlotSaveStaysInTheUserInterfaceWithTheError) {
    stateCalls.saveResult = -1;
    createMainWindow(mainShowNormal);
    uiPostCommand(mainWindow, mainCmdSaveSlot1);
    messageLoop();
    // An error here keeps the user at the window instead of running on with a state that was not
    // written.
    EXPECT_EQ(testRun.executes, 0);
    EXPECT_TRUE(uiIsWindow(mainWindow));
    EXPECT_EQ(statusText(), "*KORIM*: Error Saving State 1");
}

TEST_F(RunControl, StateFileCommandsUseTheChosenFile) {
    testRun.stop = true;
    createMainWindow(mainShowNormal);
    // Cancelled dialogs do nothing.
    uiPostCommand(mainWindow, mainCmdLoadOther);
    uiPostCommand(mainWindow, mainCmdSaveOther);
    messageLoop();
    EXPECT_TRUE(stateCalls.loads.empty());
    EXPECT_TRUE(stateCalls.saves.empty());
    EXPECT_TRUE(uiIsWindow(mainWindow));
    ASSERT_EQ(uiHeadlessFileDialogs().size(), 2u);
    // The load was posted first, so its dialog is the first record.
    const UiFileDialogRecord& open = uiHeadlessFileDialogs()[0];
    EXPECT_EQ(open.kind, 0);
    EXPECT_EQ(open.owner, mainWindow);
    ASSERT_EQ(open.filters.size(), 1u);
    EXPECT_EQ(open.filters[0].first, "KORIM State Format");
    EXPECT_EQ(open.filters[0].second, "*.*;*.*");
    EXPECT_EQ(open.defaultExt, "EXE");

    // The chosen path is used exactly as given: neither the folder of the slot files nor the
    // checksum enters into it.
    const std::string file = dir.file("mine.sav");
    writeFileText(file, "state");
    uiHeadlessAnswerFileDialog(file);
    uiPostCommand(mainWindow, mainCmdSaveOther);
    messageLoop();
    EXPECT_EQ(stateCalls.saves, std::vector<std::string>{file});
    EXPECT_NE(console.output.find("*KORIM*: Saving State " + file + "\n"), std::string::npos);

    // The save ended in a run, which removed the main window, so the load needs a new one to be
    // posted to.
    createMainWindow(mainShowNormal);
    uiHeadlessAnswerFileDialog(file);
    uiPostCommand(mainWindow, mainCmdLoadOther);
    messageLoop();
    EXPECT_EQ(stateCalls.loads, std::vector<std::string>{file});
    EXPECT_NE(console.output.find("*KORIM*: Loaded State " + file + "\n"), std::string::npos);
    // One run followed the save and one the load; the two cancelled commands started none.
    EXPECT_EQ(testRun.executes, 2);
}

// The fixture GS library refuses its first open.
TEST_F(RunControl, PluginsThatFailToOpenBringTheMainWindowBack) {
    // The library was chosen after the fixture had loaded its own, so the plug-ins have to be
    // loaded again for the choice to count.
    plugins->use(pluginSlotGS, "fixture_gs_openfail.so");
    ASSERT_EQ(pluginsLoad(), 0);
    createMainWindow(mainShowNormal);
    // The old handle is kept to show that the window was taken down for the run and that a new one
    // was created after the failure.
    UiWindow before = mainWindow;
    EXPECT_EQ(startEmulation(0), -1);
    EXPECT_TRUE(uiIsWindow(mainWindow));
    EXPECT_NE(mainWindow, before);
    EXPECT_EQ(needsReset, 1);  // nothing was booted
    EXPECT_EQ(testRun.executes, 0);
}

TEST_F(RunControl, AStateLoadStopsBeforeLoadingWhenThePluginsFailToOpen) {
    plugins->use(pluginSlotGS, "fixture_gs_openfail.so");
    ASSERT_EQ(pluginsLoad(), 0);
    createMainWindow(mainShowNormal);
    uiPostCommand(mainWindow, mainCmdLoadSlot1);
    messageLoop();
    // The plug-ins are opened before the state is read, so a refusal there must leave the state
    // file untouched.
    EXPECT_TRUE(stateCalls.loads.empty());
    EXPECT_TRUE(uiIsWindow(mainWindow));
    EXPECT_EQ(testRun.executes, 0);
}

TEST_F(RunControl, TheConsoleOpensAndClosesOnce) {
    // Starts from a closed console, so that the stdout seen below comes from openConsole.
    consoleOutput = nullptr;
    openConsole();
    EXPECT_EQ(consoleOutput, stdout);
    EXPECT_TRUE(uiConsoleIsOpen());
    EXPECT_EQ(uiHeadlessConsoleTitle(), "Ps2 Output");
    // Opening twice needs only one close, so the calls are not counted. A second close must do
    // nothing either.
    openConsole();
    EXPECT_TRUE(uiConsoleIsOpen());
    closeConsole();
    EXPECT_EQ(consoleOutput, nullptr);
    EXPECT_FALSE(uiConsoleIsOpen());
    closeConsole();
    EXPECT_EQ(consoleOutput, nullptr);
}

// The three rows cover leading zeros, a checksum of 0 and the largest one, which must appear as
// eight digits F and not as a negative number. It needs no machine, so it does without the
// fixture.
TEST(RunControlNames, SlotFilesAreNamedByChecksumAndSlot) {
    struct Case {
        u32 crc;
        int slot;
        const char* name;
    } cases[] = {{0x0123ABCD, 2, "sstates/0123ABCD.002"}, {0, 0, "sstates/00000000.000"},
                 {0xFFFFFFFF, 4, "sstates/FFFFFFFF.004"}};
    for (const Case& c : cases) {
        elfCrc = c.crc;
        char path[64];
        stateSlotFileName(path, sizeof path, c.slot);
        EXPECT_STREQ(path, c.name);
    }
}

// The machine's own road: the back end's own execute, the counters' vertical
// blank polling the pads, F1's save between instructions, Esc to the main
// window, and Exit from there, which ends the process.
class RunControlRoad : public RunControl, public ::testing::WithParamInterface<u32> {};

// The queued F1 has to be saved before Esc takes effect, and the program must have been reached by
// then; one line printed by the child shows both.
TEST_P(RunControlRoad, TheMachineStopsAtEscFromTheVerticalBlank) {
    eeInterpBackend = savedBackend;  // the real executes, which never return
    eeRecBackend = savedRecBackend;
    if (GetParam() == 0) {
        // The recompiler is tried in the parent, where the test can still be skipped, and is shut
        // down again so that the child can start it afresh.
        if (eeRecBackend.init() != 0) GTEST_SKIP() << "the recompiler's code areas could not be had";
        eeRecBackend.shutdown();
    }
    // The statement runs in a child process, so changes to globals there are lost to the test. The
    // exit code and the text on stderr are what it compares.
    EXPECT_EXIT(
        {
            Config.Cpu = GetParam();
            cpuRestartBackends();
            pushKey(1, keyF1, keyPress);
            pushKey(1, keyEscape, keyPress);
            uiHeadlessSetIdleHook([] {
                // The hook must wait until Esc has brought the window up, because the command
                // needs a window to go to.
                if (!uiIsWindow(mainWindow)) return;
                std::fprintf(stderr, "saves=%zu pc=%s\n", stateCalls.saves.size(),
                             eeRegisters.pc >= 0x00100000 && eeRegisters.pc < 0x00100010 ? "program" : "elsewhere");
                uiPostCommand(mainWindow, mainCmdExit);
            });
            std::snprintf(elfFileName, sizeof elfFileName, "%s", programPath().c_str());
            needsReset = 1;
            bootMode = bootElf;
            startEmulation(1);
            std::fprintf(stderr, "execute returned\n");
            std::exit(1);
        },
        ::testing::ExitedWithCode(0), "saves=1 pc=program");
    // The calls were made in the child, but the fixture's log can be read from here as well.
    EXPECT_EQ(plugins->callsWith({"GSshutdown"}).size(), 1u);  // Exit released the plug-ins
}

// Cpu 1: the interpreter's execute; 0: the recompiler's.
INSTANTIATE_TEST_SUITE_P(BackEnds, RunControlRoad, ::testing::Values(1u, 0u));

namespace {

// What a boot leaves that both back ends must agree on: the general, HI/LO,
// COP0 (Count aside: translated code counts it per block) and FPU registers,
// pc and all of EE RAM.
struct BootResult {
    EeRegisterFile ee;
    FpuRegisterFile fpu;
    std::vector<u8> ram;
};

// Needs testRun.stop to be set, or messageLoop would not return. The result holds copies, because
// the next boot writes over the same registers and the same RAM.
BootResult bootElfProgram(const std::string& program) {
    createMainWindow(mainShowNormal);
    uiHeadlessAnswerFileDialog(program);
    uiPostCommand(mainWindow, mainCmdOpenElf);
    messageLoop();
    return {eeRegisters, fpuRegisterFile, std::vector<u8>(eeRam, eeRam + eeRamSize)};
}

}  // namespace

// The CPU dialog's switch to the recompiler, then the whole boot road again:
// reset, the BIOS block by block, the program loaded.
TEST_F(RunControl, TheRecompilerBootsTheBiosAndTheProgramAsTheInterpreterDoes) {
    testRun.stop = true;
    const BootResult interpreted = bootElfProgram(programPath());
    // Execute returned before its first instruction, so pc is still the entry point and the
    // comparison covers the boot alone.
    ASSERT_EQ(interpreted.ee.pc, programEntry);

    if (eeRecBackend.init() != 0) GTEST_SKIP() << "the recompiler's code areas could not be had";
    eeRecBackend.shutdown();
    Config.Cpu = 0;
    // Changing Config.Cpu has no effect by itself; the restart is what selects the active back
    // end.
    cpuRestartBackends();
    ASSERT_EQ(cpuBackendActive, &eeRecBackend);
    const BootResult recompiled = bootElfProgram(programPath());

    EXPECT_EQ(recompiled.ee.pc, programEntry);
    EXPECT_EQ(std::memcmp(recompiled.ee.GPR, interpreted.ee.GPR, sizeof interpreted.ee.GPR), 0);
    // HI and LO are 16 bytes each and lie next to each other, so 32 bytes from HI cover both. A
    // field placed between them would break this comparison.
    EXPECT_EQ(std::memcmp(&recompiled.ee.HI, &interpreted.ee.HI, 32), 0);
    for (int r = 0; r < 32; ++r) {
        if (r != cop0Count) {
            EXPECT_EQ(recompiled.ee.CP0[r], interpreted.ee.CP0[r]) << "CP0 " << r;
        }
    }
    EXPECT_EQ(std::memcmp(&recompiled.fpu, &interpreted.fpu, sizeof interpreted.fpu), 0);
    // Compared inside EXPECT_TRUE, so that a failure does not print both copies of the RAM.
    EXPECT_TRUE(recompiled.ram == interpreted.ram);
    EXPECT_EQ(eeWord(biosMarkAddress), biosMark);
}

// ---- What a user meets when something is missing ----

// Without a usable BIOS no command starts the machine: the main window stays
// up (the same window, never destroyed), its status bar says why, the next
// run tries the reset again, and the window still answers commands.
TEST_F(RunControl, NoUsableBiosStopsEveryRunCommandAtTheMainWindow) {
    const std::string program = programPath();
    struct Case {
        const char* name;
        int command;
    };
    const Case cases[] = {
        {"Execute", mainCmdExecute},
        {"Run CD", mainCmdRunCd},
        {"Open ELF File", mainCmdOpenElf},
        {"Load, Slot 1", mainCmdLoadSlot1},
        {"Enter Debugger", mainCmdDebugger},
    };
    std::snprintf(Config.Bios, sizeof Config.Bios, "missing.bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again in each round, so that every command meets a machine that still has to be
        // booted.
        needsReset = 1;
        createMainWindow(mainShowNormal);
        UiWindow window = mainWindow;
        if (c.command == mainCmdOpenElf) uiHeadlessAnswerFileDialog(program);
        // Cleared after the window was created, so that only what the command itself causes is
        // counted below.
        messages.texts.clear();
        plugins->clearLog();
        uiPostCommand(mainWindow, c.command);
        messageLoop();
        EXPECT_EQ(testRun.executes, 0);
        // The handle must be unchanged: the reset is tried before the window is taken down, so
        // nothing has to be rebuilt when it fails.
        EXPECT_EQ(mainWindow, window);
        EXPECT_TRUE(uiIsWindow(window));
        ASSERT_EQ(messages.texts.size(), 1u);
        EXPECT_NE(messages.texts[0].find("Unable to load bios"), std::string::npos) << messages.texts[0];
        EXPECT_EQ(statusText(), messages.texts[0]);
        EXPECT_EQ(needsReset, 1);
        // The failure comes before the plug-ins are opened, so none of them needs closing.
        EXPECT_TRUE(plugins->callsWith({"open"}).empty());
        EXPECT_TRUE(stateCalls.loads.empty());

        // A harmless setting serves as the probe: its menu command must still change it.
        const u32 patches = Config.Patch;
        uiPostCommand(mainWindow, mainCmdEnablePatches);
        messageLoop();
        EXPECT_NE(Config.Patch, patches) << "the window answers a menu command afterwards";
        // Has to be set before the window is destroyed, as it concerns the handling of that very
        // event. The pointer is then cleared by hand and the next round makes a new window.
        ignoreDestroy = 1;
        uiDestroyWindow(mainWindow);
        mainWindow = nullptr;
    }
}

// A program that cannot be loaded does not run: the plug-ins close again, the
// main window comes back with the loader's message, and the next Execute
// starts from power-on with the BIOS alone.
TEST_F(RunControl, AFailedElfLoadReturnsToTheMainWindowWithTheMessage) {
    // This file can be opened but contains no program, while the second case names a path that
    // does not exist; each has its own message.
    writeFileText(dir.file("garbage.elf"), std::string(100, 'x'));
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {dir.file("garbage.elf"), "Cannot load"},
        {dir.file("nowhere/missing.elf"), "there is no such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The failed load of the previous case has already brought a window back, and a second one
        // must not be created.
        if (!uiIsWindow(mainWindow)) createMainWindow(mainShowNormal);
        std::snprintf(elfFileName, sizeof elfFileName, "%s", c.path.c_str());
        // Both settings are renewed for each case, because a failed load puts bootMode back to the
        // BIOS.
        needsReset = 1;
        bootMode = bootElf;
        messages.texts.clear();
        plugins->clearLog();
        EXPECT_EQ(startEmulation(1), -1);
        EXPECT_EQ(testRun.executes, 0);
        EXPECT_TRUE(uiIsWindow(mainWindow));
        ASSERT_EQ(messages.texts.size(), 1u);
        EXPECT_NE(messages.texts[0].find(c.reason), std::string::npos) << messages.texts[0];
        EXPECT_EQ(statusText(), messages.texts[0]);
        // The plug-ins were already open when the loader failed, so exactly one close has to match
        // the one open.
        EXPECT_EQ(plugins->callsWith({"GSopen"}).size(), 1u);
        EXPECT_EQ(plugins->callsWith({"GSclose"}).size(), 1u);
        EXPECT_EQ(needsReset, 1);
        EXPECT_EQ(bootMode, bootBios);
    }
    testRun.stop = true;
    // The console keeps growing, so the search below starts here and sees the output of the last
    // run alone.
    const std::size_t before = console.output.size();
    uiPostCommand(mainWindow, mainCmdExecute);
    messageLoop();
    EXPECT_EQ(testRun.executes, 1);
    EXPECT_EQ(console.output.find("loadElfFile", before), std::string::npos);
}

// A Configure whose reload failed leaves the plug-ins unloaded: Execute says
// so and opens the configuration dialog rather than doing nothing.
TEST_F(RunControl, ExecuteWithoutLoadedPluginsSaysSoAndOpensTheConfiguration) {
    pluginsRelease();
    ASSERT_FALSE(pluginsLoaded);
    createMainWindow(mainShowNormal);
    // Scripted beforehand, because the dialog opens while Execute is being handled and needs its
    // Cancel ready.
    uiHeadlessScriptDialog(dialogResourceConfig, {uiActClick(uiIdCancel)});
    // Earlier dialogs stay in the record, so the test looks at the increase and not at the total.
    const std::size_t runsBefore = uiHeadlessDialogRuns().size();
    uiPostCommand(mainWindow, mainCmdExecute);
    messageLoop();
    EXPECT_EQ(testRun.executes, 0);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "The plug-ins are not loaded. Choose them in the configuration dialog.");
    ASSERT_EQ(uiHeadlessDialogRuns().size(), runsBefore + 1);
    EXPECT_EQ(uiHeadlessDialogRuns().back().resource, dialogResourceConfig);
    EXPECT_EQ(uiHeadlessDialogRuns().back().owner, mainWindow);
    EXPECT_TRUE(uiIsWindow(mainWindow));
    EXPECT_EQ(statusText(), "The plug-ins are not loaded.");

    // OK there loads them again; the next Execute runs.
    uiHeadlessScriptDialog(dialogResourceConfig, {uiActClick(uiIdOk)});
    // This Execute still finds no plug-ins and opens the dialog again. OK loads them but does not
    // start the machine, so a further Execute is needed.
    uiPostCommand(mainWindow, mainCmdExecute);
    messageLoop();
    EXPECT_TRUE(pluginsLoaded);
    EXPECT_EQ(statusText(), "The plug-ins are loaded. Run the machine again.");
    testRun.stop = true;
    uiPostCommand(mainWindow, mainCmdExecute);
    messageLoop();
    EXPECT_EQ(testRun.executes, 1);
}
