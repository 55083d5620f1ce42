// Process start and end: the entry point's steps, bringing the emulator up,
// resetting it and taking it down, and the languages of the Language menu.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "services/frontend_hooks.h"

// The show command of a window shown normally.
constexpr int startupShowNormal = 1;

// 1 once initEmulator has brought up the core and every plug-in, 0 after shutdownEmulator.
extern int emulatorInitialised;

// The language list: row 0 is always "en_US", then the entries of "Langs/" in
// directory order. Menu command 50000 + i selects row i.
constexpr std::size_t languageCodeSize = 256;  // a code of at most 255 characters and its NUL
using LanguageRow = std::array<char, languageCodeSize>;
extern std::vector<LanguageRow> languageList;
extern int languageCount;

// The catalogue folder, relative to the working directory.
constexpr const char* languageFolder = "Langs/";

// The process entry point: first run, start-up and the message loop. 0 after
// the first-run path, 1 when the core cannot start; otherwise the process ends
// through Exit or the main window's destruction (under the headless toolkit the
// message loop ends when nothing is left to do: the emulator is then shut down
// and 0 returned).
int WinMain(int showCommand);

// Folders, the log file, the EE core and the plug-ins: 0, or -1 when the core
// fails. A plug-in that fails to load opens the configuration dialog; when the
// user cancels it the process ends with exit code 1.
int initEmulator();
// Resets the machine, with status texts while a status bar exists: 0, or -1
// when the BIOS image could not be loaded and the machine cannot run.
int resetEmulator();

// The search through the language folder that buildLanguageList runs.
void languageSearchBegin(const char* folder);
void languageSearchEnd();
// The next entry of the running search, files and folders alike, "." and ".."
// skipped; null at its end or when the search could not start. Valid until the next call.
const char* nextLanguageEntry();
// Fills languageList and languageCount from the folder.
void buildLanguageList(const char* folder = languageFolder);

// Makes code the current language and writes it to the configuration file.
void changeLanguage(const char* code);
// The translated name of a language code, or the code itself when it has none (case counts).
const char* LanguageDisplayName(const char* code);
