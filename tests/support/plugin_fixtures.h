// The fixture plug-ins of tests/plugins as a configured set, with their shared
// call log: each call a fixture library receives is one line
// "<tag> <export> <arguments>" (tags GS, PAD1, PAD2, SPU2, CDVD, DEV9, USB,
// FW; PAD for the pad variants), in call order across all libraries.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "services/plugins.h"
#include "support/files.h"

class FixturePlugins {
public:
    using Files = std::array<std::string, pluginSlotCount>;
    // fixture_gs.so, fixture_pad1.so, ... fixture_fw.so: every export present.
    static const Files complete;

    // Points Config's PluginsDir and the eight library names at the complete
    // fixtures and starts an empty call log.
    FixturePlugins();
    // Releases the plug-ins and stops the log.
    ~FixturePlugins();
    FixturePlugins(const FixturePlugins&) = delete;
    FixturePlugins& operator=(const FixturePlugins&) = delete;

    // One slot's library file inside the fixture folder, e.g. "fixture_gs_minimal.so".
    void use(PluginSlot slot, const std::string& file);
    void useAll(const Files& files);
    // The full path of a fixture library.
    static std::string path(const std::string& file);

    // The log so far, every line or those containing one of the words.
    std::vector<std::string> calls() const;
    std::vector<std::string> callsWith(std::initializer_list<const char*> words) const;
    void clearLog() const;
    const std::string& logPath() const { return log_; }

private:
    TempDir dir_;
    std::string log_;
};
