#include "services/bios.h"

#include <cstring>

#include "ee/memory.h"

namespace {

constexpr u32 biosVersionNone = 0xFFFFFFFF;

u32 littleEndian32(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

// Two characters as a decimal number; the digits end at the first other character.
u32 twoDigitNumber(const u8* p) {
    u32 value = 0;
    for (int i = 0; i < 2 && p[i] >= '0' && p[i] <= '9'; ++i) value = value * 10 + (p[i] - '0');
    return value;
}

}  // namespace

u32 biosVersionOfImage(const u8* image, u32 size) {
    if (!image) return biosVersionNone;
    // Every entry and its data must lie inside the image: the directory comes
    // from a user's file, so a broken one ends the walk instead of the program.
    u64 entry = 0;
    bool found = false;
    for (; entry < biosRomDirSearchEnd && entry + 5 <= size; ++entry) {
        if (std::memcmp(image + entry, "RESET", 5) == 0) {
            found = true;
            break;
        }
    }
    if (!found) return biosVersionNone;
    u64 dataOffset = 0;
    for (; entry + biosRomDirEntrySize <= size; entry += biosRomDirEntrySize) {
        const u8* record = image + entry;
        if (record[0] == 0) return biosVersionNone;
        if (std::memcmp(record, "ROMVER\0", 7) == 0) {
            if (dataOffset + 4 > size) return biosVersionNone;
            const u8* text = image + dataOffset;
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

// Placeholder until the disc's boot-file lookup lands: no boot file.
int GetBootElfName(char*) { return 0; }
