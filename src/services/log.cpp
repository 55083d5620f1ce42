/*
 * Formats text and sends it to the log file, the console, the remote debugger or a message box.
 * logPrintf serves a connected debugger first, then writes to the file or, with varLogToConsole
 * set, calls consolePrintf. That function splits its text at colour escapes and copies the plain
 * pieces to the file unless the same flag is set. Callers set logChannel and logCpu before
 * logPrintf, which reads them as shared state.
 */
#include "services/log.h"

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

#include "debug/ttyp.h"
#include "services/config.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/i18n.h"

u32 varLog = 0;
u16 logChannel = 0;
char logCpu = 'E';
std::FILE* emuLogFile = nullptr;
std::FILE* consoleOutput = nullptr;

namespace {

// The remote debugger's run thread logs too: one lock keeps the shared
// buffer and the file consistent.
std::recursive_mutex logLock;
char logBuffer[logBufferSize];
std::string lastMessage;  // under logLock

void writeLogFile(const char* text) {
    if (emuLogFile) std::fputs(text, emuLogFile);
}

// Parses a colour escape at text (which starts with ESC). Returns its length
// and the attribute, or 0 when it is no complete sequence we understand.
std::size_t parseColourEscape(const char* text, int& attribute) {
    static const int attributeOfDigit[8] = {
        consoleBlack, consoleRed, consoleGreen, consoleYellow,
        consoleBlue, consoleMagenta, consoleCyan, consoleGrey};
    // The characters are tested in order and each test fails on the ending 0, so a cut-off escape
    // is never read past its end. "\x1b[31m" gives red and length 5.
    if (text[1] != '[') return 0;
    if (text[2] == '0' && text[3] == 'm') {
        attribute = consoleGrey;
        return 4;
    }
    if (text[2] == '3' && text[3] >= '0' && text[3] <= '7' && text[4] == 'm') {
        attribute = attributeOfDigit[text[3] - '0'];
        return 5;
    }
    return 0;
}

void consoleWriteSegment(const char* begin, std::size_t length) {
    if (length == 0) return;
    char segment[consoleBufferSize];
    // length must be below consoleBufferSize; consolePrintf ensures this by cutting its text to
    // that size.
    std::memcpy(segment, begin, length);
    segment[length] = '\0';
    if (!(varLog & varLogToConsole)) writeLogFile(segment);
    consoleSink().write(segment);
}

// Prints already formatted text with its colour escapes.
void consoleWriteText(const char* text) {
    const char* segment = text;
    const char* p = text;
    while (*p) {
        int attribute;
        std::size_t length;
        if (*p == '\x1b' && (length = parseColourEscape(p, attribute)) != 0) {
            consoleWriteSegment(segment, static_cast<std::size_t>(p - segment));
            consoleSink().setAttribute(attribute);
            p += length;
            segment = p;
        } else {
            ++p;
        }
    }
    consoleWriteSegment(segment, static_cast<std::size_t>(p - segment));
}

}  // namespace

void logPrintf(const char* format, ...) {
    // The lock is recursive because consolePrintf, called below, takes it again on the same
    // thread.
    std::lock_guard<std::recursive_mutex> guard(logLock);
    va_list args;
    va_start(args, format);
    // Format once; a line longer than the buffer is cut.
    std::vsnprintf(logBuffer, sizeof logBuffer, format, args);
    va_end(args);
    if (deci2Connected && logChannel < 16) ttypSend(logChannel, logCpu, logBuffer);
    if (varLog & varLogToConsole)
        consolePrintf("%s", logBuffer);
    else
        writeLogFile(logBuffer);
}

void consolePrintf(const char* format, ...) {
    // With Ps2Out at 0 the copy to the log file is dropped as well, not just the console output.
    if (!Config.Ps2Out) return;
    char text[consoleBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::recursive_mutex> guard(logLock);
    consoleWriteText(text);
}

void showMessage(const char* format, ...) {
    char text[consoleBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    {
        std::lock_guard<std::recursive_mutex> guard(logLock);
        lastMessage = text;
    }
    // Called after the lock is released, so a message that stays open does not hold up logging on
    // other threads.
    messageSink().show(_("Korim Msg"), text);
}

std::string lastMessageText() {
    std::lock_guard<std::recursive_mutex> guard(logLock);
    return lastMessage;
}

void emptyFunction() {}

int openEmuLog() {
    closeEmuLog();
    emuLogFile = std::fopen(hostPath("logs\\emuLog.txt").c_str(), "w");
    if (!emuLogFile) return -1;
    // Without buffering, lines already logged are in the file even if the emulator crashes.
    std::setvbuf(emuLogFile, nullptr, _IONBF, 0);
    return 0;
}

void closeEmuLog() {
    if (emuLogFile) std::fclose(emuLogFile);
    // writeLogFile and a second close both test for null.
    emuLogFile = nullptr;
}
