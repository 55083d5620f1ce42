// The hot keys while the remote debugger's run thread steps the machine.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "debug/deci2.h"
#include "debug/remote_debug.h"
#include "ee/backend.h"
#include "ee/interpreter.h"
#include "ee/registers.h"
#include "frontend/main_window.h"
#include "frontend/run_control.h"
#include "frontend_fixture.h"
#include "platform/socket.h"
#include "platform/ui/ui_headless.h"
#include "services/frontend_hooks.h"

namespace {

using RemoteDebugKeys = FrontEnd;

// Counts the steps of the run; the test zeroes it beforehand and reads it after the server dialog
// has returned.
int polledSteps = 0;
// Every step reaches a vertical blank: the pads are polled on the run thread.
void pollingStep() {
    // No instruction is really executed, so the cycle count and pc are moved on by hand before the
    // queued keys are handed out.
    ++polledSteps;
    ++eeRegisters.cycle;
    eeRegisters.pc += 4;
    pollKeyEvents();
}

// Reads at most one 16-byte message, in a loop because a stream socket may deliver it in pieces. A
// timeout, an error or a closed peer ends the loop early and the result is cut to what came, so
// callers check size() before indexing.
std::vector<u8> receiveMessage(SocketHandle s) {
    std::vector<u8> data(16);
    size_t got = 0;
    while (got < data.size()) {
        const int n = socketReceive(s, data.data() + got, static_cast<int>(data.size() - got));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    data.resize(got);
    return data;
}

std::vector<u8> dbgpContinue() {
    std::vector<u8> m{16, 0, 0, 0, 0x30, 0x02, 'H', 'E', 0, 0, 22, 0, 0, 0, 0, 0};
    return m;
}

}  // namespace

TEST_F(RemoteDebugKeys, PadEscStopsTheRunWithoutBringingUpTheUserInterface) {
    ASSERT_EQ(pluginsOpen(), 0);
    // Kept as a copy, because the back end is a global that later tests use too.
    const cpuBackend savedInterp = eeInterpBackend;
    eeInterpBackend.step = pollingStep;
    polledSteps = 0;
    // Port 0 lets the system choose a free port; the client asks the listening socket which one it
    // got.
    deci2Port = 0;
    plugins->clearLog();
    console.output.clear();
    pushKey(1, keyF1, keyPress);  // refused: its failure path would bring the main window up
    pushKey(2, keyEscape, keyPress);

    std::vector<u8> reply, report;
    bool windowSeen = false;
    size_t windowsDuringRun = 0;
    // The script plays the remote client while the dialog is up. A failed ASSERT in it leaves just
    // the lambda, so reply and report stay empty and the size checks below fail.
    uiHeadlessScriptDialog(123, {uiActCall([&](UiWindow) {
                                     const SocketHandle client =
                                         socketConnectLoopback(socketLocalPort(deci2ListenSocket));
                                     ASSERT_NE(client, socketInvalid);
                                     socketSetReceiveTimeout(client, 10000);
                                     const std::vector<u8> m = dbgpContinue();
                                     ASSERT_EQ(socketSend(client, m.data(), 16), 16);
                                     reply = receiveMessage(client);
                                     report = receiveMessage(client);
                                     windowSeen = uiIsWindow(mainWindow);
                                     windowsDuringRun = uiHeadlessWindows().size();
                                     socketClose(client);
                                 }),
                                 uiActClick(1)});
    EXPECT_EQ(deci2RunServerDialog(), 1);

    ASSERT_EQ(reply.size(), 16u);
    EXPECT_EQ(reply[10], 23);
    ASSERT_EQ(report.size(), 16u);
    EXPECT_EQ(report[10], 21);    // a break report
    EXPECT_EQ(report[12], 0x21);  // as a BREAK of a running EE is answered
    // One poll takes both pads' keys, so the run ends after a single step.
    EXPECT_EQ(polledSteps, 1);
    EXPECT_EQ(deci2Running.load(), 0u);
    EXPECT_FALSE(windowSeen);
    EXPECT_EQ(windowsDuringRun, 1u);  // the server dialog alone
    EXPECT_TRUE(stateCalls.saves.empty());
    EXPECT_NE(console.output.find("States cannot be saved or loaded"), std::string::npos) << console.output;
    EXPECT_NE(console.output.find("Esc stopped the remote debugger's run"), std::string::npos);
    // The plug-ins close once, when the server ends.
    EXPECT_EQ(plugins->callsWith({"GSclose"}).size(), 1u);
    eeInterpBackend = savedInterp;
}
