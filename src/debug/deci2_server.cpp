// The remote-debugging server. While its dialog is up three threads run: the
// GUI thread (the dialog), the network thread (receives, handles, replies)
// and the run thread (steps the EE). The run thread holds deci2MachineLock
// around each step and its stop tests, the DBGP handler around its machine
// accesses; deci2Send keeps whole messages apart and hands them to the
// outbox, from which a sender thread writes them to the socket, so that no
// thread holding the machine or log lock ever waits for the peer. The
// network and run threads reach the dialog only through uiPost.
#include "debug/deci2_server.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "debug/deci2.h"
#include "ee/backend.h"
#include "ee/guest_text.h"
#include "ee/registers.h"
#include "iop/iop.h"
#include "platform/i18n.h"
#include "services/log.h"
#include "services/plugins.h"

int deci2Port = 8510;
SocketHandle deci2ListenSocket = socketInvalid;
SocketHandle deci2ClientSocket = socketInvalid;
int deci2DebugTarget = 0;
int deci2AcceptRemote = 0;
std::atomic<bool> deci2Quit{false};

namespace {

// Dialog 121.
constexpr int idPort = 1157;
constexpr int idDebugBios = 1161;
constexpr int idAcceptRemote = 1182;
constexpr int idAcceptRemoteNote = 1183;
constexpr int portDigits = 5;
constexpr int portMax = 65535;
// Dialog 123.
constexpr int idList = 1158;
constexpr int idClear = 1160;
constexpr int idExit = 1;
constexpr int idEePc = 1162;
constexpr int idIopPc = 1163;
constexpr int idEeCycle = 1164;
constexpr int idIopCycle = 1165;
constexpr int idDebugEe = 1176;
constexpr int idDebugIop = 1177;
constexpr int idBreakAddress = 1178;
constexpr int idBreakCycle = 1179;
constexpr int breakAddressDigits = 8;
constexpr int breakCycleDigits = 10;

constexpr u32 breakInstruction = 0x0000000D;
constexpr u32 jalMask = 0xFC000000, jalCode = 0x0C000000;
constexpr u32 specialMask = 0xFC00003F, jalrCode = 0x00000009, syscallCode = 0x0000000C;
constexpr u32 deci2HeaderSize = 8;

// How long the run thread waits at a time, so it notices the end of the server.
constexpr std::chrono::milliseconds runWaitSlice{50};
// A peer that takes no bytes for this long has stopped reading: its connection is closed.
constexpr int sendTimeoutMs = 5000;
// Console lines wait in the outbox up to this many bytes and are dropped
// beyond; replies and reports up to the hard limit, past which the peer is
// taken for gone and its connection closed.
constexpr std::size_t outboxConsoleLimit = 1u << 20;
constexpr std::size_t outboxLimit = 16u << 20;

std::thread networkThread;
std::thread runThread;
std::thread senderThread;
// Guards deci2ClientSocket between the network thread, the sender and E&xit.
std::mutex clientLock;
UiWindow serverDialog = nullptr;

thread_local bool onRunThread = false;
// Set by Esc on the run thread; the run stops after the step that polled it.
std::atomic<bool> userBreak{false};

// Whole messages on their way to the peer, oldest first.
struct Outbox {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::vector<u8>> messages;
    std::size_t bytes = 0;
    bool broken = false;  // the connection is being closed: nothing more is queued
} outbox;

bool isConsoleText(const u8* message) {
    const u16 protocol = deci2MessageProtocol(message);
    return (protocol & 0xFFF0) == deci2ProtocolTtypEe || (protocol & 0xFFF0) == deci2ProtocolTtypIop;
}

void closeConnection() {
    std::lock_guard<std::mutex> guard(clientLock);
    socketShutdown(deci2ClientSocket);
}

void outboxBreak() {
    std::lock_guard<std::mutex> guard(outbox.lock);
    outbox.broken = true;
    outbox.messages.clear();
    outbox.bytes = 0;
}

// deci2SendPacket while a connection is served: queues and never waits.
int outboxPut(const u8* data, u32 size) {
    bool overflow = false;
    {
        std::lock_guard<std::mutex> guard(outbox.lock);
        if (outbox.broken) return 0;
        if (isConsoleText(data) && outbox.bytes >= outboxConsoleLimit) return 0;
        if (outbox.bytes + size > outboxLimit) {
            overflow = true;
        } else {
            outbox.messages.emplace_back(data, data + size);
            outbox.bytes += size;
        }
    }
    if (overflow) {
        outboxBreak();
        closeConnection();
        return 0;
    }
    outbox.ready.notify_one();
    return static_cast<int>(size);
}

void postLine(UiWindow dialog, const char* text);

// Writes the outbox to the socket. A send that fails or times out ends the
// connection: the rest of a cut message would desynchronise the stream.
void deci2SenderThread() {
    std::vector<u8> message;
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(outbox.lock);
            outbox.ready.wait(guard, [] { return deci2Quit || !outbox.messages.empty(); });
            if (deci2Quit) return;
            message = std::move(outbox.messages.front());
            outbox.messages.pop_front();
            outbox.bytes -= message.size();
        }
        const int size = static_cast<int>(message.size());
        if (socketSend(deci2ClientSocket, message.data(), size) != size) {
            outboxBreak();
            closeConnection();
            if (!deci2Quit) postLine(serverDialog, "[KORIM] The host takes no data: connection closed");
            return;
        }
    }
}

}  // namespace

