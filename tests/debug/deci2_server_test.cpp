// The server's dialogs on the headless toolkit, and one whole connection over loopback.
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include "debug/deci2.h"
#include "debug/deci2_server.h"
#include "deci2_test_support.h"
#include "ee/backend.h"
#include "ee/registers.h"
#include "platform/socket.h"
#include "platform/ui/ui_headless.h"
#include "services/config.h"
#include "services/log.h"
#include "support/sinks.h"

using namespace deci2test;

namespace {

// The port and the remote switch are globals, so each test starts by setting both: port 0 and
// connections from other machines off. TearDown clears the switch again, because a test that
// turned it on would otherwise pass an open listening address on to whatever runs next. The break
// fields and the backend are not covered here; tests that change those put them back themselves.
class Deci2Server : public ::testing::Test {
protected:
    void SetUp() override {
        uiUseHeadless();
        deci2Port = 0;  // a port the system picks
        deci2AcceptRemote = 0;
    }
    void TearDown() override { deci2AcceptRemote = 0; }
};

// An IPv4 address of this machine other than the loopback ones, 0 when it has none.
u32 outsideAddress() {
    // The list belongs to this function from here on. The loop ends by its condition and not by a
    // return, so freeifaddrs runs whether or not an address was found.
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    u32 found = 0;
    for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        // An interface may have no address at all, so the null test has to come before the family
        // test, and both before the cast to sockaddr_in.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        const u32 address = ntohl(reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        if (address >> 24 != 127) found = address;
    }
    freeifaddrs(list);
    return found;
}

