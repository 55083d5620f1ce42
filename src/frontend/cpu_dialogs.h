// The CPU (resource 126), Advanced (127) and Logging (119) dialogs: the
// execution back ends, the compatibility switches with the IOP clock, and the
// trace mask varLog with the instruction-trace switch Log.
#pragma once

#include "types.h"

// CPU dialog.
constexpr int cpuIdVendorLabel = 1197;
constexpr int cpuIdFamilyLabel = 1198;
constexpr int cpuIdSpeedLabel = 1199;
constexpr int cpuIdFeaturesLabel = 1200;
constexpr int cpuIdVendor = 1201;
constexpr int cpuIdFamily = 1202;
constexpr int cpuIdSpeed = 1203;
constexpr int cpuIdFeatures = 1204;
constexpr int cpuIdInterpreter = 1205;
constexpr int cpuIdRecompiler = 1206;
constexpr int cpuIdRecompilerVu = 1207;

// Advanced dialog.
constexpr int advancedIdRegcache = 1208;
constexpr int advancedIdInterlaceHack = 1210;
constexpr int advancedIdSafeCounters = 1211;
constexpr int advancedIdPsxClk = 1213;
constexpr int advancedIdReset = 1214;
constexpr int advancedIdFastIopClock = 1215;
constexpr int advancedIdFastDvd = 1218;
constexpr int advancedIdGroup = 1216;
constexpr int advancedIdClockLabel = 1217;
// The IOP clock the fast-clock box stands for.
constexpr u32 advancedFastPsxClk = 86864000;

// Logging dialog: box loggingIdFirstBit + b for bit b of varLog, and the Log switch.
constexpr int loggingIdFirstBit = 1500;
constexpr int loggingIdLog = 1186;
constexpr int loggingIdIopGroup = 1219;
// The varLog bits that have no box.
constexpr u32 loggingBitsWithoutBox = (1u << 17) | (1u << 18) | (1u << 19) | (1u << 28);

// The IOP clock field's text as the Advanced dialog reads it: a signed number
// in automatic base ("0x" hexadecimal, leading "0" octal, else decimal); 0 for
// an empty or non-numeric text.
s32 advancedParseClock(const char* text);
