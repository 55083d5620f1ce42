#include "frontend/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "ee/core.h"
#include "ee/memory.h"
#include "services/config.h"
#include "frontend/dialogs.h"
#include "frontend/main_window.h"
#include "frontend/run_control.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/i18n.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_headless.h"
#include "services/log.h"
#include "services/plugins.h"

int emulatorInitialised = 0;
std::vector<LanguageRow> languageList;
int languageCount = 0;

namespace {

struct LanguageName {
    char code[8];
    char name[64];
};

// Names are message ids, translated when shown. The empty code ends the table.
constexpr LanguageName languageDisplayTable[] = {
    {"ar_AR", N_("Arabic")},   {"bg_BG", N_("Bulgarian")}, {"ca_CA", N_("Catalan")},
    {"du_DU", N_("Dutch")},    {"de_DE", N_("German")},    {"el_EL", N_("Greek")},
    {"en_US", N_("English")},  {"fr_FR", N_("French")},    {"hb_HB", N_("Hebrew")},
    {"hu_HU", N_("Hungarian")}, {"it_IT", N_("Italian")},  {"ja_JA", N_("Japanese")},
    {"po_PO", N_("Portuguese")}, {"pl_PL", N_("Polish")},  {"ro_RO", N_("Romanian")},
    {"ru_RU", N_("Russian")},  {"es_ES", N_("Spanish")},   {"sh_SH", N_("S-Chinese")},
    {"tc_TC", N_("T-Chinese")}, {"tr_TR", N_("Turkish")},  {"", ""},
};

constexpr const char* defaultLanguage = "en_US";

// The running language search.
struct LanguageSearch {
    std::filesystem::directory_iterator entry;
    bool started = false;
    bool firstEntry = true;
    std::string current;
} languageSearch;

// Under the headless toolkit nobody sees a message box: its text goes to
// standard error as well, so that the user of a headless run (and a test
// watching the process) still reads it.
class StartupMessages final : public MessageSink {
public:
    void show(const char* caption, const char* text) override {
        if (uiIsHeadless()) std::fprintf(stderr, "%s: %s\n", caption, text);
        uiMessageBox(nullptr, text, caption, uiMbOk);
    }
} startupMessages;

void installStartupMessages() {
    // A sink someone installed before (a test's recorder) stays in place.
    MessageSink* current = &messageSink();
    setMessageSink(nullptr);
    setMessageSink(current == &messageSink() ? &startupMessages : current);
}

void copyText(char* field, std::size_t size, const char* text) {
    std::snprintf(field, size, "%s", text ? text : "");
}

// The settings a first run starts the configuration dialog with.
void setFirstRunDefaults() {
    std::memset(&Config, 0, sizeof Config);
    copyText(Config.PluginsDir, sizeof Config.PluginsDir, "Plugins/");
    copyText(Config.BiosDir, sizeof Config.BiosDir, "Bios/");
    Config.Cpu = 0;
    Config.Vurec = 1;
    Config.Patch = 1;
}

void addLanguageRow(const char* code) {
    LanguageRow row{};
    copyText(row.data(), row.size(), code);
    languageList.push_back(row);
}

}  // namespace

int WinMain(int showCommand) {
    mainMenu = nullptr;
    mainWindow = nullptr;
    consoleOutput = nullptr;

    installStartupMessages();
    // The toolkit sets the locale from the environment when it starts, so it
    // starts first and the catalogue's locale is chosen after it.
    uiInit();
    i18nBindDomain(languageFolder);
    dialogsRegisterTemplates();

    if (loadConfig() == -1) {
        setFirstRunDefaults();
        showMessage("%s", _("Korim needs to be configured"));
        // The dialog's OK writes the file; the user starts the program again.
        openConfigDialog();
        return 0;
    }
    // The translation library keeps the empty value until the next loadConfig.
    if (Config.Lang[0] == '\0') copyText(Config.Lang, sizeof Config.Lang, defaultLanguage);

    buildLanguageList();
    if (Config.Ps2Out) openConsole();

    if (initEmulator() == -1) return 1;
    createMainWindow(showCommand);
    messageLoop();

    // Only the headless toolkit's loop comes back, once nothing is left to do.
    shutdownEmulator();
    return 0;
}

int initEmulator() {
    makeDirectory("memcards");
    makeDirectory("sstates");
    makeDirectory("logs");
    if (openEmuLog() != 0) {
        // The log and console writers skip a missing file; the user should know why it stays empty.
        showMessage(_("Cannot create the log file '%s': the emulator runs without a log"),
                    hostPath("logs\\emuLog.txt").c_str());
    }

    if (eeCoreInit() == -1) return -1;

    while (pluginsLoad() == -1) {
        // Only OK retries: a dialog that was cancelled, or that could not run
        // at all, would otherwise bring the same failure back for ever.
        if (openConfigDialog() != 1) std::exit(1);
    }

    emulatorInitialised = 1;
    return 0;
}

int resetEmulator() {
    if (!emulatorInitialised) return 0;
    // Without a status bar (the machine runs, or a recompiler error path) the texts are dropped.
    if (statusBar) uiStatusSetText(statusBar, _("Resetting..."));
    eeCoreReset();
    // Without its BIOS the machine has nothing to run (the reset said why).
    if (!biosImageLoaded) return -1;
    if (statusBar) uiStatusSetText(statusBar, _("Ready"));
    return 0;
}

void shutdownEmulator() {
    if (!emulatorInitialised) return;
    pluginsRelease();
    eeCoreShutdown();
    emulatorInitialised = 0;
}

void languageSearchBegin(const char* folder) {
    languageSearchEnd();
    std::error_code error;
    languageSearch.entry = std::filesystem::directory_iterator(folder ? folder : "", error);
    languageSearch.started = !error;
    languageSearch.firstEntry = true;
}

void languageSearchEnd() {
    languageSearch.entry = std::filesystem::directory_iterator();
    languageSearch.started = false;
    languageSearch.current.clear();
}

const char* nextLanguageEntry() {
    if (!languageSearch.started) return nullptr;
    std::error_code error;
    // The directory iterator leaves out "." and ".." itself.
    if (!languageSearch.firstEntry) languageSearch.entry.increment(error);
    languageSearch.firstEntry = false;
    if (error || languageSearch.entry == std::filesystem::directory_iterator()) {
        languageSearchEnd();
        return nullptr;
    }
    languageSearch.current = languageSearch.entry->path().filename().string();
    return languageSearch.current.c_str();
}

void buildLanguageList(const char* folder) {
    languageList.clear();
    addLanguageRow(defaultLanguage);
    languageSearchBegin(folder);
    while (const char* code = nextLanguageEntry()) {
        // A row holds 255 characters; a longer name could not be a language code anyway.
        if (std::strlen(code) >= languageCodeSize) continue;
        addLanguageRow(code);
    }
    languageSearchEnd();
    languageCount = static_cast<int>(languageList.size());
}

void changeLanguage(const char* code) {
    copyText(Config.Lang, sizeof Config.Lang, code);
    saveConfig();
    // Reads the file back and hands "LANGUAGE=<code>" to the translation library.
    loadConfig();
}

const char* LanguageDisplayName(const char* code) {
    if (!code) return code;
    for (const LanguageName* row = languageDisplayTable; row->code[0] != '\0'; ++row)
        if (std::strcmp(row->code, code) == 0) return _(row->name);
    return code;
}
