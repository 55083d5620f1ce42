// What the machine uses of the front end.
#pragma once

// Releases plug-ins and the core when the emulator is initialised.
void shutdownEmulator();
// Takes one key event from each pad and handles the hot keys; called at each vertical-blank start.
void pollKeyEvents();
