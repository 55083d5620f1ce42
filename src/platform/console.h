// Where console text and message boxes go. The program starts with the
// terminal (standard output with colour escapes) and standard error; the UI
// layer and the tests install sinks of their own.
#pragma once

#include <string>
#include <string_view>

// Console text attributes, as the console colour numbers: blue 1, green 2, red 4.
enum ConsoleAttribute : int {
    consoleBlack = 0,
    consoleBlue = 1,
    consoleGreen = 2,
    consoleCyan = 3,
    consoleRed = 4,
    consoleMagenta = 5,
    consoleYellow = 6,
    consoleGrey = 7,
};

class ConsoleSink {
public:
    virtual ~ConsoleSink() = default;
    virtual void write(const char* text) = 0;
    virtual void setAttribute(int attribute) = 0;
    virtual void setTitle(const char* title) = 0;
};

class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void show(const char* caption, const char* text) = 0;
};

// Text from outside (a file, a peer) made fit for the terminal: control
// characters, which could start escape sequences, are dropped (the C1 ones
// also in their UTF-8 form), and a tab becomes a blank.
std::string consolePlainText(std::string_view text);

// The sink in use; setting null restores the default.
ConsoleSink& consoleSink();
void setConsoleSink(ConsoleSink* sink);
MessageSink& messageSink();
void setMessageSink(MessageSink* sink);
