// The configuration record and its file "inis/korim.ini" beside the executable.
#pragma once

#include <string>

#include "types.h"

struct ConfigRecord {
    char Bios[256];
    char GS[256];
    char PAD1[256];
    char PAD2[256];
    char SPU2[256];
    char CDVD[256];
    char DEV9[256];
    char USB[256];
    char FW[256];
    char Mcd1[256];
    char Mcd2[256];
    char PluginsDir[256];
    char BiosDir[256];
    char Lang[256];
    u32 Ps2Out;
    u32 Cpu;
    u32 VideoMode;  // PAL timing when nonzero; no key and nothing sets it
    u32 ReservedWord;
    u32 MdecOptions;
    u32 Patch;
    u32 Regcache;
    u32 Vurec;
    u32 PadHack;
    s32 ThPriority;
    u32 PsxClk;
    u32 SafeCnts;
    u32 InterlaceHack;
    u32 FastDVD;
};

extern ConfigRecord Config;

// 0 when the file was read, -1 when it does not exist (first run; the folder
// "inis" is then created) or the executable's folder is unknown.
int loadConfig();
// Writes every key; a key that cannot be written is skipped.
void saveConfig();

// A recompiler that cannot start: the user is told, and the Cpu setting
// chooses the interpreters from now on (written to the file at once, so that
// the next start does not fail the same way).
void configRecompilerFailed();

// The IOP clock that a PsxClk of 0, out of range or not a number stands for.
constexpr u32 configDefaultPsxClk = 36864000;
constexpr u32 configMaxPsxClk = 294912000;

// The folder that holds "inis/korim.ini": the executable's, unless tests point
// it elsewhere (an empty folder restores the executable's).
void configSetFolder(const char* folder);
// The configuration file's path, or empty when its folder is unknown.
std::string configFilePath();
