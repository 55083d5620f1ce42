// The remote-debugging server: its two dialogs, the network thread that
// serves one DECI2 connection and the run thread that steps the EE.
#pragma once

#include <atomic>

#include "platform/socket.h"
#include "platform/ui/ui.h"
#include "types.h"

constexpr int deci2SetupDialogId = 121;
constexpr int deci2ServerDialogId = 123;

extern int deci2Port;
extern SocketHandle deci2ListenSocket;
extern SocketHandle deci2ClientSocket;
extern int deci2DebugTarget;
// Set when the server ends: the network and run threads leave their loops.
extern std::atomic<bool> deci2Quit;  // 0 "Debug EE", 1 "Debug IOP"

int RemoteDebugSetupDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);
int RemoteDebugServerDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);

// Registers the templates of dialogs 121 and 123 with the toolkit.
void deci2RegisterDialogs();

// The openers the Debug menu calls, both with no owner: the setup dialog
// returns 0 (Cancel), 1 (OK) or 2 (OK with "Debug Bios"); the server dialog
// returns 0 when the server could not start and 1 after E&xit.
int deci2RunSetupDialog();
int deci2RunServerDialog();

int deci2OpenServer(UiWindow dialog, int port);
int deci2Receive(u8* buffer);
void deci2ServerThread(UiWindow dialog);
void deci2RunThread(UiWindow dialog);
