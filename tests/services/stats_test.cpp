// Run statistics: cycle totals across frames (with wrapping counters), the
// per-frame trace and its counters, and the report file for each mode.
#include "services/stats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "ee/interpreter.h"
#include "ee/registers.h"
#include "services/config.h"
#include "iop/iop.h"
#include "platform/host.h"
#include "services/log.h"
#include "support/files.h"
#include "support/sinks.h"
#include "vector/dma_channels.h"

namespace {

// Each test runs inside its own temporary directory, because the report goes to the relative path
// logs/stats.txt. The counters, Config and the log file are globals that outlive a test, so SetUp
// gives them known values first.
class StatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(makeDirectory("logs"), 0);
        emuLogFile = std::fopen(dir.file("emuLog.txt").c_str(), "w");
        // Unbuffered, so logText() can read the trace from disk while the file is still open.
        std::setvbuf(emuLogFile, nullptr, _IONBF, 0);
        varLog = 0;
        // ReportLinesForEachMode leaves 1 (PAL) here, and ShortRunReportsZeroSeconds expects NTSC
        // when both run in one process.
        Config.VideoMode = 0;
        eeRegisters.cycle = 0;
        iopRegs.cycle = 0;
    }
    void TearDown() override {
        std::fclose(emuLogFile);
        emuLogFile = nullptr;
    }
    std::string logText() const { return readFileText(dir.file("emuLog.txt")); }
    static std::string report() { return readFileText("logs/stats.txt"); }

    // Must stay declared ahead of work, which is built from its path; destruction runs in reverse,
    // so work is gone before the folder object is.
    TempDir dir;
    ScopedWorkingDir work{dir.path()};
};

TEST_F(StatsTest, FirstFrameCountsTheWholeCountersThenDifferences) {
    eeRegisters.cycle = 5000;
    iopRegs.cycle = 700;
    statsReset();
    statsOnVSync();
    EXPECT_EQ(runStats.eeTotal, 5000u);
    EXPECT_EQ(runStats.iopTotal, 700u);
    // Both counters wrap past 2^32: the difference stays the cycles executed.
    eeRegisters.cycle = 0xFFFFFF00u;
    iopRegs.cycle = 800;
    statsOnVSync();
    // EE moves from 0xFFFFFF00 to 0x100, which is 0x200 in 32-bit arithmetic, and 0xFFFFFF00 +
    // 0x200 = 0x100000100. IOP moves from 800 to 0x10, which is 0xFFFFFCF0, and 800 + 0xFFFFFCF0 =
    // 0x100000010. The differences must wrap at 32 bits while the totals need 64.
    eeRegisters.cycle = 0x100;
    iopRegs.cycle = 0x10;
    statsOnVSync();
    EXPECT_EQ(runStats.eeTotal, 0x100000100ull);
    EXPECT_EQ(runStats.iopTotal, 0x100000010ull);
    EXPECT_EQ(runStats.vsyncCount, 3u);
    EXPECT_EQ(runStats.lastEeCycle, 0x100u);
    EXPECT_EQ(runStats.lastIopCycle, 0x10u);

    statsReset();
    EXPECT_EQ(runStats.vsyncCount, 0u);
    EXPECT_EQ(runStats.eeTotal, 0u);
    EXPECT_EQ(runStats.iopTotal, 0u);
    EXPECT_EQ(runStats.lastEeCycle, 0u);
    EXPECT_EQ(runStats.lastIopCycle, 0u);
    EXPECT_LE(std::time(nullptr) - runStats.startTime, 1);
}

TEST_F(StatsTest, FrameTraceOnlyWithTheCpuBitAndCountersClearedEitherWay) {
    statsReset();
    vu1count = 11;
    vif1count = 22;
    statsOnVSync();
    EXPECT_EQ(logText(), "");
    EXPECT_EQ(vu1count, 0u);
    EXPECT_EQ(vif1count, 0u);

    varLog = 1;
    vu1count = 123;
    vif1count = 456;
    statsOnVSync();
    EXPECT_EQ(logChannel, 1);
    EXPECT_EQ(logCpu, 'E');
    // The frame number is 2 because the untraced frame was counted too. frameTicks is a measured
    // time, so the expected text is built from its value after the call.
    const std::string expected = "frame 2\nframecount = " + std::to_string(runStats.frameTicks) +
                                 "\nvif1count = 456\nvu1count = 123\n";
    EXPECT_EQ(logText(), expected);
    EXPECT_EQ(vu1count, 0u);
    EXPECT_EQ(vif1count, 0u);
}

