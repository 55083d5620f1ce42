// The opcode statistics file.
#include "debug/opcode_stats.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/ee_guest.h"
#include "support/files.h"
#include "support/sinks.h"

namespace {

// Each title is 12 characters wide like the rules around it, hence the two spaces after MMI. With
// CR LF every line takes 14 bytes, so the whole file has 210.
const std::string expectedFile =
    "------------\r\n--R5900ops--\r\n------------\r\n"
    "------------\r\n--MMI  ops--\r\n------------\r\n"
    "------------\r\n--COP0 ops--\r\n------------\r\n"
    "------------\r\n--COP1 ops--\r\n------------\r\n"
    "------------\r\n--COP2 ops--\r\n------------\r\n";

class OpcodeStats : public ::testing::Test {
protected:
    TempDir dir;
    // Must come after dir, whose path it needs; members are destroyed in reverse, so it also goes
    // before the folder does.
    ScopedWorkingDir workDir{dir.path()};
    RecordingMessages messages;
};

TEST_F(OpcodeStats, WritesFiveEmptySectionsWithCrLfLineEnds) {
    dumpOpcodeStats();
    EXPECT_EQ(readFileText(dir.file("cpuops.txt")), expectedFile);
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(OpcodeStats, EachCallReplacesTheFile) {
    // Far longer than the 210 bytes expected, so writing without truncating would leave x
    // characters at the end.
    writeFileText(dir.file("cpuops.txt"), std::string(5000, 'x'));
    dumpOpcodeStats();
    dumpOpcodeStats();
    EXPECT_EQ(readFileText(dir.file("cpuops.txt")), expectedFile);
}

TEST_F(OpcodeStats, RunningTheMachineChangesNothing) {
    dumpOpcodeStats();
    const std::string before = readFileText(dir.file("cpuops.txt"));
    {
        EeGuest guest;
        ASSERT_TRUE(guest.ready());
        for (const char* program : {"ee/interp_alu.elf", "ee/fpu_ops.elf"}) {
            ASSERT_TRUE(guest.loadElf(program)) << program;
            ASSERT_TRUE(guest.runTo("done")) << program;
        }
        // Dumped while the guest still exists, so that its shutdown can't hide a change.
        dumpOpcodeStats();
    }
    EXPECT_EQ(before, expectedFile);
    EXPECT_EQ(readFileText(dir.file("cpuops.txt")), expectedFile);
}

TEST_F(OpcodeStats, UnwritableFileIsReported) {
    struct Case {
        const char* what;
        // The ASSERTs in these functions leave only the function itself, not the test.
        void (*prepare)(const TempDir& dir);
    } cases[] = {
        {"a folder in its place",
         [](const TempDir& dir) { ASSERT_EQ(runCommand("mkdir '" + dir.file("cpuops.txt") + "'"), 0); }},
        {"a full disk",
         [](const TempDir& dir) { ASSERT_EQ(symlink("/dev/full", dir.file("cpuops.txt").c_str()), 0); }},
    };
    for (const Case& c : cases) {
        // Removes the obstacle of the previous case; -rf accepts a folder, a link or nothing at
        // all.
        runCommand("rm -rf '" + dir.file("cpuops.txt") + "'");
        c.prepare(dir);
        messages.texts.clear();
        // /dev/full can be opened but refuses the data, so that case needs the failure of the
        // write noticed, not just that of the open.
        dumpOpcodeStats();
        ASSERT_EQ(messages.texts.size(), 1u) << c.what;
        EXPECT_EQ(messages.texts[0], "Couldn't write cpuops.txt") << c.what;
    }
}

}  // namespace
