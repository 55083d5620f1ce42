// Run control: starting the machine, the output console and the message loop.
#pragma once

// Take one message if any, dispatch it, sleep 10 ms; never returns.
void messageLoop();
void openConsole();
void closeConsole();
