// The order in which the EE lifecycle calls into the other units. This
// program is linked with --wrap for each entry point below (see
// tests/CMakeLists.txt): every call lands in a __wrap_ function that records
// it and forwards to the real one, so no test hook lives in the product.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ee/backend.h"
#include "ee/core.h"
#include "ee/interpreter.h"
#include "ee/registers.h"
#include "services/config.h"
#include "iop/iop.h"
#include "platform/console.h"
#include "support/files.h"

namespace {

std::vector<std::string> calls;
std::vector<u32> pcAtCall;  // eeRegisters.pc when each call was made
std::string failing;        // an init entry that returns -1 instead of running

void record(const char* name) {
    calls.push_back(name);
    pcAtCall.push_back(eeRegisters.pc);
}

}  // namespace

// Entry points by their linker names: --wrap works on symbols, and these are C++ ones.
#define KORIM_WRAP_VOID(symbol, name)                       \
    extern "C" void __real_##symbol();                      \
    extern "C" void __wrap_##symbol() {                     \
        record(name);                                       \
        __real_##symbol();                                  \
    }
#define KORIM_WRAP_INIT(symbol, name)                       \
    extern "C" int __real_##symbol();                       \
    extern "C" int __wrap_##symbol() {                      \
        record(name);                                       \
        return failing == name ? -1 : __real_##symbol();    \
    }

KORIM_WRAP_VOID(_Z12x86DetectCpuv, "x86DetectCpu")
KORIM_WRAP_INIT(_Z8eeHwInitv, "eeHwInit")
KORIM_WRAP_INIT(_Z9vu0Createv, "vu0Create")
KORIM_WRAP_INIT(_Z9vu1Createv, "vu1Create")
KORIM_WRAP_INIT(_Z9eeMemInitv, "eeMemInit")
KORIM_WRAP_VOID(_Z10eeMemResetv, "eeMemReset")
KORIM_WRAP_VOID(_Z12vu0ResetUnitv, "vu0ResetUnit")
KORIM_WRAP_VOID(_Z12vu1ResetUnitv, "vu1ResetUnit")
KORIM_WRAP_VOID(_Z13vif0ResetUnitv, "vif0ResetUnit")
KORIM_WRAP_VOID(_Z13vif1ResetUnitv, "vif1ResetUnit")
KORIM_WRAP_VOID(_Z9eeHwResetv, "eeHwReset")
KORIM_WRAP_VOID(_Z13eeCounterInitv, "eeCounterInit")
KORIM_WRAP_VOID(_Z11iopCpuResetv, "iopCpuReset")
KORIM_WRAP_VOID(_Z13eeMemShutdownv, "eeMemShutdown")
KORIM_WRAP_VOID(_Z12eeHwShutdownv, "eeHwShutdown")
KORIM_WRAP_VOID(_Z14iopCpuShutdownv, "iopCpuShutdown")
KORIM_WRAP_VOID(_Z10vu0Destroyv, "vu0Destroy")
KORIM_WRAP_VOID(_Z10vu1Destroyv, "vu1Destroy")
KORIM_WRAP_VOID(_Z18disasmClearSymbolsv, "disasmClearSymbols")
KORIM_WRAP_VOID(_Z13iopCpuRestartv, "iopCpuRestart")

// The process ends right after this one, so it leaves its trace on standard error.
extern "C" void __real__Z16shutdownEmulatorv();
extern "C" void __wrap__Z16shutdownEmulatorv() {
    std::fputs("called shutdownEmulator\n", stderr);
    __real__Z16shutdownEmulatorv();
}

namespace {

// Console lines count as calls too, so their place in the order shows.
class CallConsole final : public ConsoleSink {
public:
    CallConsole() { setConsoleSink(this); }
    ~CallConsole() override { setConsoleSink(nullptr); }
    void write(const char*) override { calls.push_back("console"); }
    void setAttribute(int) override {}
    void setTitle(const char*) override {}
};

class EeLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        savedInterp = eeInterpBackend;
        savedRec = eeRecBackend;
        eeInterpBackend.init = [] { record("interp.init"); return 0; };
        eeInterpBackend.reset = [] { record("interp.reset"); };
        eeInterpBackend.shutdown = [] { record("interp.shutdown"); };
        eeRecBackend.init = [] { record("rec.init"); return -1; };
        eeRecBackend.reset = [] { record("rec.reset"); };
        eeRecBackend.shutdown = [] { record("rec.shutdown"); };
        calls.clear();
        pcAtCall.clear();
        failing.clear();
        Config.Cpu = 0;
    }
    void TearDown() override {
        eeInterpBackend = savedInterp;
        eeRecBackend = savedRec;
        cpuBackendActive = &eeInterpBackend;
    }
    using Calls = std::vector<std::string>;
    cpuBackend savedInterp{}, savedRec{};
    ScopedConfigFolder configFolder;  // a recompiler's fallback writes the setting
};

}  // namespace

