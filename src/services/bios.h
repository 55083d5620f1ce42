// Facts read from the BIOS image: its ROM directory and version.
#pragma once

#include "types.h"

// The ROM directory: 16-byte entries, the first named RESET, ended by an
// entry with an empty name. Entry k's data follows entry k-1's, each
// starting on a 16-byte boundary, from the start of the image.
constexpr u32 biosRomDirEntrySize = 16;
constexpr u32 biosRomDirNameSize = 10;
constexpr u32 biosRomDirSizeOffset = 12;
// The RESET entry is looked for only in the first 512 KB.
constexpr u32 biosRomDirSearchEnd = 0x80000;

// The version of the image in biosRom: major * 256 + minor, read from the
// ROMVER entry's text; 0xFFFFFFFF (-1) without a directory or ROMVER entry.
u32 ReadBiosVersion();

// The same from any image in host memory (ReadBiosVersion reads biosRom).
u32 biosVersionOfImage(const u8* image, u32 size);

// The disc's boot program from its SYSTEM.CNF: 2 with the ELF's name in name
// (256 bytes), 1 for a disc of the earlier console (name unchanged), 0 when
// neither is found.
int GetBootElfName(char* name);