void deci2RegisterDialogs() {
    uiRegisterDialog({deci2SetupDialogId,
                      "Remote Debugging",
                      440,
                      206,
                      {{uiStatic, -1, "Accept connections on TCP/IP port:", 10, 12, 300, 20},
                       {uiEdit, idPort, "", 320, 10, 70, 22, uiStyleDigits},
                       {uiCheckBox, idDebugBios, "Debug Bios", 10, 42, 300, 20},
                       {uiCheckBox, idAcceptRemote, "Accept connections from other machines", 10, 68, 420, 20},
                       {uiStatic, idAcceptRemoteNote,
                        "Any machine that reaches the port can then control the emulator: read and change its "
                        "memory and registers and run code.",
                        30, 90, 400, 70},
                       {uiButton, uiIdOk, "OK", 270, 170, 75, 26},
                       {uiButton, uiIdCancel, "Cancel", 355, 170, 75, 26}}});
    uiRegisterDialog({deci2ServerDialogId,
                      "Remote Debugging",
                      520,
                      420,
                      {{uiListBox, idList, "", 10, 10, 500, 250},
                       {uiStatic, -1, "EE pc address:\t IOP pc address:", 10, 268, 300, 20},
                       {uiEdit, idEePc, "", 10, 290, 90, 22, uiStyleReadOnly},
                       {uiEdit, idIopPc, "", 110, 290, 90, 22, uiStyleReadOnly},
                       {uiEdit, idEeCycle, "", 10, 318, 90, 22, uiStyleReadOnly},
                       {uiEdit, idIopCycle, "", 110, 318, 90, 22, uiStyleReadOnly},
                       {uiRadio, idDebugEe, "Debug EE", 220, 290, 100, 20},
                       {uiRadio, idDebugIop, "Debug IOP", 220, 314, 100, 20},
                       {uiStatic, -1, "Break at (hex addr):", 330, 268, 180, 20},
                       {uiEdit, idBreakAddress, "", 330, 290, 100, 22},
                       {uiStatic, -1, "Break after (cycles):", 330, 318, 180, 20},
                       {uiEdit, idBreakCycle, "", 330, 340, 100, 22, uiStyleDigits},
                       {uiButton, idClear, "&Clear", 10, 384, 80, 26},
                       {uiButton, idExit, "E&xit", 430, 384, 80, 26}}});
}

