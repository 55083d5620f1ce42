// Loading guest programs (ELF files) into EE memory.
#pragma once

#include "types.h"

// XOR of all whole 32-bit words of the last loaded ELF; names its patch and state files.
extern u32 elfCrc;

// Loads a program from the host ("path") or the disc ("cdrom0:\\NAME;1"); 0 or -1.
int loadElfFile(const char* path);
// Reads size bytes at offset of a host or disc file; bytes read, or -1.
int elfReadFile(const char* path, u8* destination, u32 offset, u32 size);
// Builds the guest's argument block below the program; its EE address, or 0.
u32 elfSetupArgs(const char* path);
// XOR of the whole 32-bit little-endian words of a buffer.
u32 elfComputeCrc(const u8* data, u32 size);
