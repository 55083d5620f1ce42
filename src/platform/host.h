// Small host services: time-stamp counter, paths.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "types.h"

u64 readTimeStampCounter();

// A relative path as the emulator writes it ("logs\\emuLog.txt") in host form ("logs/emuLog.txt").
std::string hostPath(const char* path);

// The folder of the running executable, ending in '/'; empty when it cannot be found.
std::string executableDir();

// Creates a folder; an existing one is no error. 0 or -1.
int makeDirectory(const std::string& path);

// Writes a file whole or not at all: write fills a new file beside path
// (path + ".tmp"), which replaces path only when every write and the close
// succeeded; otherwise path stays as it was and the new file is removed.
// 0 when written, hostWriteCannotOpen when the new file cannot be made,
// hostWriteFailed when writing, closing or replacing failed.
constexpr int hostWriteCannotOpen = -1;
constexpr int hostWriteFailed = -2;
int hostWriteFileWhole(const std::string& path, const std::function<bool(std::FILE*)>& write);

// Directory search: the names of the entries of folder that match pattern
// ('*' any run of characters, '?' one character, case ignored), folders left
// out, in name order; empty when the folder cannot be read.
std::vector<std::string> hostFindFiles(const std::string& folder, const char* pattern);

// Sets the calling thread's scheduling priority: -2 lowest, 0 normal, 2
// highest (values between are kept in that range). A change the process may
// not make (raising it without the right) leaves the priority as it was.
void hostSetThreadPriority(int level);
