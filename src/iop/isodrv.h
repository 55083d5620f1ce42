// The read-only ISO9660 reader over the CDVD plug-in's sectors: the host side
// finds and reads disc files with it (SYSTEM.CNF, "cdrom0:" programs); the
// guest never sees it.
#pragma once

#include "types.h"

// Sectors come from CDVDreadTrack(sector, 3): 2048 user-data bytes each.
constexpr u32 isodrvSectorSize = 2048;
constexpr s32 isodrvReadMode = 3;
constexpr int isodrvMaxFiles = 16;
// The parts of a path that are kept: a longer one is cut.
constexpr int isodrvMaxDirectoryPath = 255;
constexpr int isodrvMaxFileName = 128;
// The only open mode: read.
constexpr int isodrvModeRead = 1;

// Volume descriptors lie in sectors 16 to 19; bytes 1-5 are "CD001".
constexpr u32 isodrvFirstDescriptorSector = 16;
constexpr u32 isodrvDescriptorSectors = 4;
constexpr u8 isodrvPrimaryDescriptor = 1;
constexpr u8 isodrvJolietDescriptor = 2;  // supplementary
// The root directory's record inside a volume descriptor.
constexpr u32 isodrvRootRecordOffset = 156;

// Directory record fields (byte offsets); a record never crosses a sector.
constexpr u32 isodrvRecordExtent = 2;      // u32 little-endian
constexpr u32 isodrvRecordDataLength = 10;  // u32 little-endian
constexpr u32 isodrvRecordDate = 18;        // 7 bytes
constexpr u32 isodrvRecordFlags = 25;
constexpr u32 isodrvRecordNameLength = 32;
constexpr u32 isodrvRecordName = 33;
constexpr u8 isodrvFlagDirectory = 0x02;

// What the reader keeps of one directory record.
struct TocEntry {
    u32 fileLBA;     // extent sector
    u32 fileSize;    // data length in bytes
    u8 fileProperties;  // the record's flags
    char filename[isodrvMaxFileName + 1];
    u8 date[7];  // recording date and time, as on the disc
};

// Once per program run; later calls do nothing.
void isodrvInit();
// 1 found (entry filled), 0 not found in its directory, -1 on failure or
// when a directory on the way is missing.
int isodrvFindFile(const char* path, TocEntry* entry);
// A descriptor 0-15; -1 not found, -2 a mode other than read, -3 all in use.
int isodrvOpen(const char* path, int mode);
// whence 0 start, 1 current, 2 end; the new position (held within the file), or -1.
int isodrvLseek(int fd, int offset, int whence);
// Bytes delivered (0 on a failed sector read); -1 for a descriptor not open.
int isodrvRead(int fd, u8* destination, int size);
// 0, or -1 for a descriptor not open.
int isodrvClose(int fd);

// Internal steps, open to tests.
// Splits at the last '/' or, without one, at the last '\'; the directory part
// is cut to 255 characters and the name to 128. No separator: empty directory.
void isodrvSplitPath(const char* path, char* directory, char* name);
// Reads count sectors from sector into consecutive 2048-byte slots; 0 or -1.
int isodrvReadSectors(u32 sector, u32 count, u8* destination);
