#include "platform/ini.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// One line of the file, its ending kept so that untouched lines are written back byte for byte.
struct IniLine {
    std::string text;
    std::string ending;
    std::string lead;  // a byte-order mark before the first line, kept but not part of it
};

constexpr std::string_view utf8ByteOrderMark = "\xEF\xBB\xBF";

enum class IniLineKind { other, section, key };

struct IniLineView {
    IniLineKind kind = IniLineKind::other;
    std::string_view name;   // section or key name
    std::string_view value;  // key lines only
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

IniLineView classify(const std::string& line) {
    IniLineView view;
    std::string_view text = trim(line);
    if (text.empty() || text.front() == ';' || text.front() == '#') return view;
    if (text.front() == '[') {
        text.remove_prefix(1);
        std::size_t close = text.find(']');
        view.kind = IniLineKind::section;
        view.name = trim(text.substr(0, close));
        return view;
    }
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) return view;
    view.kind = IniLineKind::key;
    view.name = trim(text.substr(0, equals));
    view.value = trim(text.substr(equals + 1));
    return view;
}

// Reads the whole file as lines; false when it cannot be opened.
bool readLines(const std::string& path, std::vector<IniLine>& lines) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    std::string content;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
    std::fclose(file);

    std::size_t start = 0;
    std::string lead;
    if (std::string_view(content).substr(0, utf8ByteOrderMark.size()) == utf8ByteOrderMark) {
        lead = utf8ByteOrderMark;
        start = utf8ByteOrderMark.size();
    }
    // A line ends at CR LF, LF or a lone CR, so that no line's text holds a
    // CR: what is read and what is written then agree on every line.
    while (start < content.size()) {
        const std::size_t end = content.find_first_of("\r\n", start);
        IniLine line;
        if (end == std::string::npos) {
            line.text = content.substr(start);
            start = content.size();
        } else {
            line.text = content.substr(start, end - start);
            const bool crlf = content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n';
            line.ending = crlf ? "\r\n" : content.substr(end, 1);
            start = end + line.ending.size();
        }
        if (lines.empty()) line.lead = std::move(lead);
        lines.push_back(std::move(line));
    }
    return true;
}

// Index of the first line of the section's body (behind its header), or -1.
long findSection(const std::vector<IniLine>& lines, const char* section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        IniLineView view = classify(lines[i].text);
        if (view.kind == IniLineKind::section && sameName(view.name, section))
            return static_cast<long>(i + 1);
    }
    return -1;
}

// Index of the line behind the section's body (the next header, or the end).
std::size_t sectionEnd(const std::vector<IniLine>& lines, std::size_t body) {
    std::size_t i = body;
    while (i < lines.size() && classify(lines[i].text).kind != IniLineKind::section) ++i;
    return i;
}

// Index of the key's line inside the section body [body, end), or -1.
long findKey(const std::vector<IniLine>& lines, std::size_t body, std::size_t end, const char* key) {
    for (std::size_t i = body; i < end; ++i) {
        IniLineView view = classify(lines[i].text);
        if (view.kind == IniLineKind::key && sameName(view.name, key)) return static_cast<long>(i);
    }
    return -1;
}

// The file's own line ending, so that added lines look like the others.
std::string lineEnding(const std::vector<IniLine>& lines) {
    for (const IniLine& line : lines)
        if (!line.ending.empty()) return line.ending;
    return "\n";
}

// A value may not carry a line break: that would add lines of its own to the
// file, and the value would not read back as written.
bool singleLine(const char* text) { return !text || std::strpbrk(text, "\r\n") == nullptr; }

// Writes beside the file and renames, so a failed write never leaves half a file.
int writeLines(const std::string& path, const std::vector<IniLine>& lines) {
    std::string temporary = path + ".new";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return -1;
    bool ok = true;
    for (const IniLine& line : lines) {
        ok = ok && std::fwrite(line.lead.data(), 1, line.lead.size(), file) == line.lead.size();
        ok = ok && std::fwrite(line.text.data(), 1, line.text.size(), file) == line.text.size();
        ok = ok && std::fwrite(line.ending.data(), 1, line.ending.size(), file) == line.ending.size();
    }
    ok = (std::fclose(file) == 0) && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return -1;
    }
    return 0;
}

}  // namespace

std::size_t iniReadString(const std::string& path, const char* section, const char* key,
                          const char* defaultValue, char* out, std::size_t size) {
    if (!out || size == 0) return 0;
    std::string_view value = defaultValue ? defaultValue : "";
    std::vector<IniLine> lines;
    std::string found;
    if (readLines(path, lines)) {
        long body = findSection(lines, section);
        if (body >= 0) {
            std::size_t end = sectionEnd(lines, static_cast<std::size_t>(body));
            long at = findKey(lines, static_cast<std::size_t>(body), end, key);
            if (at >= 0) {
                found = std::string(classify(lines[static_cast<std::size_t>(at)].text).value);
                value = found;
            }
        }
    }
    std::size_t length = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(out, value.data(), length);
    out[length] = '\0';
    return length;
}

int iniWriteString(const std::string& path, const char* section, const char* key,
                   const char* value) {
    if (!singleLine(value)) return -1;
    std::vector<IniLine> lines;
    readLines(path, lines);  // a missing file starts empty
    std::string ending = lineEnding(lines);
    std::string keyLine = std::string(key) + "=" + (value ? value : "");

    long body = findSection(lines, section);
    if (body < 0) {
        if (!lines.empty() && lines.back().ending.empty()) lines.back().ending = ending;
        lines.push_back({"[" + std::string(section) + "]", ending, {}});
        lines.push_back({keyLine, ending, {}});
        return writeLines(path, lines);
    }

    std::size_t first = static_cast<std::size_t>(body);
    std::size_t end = sectionEnd(lines, first);
    long at = findKey(lines, first, end, key);
    if (at >= 0) {
        IniLine& line = lines[static_cast<std::size_t>(at)];
        line.text = keyLine;
        if (line.ending.empty() && static_cast<std::size_t>(at) + 1 < lines.size()) line.ending = ending;
        return writeLines(path, lines);
    }

    // A new key goes behind the section's last non-blank line, before any blank lines that separate it.
    std::size_t insert = end;
    while (insert > first && trim(lines[insert - 1].text).empty()) --insert;
    if (insert > 0 && lines[insert - 1].ending.empty()) lines[insert - 1].ending = ending;
    lines.insert(lines.begin() + static_cast<long>(insert), IniLine{keyLine, ending, {}});
    return writeLines(path, lines);
}
