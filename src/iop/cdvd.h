// The CDVD drive controller: N-commands seek and read sectors from the disc
// the CDVD plug-in presents, S-commands answer status questions and reach the
// clock, the EEPROM and the mechanism version. Read sectors go into IOP memory
// at DMA channel 3's address, one block per sector event.
#pragma once

#include <cstddef>

#include "iop/cdvd_files.h"
#include "types.h"

constexpr u32 cdvdParamSize = 32;
constexpr u32 cdvdResultSize = 32;

// The drive's state, saved and loaded raw: never reorder.
struct CdvdState {
    u8 nCommand;  // last N-command
    u8 NReady;
    u8 reserved0;
    u8 powerOff;
    u8 Status;
    u8 discType;
    u8 sCommand;  // last S-command
    u8 SReady;
    u8 reserved1;
    u8 HowTo;
    u8 Param[cdvdParamSize];
    u8 Result[cdvdResultSize];
    u8 ParamC;   // parameters written
    u8 ParamP;   // next parameter index
    u8 ResultC;  // result bytes available
    u8 ResultP;  // result bytes read
    CdvdNvmConfigState config;
    u8 reserved2[2];
    u32 rtcTicks;  // vertical blanks towards the next second
    u8 rtc[8];     // see cdvdRtc*
    u32 Sector;
    s32 nSectors;      // sectors left to read
    u32 readStarted;   // 0 until the first sector event of a read
    u32 reading;       // 1 while a plug-in read is outstanding
    u32 ReadMode;      // the plug-in's mode for CDVDreadTrack
    u32 blockSize;     // bytes delivered per sector
    u32 Speed;
    u32 RetryCnt;      // retries allowed, 1-256
    u32 retries;       // made for the current sector
    s32 readError;     // the last CDVDreadTrack's result
    u32 spindleControl;  // the speed parameter of the last read, stored only
    u8 reserved3[20];
};
static_assert(sizeof(CdvdState) == 160);
static_assert(offsetof(CdvdState, Param) == 10);
static_assert(offsetof(CdvdState, Result) == 42);
static_assert(offsetof(CdvdState, ParamC) == 74);
static_assert(offsetof(CdvdState, ResultP) == 77);
static_assert(offsetof(CdvdState, config) == 78);
static_assert(offsetof(CdvdState, rtcTicks) == 84);
static_assert(offsetof(CdvdState, rtc) == 88);
static_assert(offsetof(CdvdState, Sector) == 96);
static_assert(offsetof(CdvdState, nSectors) == 100);
static_assert(offsetof(CdvdState, readStarted) == 104);
static_assert(offsetof(CdvdState, reading) == 108);
static_assert(offsetof(CdvdState, ReadMode) == 112);
static_assert(offsetof(CdvdState, blockSize) == 116);
static_assert(offsetof(CdvdState, Speed) == 120);
static_assert(offsetof(CdvdState, RetryCnt) == 124);
static_assert(offsetof(CdvdState, retries) == 128);
static_assert(offsetof(CdvdState, readError) == 132);
static_assert(offsetof(CdvdState, spindleControl) == 136);
extern CdvdState cdvdState;

// IOP cycles per sector; not saved, the next read command or reset sets it.
extern s32 cdvdReadTime;

constexpr u8 cdvdNReadyValue = 0x4E;
constexpr u8 cdvdSReadyNoResult = 0x40;  // SReady bit 6: no result bytes left
constexpr u8 cdvdStatusReading = 10;
constexpr u32 cdvdDefaultSpeed = 24;
constexpr u32 cdvdFastReadTime = 500;
constexpr u32 cdvdFirstSectorDelay = 1024;  // from a read command to its first sector event
// The clock's bytes.
constexpr int cdvdRtcSecond = 1, cdvdRtcMinute = 2, cdvdRtcHour = 3, cdvdRtcDay = 5, cdvdRtcMonth = 6,
              cdvdRtcYear = 7;
constexpr u32 cdvdTicksPerSecond = 60;
// A DVD block: a 12-byte header, the 2048 data bytes, 4 bytes of zeros.
constexpr u32 cdvdDvdBlockSize = 2064;
constexpr u32 cdvdDvdHeaderSize = 12;
constexpr u32 cdvdUserDataSize = 2048;
// The largest TOC a plug-in fills.
constexpr u32 cdvdTocSize = 2064;

// The N-commands.
enum CdvdNCommand : u8 {
    cdvdCdSync = 0, cdvdCdNop, cdvdCdStandby, cdvdCdStop, cdvdCdPause,
    cdvdCdSeek, cdvdCdRead, cdvdCdReadAudio, cdvdDvdRead, cdvdCdGetToc,
};

// IOP timed event 19: 1 when the read is complete, 0 when rescheduled.
s32 cdvdSectorInterrupt();
// The drive's clock, once per vertical-blank end.
void cdvdClockTick();
void cdvdResetState();
void cdvdSetReadTime();

// A disc's layers, from its TOC: 1 with layers (0 single, 1 parallel track
// path, 2 opposite track path) and the first sector of layer 1, or 0.
s32 cdvdGetDualInfo(s32* layers, u32* layer1Start);
// The plug-in's answers; its -1 becomes 0x80.
s32 cdvdQuerySubQ(u32 sector, u8* destination);
s32 cdvdOpenTray();
s32 cdvdCloseTray();
// Delivers the current sector into IOP memory: -1 when channel 3 cannot take it.
s32 cdvdTransferSector();

// The register window, offsets 0x04-0x18.
u8 cdvdRead04();
u8 cdvdRead05();
u8 cdvdRead06();
u8 cdvdRead07();
u8 cdvdRead08();
u8 cdvdRead0A();
u8 cdvdRead0B();
u8 cdvdRead0C();
u8 cdvdRead0D();
u8 cdvdRead0E();
u8 cdvdRead0F();
u8 cdvdRead13();
u8 cdvdRead16();
u8 cdvdRead17();
u8 cdvdRead18();
void cdvdWrite04(u8 value);
void cdvdWrite05(u8 value);
void cdvdWrite06(u8 value);
void cdvdWrite07(u8 value);
void cdvdWrite08(u8 value);
void cdvdWrite0A(u8 value);
void cdvdWrite0F(u8 value);
void cdvdWrite14(u8 value);
void cdvdWrite16(u8 value);
void cdvdWrite17(u8 value);
void cdvdWrite18(u8 value);
