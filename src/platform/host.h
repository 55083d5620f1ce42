// Small host services: time-stamp counter, paths.
#pragma once

#include <string>

#include "types.h"

u64 readTimeStampCounter();

// A relative path as the emulator writes it ("logs\\emuLog.txt") in host form ("logs/emuLog.txt").
std::string hostPath(const char* path);

// The folder of the running executable, ending in '/'; empty when it cannot be found.
std::string executableDir();

// Creates a folder; an existing one is no error. 0 or -1.
int makeDirectory(const std::string& path);

// Sets the calling thread's scheduling priority: -2 lowest, 0 normal, 2
// highest (values between are kept in that range). A change the process may
// not make (raising it without the right) leaves the priority as it was.
void hostSetThreadPriority(int level);
