// Run control: starting the machine, the state slots, the hot keys, the
// output console and the message loop.
//
// One thread runs both the user interface and the machine. startEmulation
// destroys the main window and runs the back end; Esc (pollKeyEvents, at each
// vertical blank) closes the plug-ins, creates the main window again and runs
// a new message loop on top of the running machine's call chain, so the next
// run command continues where Esc stopped it.
#pragma once

#include "services/plugins.h"

// When set, the next startEmulation resets the machine and boots it; initially 1.
extern int needsReset;
// What a reset boots: the BIOS alone, the ELF named by elfFileName, or the disc's boot program.
enum RunBootMode : int { bootBios = 0, bootElf = 1, bootDisc = 2 };
extern int bootMode;
extern char elfFileName[256];
// Set just before the front end destroys the main window itself.
extern int ignoreDestroy;
// The slot (0-4) of the hot keys F1 and F3.
extern int stateSlot;

// Prepares the machine and, when run is nonzero, runs it (and does not
// return). With run 0: 0 when the machine is ready, -1 when the plug-ins
// failed to open (the main window is back then).
int startEmulation(int run);

// The menu's state commands: slots 0-4 and chosen files.
void loadStateSlot(int n);
void saveStateSlot(int n);
void loadStateFile();
void saveStateFile();
// A slot's file, "sstates/%8.8X.%3.3d" of elfCrc and n.
void stateSlotFileName(char* path, int size, int n);

// The hot keys' virtual-key codes.
constexpr u32 keyEscape = 0x1B;
constexpr u32 keyF1 = 0x70;
constexpr u32 keyF2 = 0x71;
constexpr u32 keyF3 = 0x72;
constexpr u32 keyF8 = 0x77;
constexpr u32 keyF11 = 0x7A;
constexpr u32 keyF12 = 0x7B;

// One pad key event; null is allowed.
void handleKeyEvent(KeyEvent* event);

// Take one message if any, dispatch it, sleep 10 ms; never returns in the
// program. Under the headless toolkit it returns once the loop runs dry, so
// that a test can end.
void messageLoop();
// The same loop, entered by the recompilers' unrecoverable-error path.
void enterMessageLoop();

// The output console, switched together with Ps2Out.
void openConsole();
void closeConsole();
