// File helpers for tests: a private temporary folder and whole-file reads.
#pragma once

#include <string>
#include <vector>

#include "types.h"

// A fresh folder under the system's temporary directory, removed with its contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Changes the working directory for the lifetime of the object.
class ScopedWorkingDir {
public:
    explicit ScopedWorkingDir(const std::string& path);
    ~ScopedWorkingDir();

private:
    std::string previous_;
};

// Points the configuration file into a fresh folder of its own for the
// lifetime of the object (a settings change that writes the file lands there).
class ScopedConfigFolder {
public:
    ScopedConfigFolder();
    ~ScopedConfigFolder();
    // The text of "inis/korim.ini" there, empty while nothing was written.
    std::string fileText() const;

private:
    TempDir dir_;
};

std::vector<u8> readFileBytes(const std::string& path);
std::string readFileText(const std::string& path);
void writeFileBytes(const std::string& path, const std::vector<u8>& bytes);
void writeFileText(const std::string& path, const std::string& text);

// Path of a built guest program, e.g. guestProgram("ee/hello.elf").
std::string guestProgram(const std::string& relative);
// Path of a built fixture plug-in, e.g. fixturePlugin("fixture_hello.so").
std::string fixturePlugin(const std::string& name);

// Runs a shell command and returns its exit status; its output goes to output when given.
int runCommand(const std::string& command, std::string* output = nullptr);
