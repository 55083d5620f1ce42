// What the machine asks of the front end; the front end implements it.
#pragma once

// The guest command line handed to a loaded program (256 bytes, initially "ez.m2v").
extern char programArguments[256];

// Releases plug-ins and the core when the emulator is initialised.
void shutdownEmulator();
// Takes one key event from each pad and handles the hot keys; called at each vertical-blank start.
void pollKeyEvents();

// Set while a hot key's work waits for the per-branch update that polled it
// to return: a state saved or loaded in the middle of an update would miss,
// or get, the rest of that update. The back ends' execute loops test it
// between blocks and call frontendRunPendingWork.
extern volatile int frontendPendingWork;
void frontendRunPendingWork();