// Receives exactly size bytes, or fewer when the time runs out.
Bytes receiveBytes(SocketHandle s, size_t size) {
    Bytes data(size);
    size_t got = 0;
    // TCP may deliver one reply in several pieces, so the loop goes on from the bytes it already
    // has. A closed connection, an error and a timeout all give n <= 0 and end it, and the result
    // is cut to what arrived, so a caller sees the failure as a short size.
    while (got < size) {
        const int n = socketReceive(s, data.data() + got, static_cast<int>(size - got));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    data.resize(got);
    return data;
}

// ASSERT_EQ needs a function returning void and leaves only this helper when it fails: the calling
// action carries on with its next step.
void sendBytes(SocketHandle s, const Bytes& m) {
    ASSERT_EQ(socketSend(s, m.data(), static_cast<int>(m.size())), static_cast<int>(m.size()));
}

// The condition is tested before the clock, so one that already holds returns at once without
// sleeping. After ten seconds the answer is false, which the caller has to check.
template <typename Condition>
bool waitUntil(Condition condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Takes a snapshot of list control 1158 in display order. It needs a live dialog, so it is called
// from within script actions.
std::vector<std::string> listLines(UiWindow dialog) {
    std::vector<std::string> lines;
    for (int i = 0; i < uiListCount(dialog, 1158); ++i) {
        char text[1024];
        uiListText(dialog, 1158, i, text, sizeof text);
        lines.push_back(text);
    }
    return lines;
}

// The whole line has to match; a line that merely contains the text does not count.
bool hasLine(UiWindow dialog, const std::string& line) {
    for (const std::string& shown : listLines(dialog))
        if (shown == line) return true;
    return false;
}

// Lines reach the list through the GUI thread's queue, which the dialog's
// loop serves between two actions: the action puts itself back in front of
// the script until the line is there (or the time is up).
UiAction waitForLine(const std::string& line,
                     std::chrono::steady_clock::time_point limit = std::chrono::steady_clock::now() +
                                                                   std::chrono::seconds(10)) {
    // Both values are captured by copy because the action runs long after waitForLine has
    // returned. The default limit is computed when the script is built, so the ten seconds also
    // cover the actions that run before this one.
    return uiActCall([line, limit](UiWindow dialog) {
        if (hasLine(dialog, line)) return;
        // The failure is recorded without stopping the script, so the later click that closes the
        // dialog still happens and the test ends instead of hanging.
        if (std::chrono::steady_clock::now() > limit) {
            ADD_FAILURE() << "no line " << line;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Passing the same limit on keeps the first deadline; leaving it out would grant another
        // ten seconds on every retry. Going in at the front keeps the following actions waiting
        // until the line has come.
        dialog->script.push_front(waitForLine(line, limit));
    });
}

}  // namespace

TEST_F(Deci2Server, SetupDialogStoresThePort) {
    struct Case {
        std::string typed;
        bool debugBios;
        int result;
        int port;
    };
    // Ports above 65535 are cut to 65535. The 1234 in the middle makes the last case meaningful:
    // its 65535 cannot be left over from the first one. Clicking 1161 turns the result from 1 into
    // 2, and the third case expects 1 again, so that choice does not carry over to the next
    // dialog.
    const Case cases[] = {{"70000", false, 1, 65535}, {"1234", true, 2, 1234}, {"99999", false, 1, 65535}};
    for (const Case& c : cases) {
        std::vector<UiAction> actions{uiActType(1157, c.typed)};
        if (c.debugBios) actions.push_back(uiActClick(1161));
        actions.push_back(uiActClick(uiIdOk));
        uiHeadlessScriptDialog(121, actions);
        EXPECT_EQ(deci2RunSetupDialog(), c.result) << c.typed;
        EXPECT_EQ(deci2Port, c.port) << c.typed;
    }
    // Cancel has to drop what was typed: the field opens with the stored 8510, "1" is entered, and
    // the stored port must still be 8510 afterwards.
    deci2Port = 8510;
    uiHeadlessScriptDialog(121, {uiActCall([](UiWindow dialog) { EXPECT_EQ(uiGetText(dialog, 1157), "8510"); }),
                                 uiActType(1157, "1"), uiActClick(uiIdCancel)});
    EXPECT_EQ(deci2RunSetupDialog(), 0);
    EXPECT_EQ(deci2Port, 8510);
}

TEST_F(Deci2Server, BreakFieldsAndTargetButtons) {
    deci2BreakAddress = 0x00100000;
    deci2BreakCycle = 0;
    // The address field shows eight hex digits and the cycle field plain decimal. Hex reading
    // stops at the first other character, so "12G4" gives 0x12 and the field is rewritten as
    // "00000012". "zz" has no leading digit and leaves the address alone, as does the empty text,
    // which is checked after the dialog has closed.
    uiHeadlessScriptDialog(123, {uiActCall([](UiWindow dialog) {
                                     EXPECT_EQ(uiGetText(dialog, 1178), "00100000");
                                     EXPECT_EQ(uiGetText(dialog, 1179), "0");
                                     EXPECT_FALSE(uiIsEnabled(dialog, 1177));
                                     EXPECT_TRUE(uiIsChecked(dialog, 1176));
                                 }),
                                 uiActType(1178, "12G4"),
                                 uiActCall([](UiWindow dialog) {
                                     // Checked while the dialog is still open: an edit takes
                                     // effect at once and does not wait for the closing click.
                                     EXPECT_EQ(deci2BreakAddress, 0x12u);
                                     EXPECT_EQ(uiGetText(dialog, 1178), "00000012");
                                 }),
                                 uiActType(1178, "zz"),
                                 uiActCall([](UiWindow dialog) { EXPECT_EQ(uiGetText(dialog, 1178), "00000012"); }),
                                 uiActType(1178, ""),
                                 uiActType(1179, "123456"),
                                 uiActClick(1176),
                                 uiActClick(1160),
                                 uiActCall([](UiWindow dialog) { EXPECT_EQ(uiListCount(dialog, 1158), 0); }),
                                 uiActClick(1)});
    EXPECT_EQ(deci2RunServerDialog(), 1);
    EXPECT_EQ(deci2BreakAddress, 0x12u);
    EXPECT_EQ(deci2BreakCycle, 123456u);
    EXPECT_EQ(deci2DebugTarget, 0);
    // Fatal on purpose, since calling back() on an empty list would be undefined.
    ASSERT_FALSE(uiHeadlessMessageBoxes().empty());
    EXPECT_EQ(uiHeadlessMessageBoxes().back().text, "In debugger:\nPut EE in stop state\nand IOP in run state");
    EXPECT_EQ(uiHeadlessMessageBoxes().back().caption, "Notice on debugging EE");
    // The break settings outlive the dialog, and a leftover cycle could stop a later test's run.
    deci2BreakAddress = 0;
    deci2BreakCycle = 0;
}

TEST_F(Deci2Server, APortInUseIsReported) {
    // Binding to port 0 lets the system choose a free port, which this socket then holds. The
    // number can be read only after the bind, and the socket stays open until the dialog call has
    // returned, so the clash is certain.
    const SocketHandle taken = socketCreateTcp();
    ASSERT_TRUE(socketBind(taken, socketLoopbackAddress, 0));
    ASSERT_TRUE(socketListen(taken));
    deci2Port = socketLocalPort(taken);
    uiHeadlessScriptDialog(123, {uiActClick(1)});
    // Result 0 means the server did not start, as opposed to 1 for a closing click and -1 for a
    // dialog that went away.
    EXPECT_EQ(deci2RunServerDialog(), 0);
    ASSERT_FALSE(uiHeadlessMessageBoxes().empty());
    EXPECT_EQ(uiHeadlessMessageBoxes().back().text,
              "Could not bind to port " + std::to_string(deci2Port) +
                  "\n[Is there another server running on that port?]");
    socketClose(taken);
}

TEST_F(Deci2Server, ServesOneConnectionOverLoopback) {
    int clientPort = 0;
    std::vector<Bytes> replies;
    // The action blocks the dialog's loop while the server answers from its own threads. Lines
    // posted meanwhile reach the list only after it returns, which is why they are checked in
    // later actions. The port and the replies are captured by reference and outlive the dialog
    // call.
    uiHeadlessScriptDialog(
        123,
        {uiActCall([&](UiWindow) {
             // The configured port is 0, so the real number has to be asked of the listening
             // socket.
             const SocketHandle client = socketConnectLoopback(socketLocalPort(deci2ListenSocket));
             ASSERT_NE(client, socketInvalid);
             // A missing reply then shows up as a short result after five seconds instead of
             // blocking the test for good.
             socketSetReceiveTimeout(client, 5000);
             clientPort = socketLocalPort(client);
             // A TCP connect can succeed while the connection still waits in the listen queue, so
             // the flag is what shows that the server has taken it.
             ASSERT_TRUE(waitUntil([] { return deci2Connected == 1; }));

             // Two requests, each waited on: answered in order.
             sendBytes(client, message(deci2ProtocolNetmp, 'H', 'H', {10, 0, '1', 0}));
             // Eight header bytes, two more, then the five characters of "0.2.0" make 15.
             replies.push_back(receiveBytes(client, 15));
             sendBytes(client, message(deci2ProtocolDbgpEe, 'H', 'E', {0, 0, 20, 0, 0, 0, 0, 0}));
             replies.push_back(receiveBytes(client, 16));
             // An unknown protocol gets no answer: the next reply is the control message's.
             sendBytes(client, message(0x0999, 'H', 'E', {1, 2, 3, 4}));
             // A message split over two sends is put together before it is handled.
             Bytes control = message(deci2ProtocolControl, 'H', 'E', {0, 6, 0, 0});
             // Five of the twelve bytes: the cut falls inside the header, between the two bytes of
             // the protocol number at offsets 4 and 5.
             sendBytes(client, Bytes(control.begin(), control.begin() + 5));
             // Without a pause both pieces could arrive in a single receive and the joining would
             // go untested.
             std::this_thread::sleep_for(std::chrono::milliseconds(20));
             sendBytes(client, Bytes(control.begin() + 5, control.end()));
             replies.push_back(receiveBytes(client, 12));
             sendBytes(client, message(deci2ProtocolEnd, 'H', 'E', {}));
             socketClose(client);
         }),
         // The flag is cleared before the line is posted: wait for the line itself.
         waitForLine("[KORIM] Connection closed. THE END"),
         uiActCall([&](UiWindow dialog) {
             const std::vector<std::string> lines = listLines(dialog);
             const std::vector<std::string> expected{
                 "[KORIM] Listening for a connection to establish...",
                 "[KORIM] Connected to 127.0.0.1 on remote port " + std::to_string(clientPort),
                 "[KORIM] Start serving...",
                 "[NETMP H->H/000C] code=VERSION 1",
                 "[DBGP H->E/0010] CPU/BREAK count=0",
                 "[DECI2 H->E/000C] Protocol=0x0999",
                 "[DBGP H->E/0010] CPU/BREAK count=0",  // a control message repeats the last line
                 "[KORIM] Connection closed. THE END",
             };
             // At least ten lines are required. This also keeps the iterator below, which steps
             // back eight lines from the end, inside the vector. Only those last eight are
             // compared, so the lines before them may vary.
             ASSERT_GE(lines.size(), 3u + expected.size() - 1);
             EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(expected.size()), lines.end()),
                       expected);
         }),
         uiActClick(1)});
    EXPECT_EQ(deci2RunServerDialog(), 1);
    // A failed ASSERT inside the action leaves only that lambda, so the count is checked again
    // before the replies are indexed.
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].size(), 15u);
    EXPECT_EQ(std::string(replies[0].begin() + 10, replies[0].end()), "0.2.0");
    ASSERT_EQ(replies[1].size(), 16u);
    // A reply carries the request's code plus one: 20 at body offset 2, which is message offset
    // 10, comes back as 21. Likewise the control message's 6 at offset 9 comes back as 7.
    EXPECT_EQ(replies[1][10], 21);
    EXPECT_EQ(replies[1][12], 0x20);
    ASSERT_EQ(replies[2].size(), 12u);
    EXPECT_EQ(replies[2][9], 7);
    EXPECT_EQ(deci2ListenSocket, socketInvalid);
}

