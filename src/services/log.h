// The program's text output: trace lines, console notices and message boxes.
#pragma once

#include <cstdio>
#include <string>

#include "types.h"

// Trace mask, one bit per trace area; bit 31 sends trace lines to the console.
extern u32 varLog;
constexpr u32 varLogToConsole = 1u << 31;

// Label of the next trace line for the remote debugger: channel and CPU letter ('E' or 'I').
extern u16 logChannel;
extern char logCpu;

// The open log file "logs/emuLog.txt", or null before start-up opened it.
extern std::FILE* emuLogFile;
// The output console while it is open (standard output here), else null.
extern std::FILE* consoleOutput;

constexpr std::size_t logBufferSize = 2024;
constexpr std::size_t consoleBufferSize = 512;

// One trace line; the caller has tested the area's varLog bit and set logChannel and logCpu.
void logPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A notice on the output console, with colour escapes; nothing while the console is off.
void consolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A modal message box with an OK button.
void showMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The text of the last message shown (empty before the first), for a status line that repeats why.
std::string lastMessageText();

// A trace site: when the area's bit is set, label the line and log it.
#define KORIM_TRACE(bit, cpu, channel, ...)          \
    do {                                             \
        if (varLog & (1u << (bit))) {                \
            logChannel = (channel);                  \
            logCpu = (cpu);                          \
            logPrintf(__VA_ARGS__);                  \
        }                                            \
    } while (0)

// The one function that does nothing: default entry of dispatch tables and optional exports.
void emptyFunction();

// Opens "logs/emuLog.txt" empty and unbuffered; 0 or -1.
int openEmuLog();
void closeEmuLog();