namespace {

// From the network and run threads: the dialog is the GUI thread's.
void postLine(UiWindow dialog, const char* text) {
    if (!dialog) return;
    uiPost([dialog, line = std::string(text)] { uiListAdd(dialog, idList, line.c_str()); });
}

void postText(UiWindow dialog, int id, const char* text) {
    if (!dialog) return;
    uiPost([dialog, id, value = std::string(text)] { uiSetText(dialog, id, value.c_str()); });
}

// Under the machine lock.
void reportStop(u8 result) {
    dbgpSendBreak('E', 0, static_cast<u8>(deci2ContinueMode), result, static_cast<u8>(deci2StepCount));
    deci2Running.exchange(0);
}

u32 wordAtPc() {
    // Byte by byte through the read table, so an unaligned pc at a page's end
    // reads no further than its pages; a pc without memory behind it reads as
    // 0 and the step then takes the fetch fault.
    u32 word = 0;
    if (!eeMemReadWords(eeRegisters.pc, &word, 1)) return 0;
    return word;
}

// One turn of the running run thread.
void runTurn(UiWindow dialog) {
    std::unique_lock<std::mutex> machine(deci2MachineLock);
    // A BREAK or CONTINUE may have come while this thread waited for the lock.
    if (deci2Running.load() != 1) return;
    const u32 pc = eeRegisters.pc;
    const u32 word = wordAtPc();
    if (word == breakInstruction) {
        reportStop(dbgpResultBreakpoint);
        return;
    }
    const bool call = (word & jalMask) == jalCode || (word & specialMask) == jalrCode;
    const bool syscall = (word & specialMask) == syscallCode;
    cpuBackendActive->step();
    if (deci2ContinueMode == deci2ModeNext && (call || syscall)) {
        // Over the call: one step at a time, so requests still get in between,
        // and a BREAK or Esc ends a call that never comes back.
        const u32 target = pc + (call ? 8 : 4);
        while (eeRegisters.pc != target && !userBreak) {
            machine.unlock();
            if (deci2Quit || deci2Running.load() != 1) return;
            machine.lock();
            cpuBackendActive->step();
        }
    }
    if (userBreak.exchange(false)) {
        // Told to the host as a BREAK of a running EE is answered.
        reportStop(dbgpResultBreakAddress);
        return;
    }
    if (deci2StepCount != 0 && --deci2StepCount == 0) {
        reportStop(dbgpResultSteps);
        return;
    }
    const u32 breakAddress = deci2BreakAddress;
    if (breakAddress != 0 && breakAddress == eeRegisters.pc) {
        reportStop(dbgpResultBreakAddress);
        return;
    }
    const u32 breakCycle = deci2BreakCycle;
    if (breakCycle != 0 && breakCycle == eeRegisters.cycle) {
        reportStop(dbgpResultBreakAddress);
        deci2BreakCycle = 0;
        postText(dialog, idBreakCycle, "0");
        return;
    }
    DbgpBreakpointTable& table = dbgpBreakpoints[0];
    for (u32 i = 0; i < table.count && i < dbgpMaxBreakpoints; ++i) {
        DbgpBreakpoint& entry = table.entries[i];
        if (entry.address != eeRegisters.pc || entry.count == 0) continue;
        if (entry.count == -1 || --entry.count == 0) reportStop(dbgpResultBreakpoint);
        return;
    }
}

void setStatusFields(UiWindow dialog, const std::array<std::string, 4>& status) {
    const int ids[4] = {idEePc, idIopPc, idEeCycle, idIopCycle};
    for (int i = 0; i < 4; ++i) uiSetText(dialog, ids[i], status[i].c_str());
}

void stopServer() {
    deci2Connected = 0;
    deci2Quit = true;
    deci2RunEvent.set();
    {
        std::lock_guard<std::mutex> guard(outbox.lock);
        outbox.ready.notify_all();
    }
    {
        std::lock_guard<std::mutex> guard(clientLock);
        socketShutdown(deci2ListenSocket);
        socketShutdown(deci2ClientSocket);
    }
    if (networkThread.joinable()) networkThread.join();
    if (runThread.joinable()) runThread.join();
    if (senderThread.joinable()) senderThread.join();
    deci2SendPacket = nullptr;
    outboxBreak();
    serverDialog = nullptr;
    socketClose(deci2ClientSocket);
    deci2ClientSocket = socketInvalid;
    socketClose(deci2ListenSocket);
    deci2ListenSocket = socketInvalid;
    deci2RunEvent.reset();
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

void breakAddressChanged(UiWindow dialog) {
    char text[breakAddressDigits + 1];
    uiGetText(dialog, idBreakAddress, text, sizeof text);
    if (text[0] == '\0') return;
    unsigned int value;
    if (std::sscanf(text, "%08X", &value) == 1) deci2BreakAddress = value;
    for (const char* p = text; *p; ++p) {
        if (!isHexDigit(*p)) {
            char fixed[16];
            std::snprintf(fixed, sizeof fixed, "%08X", static_cast<unsigned>(deci2BreakAddress));
            uiSetText(dialog, idBreakAddress, fixed);
            return;
        }
    }
}

void breakCycleChanged(UiWindow dialog) {
    char text[breakCycleDigits + 1];
    uiGetText(dialog, idBreakCycle, text, sizeof text);
    if (text[0] == '\0') return;
    unsigned int value;
    if (std::sscanf(text, "%u", &value) == 1) deci2BreakCycle = value;
}

}  // namespace

int RemoteDebugSetupDlgProc(UiWindow dialog, int message, u32 wParam, s32) {
    if (message == uiMsgInitDialog) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", deci2Port);
        uiSetText(dialog, idPort, text);
        uiEditLimit(dialog, idPort, portDigits);
        uiEnable(dialog, idDebugBios, true);
        uiSetText(dialog, idAcceptRemote, _("Accept connections from other machines"));
        uiSetText(dialog, idAcceptRemoteNote,
                  _("Any machine that reaches the port can then control the emulator: read and change its memory "
                    "and registers and run code."));
        uiSetCheck(dialog, idAcceptRemote, deci2AcceptRemote != 0);
        return 1;
    }
    if (message != uiMsgCommand) return 0;
    switch (uiCommandId(wParam)) {
    case uiIdOk: {
        char text[portDigits + 1];
        uiGetText(dialog, idPort, text, sizeof text);
        const long port = std::strtol(text, nullptr, 10);
        deci2Port = port >= portMax ? portMax : static_cast<int>(port);
        deci2AcceptRemote = uiIsChecked(dialog, idAcceptRemote) ? 1 : 0;
        uiEndDialog(dialog, uiIsChecked(dialog, idDebugBios) ? 2 : 1);
        return 1;
    }
    case uiIdCancel: uiEndDialog(dialog, 0); return 1;
    default: return 0;
    }
}

