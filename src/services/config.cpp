#include "services/config.h"

#include <cstdio>
#include <cstring>

#include "platform/host.h"
#include "platform/i18n.h"
#include "platform/ini.h"
#include "services/log.h"

ConfigRecord Config;

namespace {

std::string configFolderOverride;

// How a key's text becomes a number: base 10, 16, or 0 for the automatic
// base (prefix "0x" hexadecimal, leading "0" octal, else decimal).
enum ConfigBase : int { configAutoBase = 0, configDecimal = 10, configHex = 16 };

struct ConfigKey {
    const char* section;
    const char* key;
    char* text;    // string keys: a 256-byte field of Config
    void* number;  // numeric keys: a 32-bit field, signed or not, stored as its unsigned image
    int base;
};

// Every key in the order saveConfig writes them; loadConfig reads the same table.
constexpr ConfigKey configKeys[] = {
    {"Interface", "Bios", Config.Bios, nullptr, 0},
    {"Interface", "Lang", Config.Lang, nullptr, 0},
    {"Interface", "PluginsDir", Config.PluginsDir, nullptr, 0},
    {"Interface", "BiosDir", Config.BiosDir, nullptr, 0},
    {"Interface", "Ps2Out", nullptr, &Config.Ps2Out, configDecimal},
    {"Interface", "ThPriority", nullptr, &Config.ThPriority, configDecimal},
    {"Interface", "Mcd1", Config.Mcd1, nullptr, 0},
    {"Interface", "Mcd2", Config.Mcd2, nullptr, 0},
    {"Plugins", "GS", Config.GS, nullptr, 0},
    {"Plugins", "SPU2", Config.SPU2, nullptr, 0},
    {"Plugins", "CDVD", Config.CDVD, nullptr, 0},
    {"Plugins", "PAD1", Config.PAD1, nullptr, 0},
    {"Plugins", "PAD2", Config.PAD2, nullptr, 0},
    {"Plugins", "DEV9", Config.DEV9, nullptr, 0},
    {"Plugins", "USB", Config.USB, nullptr, 0},
    {"Plugins", "FW", Config.FW, nullptr, 0},
    {"Cpu Options", "Cpu", nullptr, &Config.Cpu, configDecimal},
    {"Cpu Options", "Vurec", nullptr, &Config.Vurec, configDecimal},
    {"Cpu Options", "Regcache", nullptr, &Config.Regcache, configDecimal},
    {"Cpu Options", "PsxClk", nullptr, &Config.PsxClk, configAutoBase},
    {"Cpu Options", "SafeCnts", nullptr, &Config.SafeCnts, configAutoBase},
    {"Cpu Options", "InterlaceHack", nullptr, &Config.InterlaceHack, configAutoBase},
    {"Cpu Options", "FastDVD", nullptr, &Config.FastDVD, configAutoBase},
    {"Misc", "Patch", nullptr, &Config.Patch, configDecimal},
    {"Misc", "PadHack", nullptr, &Config.PadHack, configDecimal},
    {"Misc", "varLog", nullptr, &varLog, configHex},
};

constexpr std::size_t configTextSize = sizeof Config.Bios;
static_assert(configTextSize == 256);
constexpr std::size_t configNumberTextSize = 20;  // room for 19 characters

struct ParsedNumber {
    u32 value;
    bool hasDigits;
};

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// An unsigned 32-bit conversion: leading blanks and one sign, digits of the
// base up to the first other character; beyond 32 bits it saturates at
// 4294967295, and a minus sign negates modulo 2^32.
ParsedNumber parseNumber(const char* text, int base) {
    const char* p = text;
    while (isSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    bool hexPrefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2]) < 16;
    if (base == configAutoBase) base = hexPrefix ? 16 : (p[0] == '0' ? 8 : 10);
    if (base == 16 && hexPrefix) p += 2;

    u64 value = 0;
    bool overflow = false;
    bool hasDigits = false;
    for (int digit; (digit = digitValue(*p)) < base; ++p) {
        hasDigits = true;
        value = value * static_cast<u64>(base) + static_cast<u64>(digit);
        if (value > 0xFFFFFFFFull) {
            overflow = true;
            value = 0xFFFFFFFFull;
        }
    }
    if (overflow) return {0xFFFFFFFFu, true};
    u32 result = static_cast<u32>(value);
    return {negative ? 0u - result : result, hasDigits};
}

// The IOP catch-up divides by PsxClk and the device timings scale with it:
// a value it cannot use gives way to the default, and the log says so.
void mendPsxClk(const char* text, const ParsedNumber& parsed) {
    if (parsed.hasDigits && parsed.value >= 1 && parsed.value <= configMaxPsxClk) return;
    Config.PsxClk = configDefaultPsxClk;
    logChannel = 0;
    logCpu = 'I';
    logPrintf("Config: PsxClk \"%s\" is not between 1 and %u, using %u\n", text, configMaxPsxClk,
              configDefaultPsxClk);
}

void readKey(const std::string& path, const ConfigKey& key) {
    if (key.text) {
        // The field's size bounds the copy, whatever the file holds.
        iniReadString(path, key.section, key.key, "", key.text, configTextSize);
        return;
    }
    char text[configNumberTextSize];
    iniReadString(path, key.section, key.key, "", text, sizeof text);
    ParsedNumber parsed = parseNumber(text, key.base);
    std::memcpy(key.number, &parsed.value, sizeof parsed.value);
    if (key.number == &Config.PsxClk) mendPsxClk(text, parsed);
}

void writeKey(const std::string& path, const ConfigKey& key) {
    if (key.text) {
        char text[configTextSize];
        // A field without its NUL is cut at 255 characters, never read past its end.
        std::snprintf(text, sizeof text, "%.*s", static_cast<int>(configTextSize - 1), key.text);
        iniWriteString(path, key.section, key.key, text);
        return;
    }
    u32 value;
    std::memcpy(&value, key.number, sizeof value);
    char text[configNumberTextSize];
    std::snprintf(text, sizeof text, key.base == configHex ? "%x" : "%u", value);
    iniWriteString(path, key.section, key.key, text);
}

std::string configFolder() {
    std::string folder = configFolderOverride.empty() ? executableDir() : configFolderOverride;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

void configSetFolder(const char* folder) {
    configFolderOverride = folder ? folder : "";
}

std::string configFilePath() {
    std::string folder = configFolder();
    if (folder.empty()) return {};
    return folder + hostPath("inis\\korim.ini");
}

int loadConfig() {
    std::string path = configFilePath();
    if (path.empty()) return -1;
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) {
        makeDirectory(configFolder() + "inis");
        return -1;
    }
    std::fclose(file);

    for (const ConfigKey& key : configKeys) readKey(path, key);
    i18nSetLanguage(Config.Lang);
    return 0;
}

void saveConfig() {
    std::string path = configFilePath();
    if (path.empty()) return;
    for (const ConfigKey& key : configKeys) writeKey(path, key);
}

void configRecompilerFailed() {
    showMessage("%s\n%s", _("Error initializing Recompiler, switching to Interpreter"),
                _("The Cpu setting now chooses the interpreter; it has been saved."));
    Config.Cpu = 1;
    saveConfig();
}
