/*
 * Gives tests temporary folders, scoped changes to process-wide settings, whole-file reads and
 * writes, and a shell runner. The scoped types make their change in the constructor and take it
 * back in the destructor. File reads and writes throw when they fail, while runCommand reports
 * failure through its result.
 */
#include "support/files.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "services/config.h"

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korim-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the string must be writable and afterwards
    // holds the real folder name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ScopedConfigFolder::ScopedConfigFolder() {
    std::filesystem::create_directories(dir_.path() + "/inis");
    configSetFolder(dir_.path().c_str());
}

// This body runs before dir_ is destroyed, so the configuration stops pointing at the folder
// before it is deleted.
ScopedConfigFolder::~ScopedConfigFolder() { configSetFolder(nullptr); }

std::string ScopedConfigFolder::fileText() const {
    std::error_code error;
    if (!std::filesystem::exists(dir_.path() + "/inis/korim.ini", error)) return {};
    return readFileText(dir_.path() + "/inis/korim.ini");
}

ScopedWorkingDir::ScopedWorkingDir(const std::string& path)
    : previous_(std::filesystem::current_path().string()) {
    // Throws when the folder cannot be entered; the object then does not exist, and the old
    // working directory is still in force.
    std::filesystem::current_path(path);
}

ScopedWorkingDir::~ScopedWorkingDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

std::vector<u8> readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string readFileText(const std::string& path) {
    std::vector<u8> bytes = readFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

void writeFileBytes(const std::string& path, const std::vector<u8>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void writeFileText(const std::string& path, const std::string& text) {
    writeFileBytes(path, std::vector<u8>(text.begin(), text.end()));
}

std::string guestProgram(const std::string& relative) {
    return std::string(KORIM_GUEST_DIR) + "/" + relative;
}

std::string fixturePlugin(const std::string& name) {
    return std::string(KORIM_PLUGIN_DIR) + "/" + name;
}

int runCommand(const std::string& command, std::string* output) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    std::size_t n;
    // Reads to the end even when no output is wanted, so that the command does not block on a full
    // pipe before pclose waits for it.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        if (output) output->append(buffer, n);
    int status = pclose(pipe);
    // A command ended by a signal has no exit status and gives -1, the same as a failed popen.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
