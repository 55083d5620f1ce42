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
extern int deci2DebugTarget;  // 0 "Debug EE", 1 "Debug IOP"
// 0: the server listens on 127.0.0.1 only. 1: on every interface, so that
// other machines can connect, and with that control the emulator; chosen in
// the setup dialog, never stored.
extern int deci2AcceptRemote;
// Set when the server ends: the network and run threads leave their loops.
extern std::atomic<bool> deci2Quit;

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

// True on the run thread, which steps the machine while the server dialog is
// up; the hot keys must not bring the user interface up there.
bool deci2IsRunThread();
// Esc on the run thread: the run stops after the current step, as a BREAK
// from the host stops it, and the host is told so.
void deci2UserBreak();