TEST_F(Deci2Server, ExitWithoutAConnectionEndsTheThreads) {
    // No client ever connects, so closing the dialog has to end the wait for one; if it did not,
    // the call below would not return.
    uiHeadlessScriptDialog(123, {uiActClick(1)});
    EXPECT_EQ(deci2RunServerDialog(), 1);
    EXPECT_EQ(deci2Connected, 0u);
}

TEST_F(Deci2Server, ADialogThatGoesAwayEndsTheThreads) {
    uiHeadlessScriptDialog(123, {});  // abandoned at once
    EXPECT_EQ(deci2RunServerDialog(), -1);
    EXPECT_EQ(deci2ListenSocket, socketInvalid);
}

TEST_F(Deci2Server, SetupDialogOffersConnectionsFromOtherMachinesUnchecked) {
    uiHeadlessScriptDialog(121, {uiActCall([](UiWindow dialog) {
                                     EXPECT_FALSE(uiIsChecked(dialog, 1182));
                                     EXPECT_EQ(uiGetText(dialog, 1182), "Accept connections from other machines");
                                     EXPECT_NE(uiGetText(dialog, 1183).find("control"), std::string::npos);
                                 }),
                                 uiActClick(uiIdOk)});
    EXPECT_EQ(deci2RunSetupDialog(), 1);
    EXPECT_EQ(deci2AcceptRemote, 0);
    // A click toggles the box and OK stores it. The next dialog has to open with the box checked,
    // and a second click then takes the setting back to 0.
    uiHeadlessScriptDialog(121, {uiActClick(1182), uiActClick(uiIdOk)});
    EXPECT_EQ(deci2RunSetupDialog(), 1);
    EXPECT_EQ(deci2AcceptRemote, 1);
    uiHeadlessScriptDialog(121, {uiActCall([](UiWindow dialog) { EXPECT_TRUE(uiIsChecked(dialog, 1182)); }),
                                 uiActClick(1182), uiActClick(uiIdOk)});
    EXPECT_EQ(deci2RunSetupDialog(), 1);
    EXPECT_EQ(deci2AcceptRemote, 0);
}

