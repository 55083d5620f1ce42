/*
 * Sets up the plug-in configuration for a test and reads back what the fixture libraries logged.
 * Construction publishes the log path in an environment variable and fills Config with the fixture
 * folder and file names. The fixture libraries append to that log, and each query reads the file
 * afresh, so results reflect the calls made up to that moment.
 */
#include "support/plugin_fixtures.h"

#include <cstdio>
#include <cstdlib>

#include "services/config.h"

const FixturePlugins::Files FixturePlugins::complete = {
    "fixture_gs.so",   "fixture_pad1.so", "fixture_pad2.so", "fixture_spu2.so",
    "fixture_cdvd.so", "fixture_dev9.so", "fixture_usb.so",  "fixture_fw.so"};

// dir_ is declared before log_, so the folder exists by the time the log path is built from it.
FixturePlugins::FixturePlugins() : log_(dir_.file("calls.log")) {
    setenv("KORIM_FIXTURE_LOG", log_.c_str(), 1);
    std::snprintf(Config.PluginsDir, sizeof Config.PluginsDir, "%s/", KORIM_PLUGIN_DIR);
    useAll(complete);
}

FixturePlugins::~FixturePlugins() {
    // Releasing comes first, while the log variable is still set and the members behind the path
    // are alive.
    pluginsRelease();
    unsetenv("KORIM_FIXTURE_LOG");
}

void FixturePlugins::use(PluginSlot slot, const std::string& file) {
    // The slot value is the index here, so this order must match PluginSlot.
    char* fields[pluginSlotCount] = {Config.GS,   Config.PAD1, Config.PAD2, Config.SPU2,
                                     Config.CDVD, Config.DEV9, Config.USB,  Config.FW};
    std::snprintf(fields[slot], sizeof Config.GS, "%s", file.c_str());
}

void FixturePlugins::useAll(const Files& files) {
    for (int slot = 0; slot < pluginSlotCount; ++slot) use(static_cast<PluginSlot>(slot), files[slot]);
}

std::string FixturePlugins::path(const std::string& file) { return std::string(KORIM_PLUGIN_DIR) + "/" + file; }

std::vector<std::string> FixturePlugins::calls() const {
    std::vector<std::string> lines;
    FILE* file = std::fopen(log_.c_str(), "r");
    // A log that cannot be opened counts as no calls, as after clearLog.
    if (!file) return lines;
    char buffer[1100];
    while (std::fgets(buffer, sizeof buffer, file)) {
        std::string line = buffer;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        lines.push_back(line);
    }
    std::fclose(file);
    return lines;
}

std::vector<std::string> FixturePlugins::callsWith(std::initializer_list<const char*> words) const {
    std::vector<std::string> selected;
    for (const std::string& line : calls())
        for (const char* word : words)
            if (line.find(word) != std::string::npos) {
                selected.push_back(line);
                // Stops at the first matching word, so a line containing several of them is
                // returned once.
                break;
            }
    return selected;
}

void FixturePlugins::clearLog() const { std::remove(log_.c_str()); }
