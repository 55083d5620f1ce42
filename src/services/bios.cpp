/*
 * Reads the version and a one-line description out of a BIOS ROM, and the boot program's name off
 * the disc. Both ROM readers, one over an image in memory and one over a file, find the RESET
 * entry and walk the directory from there, adding up the entries' sizes, rounded up to 16, to know
 * where the data of ROMVER lies. The disc reader fetches SYSTEM.CNF, tells BOOT2 from BOOT, and
 * for BOOT2 also loads symbols for the disassembler.
 */
#include "services/bios.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "debug/symbols.h"
#include "ee/memory.h"
#include "services/config.h"
#include "iop/isodrv.h"
#include "platform/host.h"
#include "services/log.h"

namespace {

constexpr u32 biosVersionNone = 0xFFFFFFFF;

u32 littleEndian32(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

// Two characters as a decimal number; the digits end at the first other character.
u32 twoDigitNumber(const u8* p) {
    // "07" gives 7, "2x" gives 2 and "x2" gives 0.
    u32 value = 0;
    for (int i = 0; i < 2 && p[i] >= '0' && p[i] <= '9'; ++i) value = value * 10 + (p[i] - '0');
    return value;
}

// Widened before the addition, since a size near 0xFFFFFFFF would wrap to a small one in 32 bits;
// 0x21 becomes 0x30.
u64 roundedSize(u32 size) { return (static_cast<u64>(size) + 15) & ~u64{15}; }

struct BiosRegion {
    char letter;
    const char* text;
};
// Every text is padded to six characters, because describeRomver writes the version and date at
// fixed columns after it.
constexpr BiosRegion biosRegions[] = {
    {'A', "USA   "}, {'C', "China "}, {'E', "Europe"}, {'H', "HK    "},
    {'J', "Japan "}, {'P', "Free  "}, {'T', "T10K  "}, {'X', "Test  "},
};

// The description line of a ROMVER text. A character that cannot be shown (a
// 0 byte would even end the text) appears as '?'.
void describeRomver(const u8* romver, char* text) {
    char shown[biosRomverLength];
    for (u32 i = 0; i < biosRomverLength; ++i)
        shown[i] = romver[i] >= 0x20 && romver[i] < 0x7F ? static_cast<char>(romver[i]) : '?';
    char region[8];
    std::snprintf(region, sizeof region, "%c     ", shown[4]);
    for (const BiosRegion& known : biosRegions)
        if (shown[4] == known.letter) std::snprintf(region, sizeof region, "%s", known.text);
    const char* kind = shown[5] == 'C' ? "Console" : shown[5] == 'D' ? "Devel" : "";
    // "0200EC20040614" becomes "Europe v02.00(14/06/2004) Console"; the date is stored year first,
    // so its parts are copied in reverse.
    std::snprintf(text, biosDescriptionSize, "%s vXX.XX(XX/XX/XXXX) %s", region, kind);
    // "Europe vXX.XX(XX/XX/XXXX)": the region text is always 6 characters.
    std::memcpy(text + 8, shown, 2);        // major
    std::memcpy(text + 11, shown + 2, 2);   // minor
    std::memcpy(text + 14, shown + 12, 2);  // day
    std::memcpy(text + 17, shown + 10, 2);  // month
    std::memcpy(text + 20, shown + 6, 4);   // year
}

constexpr u32 systemMapAddressColumn = 8;
constexpr u32 systemMapNameColumn = 19;
constexpr std::size_t systemMapNameMax = 255;

// "System.map" in the working directory, one symbol a line: 16 hexadecimal
// digits (the last 8 are the address), a blank, a type letter, a blank, the
// name. Lines too short to hold a name are passed over; a 0 byte in a name
// ends the reading.
void loadSystemMap() {
    std::FILE* file = std::fopen("System.map", "r");
    if (!file) return;
    consolePrintf("Loading System.map\n");
    std::string line;
    bool more = true;
    while (more) {
        line.clear();
        int c;
        while ((c = std::fgetc(file)) != EOF && c != '\n') line += static_cast<char>(c);
        more = c != EOF;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() <= systemMapNameColumn) continue;
        u32 address = 0;
        for (u32 i = systemMapAddressColumn; i < systemMapAddressColumn + 8; ++i) {
            char digit = line[i];
            int value = digit >= '0' && digit <= '9'   ? digit - '0'
                        : digit >= 'a' && digit <= 'f' ? digit - 'a' + 10
                        : digit >= 'A' && digit <= 'F' ? digit - 'A' + 10
                                                       : -1;
            // A bad digit ends the number, and the symbol is still added with the digits read so
            // far.
            if (value < 0) break;
            address = address << 4 | static_cast<u32>(value);
        }
        std::string name = line.substr(systemMapNameColumn);
        if (name.find('\0') != std::string::npos) break;
        if (name.size() > systemMapNameMax) name.resize(systemMapNameMax);
        disasmAddSymbol(address, name.c_str());
    }
    std::fclose(file);
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool endsWord(char c) { return c == 0 || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

u32 biosVersionOfImage(const u8* image, u32 size) {
    if (!image) return biosVersionNone;
    // Every entry and its data must lie inside the image: the directory comes
    // from a user's file, so a broken one ends the walk instead of the program.
    u64 entry = 0;
    bool found = false;
    // Searched byte by byte, so RESET may start at any offset below the limit.
    for (; entry < biosRomDirSearchEnd && entry + 5 <= size; ++entry) {
        if (std::memcmp(image + entry, "RESET", 5) == 0) {
            found = true;
            break;
        }
    }
    if (!found) return biosVersionNone;
    // The data of RESET starts the image, so the sum begins at 0 and, whenever an entry is
    // examined, equals the offset of that entry's data.
    u64 dataOffset = 0;
    for (; entry + biosRomDirEntrySize <= size; entry += biosRomDirEntrySize) {
        const u8* record = image + entry;
        if (record[0] == 0) return biosVersionNone;
        if (std::memcmp(record, "ROMVER\0", 7) == 0) {
            if (dataOffset + 4 > size) return biosVersionNone;
            const u8* text = image + dataOffset;
            // "0160" gives 1 << 8 | 60, which is 0x013C.
            return twoDigitNumber(text) << 8 | twoDigitNumber(text + 2);
        }
        u64 entrySize = littleEndian32(record + biosRomDirSizeOffset);
        dataOffset += (entrySize + 15) & ~u64{15};
    }
    return biosVersionNone;
}

u32 ReadBiosVersion() {
    return biosVersionOfImage(biosRom, biosRomSize);
}

// Returns 1 with text filled in, or 0 with text untouched; text must have room for
// biosDescriptionSize bytes.
int DescribeBiosFile(const char* fileName, char* text) {
    if (!fileName || !text) return 0;
    // strnlen stops at the end of the array should BiosDir hold no 0 byte. No separator is put in
    // between here.
    std::string joined = std::string(Config.BiosDir, strnlen(Config.BiosDir, sizeof Config.BiosDir)) + fileName;
    std::string path = hostPath(joined.c_str());
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return 0;

    u8 entry[biosRomDirEntrySize];
    auto readEntry = [&] { return std::fread(entry, 1, sizeof entry, file) == sizeof entry; };
    bool reset = false;
    // Steps by whole entries, so here RESET is found only at a multiple of the entry size. The
    // break leaves it in entry, where the second loop starts.
    for (long position = 0; position < static_cast<long>(biosRomDirSearchEnd); position += biosRomDirEntrySize) {
        if (!readEntry()) break;
        if (std::memcmp(entry, "RESET\0", 6) == 0) {
            reset = true;
            break;
        }
    }
    if (!reset || littleEndian32(entry + biosRomDirSizeOffset) == 0) {
        std::fclose(file);
        return 0;
    }

    bool described = false;
    u64 dataOffset = 0;
    u32 lastSize = littleEndian32(entry + biosRomDirSizeOffset);  // of the last entry read
    for (;;) {
        if (std::memcmp(entry, "ROMVER\0", 7) == 0) {
            // Reading the text moves the file position; it is put back so that the walk can go on
            // to the end of the directory and total the sizes.
            long here = std::ftell(file);
            u8 romver[biosRomverLength];
            if (dataOffset > 0x7FFFFFFF || std::fseek(file, static_cast<long>(dataOffset), SEEK_SET) != 0 ||
                std::fread(romver, 1, sizeof romver, file) != sizeof romver)
                break;
            std::fseek(file, here, SEEK_SET);
            describeRomver(romver, text);
            described = true;
        }
        // Adds the entry just handled before the next is read, so the terminating entry's own size
        // never enters this sum.
        dataOffset += roundedSize(lastSize);
        if (!readEntry()) break;
        lastSize = littleEndian32(entry + biosRomDirSizeOffset);
        if (entry[0] == 0) break;
    }
    std::fclose(file);
    if (!described) return 0;

    // The terminating entry counts 16 bytes short of the directory's data.
    s64 expected = static_cast<s64>(dataOffset) + (lastSize & 0xF) - 16;
    s64 size = status.st_size;
    if (size < expected) {
        std::size_t length = std::strlen(text);
        // expected is above 0 here, as size is not negative, so the division is defined. A 1 MiB
        // file where 4 MiB are expected adds " 25%".
        std::snprintf(text + length, biosDescriptionSize - length, " %d%%", static_cast<int>(size * 100 / expected));
    }
    return 1;
}

// Returns 2 for BOOT2, 1 for BOOT alone, and 0 when neither is there, the file cannot be opened,
// or no name follows BOOT2. name may be null; otherwise it needs bootElfNameSize bytes.
int GetBootElfName(char* name) {
    static const char systemCnf[] = "SYSTEM.CNF;1";
    isodrvInit();
    TocEntry entry;
    int fd = -1;
    if (isodrvFindFile(systemCnf, &entry) == 1) fd = isodrvOpen(systemCnf, isodrvModeRead);
    if (fd < 0) {
        consolePrintf("SYSTEM.CNF not found\n");
        return 0;
    }
    char text[256] = {};
    isodrvRead(fd, reinterpret_cast<u8*>(text), sizeof text);
    isodrvClose(fd);
    // The read may fill all 256 bytes, so the end is set here, at the file's size or at byte 255;
    // anything later in the file is ignored.
    text[entry.fileSize < sizeof text - 1 ? entry.fileSize : sizeof text - 1] = 0;

    consolePrintf("---------------------SYSTEM.CNF---------------------\n%s"
                  "----------------------------------------------------\n",
                  text);

    // Tested first, because a search for BOOT would also match BOOT2.
    if (const char* boot2 = std::strstr(text, "BOOT2")) {
        // From "BOOT2 = cdrom0:\MAIN.ELF;1" the blanks and the equals sign are skipped, and the
        // word taken is "cdrom0:\MAIN.ELF;1".
        const char* word = boot2 + 5;
        while (*word && !isLetter(*word)) ++word;
        if (!*word) return 0;
        std::size_t length = 0;
        while (!endsWord(word[length]) && length < bootElfNameSize - 1) ++length;
        if (name) {
            std::memcpy(name, word, length);
            name[length] = 0;
        }
        consolePrintf("ELF name: '%.*s'\n", static_cast<int>(length), word);
        loadSystemMap();
        return 2;
    }
    if (std::strstr(text, "BOOT")) return 1;
    consolePrintf("This is not a PS2 game!\n");
    return 0;
}
