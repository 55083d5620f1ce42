/*
 * Checks where formatted text ends up: the log file, the console, a message or a packet to a
 * remote debugger. The route depends on globals, namely Config.Ps2Out, varLog, logChannel and the
 * deci2 pair, which tests set before they print. The fixture opens a log in a temporary folder and
 * puts the switches back afterwards. Tests compare the file as read back from disk with what the
 * recording console received.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "debug/ttyp.h"
#include "services/config.h"
#include "services/log.h"
#include "support/files.h"
#include "support/sinks.h"

namespace {

// A log file in a temporary folder, the console on, and recording sinks.
class LogOutput : public ::testing::Test {
protected:
    void SetUp() override {
        logPath = dir.file("emuLog.txt");
        emuLogFile = std::fopen(logPath.c_str(), "w");
        // Unbuffered, so logText can read each line through the path while the stream is still
        // open.
        std::setvbuf(emuLogFile, nullptr, _IONBF, 0);
        Config.Ps2Out = 1;
        varLog = 0;
    }
    // The log is closed here, before the temporary folder goes away with the fixture's members.
    void TearDown() override {
        closeEmuLog();
        Config.Ps2Out = 0;
        varLog = 0;
        deci2Connected = 0;
        deci2SendPacket = nullptr;
    }
    std::string logText() { return readFileText(logPath); }

    TempDir dir;
    std::string logPath;
    RecordingConsole console;
};

// Lives outside the fixture and survives from test to test, so each test that counts packets
// clears it first.
std::vector<std::vector<u8>> sentPackets;
// Copies the bytes, so the record does not depend on the sender's buffer, and returns the full
// size as a complete send.
int recordPacket(const u8* data, u32 size) {
    sentPackets.emplace_back(data, data + size);
    return static_cast<int>(size);
}

}  // namespace

TEST_F(LogOutput, TraceLinesFollowBit31) {
    logPrintf("to file %d\n", 1);
    EXPECT_EQ(logText(), "to file 1\n");
    EXPECT_EQ(console.output, "");

    // The bit diverts trace lines, it does not copy them: the log keeps only its first line.
    varLog = varLogToConsole;
    logPrintf("to console %s\n", "%d");  // the formatted text is not used as a format again
    EXPECT_EQ(console.output, "to console %d\n");
    EXPECT_EQ(logText(), "to file 1\n");

    Config.Ps2Out = 0;  // console closed: the line goes nowhere
    logPrintf("lost\n");
    EXPECT_EQ(console.output, "to console %d\n");
    EXPECT_EQ(logText(), "to file 1\n");
}

TEST_F(LogOutput, ConsoleCopiesToLogUnlessBit31) {
    consolePrintf("hello %s\n", "world");
    EXPECT_EQ(console.output, "hello world\n");
    EXPECT_EQ(logText(), "hello world\n");

    // The same bit works the other way round for console text: normally it goes to both places,
    // and with the bit set it is kept out of the log.
    varLog = varLogToConsole;
    consolePrintf("only console\n");
    EXPECT_EQ(console.output, "hello world\nonly console\n");
    EXPECT_EQ(logText(), "hello world\n");
}

TEST_F(LogOutput, ConsoleOffWritesNothingAnywhere) {
    Config.Ps2Out = 0;
    consolePrintf("nothing\n");
    EXPECT_EQ(console.output, "");
    EXPECT_EQ(logText(), "");
}

TEST_F(LogOutput, ColourEscapes) {
    // The recording console writes a colour change as its number in braces, so escape 31 shows as
    // {4} and a reset as {7}. The log column has no colour at all.
    struct Case {
        const char* text;
        const char* console;
        const char* log;
    };
    const Case cases[] = {
        {"\x1b[31mabc\x1b[0m", "{4}abc{7}", "abc"},
        {"\x1b[31m\x1b[0m", "{4}{7}", ""},
        {"a\x1b[32mb\x1b[30mc\x1b[33md\x1b[34me\x1b[35mf\x1b[36mg\x1b[37mh",
         "a{2}b{0}c{6}d{1}e{5}f{3}g{7}h", "abcdefgh"},
        // Not sequences we understand: printed as plain text.
        {"x\x1b[39my", "x\x1b[39my", "x\x1b[39my"},
        {"x\x1b[3", "x\x1b[3", "x\x1b[3"},
        {"end\x1b", "end\x1b", "end\x1b"},
        {"\x1b[0", "\x1b[0", "\x1b[0"},
    };
    for (const Case& c : cases) {
        console.output.clear();
        // Opening with "w" empties the file, so each case sees only its own text. The new stream
        // has to be made unbuffered again.
        std::fclose(emuLogFile);
        emuLogFile = std::fopen(logPath.c_str(), "w");
        std::setvbuf(emuLogFile, nullptr, _IONBF, 0);
        consolePrintf("%s", c.text);
        EXPECT_EQ(console.output, c.console) << c.console;
        EXPECT_EQ(logText(), c.log) << c.log;
    }
}

TEST_F(LogOutput, LongTextsAreCut) {
    std::string longText(5000, 'x');
    consolePrintf("%s", longText.c_str());
    // One character fewer than the buffer, which leaves room for the terminator.
    EXPECT_EQ(console.output, std::string(consoleBufferSize - 1, 'x'));

    logPrintf("%s", longText.c_str());
    // The log holds two cut texts in a row: the copy made by consolePrintf, then the trace line
    // with the limit of its own buffer.
    EXPECT_EQ(logText(), std::string(consoleBufferSize - 1, 'x') + std::string(logBufferSize - 1, 'x'));

    RecordingMessages messages;
    showMessage("%s", longText.c_str());
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], std::string(consoleBufferSize - 1, 'x'));
    EXPECT_EQ(messages.captions[0], "Korim Msg");
}

TEST_F(LogOutput, RemoteCopyByChannel) {
    sentPackets.clear();
    deci2SendPacket = recordPacket;
    deci2Connected = 1;
    logChannel = 5;
    logCpu = 'E';
    logPrintf("ee line\n");
    logChannel = 2;
    logCpu = 'I';
    logPrintf("iop\n");
    logChannel = 16;
    logPrintf("local only\n");
    EXPECT_EQ(logText(), "ee line\niop\nlocal only\n");
    // Three lines reached the log but only two were sent: a line on channel 16 stays local.
    ASSERT_EQ(sentPackets.size(), 2u);

    const std::vector<u8>& first = sentPackets[0];
    // A 12-byte header plus the 8 characters of "ee line\n", without a terminator. The total of 20
    // is also the first header field, low byte first.
    ASSERT_EQ(first.size(), 12u + 8u);
    EXPECT_EQ(first[0] | first[1] << 8, 20);
    EXPECT_EQ(first[2] | first[3] << 8, 0);
    // The low digit carries the channel: 5 here and 2 in the 0x112 of the second packet. The upper
    // part differs between 'E' and 'I'.
    EXPECT_EQ(first[4] | first[5] << 8, 0x225);
    EXPECT_EQ(first[6], 'E');
    EXPECT_EQ(first[7], 'H');
    EXPECT_EQ(std::string(first.begin() + 12, first.end()), "ee line\n");
    const std::vector<u8>& second = sentPackets[1];
    EXPECT_EQ(second[4] | second[5] << 8, 0x112);
    EXPECT_EQ(second[6], 'I');
}

TEST_F(LogOutput, OversizedRemotePacketIsRefused) {
    sentPackets.clear();
    deci2SendPacket = recordPacket;
    RecordingMessages messages;
    // 2036 characters and the 12-byte header make exactly 2048 bytes, which still fits. One more
    // character is refused whole, not cut.
    ttypSend(1, 'E', std::string(2048 - 12, 'y').c_str());
    EXPECT_EQ(sentPackets.size(), 1u);
    ttypSend(1, 'E', std::string(2048 - 11, 'y').c_str());
    EXPECT_EQ(sentPackets.size(), 1u);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "TTYP: Buffer overflow");
}

TEST_F(LogOutput, TraceMacroTestsItsBit) {
    KORIM_TRACE(3, 'E', 5, "dma %d\n", 1);
    // The first trace ran with varLog at 0 and left nothing. Setting bit 3 lets the second
    // through, and the macro also stores its channel.
    varLog = 1u << 3;
    KORIM_TRACE(3, 'E', 5, "dma %d\n", 2);
    EXPECT_EQ(logText(), "dma 2\n");
    EXPECT_EQ(logChannel, 5);
}
