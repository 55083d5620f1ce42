// The front end under test: the headless toolkit, the fixture plug-ins, the
// EE core with a synthetic BIOS, and EE back ends whose execute a test can
// end. Its execute runs the active back end's blocks and, after each, polls the pads as
// the counters do at a vertical blank and does the hot keys' pending work as
// the real execute loop does between blocks.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ee/backend.h"
#include "support/files.h"
#include "support/plugin_fixtures.h"
#include "support/sinks.h"
#include "types.h"

// The run of the test back end.
struct TestRun {
    bool stop = false;        // every execute returns at its next block
    int executes = 0;         // execute calls so far
    int blocks = 0;           // blocks run so far, all executes together
    std::function<void()> onBlock;
};
extern TestRun testRun;

// What the wrapped SaveState and LoadState were asked, and what they answer.
struct StateCalls {
    std::vector<std::string> saves;
    std::vector<std::string> loads;
    int saveResult = 0;
    int loadResult = 0;
    // Texts the console held when each load happened (to see the order of events).
    std::vector<std::string> consoleAtLoad;
};
extern StateCalls stateCalls;

class FrontEnd : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Queues a key on a fixture pad (1 or 2).
    void pushKey(int pad, u32 key, u32 event);
    // The ELF the runs boot.
    static std::string programPath() { return guestProgram("frontend/run_forever.elf"); }

    TempDir dir;
    std::unique_ptr<ScopedWorkingDir> workDir;
    std::unique_ptr<FixturePlugins> plugins;
    RecordingConsole console;
    RecordingMessages messages;
    cpuBackend savedBackend{};
    cpuBackend savedRecBackend{};
};

// Reads a word of EE memory.
u32 eeWord(u32 address);
