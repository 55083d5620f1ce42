// The CDVD drive's host files beside the BIOS image: the EEPROM image (NVM,
// 1024 bytes) and the drive mechanism's version (MEC, 4 bytes). Every access
// opens the file, transfers and closes it, so guest writes reach the disk at once.
#pragma once

#include <cstdio>
#include <string>

#include "types.h"

constexpr unsigned cdvdNvmSize = 1024;
constexpr unsigned cdvdMechaVerSize = 4;
constexpr unsigned cdvdNvmConfigBlockSize = 16;
constexpr unsigned cdvdNvmConfigBlocksPerArea = 4;

// Where the EEPROM fields lie; the layout moved with BIOS version 1.60.
struct NvmLayout {
    u32 biosVersion;  // the row applies from this BIOS version (major * 256 + minor) up
    u32 config0;      // configuration area 0 (16-byte blocks)
    u32 config1;      // configuration area 1
    u32 consoleId;    // 8 bytes
    u32 ilinkId;      // 8 bytes
    u32 modelNum;     // 16 bytes at a further offset
};
extern const NvmLayout nvmLayout[2];
using NvmField = u32 NvmLayout::*;

// The drive's configuration-transfer state: four consecutive bytes of its
// record, in this order.
struct CdvdNvmConfigState {
    u8 configCount;   // blocks transferred since the open
    u8 configArea;    // 0 or 1
    u8 configRw;      // 0 opened for reading, 1 for writing
    u8 configBlocks;  // blocks announced by the open
};
static_assert(sizeof(CdvdNvmConfigState) == 4);

// The file names: BiosDir + Bios with the extension replaced ("bios/rom.bin" -> "bios/rom.NVM").
std::string cdvdNvmPath();
std::string cdvdMechaVerPath();

// Open the file for reading and writing, creating it blank when missing. When
// it can be neither opened nor created, a message box is shown and the
// program ends with exit code 1: these never return null.
std::FILE* _cdvdOpenNVM();
std::FILE* _cdvdOpenMechaVer();

// Results: 0 success, 1 failure. A failed or short read leaves zeros where
// the file had no bytes.
s32 cdvdReadMechaVersion(u8* destination);
s32 cdvdNvmFileRead(u8* destination, u32 offset, u32 size);
s32 cdvdNvmFileWrite(const u8* source, u32 offset, u32 size);

s32 cdvdGetNvmField(u8* destination, u32 offset, u32 size, u32 biosVersion, NvmField field);
s32 cdvdSetNvmField(const u8* source, u32 offset, u32 size, u32 biosVersion, NvmField field);

// These use the loaded BIOS image's version.
s32 cdvdGetNvmConsoleId(u8* destination);
s32 cdvdSetNvmConsoleId(const u8* source);
s32 cdvdGetNvmILinkId(u8* destination);
s32 cdvdSetNvmILinkId(const u8* source);
s32 cdvdGetNvmModelNumber(u8* destination, u32 offset);
s32 cdvdSetNvmModelNumber(const u8* source, u32 offset);

// The next 16-byte configuration block of the area the drive's open chose.
s32 cdvdGetNvmConfig(u8* destination, CdvdNvmConfigState& state);
s32 cdvdSetNvmConfig(const u8* source, CdvdNvmConfigState& state);