TEST_F(EeLifecycle, InitOrder) {
    EXPECT_EQ(eeCoreInit(), 0);
    EXPECT_EQ(calls, (Calls{"x86DetectCpu", "rec.init", "interp.init", "eeHwInit", "vu0Create", "vu1Create",
                            "eeMemInit"}));
}

TEST_F(EeLifecycle, InitPrintsBeforeDetecting) {
    CallConsole console;
    Config.Ps2Out = 1;
    Config.Cpu = 1;
    EXPECT_EQ(eeCoreInit(), 0);
    Config.Ps2Out = 0;
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(Calls(calls.begin(), calls.begin() + 5),
              (Calls{"console", "console", "console", "console", "x86DetectCpu"}));
}

TEST_F(EeLifecycle, FirstFailingComponentEndsInit) {
    const char* components[] = {"eeHwInit", "vu0Create", "vu1Create", "eeMemInit"};
    for (int i = 0; i < 4; ++i) {
        calls.clear();
        failing = components[i];
        Log = 1;
        Config.Cpu = 1;
        EXPECT_EQ(eeCoreInit(), -1) << failing;
        Calls expected{"x86DetectCpu", "interp.init"};
        expected.insert(expected.end(), components, components + i + 1);
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(Log, 1u) << failing;  // it returned before the trace switch was cleared
    }
}

TEST_F(EeLifecycle, ResetOrderAndWhenTheRegistersAreSet) {
    Config.Cpu = 1;
    ASSERT_EQ(eeCoreInit(), 0);
    calls.clear();
    pcAtCall.clear();
    eeRegisters.pc = 0x00123456;
    eeCoreReset();
    EXPECT_EQ(calls, (Calls{"interp.reset", "eeMemReset", "vu0ResetUnit", "vu1ResetUnit", "vif0ResetUnit",
                            "vif1ResetUnit", "eeHwReset", "eeCounterInit", "iopCpuReset"}));
    // The memory reset sees the old state; every unit reset after it sees the power-on registers.
    ASSERT_EQ(pcAtCall.size(), calls.size());
    EXPECT_EQ(pcAtCall[1], 0x00123456u);
    for (std::size_t i = 2; i < calls.size(); ++i) EXPECT_EQ(pcAtCall[i], 0xBFC00000u) << calls[i];
}

TEST_F(EeLifecycle, ShutdownOrder) {
    Config.Cpu = 1;
    ASSERT_EQ(eeCoreInit(), 0);
    calls.clear();
    eeCoreShutdown();
    EXPECT_EQ(calls, (Calls{"eeMemShutdown", "eeHwShutdown", "iopCpuShutdown", "vu0Destroy", "vu1Destroy",
                            "disasmClearSymbols", "interp.shutdown"}));
}

TEST_F(EeLifecycle, RestartOrder) {
    eeRecBackend.init = [] { record("rec.init"); return 0; };
    iopRecOps.init = [] { return 0; };  // the IOP follows the EE onto its recompiler
    Config.Cpu = 1;
    ASSERT_EQ(eeCoreInit(), 0);
    calls.clear();
    Config.Cpu = 0;
    cpuRestartBackends();
    EXPECT_EQ(cpuBackendActive, &eeRecBackend);
    EXPECT_EQ(calls, (Calls{"interp.shutdown", "rec.init", "rec.reset", "iopCpuRestart"}));
}

TEST_F(EeLifecycle, RestartWithAFailingRecompilerGoesOnWithTheInterpreter) {
    Config.Cpu = 1;
    ASSERT_EQ(eeCoreInit(), 0);
    calls.clear();
    Config.Cpu = 0;
    cpuRestartBackends();
    EXPECT_EQ(cpuBackendActive, &eeInterpBackend);
    EXPECT_EQ(calls, (Calls{"interp.shutdown", "rec.init", "interp.init", "interp.reset", "iopCpuRestart"}));
}

TEST_F(EeLifecycle, RestartFailureOfTheInterpreterShutsDownAndExits) {
    Config.Cpu = 1;
    ASSERT_EQ(eeCoreInit(), 0);
    eeInterpBackend.init = [] { return -1; };
    EXPECT_EXIT(cpuRestartBackends(), ::testing::ExitedWithCode(1), "called shutdownEmulator");
}
