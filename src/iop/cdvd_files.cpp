/*
 * Keeps the drive's EEPROM image and its mechanism version in two small files next to the BIOS
 * file, with the extensions NVM and MEC. Each access opens its file, creating it if missing, does
 * one read or write and closes it again. Named fields are found by picking a layout row for the
 * BIOS version and adding an offset, and the configuration blocks are walked with the counter in
 * CdvdNvmConfigState. The reading and writing functions return 0 on success and 1 on failure.
 */
#include "iop/cdvd_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ee/memory.h"
#include "services/config.h"
#include "platform/host.h"
#include "services/log.h"

// Rows must stay in rising order of biosVersion, because cdvdNvmRow keeps the last one that does
// not exceed the version asked for.
const NvmLayout nvmLayout[2] = {
    {0x000, 0x280, 0x300, 0x1C8, 0x1C0, 0x1A0},
    {0x160, 0x270, 0x2B0, 0x1C8, 0x1E0, 0x1B0},
};

namespace {

// The content of a newly created version file.
constexpr u8 mechaVerBlank[cdvdMechaVerSize] = {0x03, 0x06, 0x02, 0x00};

// The extension is cut after the last '.' of the file's own name; a '.' in a
// folder name is no extension, and a name without one gets the new extension appended.
std::string cdvdFilePath(const char* extension) {
    std::string path = hostPath(Config.BiosDir) + hostPath(Config.Bios);
    std::size_t dot = path.rfind('.');
    std::size_t slash = path.rfind('/');
    // "bios/rom.v1.bin" becomes "bios/rom.v1.NVM", while "my.dir/rom" has its last dot before the
    // slash and becomes "my.dir/rom.NVM".
    if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot < slash))
        path += '.';
    else
        path.resize(dot + 1);
    return path + extension;
}

// Returns a file open for reading and writing at its start, which the caller has to close, or does
// not return at all: any failure shows a message and ends the program. Callers therefore need no
// null check.
std::FILE* cdvdOpenFile(const std::string& path, const u8* blank, unsigned blankSize, const char* who,
                        const char* createdNote) {
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (file) return file;
    // Only a missing file is made blank: an existing one we may not open is never overwritten.
    if (errno == ENOENT) {
        file = std::fopen(path.c_str(), "w+b");
        if (file) {
            if (createdNote) consolePrintf("%s", createdNote);
            // The flush makes a full disk show up here, and the rewind is also what C requires
            // between writing and reading on one stream.
            if (std::fwrite(blank, 1, blankSize, file) == blankSize && std::fflush(file) == 0) {
                std::rewind(file);
                return file;
            }
            std::fclose(file);
        }
    }
    showMessage("%s: Error creating %s", who, path.c_str());
    std::exit(1);
}

// Takes over the file and closes it. The destination is cleared first, so a file that is too short
// yields its bytes followed by zeros, along with a result of 1.
s32 cdvdFileRead(std::FILE* file, u8* destination, u32 offset, u32 size) {
    std::memset(destination, 0, size);
    s32 result = 1;
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 && std::fread(destination, 1, size, file) == size)
        result = 0;
    std::fclose(file);
    return result;
}

s32 cdvdFileWrite(std::FILE* file, const u8* source, u32 offset, u32 size) {
    s32 result = 1;
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 && std::fwrite(source, 1, size, file) == size)
        result = 0;
    // Buffered bytes may reach the disk only at the close, so a failure there counts as a failed
    // write.
    if (std::fclose(file) != 0) result = 1;
    return result;
}

// Accesses stay inside the EEPROM image, whatever the file on disk holds.
bool cdvdNvmRangeValid(u32 offset, u32 size) { return offset <= cdvdNvmSize && size <= cdvdNvmSize - offset; }

const NvmLayout* cdvdNvmRow(u32 biosVersion) {
    const NvmLayout* row = nullptr;
    for (const NvmLayout& candidate : nvmLayout)
        if (biosVersion >= candidate.biosVersion) row = &candidate;
    return row;
}

// Field value + offset, or false when no row applies or the sum would wrap.
bool cdvdNvmFieldOffset(u32 offset, u32 biosVersion, NvmField field, u32& position) {
    const NvmLayout* row = cdvdNvmRow(biosVersion);
    if (!row) return false;
    position = row->*field + offset;
    // A 32-bit sum that wrapped is smaller than either of its parts, so this comparison catches
    // it.
    return position >= offset;
}

NvmField cdvdNvmConfigArea(const CdvdNvmConfigState& state) {
    // Any area other than 0 selects config1.
    return state.configArea ? &NvmLayout::config1 : &NvmLayout::config0;
}

}  // namespace

std::string cdvdNvmPath() { return cdvdFilePath("NVM"); }
std::string cdvdMechaVerPath() { return cdvdFilePath("MEC"); }

