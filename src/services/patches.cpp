/*
 * Turns a game's patch file into a table of fixed memory writes and carries them out on request.
 * loadPatchFile empties the table and feeds the file line by line to patchParseLine, which splits
 * at the first '=' and lets patchTableLookup call the handler of the key. The patch handler checks
 * five comma-separated fields and appends an entry to patchTable, while comment and gametitle
 * lines only reach the console. applyPatches then walks the first patchCount entries, so it acts
 * on whatever the last load left there.
 */
#include "services/patches.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ee/memory.h"
#include "iop/iop.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/i18n.h"
#include "services/log.h"

PatchEntry patchTable[patchTableSize];
int patchCount = 0;

namespace {

constexpr u32 patchCpuEE = 1;
constexpr u32 patchCpuIOP = 2;
constexpr u32 patchTypeByte = 1;
constexpr u32 patchTypeWord = 2;
constexpr int patchFieldCount = 5;

// Titles and comments come from files anyone may hand out: they reach the
// terminal without control characters.
void patchComment(const char*, char* value) { consolePrintf("comment: %s \n", consolePlainText(value).c_str()); }

void patchGameTitle(const char*, char* value) {
    const std::string plain = consolePlainText(value);
    consolePrintf("gametitle: %s \n", plain.c_str());
    if (!consoleOutput) return;
    consoleSink().setTitle(("Running Game       " + plain).c_str());
}

void patchParse(const char* key, char* value);

// A lookup stops at the entry with the empty name, so each of these tables has to end with one.
// Code 0 means no match and must not be given to a real entry.
const PatchKeyword keyTable[] = {
    {"comment", 1, patchComment},
    {"gametitle", 2, patchGameTitle},
    {"patch", 3, patchParse},
    {"", 0, nullptr},
};
const PatchKeyword cpuTable[] = {{"EE", patchCpuEE, nullptr}, {"IOP", patchCpuIOP, nullptr}, {"", 0, nullptr}};
const PatchKeyword typeTable[] = {{"byte", patchTypeByte, nullptr}, {"word", patchTypeWord, nullptr}, {"", 0, nullptr}};

void patchParse(const char* key, char* value) {
    if (patchCount >= patchTableSize) {
        consolePrintf("Patch ERROR: Maximum number of patches reached: %s=%s\n", key, value);
        return;
    }
    // The split below overwrites commas with terminators, so the message for a patch with too few
    // fields needs this copy. The value comes out of a line buffer of the same size and therefore
    // fits.
    char whole[1024];
    std::snprintf(whole, sizeof whole, "%s", value);
    char* fields[patchFieldCount];
    int count = 0;
    char* rest = value;
    // At most five fields are cut. A further comma stays in the last field, where strtoul stops at
    // it.
    while (count < patchFieldCount) {
        fields[count++] = rest;
        char* comma = std::strchr(rest, ',');
        if (!comma) break;
        *comma = '\0';
        rest = comma + 1;
    }
    for (int i = 1; i < count; ++i) patchTrim(fields[i]);
    if (count < patchFieldCount) {
        consolePrintf("Unrecognized patch '%s'\n", whole);
        return;
    }
    PatchEntry entry;
    // "1,EE,00100000,word,1234" gives place 1, cpu 1, address 0x100000, type 2 and data 0x1234.
    // Only place uses base 0, so "0x10" means 16 there and "010" means 8; address and data are
    // always hexadecimal.
    entry.place = static_cast<u32>(std::strtoul(fields[0], nullptr, 0));
    entry.cpu = patchTableLookup(fields[1], nullptr, cpuTable);
    if (entry.cpu == 0) {
        consolePrintf("Unrecognized patch '%s'\n", fields[1]);
        return;
    }
    entry.address = static_cast<u32>(std::strtoul(fields[2], nullptr, 16));
    entry.type = patchTableLookup(fields[3], nullptr, typeTable);
    if (entry.type == 0) {
        consolePrintf("Unrecognized patch '%s'\n", fields[3]);
        return;
    }
    entry.data = static_cast<u32>(std::strtoul(fields[4], nullptr, 16));
    patchTable[patchCount++] = entry;
}

void patchParseLine(char* line) {
    char* equals = std::strchr(line, '=');
    if (!equals) {
        consolePrintf("Ini file ERROR: unknow line: %s \n", line);
        return;
    }
    *equals = '\0';
    char* key = line;
    char* value = equals + 1;
    patchTrim(key);
    patchTrim(value);
    // The returned code is not used, so a line with an unknown key is passed over without a
    // message.
    patchTableLookup(key, value, keyTable);
}

void patchReadLines(std::FILE* file) {
    char line[1024];
    while (std::fgets(line, sizeof line, file)) {
        patchTrim(line);
        if (line[0]) patchParseLine(line);
    }
}

}  // namespace

void patchTrim(char* text) {
    char* start = text;
    while (*start == ' ' || *start == '\t') ++start;
    // Only a // at the start, after blanks, empties the text; one further along is kept.
    if (start[0] == '/' && start[1] == '/') {
        text[0] = '\0';
        return;
    }
    std::size_t length = std::strlen(start);
    while (length > 0 && std::strchr("\r\n \t", start[length - 1])) --length;
    // Source and target overlap when leading blanks were skipped, which memcpy would not allow.
    std::memmove(text, start, length);
    text[length] = '\0';
}

u32 patchTableLookup(const char* text, char* argument, const PatchKeyword* table) {
    for (; table->name[0]; ++table) {
        if (std::strcmp(text, table->name) != 0) continue;
        if (table->handler) table->handler(text, argument);
        return table->code;
    }
    return 0;
}

void loadPatchFile(const char* checksum) {
    // Cleared before the file is opened, so a missing file leaves no entries of the previous load
    // active.
    patchCount = 0;
    std::string path = hostPath("patches\\") + checksum + ".pnach";
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) {
        consolePrintf("%s", _("patch file for this game not found. Can't apply any patches\n"));
        return;
    }
    patchReadLines(file);
    std::fclose(file);
}

void applyPatch(u32 place, const PatchEntry& entry) {
    if (entry.place != place) return;
    // A byte entry stores only the low eight bits of its data: 0x1234 writes 0x34.
    const bool word = entry.type == patchTypeWord;
    if (entry.cpu == patchCpuEE) {
        if (word)
            eeMemWrite32(entry.address, entry.data);
        else
            eeMemWrite8(entry.address, static_cast<u8>(entry.data));
    } else if (entry.cpu == patchCpuIOP) {
        if (word)
            iopMemWrite32(entry.address, entry.data);
        else
            iopMemWrite8(entry.address, static_cast<u8>(entry.data));
    }
}

void applyPatches(u32 place) {
    // The number printed is that of the whole table, not just of the entries for place 0.
    if (place == 0) consolePrintf(" patchnumber: %d\n", patchCount);
    // When two entries of one place write the same address, the later one in the file wins.
    for (int i = 0; i < patchCount; ++i) applyPatch(place, patchTable[i]);
}