TEST_F(Deci2Server, ListensOnTheLoopbackAddressUnlessOtherMachinesAreAccepted) {
    RecordingConsole console;
    const int savedOut = Config.Ps2Out;
    Config.Ps2Out = 1;
    struct Case {
        int acceptRemote;
        u32 address;
        bool consoleLine;
    };
    const Case cases[] = {{0, socketLoopbackAddress, false}, {1, socketAnyAddress, true}};
    for (const Case& c : cases) {
        deci2AcceptRemote = c.acceptRemote;
        console.output.clear();
        // Neither expected address has this value, so a script whose action never ran cannot pass
        // by accident. The address is read while the dialog is open because the listening socket
        // is gone once it has closed.
        u32 bound = 0xFFFFFFFF;
        uiHeadlessScriptDialog(123, {uiActCall([&](UiWindow) { bound = socketLocalAddress(deci2ListenSocket); }),
                                     uiActClick(1)});
        EXPECT_EQ(deci2RunServerDialog(), 1);
        EXPECT_EQ(bound, c.address) << c.acceptRemote;
        EXPECT_EQ(console.output.find("0.0.0.0") != std::string::npos, c.consoleLine) << console.output;
    }
    Config.Ps2Out = savedOut;
}

TEST_F(Deci2Server, AConnectionThroughAnotherAddressOfThisMachineIsRefused) {
    const u32 outside = outsideAddress();
    if (!outside) GTEST_SKIP() << "this machine has no IPv4 address outside the loopback network";
    struct Case {
        int acceptRemote;
        bool connects;
    };
    for (const Case c : {Case{0, false}, Case{1, true}}) {
        deci2AcceptRemote = c.acceptRemote;
        bool connected = false;
        uiHeadlessScriptDialog(123, {uiActCall([&](UiWindow) {
                                         const SocketHandle client =
                                             socketConnect(outside, socketLocalPort(deci2ListenSocket));
                                         connected = client != socketInvalid;
                                         socketClose(client);
                                     }),
                                     uiActClick(1)});
        EXPECT_EQ(deci2RunServerDialog(), 1);
        EXPECT_EQ(connected, c.connects) << c.acceptRemote;
    }
}

