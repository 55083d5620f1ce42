// Recording console and message sinks for tests.
#pragma once

#include <string>
#include <vector>

#include "platform/console.h"

// Records console output as a flat text where each attribute change shows as "{N}".
class RecordingConsole final : public ConsoleSink {
public:
    RecordingConsole() { setConsoleSink(this); }
    ~RecordingConsole() override { setConsoleSink(nullptr); }
    void write(const char* text) override { output += text; }
    void setAttribute(int attribute) override { output += "{" + std::to_string(attribute) + "}"; }
    void setTitle(const char* text) override { title = text; }
    std::string output;
    std::string title;
};

class RecordingMessages final : public MessageSink {
public:
    RecordingMessages() { setMessageSink(this); }
    ~RecordingMessages() override { setMessageSink(nullptr); }
    void show(const char* caption, const char* text) override {
        captions.push_back(caption);
        texts.push_back(text);
    }
    std::vector<std::string> captions;
    std::vector<std::string> texts;
};