TEST_F(StatsTest, FrameTicksAreTheTimeBetweenFrames) {
    statsReset();
    statsOnVSync();
    const u64 previous = runStats.lastTicks;
    const u64 before = readTimeStampCounter();
    statsOnVSync();
    const u64 after = readTimeStampCounter();
    // The second frame's own reading falls between before and after, so its distance from previous
    // is bounded by theirs: with previous 1000, before 1500 and after 1600, frameTicks must lie in
    // 500 to 600.
    EXPECT_GE(runStats.frameTicks, before - previous);
    EXPECT_LE(runStats.frameTicks, after - previous);
    EXPECT_GE(runStats.lastTicks, before);
    EXPECT_LE(runStats.lastTicks, after);
}

TEST_F(StatsTest, ReportLinesForEachMode) {
    struct Case {
        u32 cpu, regcache, vurec, videoMode;
        const char* videoText;
        const char* modeLine;
    };
    const Case cases[] = {
        {1, 1, 0, 0, "NTSC", "Interpreter Mode\n"},
        {0, 1, 1, 0, "NTSC", "Recompiler Mode: RegCaching Enabled, VUrec Disabled\n"},
        {0, 0, 0, 1, "PAL", "Recompiler Mode: RegCaching Disabled, VUrec Enabled\n"},
    };
    for (const Case& c : cases) {
        Config.Cpu = c.cpu;
        Config.Regcache = c.regcache;
        Config.Vurec = c.vurec;
        Config.VideoMode = c.videoMode;
        eeRegisters.cycle = 0;
        iopRegs.cycle = 0;
        statsReset();
        // A run that began 100 seconds ago with 6000 frames.
        runStats.startTime -= 100;
        eeRegisters.cycle = 123456789;
        iopRegs.cycle = 4567;
        statsOnVSync();
        // Set after the frame, which would otherwise add one, and before statsWrite, which prints
        // it and derives the rate from it.
        runStats.vsyncCount = 6000;
        statsWrite();
        const std::string text = report();
        // The clock may tick between the run's start and the report.
        const std::string seconds = text.find("Ran for 100 seconds\n") != std::string::npos ? "100" : "101";
        // 6000 / 100 is 60; 6000 / 101 is 59.40594..., printed with six significant digits.
        const std::string rate = seconds == "100" ? "60" : "59.4059";
        EXPECT_EQ(text, std::string("-- KORIM v0.9 statics--\n\n") + "Ran for " + seconds + " seconds\n" +
                            "Total VSyncs: 6000 (" + c.videoText + ")\n" + "VSyncs per Seconds: " + rate + "\n" +
                            "Total EE  Instructions Executed: 123456789\n" +
                            "Total IOP Instructions Executed: 4567\n" + c.modeLine)
            << c.modeLine;
    }
}

// Under a second: 0 seconds and a rate the host prints as inf (or nan
// without frames). The clock may tick to the next second meanwhile.
TEST_F(StatsTest, ShortRunReportsZeroSeconds) {
    Config.Cpu = 1;
    for (u32 frames : {1u, 0u}) {
        statsReset();
        if (frames) statsOnVSync();
        statsWrite();
        const std::string text = report();
        EXPECT_NE(text.find("Total VSyncs: " + std::to_string(frames) + " (NTSC)\n"), std::string::npos) << text;
        if (text.find("Ran for 0 seconds\n") == std::string::npos) {
            EXPECT_NE(text.find("Ran for 1 seconds\n"), std::string::npos) << text;
            continue;
        }
        // Without frames the match is on the ending nan alone, so a host that prints -nan for 0 /
        // 0 passes as well.
        EXPECT_NE(text.find(frames ? "VSyncs per Seconds: inf\n" : "nan\n"), std::string::npos) << text;
    }
}

TEST_F(StatsTest, EachReportReplacesTheLastAndAMissingFolderIsReported) {
    Config.Cpu = 1;
    // Longer than a report, so a write that did not truncate the old file would leave # characters
    // at the end.
    writeFileText("logs/stats.txt", std::string(5000, '#'));
    statsReset();
    statsWrite();
    EXPECT_EQ(report().find('#'), std::string::npos);

    // The path is relative, so it is the test's own logs folder that goes; statsWrite then has
    // nowhere to create its file.
    ASSERT_EQ(runCommand("rm -rf logs"), 0);
    Config.Ps2Out = 1;
    RecordingConsole console;
    statsWrite();
    EXPECT_EQ(console.output, "Can't open stats.txt\n");
}

}  // namespace
