#include "iop/isodrv.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "services/log.h"
#include "services/plugins.h"

// The disc is outside input: every sector number, record length, name length
// and size read from it is checked before it is used, so a broken image ends a
// lookup with "not found" or -1 instead of a read outside a buffer.

namespace {

constexpr u32 traceBit = 16;
constexpr u16 traceChannel = 9;
constexpr u32 lastSector = 0xFFFFFFFF;

struct IsodrvFile {
    s32 size;
    u32 firstSector;
    s32 position;
    bool inUse;
};

bool isodrvInitialised = false;
IsodrvFile isodrvFiles[isodrvMaxFiles];
int isodrvOpenCount = 0;

// Working buffers, replaced by every lookup and read.
u8 isodrvVolumeDescriptor[isodrvSectorSize];
u8 isodrvDirectorySector[isodrvSectorSize];
u8 isodrvFileSector[isodrvSectorSize];
bool isodrvJoliet = false;

#define ISODRV_TRACE(...) KORIM_TRACE(traceBit, 'E', traceChannel, __VA_ARGS__)

u32 littleEndian32(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

// Copies at most limit characters of text and ends the copy with 0.
void copyCut(char* destination, const char* text, std::size_t length, std::size_t limit) {
    if (length > limit) length = limit;
    std::memcpy(destination, text, length);
    destination[length] = 0;
}

// The sector count of a directory or file of length bytes.
u64 sectorsOf(u32 length) { return (static_cast<u64>(length) + isodrvSectorSize - 1) / isodrvSectorSize; }

// The record at offset of a sector, or null when there is none: a length of 0
// ends a sector's records, and so does a record too short for its fixed part
// or its name, or one that would run past the sector's end.
const u8* isodrvRecordAt(const u8* sector, u32 offset) {
    if (offset >= isodrvSectorSize) return nullptr;
    const u8* record = sector + offset;
    u32 length = record[0];
    if (length == 0 || length < isodrvRecordName || offset + length > isodrvSectorSize) return nullptr;
    if (isodrvRecordName + record[isodrvRecordNameLength] > length) return nullptr;
    return record;
}

// A directory record as a TocEntry; Joliet names keep the low byte of each
// big-endian 16-bit character.
void isodrvTocEntry(const u8* record, TocEntry* entry) {
    entry->fileLBA = littleEndian32(record + isodrvRecordExtent);
    entry->fileSize = littleEndian32(record + isodrvRecordDataLength);
    entry->fileProperties = record[isodrvRecordFlags];
    std::memcpy(entry->date, record + isodrvRecordDate, sizeof entry->date);
    u32 nameLength = record[isodrvRecordNameLength];
    const u8* name = record + isodrvRecordName;
    u32 count = 0;
    if (isodrvJoliet) {
        for (u32 i = 0; i + 1 < nameLength && count < isodrvMaxFileName; i += 2)
            entry->filename[count++] = static_cast<char>(name[i + 1]);
    } else {
        for (; count < nameLength && count < isodrvMaxFileName; ++count)
            entry->filename[count] = static_cast<char>(name[count]);
    }
    entry->filename[count] = 0;
}

// Sectors 16 to 19 in order; the last primary or supplementary descriptor
// before the first sector without "CD001" becomes the current one.
int isodrvReadVolumeDescriptor() {
    u8 sector[isodrvSectorSize];
    bool found = false;
    for (u32 i = 0; i < isodrvDescriptorSectors; ++i) {
        if (isodrvReadSectors(isodrvFirstDescriptorSector + i, 1, sector) != 0) break;
        if (std::memcmp(sector + 1, "CD001", 5) != 0) break;
        if (sector[0] == isodrvPrimaryDescriptor || sector[0] == isodrvJolietDescriptor) {
            std::memcpy(isodrvVolumeDescriptor, sector, sizeof sector);
            isodrvJoliet = sector[0] == isodrvJolietDescriptor;
            found = true;
        }
    }
    return found ? 0 : -1;
}

// The part of a file name that lookups compare: the name before its version
// (";1"), without the dot of an empty extension, as the disc records "FOO" as
// "FOO.;1". Joliet names carry no version and no such dot.
std::string_view isodrvBareName(const char* name) {
    std::string_view bare(name);
    bare = bare.substr(0, bare.find(';'));
    if (!bare.empty() && bare.back() == '.') bare.remove_suffix(1);
    return bare;
}

// Whether a record's name is the file name looked up: whole names, without
// regard to case and without their versions, so FOO.ELF;1 finds FOO.ELF;2
// and the Joliet name FOO.ELF, but FOO never finds FOOBAR.ELF.
bool isodrvNameMatches(const char* recordName, const char* fileName) {
    const std::string_view wanted = isodrvBareName(fileName);
    const std::string_view record = isodrvBareName(recordName);
    if (wanted.empty() || wanted.size() != record.size()) return false;  // a path ending in a separator names no file
    return strncasecmp(record.data(), wanted.data(), wanted.size()) == 0;
}

enum class SearchKind { directory, file };

// Lookups report a failed directory read on the process's standard output.
void printReadFailure() {
    std::fputs("Couldn't Read from CD !\n", stdout);
    std::fflush(stdout);
}

// Walks the records of the directory whose first sector (at sector) is in
// isodrvDirectorySector, after "." and "..". Directories match a component
// exactly, with case; files by isodrvNameMatches. 1 found, 0 not found,
// -1 when a sector cannot be read or the directory has no "." record.
int isodrvSearchDirectory(u32 sector, const char* name, SearchKind kind, TocEntry* found) {
    const u8* self = isodrvRecordAt(isodrvDirectorySector, 0);
    if (!self) return -1;
    u64 sectors = sectorsOf(littleEndian32(self + isodrvRecordDataLength));
    if (sectors > static_cast<u64>(lastSector - sector) + 1) sectors = static_cast<u64>(lastSector - sector) + 1;
    for (u64 index = 0; index < sectors; ++index) {
        if (index > 0 && isodrvReadSectors(sector + static_cast<u32>(index), 1, isodrvDirectorySector) != 0) {
            printReadFailure();
            return -1;
        }
        u32 offset = 0;
        int skip = index == 0 ? 2 : 0;  // "." and ".."
        while (const u8* record = isodrvRecordAt(isodrvDirectorySector, offset)) {
            offset += record[0];
            if (skip > 0) {
                --skip;
                continue;
            }
            TocEntry entry;
            isodrvTocEntry(record, &entry);
            bool match = kind == SearchKind::directory
                             ? (entry.fileProperties & isodrvFlagDirectory) && std::strcmp(entry.filename, name) == 0
                             : isodrvNameMatches(entry.filename, name);
            if (match) {
                *found = entry;
                return 1;
            }
        }
    }
    return 0;
}

bool isodrvFileOpen(int fd) { return fd >= 0 && fd < isodrvMaxFiles && isodrvFiles[fd].inUse; }

}  // namespace

int isodrvReadSectors(u32 sector, u32 count, u8* destination) {
    if (!CDVDreadTrack || !CDVDgetBuffer) return -1;
    if (count > 0 && count - 1 > lastSector - sector) return -1;
    for (u32 i = 0; i < count; ++i) {
        if (CDVDreadTrack(sector + i, isodrvReadMode) == -1) return -1;
        const u8* buffer = CDVDgetBuffer();
        if (!buffer) return -1;
        std::memcpy(destination + static_cast<std::size_t>(i) * isodrvSectorSize, buffer, isodrvSectorSize);
    }
    return 0;
}

void isodrvSplitPath(const char* path, char* directory, char* name) {
    const char* separator = std::strrchr(path, '/');
    if (!separator) separator = std::strrchr(path, '\\');
    if (!separator) {
        directory[0] = 0;
        copyCut(name, path, std::strlen(path), isodrvMaxFileName);
        return;
    }
    copyCut(directory, path, static_cast<std::size_t>(separator - path), isodrvMaxDirectoryPath);
    copyCut(name, separator + 1, std::strlen(separator + 1), isodrvMaxFileName);
}

void isodrvInit() {
    if (isodrvInitialised) return;
    ISODRV_TRACE("[CDVDisodrv:init] CDVD Filesystem v1.00\n");
    ISODRV_TRACE("[CDVDisodrv     ] Initializing '%s' file driver.\n", "cdfs");
    std::memset(isodrvFiles, 0, sizeof isodrvFiles);
    isodrvOpenCount = 0;
    isodrvInitialised = true;
}

int isodrvFindFile(const char* path, TocEntry* entry) {
    if (!path || !entry) return -1;
    char directory[isodrvMaxDirectoryPath + 1];
    char name[isodrvMaxFileName + 1];
    isodrvSplitPath(path, directory, name);

    if (isodrvReadVolumeDescriptor() != 0) {
        ISODRV_TRACE("Could not get CD Volume Descriptor\n");
        return -1;
    }
    u32 sector = littleEndian32(isodrvVolumeDescriptor + isodrvRootRecordOffset + isodrvRecordExtent);
    if (isodrvReadSectors(sector, 1, isodrvDirectorySector) != 0) {
        ISODRV_TRACE("Couldn't Read from CD !\n");
        return -1;
    }

    // Each component of the directory path, at every '\' or '/'; empty ones skipped.
    for (char* component = directory; *component;) {
        std::size_t length = std::strcspn(component, "\\/");
        if (length == 0) {
            ++component;
            continue;
        }
        char* next = component + length;
        bool last = *next == 0;
        *next = 0;
        TocEntry found;
        if (isodrvSearchDirectory(sector, component, SearchKind::directory, &found) != 1) return -1;
        sector = found.fileLBA;
        if (isodrvReadSectors(sector, 1, isodrvDirectorySector) != 0) {
            printReadFailure();
            return -1;
        }
        component = last ? next : next + 1;
    }

    TocEntry found;
    int result = isodrvSearchDirectory(sector, name, SearchKind::file, &found);
    if (result == 1) *entry = found;
    return result;
}

int isodrvOpen(const char* path, int mode) {
    TocEntry entry;
    if (isodrvFindFile(path, &entry) != 1) return -1;
    if (mode != isodrvModeRead) return -2;
    int fd = 0;
    while (fd < isodrvMaxFiles && isodrvFiles[fd].inUse) ++fd;
    if (fd == isodrvMaxFiles) return -3;
    IsodrvFile& file = isodrvFiles[fd];
    file.inUse = true;
    ++isodrvOpenCount;
    ISODRV_TRACE("[CDVDisodrv:open] internal fd=%d\n", fd);
    // A size beyond the signed range would turn negative and undo every bound below.
    file.size = entry.fileSize > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<s32>(entry.fileSize);
    file.firstSector = entry.fileLBA;
    file.position = 0;
    ISODRV_TRACE("[CDVDisodrv     ] tocEntry.fileSize = %d\n", file.size);
    return fd;
}

int isodrvLseek(int fd, int offset, int whence) {
    if (!isodrvFileOpen(fd)) {
        ISODRV_TRACE("[CDVDisodrv:lseek] ERROR: File does not appear to be open!\n");
        return -1;
    }
    IsodrvFile& file = isodrvFiles[fd];
    s64 position;
    switch (whence) {
    case 0: position = offset; break;
    case 1: position = static_cast<s64>(file.position) + offset; break;
    case 2: position = static_cast<s64>(file.size) + offset; break;
    default: return -1;
    }
    if (position < 0) position = 0;
    if (position > file.size) position = file.size;
    file.position = static_cast<s32>(position);
    return file.position;
}

int isodrvRead(int fd, u8* destination, int size) {
    if (!isodrvFileOpen(fd)) {
        ISODRV_TRACE("[CDVDisodrv:read] ERROR: File does not appear to be open!\n");
        return -1;
    }
    IsodrvFile& file = isodrvFiles[fd];
    if (file.position >= file.size || size <= 0 || !destination) return 0;
    u32 count = static_cast<u32>(size);
    u32 remaining = static_cast<u32>(file.size - file.position);
    if (count > remaining) count = remaining;

    u32 position = static_cast<u32>(file.position);
    u32 offset = position % isodrvSectorSize;
    u64 first = static_cast<u64>(file.firstSector) + position / isodrvSectorSize;
    u64 last = static_cast<u64>(file.firstSector) + (static_cast<u64>(position) + count - 1) / isodrvSectorSize;
    ISODRV_TRACE("[CDVDisodrv:read] read sectors 0x%08X to 0x%08X\n", static_cast<u32>(first),
                 static_cast<u32>(last));
    auto failed = [] {
        ISODRV_TRACE("[CDVDisodrv:    ] Couldn't Read from file for some reason\n");
        return 0;
    };
    if (last > lastSector) return failed();

    u32 sector = static_cast<u32>(first);
    u32 delivered = 0;
    if (offset != 0) {
        if (isodrvReadSectors(sector, 1, isodrvFileSector) != 0) return failed();
        u32 part = isodrvSectorSize - offset;
        if (part > count) part = count;
        std::memcpy(destination, isodrvFileSector + offset, part);
        delivered = part;
        ++sector;
    }
    u32 whole = (count - delivered) / isodrvSectorSize;
    if (whole > 0) {
        if (isodrvReadSectors(sector, whole, destination + delivered) != 0) return failed();
        delivered += whole * isodrvSectorSize;
        sector += whole;
    }
    if (delivered < count) {
        if (isodrvReadSectors(sector, 1, isodrvFileSector) != 0) return failed();
        std::memcpy(destination + delivered, isodrvFileSector, count - delivered);
        delivered = count;
    }
    file.position += static_cast<s32>(delivered);
    return static_cast<int>(delivered);
}

int isodrvClose(int fd) {
    if (!isodrvFileOpen(fd)) {
        ISODRV_TRACE("[CDVDisodrv:close] ERROR: File does not appear to be open!\n");
        return -1;
    }
    ISODRV_TRACE("[CDVDisodrv:close] internal fd %d\n", fd);
    isodrvFiles[fd].inUse = false;
    --isodrvOpenCount;
    return 0;
}
