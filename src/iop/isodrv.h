// The read-only ISO9660 reader over the CDVD plug-in's sectors.
#pragma once

#include "types.h"

struct TocEntry {
    u32 fileLBA;
    u32 fileSize;
    u8 fileProperties;
    char filename[128 + 1];
    u8 date[7];
};

void isodrvInit();
// 1 found (entry filled), 0 not found in its directory, -1 on failure.
int isodrvFindFile(const char* path, TocEntry* entry);
int isodrvOpen(const char* path, int mode);
int isodrvLseek(int fd, int offset, int whence);
int isodrvRead(int fd, u8* destination, int size);
int isodrvClose(int fd);