int RemoteDebugServerDlgProc(UiWindow dialog, int message, u32 wParam, s32) {
    if (message == uiMsgInitDialog) {
        if (!deci2OpenServer(dialog, deci2Port)) {
            pluginsClose();
            uiEndDialog(dialog, 0);
            return 1;
        }
        deci2Connected = 0;
        deci2Quit = false;
        deci2RunEvent.reset();
        userBreak = false;
        serverDialog = dialog;
        try {
            runThread = std::thread(deci2RunThread, dialog);
            networkThread = std::thread(deci2ServerThread, dialog);
        } catch (const std::system_error&) {
            uiMessageBox(nullptr, _("Could not create threads or event"), nullptr, uiMbOk);
            stopServer();
            pluginsClose();
            uiEndDialog(dialog, 0);
        }
        return 1;
    }
    if (message == uiMsgDestroy) {
        // However the dialog goes, its threads must not outlive it.
        if (networkThread.joinable() || runThread.joinable()) stopServer();
        return 0;
    }
    if (message != uiMsgCommand) return 0;
    const int id = uiCommandId(wParam);
    const int notification = uiCommandNotification(wParam);
    switch (id) {
    case idBreakAddress:
        if (notification == uiNotifyEditChange) breakAddressChanged(dialog);
        return 1;
    case idBreakCycle:
        if (notification == uiNotifyEditChange) breakCycleChanged(dialog);
        return 1;
    case idDebugEe:
        deci2DebugTarget = 0;
        uiMessageBox(dialog, _("In debugger:\nPut EE in stop state\nand IOP in run state"), _("Notice on debugging EE"),
                     uiMbOk);
        return 1;
    case idDebugIop:
        deci2DebugTarget = 1;
        uiMessageBox(dialog, _("In debugger:\nPut IOP in stop state\nand EE in run state"),
                     _("Notice on debugging IOP"), uiMbOk);
        return 1;
    case idClear: uiListReset(dialog, idList); return 1;
    case idExit:
    case uiIdCancel:  // the close box ends the server as E&xit does
        stopServer();
        pluginsClose();
        uiEndDialog(dialog, 1);
        return 1;
    default: return 0;
    }
}

