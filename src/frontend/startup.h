// Start-up and shut-down of the emulator, and the languages of the Language menu.
#pragma once

// 0, or -1 when the core failed to come up (it has shown its own message).
int initEmulator();
// Resets the machine (with status texts while a status bar exists); nothing before initEmulator.
void resetEmulator();
// Releases plug-ins and the core when the emulator is initialised.
void shutdownEmulator();

// Makes code the current language and stores it in the configuration file.
void changeLanguage(const char* code);
// The translated name of a language code, or the code itself when it has none.
const char* LanguageDisplayName(const char* code);

// The rows of the Language menu: row 0 "en_US", then the entries of "Langs/".
extern char (*languageList)[256];
extern int languageCount;
