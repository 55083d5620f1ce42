// Save states: the whole machine in one gzip stream, in a fixed order of
// memory images, register files, device records and plug-in blocks, with no
// header of its own.
#pragma once

#include <zlib.h>

#include "types.h"

// Writes the machine's state to path: 0, or -1 when the file cannot be
// written or a plug-in's freeze fails. A failed save leaves an earlier file
// of that name as it was.
int SaveState(const char* path);
// Reads a state file into the running machine: 0 or -1. A file that cannot be
// opened, or is not a whole state, changes nothing.
int LoadState(const char* path);

// Stream helpers for the devices' freeze functions (mode 1 write, 0 read;
// other modes do nothing).
constexpr int freezeModeRead = 0;
constexpr int freezeModeWrite = 1;
// The record's bytes written from, or read into, data.
void freezeRecord(gzFile stream, int mode, void* data, unsigned size);
// A record whose stored form is checked before it replaces data: check gives
// null for a sound record, else why it is not. Reading a record check refuses
// leaves data as it was, prints the reason and gives -1; else 0.
int freezeCheckedRecord(gzFile stream, int mode, void* data, unsigned size, const char* (*check)(const u8* record));
// A record whose owner keeps no state yet: size zero bytes written, or read and dropped.
void freezeZeroRecord(gzFile stream, int mode, unsigned size);

// The uncompressed length of a state without its plug-in blocks.
u32 stateFixedSize();