int deci2RunSetupDialog() {
    deci2RegisterDialogs();
    return uiDialogBox(deci2SetupDialogId, nullptr, RemoteDebugSetupDlgProc);
}

int deci2RunServerDialog() {
    deci2RegisterDialogs();
    return uiDialogBox(deci2ServerDialogId, nullptr, RemoteDebugServerDlgProc);
}

int deci2OpenServer(UiWindow dialog, int port) {
    char text[deci2LineSize];
    const SocketHandle s = socketCreateTcp();
    if (s == socketInvalid) {
        uiMessageBox(nullptr, "Could not create socket\n[Is TCP/IP installed? WinSock 1.1 or above?]", nullptr, uiMbOk);
        return 0;
    }
    uiListAdd(dialog, idList, "[KORIM] POSIX sockets status=Running");
    // Whoever reaches the port controls the emulator: only this machine, unless the user chose otherwise.
    const u32 address = deci2AcceptRemote ? socketAnyAddress : socketLoopbackAddress;
    if (!socketBind(s, address, port)) {
        std::snprintf(text, sizeof text, "Could not bind to port %d\n[Is there another server running on that port?]",
                      port);
        uiMessageBox(nullptr, text, nullptr, uiMbOk);
        socketClose(s);
        return 0;
    }
    std::snprintf(text, sizeof text, "[KORIM] Port %d is opened", socketLocalPort(s));
    uiListAdd(dialog, idList, text);
    if (!socketListen(s)) {
        uiMessageBox(nullptr, "Listening for a connection failed\n[dunno?]", nullptr, uiMbOk);
        socketClose(s);
        return 0;
    }
    deci2ListenSocket = s;
    if (address == socketAnyAddress)
        consolePrintf(_("Remote debugging listens on 0.0.0.0 (every interface), port %d: other machines can "
                        "control the emulator\n"),
                      socketLocalPort(s));
    uiListAdd(dialog, idList, "[KORIM] Listening for a connection to establish...");

    std::snprintf(text, sizeof text, "%08X", eeRegisters.pc);
    uiSetText(dialog, idEePc, text);
    std::snprintf(text, sizeof text, "%08X", iopRegs.pc);
    uiSetText(dialog, idIopPc, text);
    std::snprintf(text, sizeof text, "%d", static_cast<int>(eeRegisters.cycle));
    uiSetText(dialog, idEeCycle, text);
    std::snprintf(text, sizeof text, "%d", static_cast<int>(iopRegs.cycle));
    uiSetText(dialog, idIopCycle, text);
    uiCheckRadio(dialog, idDebugEe, idDebugIop, deci2DebugTarget == 0 ? idDebugEe : idDebugIop);
    uiEditLimit(dialog, idBreakAddress, breakAddressDigits);
    uiEditLimit(dialog, idBreakCycle, breakCycleDigits);
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(deci2BreakAddress));
    uiSetText(dialog, idBreakAddress, text);
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(deci2BreakCycle));
    uiSetText(dialog, idBreakCycle, text);
    uiEnable(dialog, idDebugIop, false);
    return 1;
}

int deci2Receive(u8* buffer) {
    std::memset(buffer, 0, deci2BufferSize);
    u32 received = 0;
    // A message is whole once its header has come and as many bytes as its length field gives.
    do {
        const int n = socketReceive(deci2ClientSocket, buffer + received, static_cast<int>(deci2BufferSize - received));
        if (n <= 0) return 0;
        received += static_cast<u32>(n);
    } while (received < deci2HeaderSize || received < deci2MessageLength(buffer));
    return static_cast<int>(received);
}

