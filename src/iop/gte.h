// The GTE (COP2): register moves, memory moves and the 22 commands.
#pragma once

#include "types.h"

// FLAG (control register 31) bits.
constexpr u32 gteFlagError = 1u << 31;            // any bit of gteFlagErrorMask
constexpr u32 gteFlagErrorMask = 0x7F87E000;      // bits 30-23 and 18-13
constexpr u32 gteFlagMac1Negative = 1u << 29;
constexpr u32 gteFlagMac2Negative = 1u << 28;
constexpr u32 gteFlagMac3Negative = 1u << 27;
constexpr u32 gteFlagMac1Positive = 1u << 26;
constexpr u32 gteFlagMac2Positive = 1u << 25;
constexpr u32 gteFlagMac3Positive = 1u << 24;
constexpr u32 gteFlagIr1 = 1u << 24;
constexpr u32 gteFlagIr2 = 1u << 23;
constexpr u32 gteFlagIr3 = 1u << 22;
constexpr u32 gteFlagColourR = 1u << 21;
constexpr u32 gteFlagColourG = 1u << 20;
constexpr u32 gteFlagColourB = 1u << 19;
constexpr u32 gteFlagSz = 1u << 18;               // SZ or OTZ outside 0..65535
constexpr u32 gteFlagDivide = 1u << 17;           // H / SZ above 2.0
constexpr u32 gteFlagSx = 1u << 14;
constexpr u32 gteFlagSy = 1u << 13;
constexpr u32 gteFlagIr0 = 1u << 12;

// Data registers with special behaviour.
constexpr u32 gteDataIr0 = 8;
constexpr u32 gteDataSxyp = 15;
constexpr u32 gteDataIrgb = 28;
constexpr u32 gteDataOrgb = 29;
constexpr u32 gteDataLzcs = 30;
constexpr u32 gteDataLzcr = 31;
constexpr u32 gteControlFlag = 31;

// Writes a data register with its special rules (MTC2, LWC2).
void gteWriteData(u32 value, u32 reg);

void iopMFC2();
void iopCFC2();
void iopMTC2();
void iopCTC2();
void iopLWC2();
void iopSWC2();

void GTE_RTPS();
void GTE_NCLIP();
void GTE_OP();
void GTE_DPCS();
void GTE_INTP();
void GTE_MVMVA();
void GTE_NCDS();
void GTE_CDP();
void GTE_NCDT();
void GTE_NCCS();
void GTE_CC();
void GTE_NCS();
void GTE_NCT();
void GTE_SQR();
void GTE_DCPL();
void GTE_DPCT();
void GTE_AVSZ3();
void GTE_AVSZ4();
void GTE_RTPT();
void GTE_GPF();
void GTE_GPL();
void GTE_NCCT();

// The names the interpreter's COP2 table uses for the commands.
inline constexpr auto& iopRTPS = GTE_RTPS;
inline constexpr auto& iopNCLIP = GTE_NCLIP;
inline constexpr auto& iopOP = GTE_OP;
inline constexpr auto& iopDPCS = GTE_DPCS;
inline constexpr auto& iopINTP = GTE_INTP;
inline constexpr auto& iopMVMVA = GTE_MVMVA;
inline constexpr auto& iopNCDS = GTE_NCDS;
inline constexpr auto& iopCDP = GTE_CDP;
inline constexpr auto& iopNCDT = GTE_NCDT;
inline constexpr auto& iopNCCS = GTE_NCCS;
inline constexpr auto& iopCC = GTE_CC;
inline constexpr auto& iopNCS = GTE_NCS;
inline constexpr auto& iopNCT = GTE_NCT;
inline constexpr auto& iopSQR = GTE_SQR;
inline constexpr auto& iopDCPL = GTE_DCPL;
inline constexpr auto& iopDPCT = GTE_DPCT;
inline constexpr auto& iopAVSZ3 = GTE_AVSZ3;
inline constexpr auto& iopAVSZ4 = GTE_AVSZ4;
inline constexpr auto& iopRTPT = GTE_RTPT;
inline constexpr auto& iopGPF = GTE_GPF;
inline constexpr auto& iopGPL = GTE_GPL;
inline constexpr auto& iopNCCT = GTE_NCCT;
