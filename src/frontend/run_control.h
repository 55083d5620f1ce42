// Run control: starting the machine, the output console and the message loop.
#pragma once

// When set, the next startEmulation resets the machine and boots it; initially 1.
extern int needsReset;

// Take one message if any, dispatch it, sleep 10 ms; never returns.
void messageLoop();
void openConsole();
void closeConsole();
