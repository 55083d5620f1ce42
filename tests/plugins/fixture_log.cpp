// The call log of the fixture plug-ins: one line per call appended to the
// file named by KORIM_FIXTURE_LOG, opened and closed each time so that every
// library writes to the same file in call order.
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void fixtureLogLine(const char* tag, const char* format, va_list args) {
    const char* path = std::getenv("KORIM_FIXTURE_LOG");
    if (!path || !*path) return;
    char line[1024];
    int length = std::snprintf(line, sizeof line, "%s ", tag);
    length += std::vsnprintf(line + length, sizeof line - length - 1, format, args);
    if (length > static_cast<int>(sizeof line) - 2) length = sizeof line - 2;
    line[length++] = '\n';
    int file = open(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (file < 0) return;
    ssize_t written = write(file, line, length);
    (void)written;
    close(file);
}
