/*
 * Routes console text and messages to whichever sink is installed, starting with the terminal and
 * standard error. The two current pointers are never null, because the setters put the built-in
 * sink back when given null, so the getters can return references without a check.
 */
#include "platform/console.h"

#include <cstdio>

namespace {

// The terminal understands ANSI colours; map the console attribute back to one.
class TerminalConsole final : public ConsoleSink {
public:
    void write(const char* text) override {
        std::fputs(text, stdout);
        // Flushed on each write so that text without a newline, and any colour escape queued
        // before it, shows at once.
        std::fflush(stdout);
    }
    void setAttribute(int attribute) override {
        // The console numbers have blue as bit 0 and red as bit 2, ANSI the reverse, so those bits
        // swap: yellow 6 becomes 3, sent as escape code 33.
        static const int ansiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        // Grey resets to the terminal's own default colours instead of choosing ANSI white.
        if (attribute == consoleGrey)
            std::fputs("\x1b[0m", stdout);
        else
            std::printf("\x1b[3%dm", ansiOf[attribute & 7]);
    }
    void setTitle(const char* title) override {
        // A BEL or ESC inside would end the title sequence and start another.
        std::printf("\x1b]0;%s\x07", consolePlainText(title).c_str());
        std::fflush(stdout);
    }
};

class StderrMessages final : public MessageSink {
public:
    void show(const char* caption, const char* text) override {
        std::fprintf(stderr, "%s: %s\n", caption, text);
    }
};

TerminalConsole terminalConsole;
StderrMessages stderrMessages;
ConsoleSink* currentConsole = &terminalConsole;
MessageSink* currentMessages = &stderrMessages;

}  // namespace

std::string consolePlainText(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\t') {
            // C2 80 to C2 9F are dropped as a pair; C2 A0 and above fail the mask test and are
            // kept.
            plain += ' ';
        } else if (c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) {
            ++i;  // U+0080 to U+009F
        } else if (c >= 0x20 && c != 0x7F) {
            plain += static_cast<char>(c);
        }
    }
    return plain;
}

ConsoleSink& consoleSink() { return *currentConsole; }
// Only the pointer is stored, so a sink must outlive its use here.
void setConsoleSink(ConsoleSink* sink) { currentConsole = sink ? sink : &terminalConsole; }
MessageSink& messageSink() { return *currentMessages; }
void setMessageSink(MessageSink* sink) { currentMessages = sink ? sink : &stderrMessages; }
