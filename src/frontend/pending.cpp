// Placeholder until start-up and shut-down land.
#include "ee/core.h"
#include "frontend/config.h"
#include "frontend/frontend.h"
#include "frontend/startup.h"
#include "services/plugins.h"

#include <cstdio>

namespace {
int initialised = 0;
char defaultLanguages[1][256] = {"en_US"};
}  // namespace

char (*languageList)[256] = defaultLanguages;
int languageCount = 1;

int initEmulator() {
    if (eeCoreInit() == -1) return -1;
    if (pluginsLoad() == -1) return -1;
    initialised = 1;
    return 0;
}

void resetEmulator() {
    if (initialised) eeCoreReset();
}

void shutdownEmulator() {
    if (!initialised) return;
    pluginsRelease();
    eeCoreShutdown();
    initialised = 0;
}

void changeLanguage(const char* code) {
    std::snprintf(Config.Lang, sizeof Config.Lang, "%s", code);
    saveConfig();
    loadConfig();
}

const char* LanguageDisplayName(const char* code) { return code; }
