// What the machine uses of the front end.
#pragma once

// The guest command line handed to a loaded program (256 bytes, initially "ez.m2v").
extern char programArguments[256];

// Releases plug-ins and the core when the emulator is initialised.
void shutdownEmulator();
// Takes one key event from each pad and handles the hot keys; called at each vertical-blank start.
void pollKeyEvents();