void deci2ServerThread(UiWindow dialog) {
    char text[deci2LineSize];
    u32 peerAddress = 0;
    int peerPort = 0;
    const SocketHandle client = socketAccept(deci2ListenSocket, &peerAddress, &peerPort);
    {
        std::lock_guard<std::mutex> guard(clientLock);
        if (client != socketInvalid && deci2Quit) socketShutdown(client);
        deci2ClientSocket = client;
    }
    if (client == socketInvalid || deci2Quit) {
        postLine(dialog, "[KORIM] Commmunication lost. THE END");
        return;
    }
    socketSetSendTimeout(client, sendTimeoutMs);
    {
        std::lock_guard<std::mutex> guard(outbox.lock);
        outbox.broken = false;
    }
    try {
        senderThread = std::thread(deci2SenderThread);
    } catch (const std::system_error&) {
        postLine(dialog, "[KORIM] Commmunication lost. THE END");
        return;
    }
    deci2SendPacket = outboxPut;
    std::snprintf(text, sizeof text, "[KORIM] Connected to %u.%u.%u.%u on remote port %d", peerAddress >> 24,
                  (peerAddress >> 16) & 0xFF, (peerAddress >> 8) & 0xFF, peerAddress & 0xFF, peerPort);
    postLine(dialog, text);
    postLine(dialog, "[KORIM] Start serving...");
    deci2Connected = 1;

    while (!deci2Quit && deci2Receive(deci2RequestBuffer)) {
        const u8* request = deci2RequestBuffer;
        const u16 protocol = deci2MessageProtocol(request);
        if (protocol == deci2ProtocolEnd) break;
        switch (protocol) {
        case deci2ProtocolControl: deci2ControlReply(request, deci2ReplyBuffer, deci2LogLine); break;
        case deci2ProtocolDbgpIop:
        case deci2ProtocolDbgpEe:
            dbgpHandler(request, deci2ReplyBuffer, deci2LogLine, deci2StatusTexts[0], deci2StatusTexts[1],
                        deci2StatusTexts[2], deci2StatusTexts[3]);
            break;
        case deci2ProtocolIloadp: iloadpHandler(request, deci2ReplyBuffer, deci2LogLine); break;
        case deci2ProtocolNetmp: netmpHandler(request, deci2ReplyBuffer, deci2LogLine); break;
        default:
            std::snprintf(text, sizeof text, "[DECI2 %c->%c/%04X] Protocol=0x%04X", request[6], request[7],
                          deci2MessageLength(request), protocol);
            postLine(dialog, text);
            continue;
        }
        postLine(dialog, deci2LogLine);
        std::array<std::string, 4> status;
        for (int i = 0; i < 4; ++i) status[i] = deci2StatusTexts[i];
        if (dialog) uiPost([dialog, status] { setStatusFields(dialog, status); });
    }
    deci2Connected = 0;
    postLine(dialog, "[KORIM] Connection closed. THE END");
}

void deci2RunThread(UiWindow dialog) {
    onRunThread = true;
    while (!deci2Quit) {
        if (deci2Running.load() != 1) {
            // The event stays set until this thread takes it, so a CONTINUE
            // that comes before the wait is not lost; a BREAK takes it back.
            if (!deci2RunEvent.waitFor(runWaitSlice)) continue;
            std::lock_guard<std::mutex> machine(deci2MachineLock);
            if (deci2Quit || !deci2RunEvent.isSet()) continue;
            deci2RunEvent.reset();
            deci2Running = 1;
            continue;
        }
        runTurn(dialog);
    }
    onRunThread = false;
}

bool deci2IsRunThread() { return onRunThread; }

void deci2UserBreak() {
    if (!onRunThread) return;
    userBreak = true;
    consolePrintf(_("*KORIM*: Esc stopped the remote debugger's run; the host can continue it\n"));
}