std::FILE* _cdvdOpenNVM() {
    static const u8 blank[cdvdNvmSize] = {};
    return cdvdOpenFile(cdvdNvmPath(), blank, cdvdNvmSize, "_cdvdOpenNVM", "NVM File Not Found , Creating Blank File\n");
}

std::FILE* _cdvdOpenMechaVer() {
    return cdvdOpenFile(cdvdMechaVerPath(), mechaVerBlank, cdvdMechaVerSize, "_cdvdOpenMechaVer", nullptr);
}

s32 cdvdReadMechaVersion(u8* destination) {
    return cdvdFileRead(_cdvdOpenMechaVer(), destination, 0, cdvdMechaVerSize);
}

s32 cdvdNvmFileRead(u8* destination, u32 offset, u32 size) {
    // Outside the image the file is not even opened, and the caller gets zeros.
    if (!cdvdNvmRangeValid(offset, size)) {
        std::memset(destination, 0, size);
        return 1;
    }
    return cdvdFileRead(_cdvdOpenNVM(), destination, offset, size);
}

s32 cdvdNvmFileWrite(const u8* source, u32 offset, u32 size) {
    if (!cdvdNvmRangeValid(offset, size)) return 1;
    return cdvdFileWrite(_cdvdOpenNVM(), source, offset, size);
}

s32 cdvdGetNvmField(u8* destination, u32 offset, u32 size, u32 biosVersion, NvmField field) {
    u32 position;
    // Without a fitting row the destination keeps its old bytes, whereas a bad range in
    // cdvdNvmFileRead clears it.
    if (!cdvdNvmFieldOffset(offset, biosVersion, field, position)) return 1;
    return cdvdNvmFileRead(destination, position, size);
}

s32 cdvdSetNvmField(const u8* source, u32 offset, u32 size, u32 biosVersion, NvmField field) {
    u32 position;
    if (!cdvdNvmFieldOffset(offset, biosVersion, field, position)) return 1;
    return cdvdNvmFileWrite(source, position, size);
}

s32 cdvdGetNvmConsoleId(u8* destination) {
    return cdvdGetNvmField(destination, 0, 8, biosVersion, &NvmLayout::consoleId);
}
s32 cdvdSetNvmConsoleId(const u8* source) { return cdvdSetNvmField(source, 0, 8, biosVersion, &NvmLayout::consoleId); }
s32 cdvdGetNvmILinkId(u8* destination) { return cdvdGetNvmField(destination, 0, 8, biosVersion, &NvmLayout::ilinkId); }
s32 cdvdSetNvmILinkId(const u8* source) { return cdvdSetNvmField(source, 0, 8, biosVersion, &NvmLayout::ilinkId); }
s32 cdvdGetNvmModelNumber(u8* destination, u32 offset) {
    return cdvdGetNvmField(destination, offset, 16, biosVersion, &NvmLayout::modelNum);
}
s32 cdvdSetNvmModelNumber(const u8* source, u32 offset) {
    return cdvdSetNvmField(source, offset, 16, biosVersion, &NvmLayout::modelNum);
}

s32 cdvdGetNvmConfig(u8* destination, CdvdNvmConfigState& state) {
    if (state.configRw != 0) {
        // Opened for writing: the guest reads the write-mode marker.
        std::memset(destination, 0, cdvdNvmConfigBlockSize);
        destination[0] = 0x80;
        return 1;
    }
    // The area holds four blocks; an open announcing more reads nothing past them.
    if (state.configCount >= state.configBlocks || state.configCount >= cdvdNvmConfigBlocksPerArea) return 1;
    s32 result = cdvdGetNvmField(destination, cdvdNvmConfigBlockSize * state.configCount, cdvdNvmConfigBlockSize,
                                 biosVersion, cdvdNvmConfigArea(state));
    // Counts up even after a failed read, so the next call moves on to the following block.
    state.configCount++;
    return result;
}

s32 cdvdSetNvmConfig(const u8* source, CdvdNvmConfigState& state) {
    // Only a session opened with exactly 1 may write, while cdvdGetNvmConfig treats any value but
    // 0 as opened for writing.
    if (state.configRw != 1) return 1;
    if (state.configCount >= state.configBlocks) return 1;
    // Blocks that were announced but do not fit the area are accepted and dropped. After an open
    // for seven, the first four are stored and later writes return 0 with configCount staying at
    // 4.
    if (state.configCount >= cdvdNvmConfigBlocksPerArea) return 0;
    s32 result = cdvdSetNvmField(source, cdvdNvmConfigBlockSize * state.configCount, cdvdNvmConfigBlockSize,
                                 biosVersion, cdvdNvmConfigArea(state));
    state.configCount++;
    return result;
}
