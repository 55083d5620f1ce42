// Facts read from the BIOS image: its ROM directory and version.
#pragma once

#include <cstddef>

#include "types.h"

// The ROM directory: 16-byte entries, the first named RESET, ended by an
// entry with an empty name. Entry k's data follows entry k-1's, each
// starting on a 16-byte boundary, from the start of the image.
constexpr u32 biosRomDirEntrySize = 16;
constexpr u32 biosRomDirNameSize = 10;
constexpr u32 biosRomDirSizeOffset = 12;
// The RESET entry is looked for only in the first 512 KB.
constexpr u32 biosRomDirSearchEnd = 0x80000;

// ROMVER's data: 14 characters, major (2), minor (2), region letter, kind
// letter, year (4), month (2), day (2).
constexpr u32 biosRomverLength = 14;

// The version of the image in biosRom: major * 256 + minor, read from the
// ROMVER entry's text; 0xFFFFFFFF (-1) without a directory or ROMVER entry.
u32 ReadBiosVersion();

// The same from any image in host memory (ReadBiosVersion reads biosRom).
u32 biosVersionOfImage(const u8* image, u32 size);

// DescribeBiosFile's text is at most this many bytes with its ending 0.
constexpr std::size_t biosDescriptionSize = 64;
// 1 when the file BiosDir + fileName is a BIOS image: text then holds a line
// such as "Europe v01.70(27/02/2003) Console", with " 97%" appended when the
// file is shorter than its directory says. 0 for any other file.
int DescribeBiosFile(const char* fileName, char* text);

// GetBootElfName's name buffer holds this many characters with the ending 0.
constexpr std::size_t bootElfNameSize = 256;
// Reads the disc's SYSTEM.CNF: 2 when its BOOT2 line names the boot program
// (the path is then in name, and "System.map" has been read for symbols),
// 1 for a disc of the earlier console (a BOOT line only), 0 for no game.
int GetBootElfName(char* name);
