// The configuration record and its file "inis/korim.ini" beside the executable.
#pragma once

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

// 0 when the file was read, -1 when it does not exist (first run).
int loadConfig();
void saveConfig();
