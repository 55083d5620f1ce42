/*
 * Brings the front end into a known state before a test and swaps the execute of both EE back ends
 * for a loop that a test can end. SetUp fills a scratch folder with a BIOS image, points Config at
 * it, and starts the plug-ins before the emulator; TearDown stops the emulator before it drops the
 * plug-ins. Tests steer the loop and the wrapped state calls through testRun and stateCalls, and
 * read back from them what happened.
 */
#include "frontend_fixture.h"

#include <cstdio>
#include <cstring>

#include "ee/interpreter.h"
#include "ee/memory.h"
#include "services/config.h"
#include "services/frontend_hooks.h"
#include "frontend/main_window.h"
#include "frontend/run_control.h"
#include "frontend/startup.h"
#include "platform/library.h"
#include "platform/ui/ui_headless.h"
#include "services/log.h"
#include "services/plugins.h"

TestRun testRun;
StateCalls stateCalls;
static RecordingConsole* activeConsole = nullptr;

// test_frontend links these in place of the real ones (tests/CMakeLists.txt).
extern "C" int __wrap__Z9SaveStatePKc(const char* path) {
    // The function name is the linker's --wrap prefix before the mangled SaveState(const char*);
    // extern "C" keeps it from being mangled a second time.
    stateCalls.saves.push_back(path);
    return stateCalls.saveResult;
}
extern "C" int __wrap__Z9LoadStatePKc(const char* path) {
    stateCalls.loads.push_back(path);
    // One entry is added per load, an empty one without a console, so indexes here match those in
    // loads.
    stateCalls.consoleAtLoad.push_back(activeConsole ? activeConsole->output : "");
    return stateCalls.loadResult;
}

namespace {

constexpr int testRunBlockLimit = 100000;

void testExecute() {
    ++testRun.executes;
    // The flag is tested before a block runs: with stop set beforehand, execute is counted but
    // runs no block and leaves the registers as the boot set them.
    while (!testRun.stop) {
        if (testRun.blocks >= testRunBlockLimit) {
            ADD_FAILURE() << "the test run did not stop";
            testRun.stop = true;
            break;
        }
        cpuBackendActive->executeBlock();
        ++testRun.blocks;
        pollKeyEvents();
        if (frontendPendingWork) frontendRunPendingWork();
        if (testRun.onBlock) testRun.onBlock();
    }
}

void setText(char* field, std::size_t size, const std::string& text) {
    // Clearing the whole field first leaves no rest of a longer earlier text behind the new one.
    std::memset(field, 0, size);
    std::snprintf(field, size, "%s", text.c_str());
}

}  // namespace

void FrontEnd::SetUp() {
    // Each test starts from the program's first state, also when one process runs them all.
    testRun = TestRun{};
    stateCalls = StateCalls{};
    needsReset = 1;
    bootMode = bootBios;
    uiUseHeadless();
    activeConsole = &console;
    workDir = std::make_unique<ScopedWorkingDir>(dir.path());
    configSetFolder(dir.path().c_str());
    std::string bios = dir.file("bios");
    ASSERT_EQ(runCommand("mkdir -p '" + bios + "' '" + dir.file("inis") + "' '" + dir.file("sstates") + "'"), 0);
    writeFileBytes(bios + "/bios.bin", readFileBytes(guestProgram("ee/interp_bios_boot.bin")));
    setText(Config.BiosDir, sizeof Config.BiosDir, bios + "/");
    setText(Config.Bios, sizeof Config.Bios, "bios.bin");
    setText(Config.Lang, sizeof Config.Lang, "en_US");
    Config.Cpu = 1;
    Config.Ps2Out = 1;
    Config.Patch = 0;
    Config.ThPriority = 0;
    plugins = std::make_unique<FixturePlugins>();
    ASSERT_EQ(initEmulator(), 0);
    savedBackend = eeInterpBackend;
    savedRecBackend = eeRecBackend;
    eeInterpBackend.execute = testExecute;
    eeRecBackend.execute = testExecute;
    plugins->clearLog();
    console.output.clear();  // the core's start-up notices
}

void FrontEnd::TearDown() {
    uiHeadlessSetIdleHook(nullptr);
    eeInterpBackend = savedBackend;
    shutdownEmulator();
    eeRecBackend = savedRecBackend;
    Config.Cpu = 1;
    plugins.reset();
    configSetFolder("");
    // The console is a member of the fixture and dies with it, so the pointer must not outlive the
    // test.
    activeConsole = nullptr;
}

void FrontEnd::pushKey(int pad, u32 key, u32 event) {
    auto push = reinterpret_cast<void (*)(u32, u32)>(
        libSymbol(pluginLib[pad == 1 ? pluginSlotPAD1 : pluginSlotPAD2], "fixturePushKey"));
    // A failed assertion leaves this helper, not the test that called it.
    ASSERT_NE(push, nullptr);
    push(key, event);
}

u32 eeWord(u32 address) {
    u32 value = 0;
    eeMemRead32(address, &value);
    return value;
}
