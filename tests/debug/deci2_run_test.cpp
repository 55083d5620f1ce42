/*
 * Runs deci2RunThread on a real thread with a small fake EE and checks where and why it stops. The
 * tests act as the host: they write a program into one code page, send CONTINUE or BREAK through
 * dbgpHandler and read the break report the runner sends. Replies from the test's thread and
 * reports from the runner meet in one list guarded by reportLock. Step counts and registers carry
 * no lock of their own, so tests read them once the EE is stopped.
 */
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "debug/deci2.h"
#include "debug/deci2_server.h"
#include "deci2_test_support.h"
#include "ee/backend.h"
#include "ee/guest_text.h"
#include "ee/memory.h"
#include "ee/registers.h"

using namespace deci2test;

namespace {

constexpr u32 codeBase = 0x00100000;
constexpr u32 nop = 0;
constexpr u32 jrRa = 0x03E00008;
// The target is stored as a 26-bit word address, so jal(0x00100100) becomes 0x0C040040.
u32 jal(u32 target) { return 0x0C000000 | (target >> 2 & 0x3FFFFFF); }
u32 j(u32 target) { return 0x08000000 | (target >> 2 & 0x3FFFFFF); }

std::vector<u8> code(0x1000);
u32 steps = 0;

// A stand-in EE: jumps, calls and returns with no delay slots, everything else moves on.
void fakeStep() {
    // Starts as a nop, so the value is defined before the read.
    u32 word = 0;
    eeMemReadWords(eeRegisters.pc, &word, 1);
    ++steps;
    // One cycle for each instruction makes the break cycle test exact.
    ++eeRegisters.cycle;
    if ((word & 0xFC000000) == 0x0C000000) {
        // The return address skips two words as on real MIPS, even though this EE never runs the
        // delay slot.
        eeRegisters.GPR[31].UL[0] = eeRegisters.pc + 8;
        eeRegisters.pc = (word & 0x3FFFFFF) << 2;
    } else if ((word & 0xFC000000) == 0x08000000) {
        eeRegisters.pc = (word & 0x3FFFFFF) << 2;
    } else if (word == jrRa) {
        eeRegisters.pc = eeRegisters.GPR[31].UL[0];
    } else {
        eeRegisters.pc += 4;
    }
}

std::mutex reportLock;
std::vector<Bytes> reports;
int recordReport(const u8* data, u32 size) {
    // Called from the runner for break reports and from the test's thread for replies.
    std::lock_guard<std::mutex> guard(reportLock);
    reports.emplace_back(data, data + size);
    return static_cast<int>(size);
}

class Deci2Run : public ::testing::Test {
protected:
    void SetUp() override {
        std::fill(code.begin(), code.end(), 0);
        lut.assign(eeMemPageCount, 0);
        lut[codeBase >> 12] = reinterpret_cast<uintptr_t>(code.data());
        savedLut = eeMemReadLUT;
        eeMemReadLUT = lut.data();
        savedBackend = cpuBackendActive;
        // The fixture changes a copy of the active backend, so only step is replaced and the
        // original stays intact.
        backend = *cpuBackendActive;
        backend.step = fakeStep;
        cpuBackendActive = &backend;
        std::memset(&eeRegisters, 0, sizeof eeRegisters);
        eeRegisters.pc = codeBase;
        steps = 0;
        reports.clear();
        deci2SendPacket = recordReport;
        dbgpBreakpoints[0] = {};
        deci2Running = 0;
        deci2BreakAddress = 0;
        deci2BreakCycle = 0;
        deci2RunEvent.reset();
        deci2Quit = false;
        // Started last, because the thread uses the globals set above as soon as it runs.
        runner = std::thread(deci2RunThread, nullptr);
    }
    void TearDown() override {
        // Quit is set before the event, so the woken thread finds it. The join must come before
        // the restores, or the thread could still use the table, the backend and the send hook
        // while they change.
        deci2Quit = true;
        deci2RunEvent.set();
        runner.join();
        deci2RunEvent.reset();
        deci2SendPacket = nullptr;
        cpuBackendActive = savedBackend;
        eeMemReadLUT = savedLut;
    }
    // Only the offset within the page is used, so the address has to lie in the single code page.
    void put(u32 address, u32 word) { deci2Write32(code.data() + (address & 0xFFF), word); }
    // Sends CONTINUE and waits (bounded) for the stop it leads to; returns the report.
    // Handles one DBGP request as the network thread does.
    static void hostRequest(const Bytes& m) {
        std::vector<u8> requestBuffer(deci2BufferSize), replyBuffer(deci2BufferSize);
        std::memcpy(requestBuffer.data(), m.data(), m.size());
        char line[deci2LineSize], t[4][deci2StatusSize];
        dbgpHandler(requestBuffer.data(), replyBuffer.data(), line, t[0], t[1], t[2], t[3]);
    }
    Bytes continueAndWait(u8 mode, u8 count) {
        size_t before;
        {
            std::lock_guard<std::mutex> guard(reportLock);
            // Counted before the request goes out, since the reply and the report may both arrive
            // before the first look at the list.
            before = reports.size();
        }
        hostRequest(message(deci2ProtocolDbgpEe, 'H', 'E', {0, 0, 22, mode, 0, count, 0, 0}));
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < limit) {
            {
                std::lock_guard<std::mutex> guard(reportLock);
                // The CONTINUE reply comes first, then the break report.
                if (reports.size() >= before + 2 && deci2Running.load() == 0) {
                    EXPECT_EQ(reports[before][10], 23);
                    return reports[before + 1];
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "the EE did not stop";
        // Sixteen zero bytes let callers index the report after the failure has been recorded.
        return Bytes(16, 0);
    }

    std::vector<uintptr_t> lut;
    uintptr_t* savedLut = nullptr;
    cpuBackend backend{};
    cpuBackend* savedBackend = nullptr;
    std::thread runner;
};

}  // namespace

TEST_F(Deci2Run, WithoutAHostTheEeStaysStill) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(steps, 0u);
    EXPECT_TRUE(reports.empty());
}

TEST_F(Deci2Run, StepCountsDown) {
    eeRegisters.CP0[14] = 0x80000200;
    // The report's code at offset 11 repeats the mode, 1 for STEP, and result 0x23 marks a
    // finished count.
    Bytes report = continueAndWait(deci2ModeStep, 3);
    EXPECT_EQ(steps, 3u);
    EXPECT_EQ(eeRegisters.pc, codeBase + 12);
    const Bytes expected{16, 0, 0, 0, 0x30, 0x02, 'E', 'H', 0, 0, 21, 1, 0x23, 0, 0, 0};
    EXPECT_EQ(report, expected);
    EXPECT_EQ(eeRegisters.CP0[14], 0x80000200u);  // stopping leaves the guest's EPC alone
}

// The host moves the pc to 3 bytes before a page's end: the word there is
// read byte by byte from its own pages, never past a page's host memory.
TEST_F(Deci2Run, APcAtAPageEndIsReadNoFurtherThanItsPages) {
    std::vector<u8> nextPage(0x1000, 0);
    struct Case {
        bool nextMapped;
        u8 result;
        u32 steps;
    };
    // The bytes 0D 00 00 end the page; with a next page starting with 00 they make a BREAK.
    const Case cases[] = {{false, 0x23, 1}, {true, 0x22, 0}};
    for (const Case& c : cases) {
        code[0xFFD] = 0x0D;
        lut[(codeBase >> 12) + 1] = c.nextMapped ? reinterpret_cast<uintptr_t>(nextPage.data()) : 0;
        Bytes entry(20, 0);
        entry[0] = 2;
        entry[1] = 14;
        // PUTREG with kind 2 number 14 sets the pc, here to 0x00100FFD, which leaves three bytes
        // in the page. It is repeated for each case because the step in the first one moves the
        // pc.
        deci2Write32(entry.data() + 4, codeBase + 0xFFD);
        Bytes body{0, 0, 6, 0, 0, 1, 0, 0};
        body.insert(body.end(), entry.begin(), entry.end());
        hostRequest(message(deci2ProtocolDbgpEe, 'H', 'E', body));
        ASSERT_EQ(eeRegisters.pc, codeBase + 0xFFD);
        steps = 0;
        Bytes report = continueAndWait(deci2ModeStep, 1);
        EXPECT_EQ(report[12], c.result) << c.nextMapped;
        EXPECT_EQ(steps, c.steps) << c.nextMapped;
    }
}

TEST_F(Deci2Run, NextStepsOverACall) {
    put(codeBase, jal(codeBase + 0x100));
    put(codeBase + 0x100, nop);
    put(codeBase + 0x104, jrRa);
    // A count of one covers the whole call: jal, nop and jr run as three steps, and the EE stops
    // at the return address.
    Bytes report = continueAndWait(deci2ModeNext, 1);
    EXPECT_EQ(eeRegisters.pc, codeBase + 8);
    EXPECT_EQ(steps, 3u);
    EXPECT_EQ(report[11], 2);
    EXPECT_EQ(report[12], 0x23);
}

TEST_F(Deci2Run, BreakInstructionStopsBeforeItRuns) {
    put(codeBase + 4, 0x0000000D);
    Bytes report = continueAndWait(deci2ModeCont, 0);
    EXPECT_EQ(report[12], 0x22);
    EXPECT_EQ(eeRegisters.pc, codeBase + 4);
    EXPECT_EQ(steps, 1u);
    // The pc still points at the BREAK, so continuing stops again at once and the step count does
    // not move.
    report = continueAndWait(deci2ModeCont, 0);
    EXPECT_EQ(report[12], 0x22);
    EXPECT_EQ(steps, 1u);
}

TEST_F(Deci2Run, BreakpointCounts) {
    put(codeBase + 8, j(codeBase));  // a loop of three words
    dbgpBreakpoints[0].count = 3;
    dbgpBreakpoints[0].entries[0] = {codeBase + 4, 0};  // inactive: never stops
    // The loop reaches this address after steps 1, 4 and 7. The count goes 3, 2, 1, 0 and the EE
    // stops when it hits zero.
    dbgpBreakpoints[0].entries[1] = {codeBase + 4, 3};
    dbgpBreakpoints[0].entries[2] = {codeBase + 4, -1};  // behind the first match: not looked at
    Bytes report = continueAndWait(deci2ModeCont, 0);
    EXPECT_EQ(report[12], 0x22);
    EXPECT_EQ(steps, 7u);
    EXPECT_EQ(dbgpBreakpoints[0].entries[1].count, 0);

    // A count of -1 stops at each pass and does not run out. Resuming on the breakpoint's own
    // address still runs a full round of three steps.
    dbgpBreakpoints[0].entries[1] = {codeBase + 4, -1};
    continueAndWait(deci2ModeCont, 0);
    EXPECT_EQ(steps, 10u);
    continueAndWait(deci2ModeCont, 0);
    EXPECT_EQ(steps, 13u);
}

TEST_F(Deci2Run, BreakAddressAndBreakCycle) {
    put(codeBase + 8, j(codeBase));
    deci2BreakAddress = codeBase + 8;
    Bytes report = continueAndWait(deci2ModeCont, 0);
    EXPECT_EQ(report[12], 0x21);
    EXPECT_EQ(steps, 2u);

    // Zero switches the address off; otherwise the loop would stop at codeBase + 8 in cycle 5,
    // before reaching cycle 7.
    deci2BreakAddress = 0;
    deci2BreakCycle = 7;
    report = continueAndWait(deci2ModeCont, 0);
    EXPECT_EQ(report[12], 0x21);
    EXPECT_EQ(eeRegisters.cycle, 7u);
    // The break cycle is used once and cleared by the stop.
    EXPECT_EQ(deci2BreakCycle, 0u);
}

TEST_F(Deci2Run, BreakRequestStopsARunningEe) {
    put(codeBase + 8, j(codeBase));
    Bytes m = message(deci2ProtocolDbgpEe, 'H', 'E', {0, 0, 22, 0, 0, 0, 0, 0});
    hostRequest(m);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // BREAK must meet a running EE to answer 0x21, so the test waits for the runner to take up the
    // CONTINUE.
    while (deci2Running.load() != 1 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(deci2Running.load(), 1u);

    m[10] = 20;  // BREAK
    // hostRequest keeps its reply buffer to itself, so the handler is called directly here to see
    // the result byte.
    std::vector<u8> requestBuffer(deci2BufferSize), replyBuffer(deci2BufferSize);
    char line[deci2LineSize], t[4][deci2StatusSize];
    std::memcpy(requestBuffer.data(), m.data(), m.size());
    dbgpHandler(requestBuffer.data(), replyBuffer.data(), line, t[0], t[1], t[2], t[3]);
    EXPECT_EQ(replyBuffer[12], 0x21);
    // The loop has no end of its own. A count that stays the same for 20 ms shows the EE had
    // stopped by the time the handler returned.
    const u32 stoppedAt = steps;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(steps, stoppedAt);
}