namespace {

u32 loudSteps = 0;
// A guest that prints a long console line at every instruction.
void loudStep() {
    static const std::string line(2000, 'x');
    ++loudSteps;
    ++eeRegisters.cycle;
    eeRegisters.pc += 4;
    logChannel = 0;
    logCpu = 'E';
    logPrintf("%s\n", line.c_str());
}

}  // namespace

// The host sends CONTINUE and then reads nothing while the guest prints far
// more than the socket buffers hold: the run still ends where it should.
TEST_F(Deci2Server, APeerThatNeverReadsDoesNotStallTheRun) {
    cpuBackend* savedBackend = cpuBackendActive;
    // A copy with only step replaced, so the other functions stay as they were. The active pointer
    // refers to this local until it is put back at the end, which has to happen before the
    // function returns.
    cpuBackend backend = *cpuBackendActive;
    backend.step = loudStep;
    cpuBackendActive = &backend;
    std::FILE* savedLog = emuLogFile;
    emuLogFile = nullptr;
    const u32 savedVarLog = varLog;
    varLog = 0;
    // With the cycle count starting at 0 and rising by one per step, cycles and loudSteps stay
    // equal, so a break at cycle 30000 means exactly 30000 steps.
    std::memset(&eeRegisters, 0, sizeof eeRegisters);
    eeRegisters.pc = 0x00100000;
    loudSteps = 0;
    constexpr u32 runSteps = 30000;  // 60 MB of console text
    deci2BreakCycle = runSteps;
    bool ended = false;
    uiHeadlessScriptDialog(
        123, {uiActCall([&](UiWindow) {
                  const SocketHandle client = socketConnectLoopback(socketLocalPort(deci2ListenSocket));
                  ASSERT_NE(client, socketInvalid);
                  ASSERT_TRUE(waitUntil([] { return deci2Connected == 1; }));
                  sendBytes(client, message(deci2ProtocolDbgpEe, 'H', 'E', {0, 0, 22, 0, 0, 0, 0, 0}));
                  // Both parts are needed: a cleared running flag alone would not tell a finished
                  // run from one that has not begun. The client is closed only after this wait, so
                  // closing it cannot be what frees a stuck sender.
                  ended = waitUntil([] { return loudSteps >= runSteps && deci2Running.load() == 0; });
                  socketClose(client);
              }),
              uiActClick(1)});
    EXPECT_EQ(deci2RunServerDialog(), 1);
    EXPECT_TRUE(ended) << loudSteps << " steps";
    // Equality, not a minimum: the run must stop at the break cycle without taking one step more.
    EXPECT_EQ(loudSteps, runSteps);
    cpuBackendActive = savedBackend;
    emuLogFile = savedLog;
    varLog = savedVarLog;
    deci2BreakCycle = 0;
}
