// Per-program patch files "patches/<crc>.pnach": fixed writes into guest memory.
#pragma once

#include "types.h"

struct PatchEntry {
    u32 type;   // 1 byte, 2 word
    u32 cpu;    // 1 EE, 2 IOP
    u32 place;  // 0 after the ELF load, 1 every vertical blank
    u32 address;
    u32 data;
};

constexpr int patchTableSize = 1024;
extern PatchEntry patchTable[patchTableSize];
extern int patchCount;

struct PatchKeyword {
    const char* name;
    u32 code;
    void (*handler)(const char* text, char* argument);
};

// Empties the table and reads "patches/<checksum>.pnach".
void loadPatchFile(const char* checksum);
// Applies every entry of a place in table order.
void applyPatches(u32 place);
void applyPatch(u32 place, const PatchEntry& entry);
u32 patchTableLookup(const char* text, char* argument, const PatchKeyword* table);
// Trims a text in place; a text beginning with // becomes empty.
void patchTrim(char* text);
