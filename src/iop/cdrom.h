// The earlier console's CD-ROM controller: four 8-bit ports, a parameter and
// a result FIFO, replies and sectors on two IOP timed events, sector reads
// through the disc plug-in, and DMA channel 3.
#pragma once

#include <cstddef>

#include "types.h"

// The 2340 bytes after a raw sector's sync field, and 12 unused bytes.
constexpr u32 cdrSectorBufferSize = 2352;
constexpr u32 cdrSectorDataSize = 2340;
// The read pointer skips header and subheader when the sector size says so.
constexpr u32 cdrSectorHeaderSize = 12;

// The controller's state. Save states hold it as a raw image, so the layout
// is a file format.
struct CdrState {
    u8 dataReady;  // a sector has been delivered; cleared by a command write
    u8 unused1;
    u8 irqEnable;  // 0x18 keeps replies from raising the interrupt
    u8 unused3;
    u8 ctrl;       // cdrCtrl* bits
    u8 stat;       // interrupt status, cdrStat*
    u8 driveStatus;  // cdrDrive* bits
    u8 transfer[cdrSectorBufferSize];
    u8 unused2359;
    u8* transferPointer;  // the data read pointer; meaningless in a file
    u8 lastPosition[4];   // minute, second, frame of the last request, BCD
    u8 param[8];
    u8 result[8];
    u8 paramCount;
    u8 paramIndex;
    u8 resultCount;
    u8 resultIndex;
    u8 resultReady;
    u8 command;      // the last command byte written
    u8 dataRequest;  // the guest may read sector bytes (0xFF while a read starts)
    u8 unused2391;
    u32 reading;     // 0 idle, cdrReadingN, cdrReadingS
    u8 tracks[2];    // first and last track from the plug-in
    u8 trackStart[3];  // of the last GetTD: frames, seconds, minutes
    u8 unused2401;
    u8 setPosition[4];   // minute, second, frame, 0
    u8 seekPosition[4];  // the same
    u8 track;            // of the last GetTD
    u8 unused2411;
    u32 playing;
    u32 currentTrack;  // 1 to 170
    u32 mode;          // cdrMode* bits of the last Setmode
    u32 file;
    u32 channel;
    u32 audio;  // 0 muted
    u32 unused2436;
    s32 readResult;  // of the last track read
    u32 firstSector;
    u8 unused2448[32800];
    u32 initDone;
    u8 pendingReply;  // cdrNoReply when none
    u8 unused35253[3];
    u32 heldDelay;    // before the pending reply, once the current one is acknowledged
    u8 unused35260[4088];
};
static_assert(sizeof(u8*) == 4, "the state keeps a 32-bit host pointer");
static_assert(sizeof(CdrState) == 39348);
static_assert(offsetof(CdrState, transfer) == 7);
static_assert(offsetof(CdrState, transferPointer) == 2360);
static_assert(offsetof(CdrState, lastPosition) == 2364);
static_assert(offsetof(CdrState, param) == 2368);
static_assert(offsetof(CdrState, result) == 2376);
static_assert(offsetof(CdrState, paramCount) == 2384);
static_assert(offsetof(CdrState, dataRequest) == 2390);
static_assert(offsetof(CdrState, reading) == 2392);
static_assert(offsetof(CdrState, tracks) == 2396);
static_assert(offsetof(CdrState, trackStart) == 2398);
static_assert(offsetof(CdrState, setPosition) == 2402);
static_assert(offsetof(CdrState, seekPosition) == 2406);
static_assert(offsetof(CdrState, track) == 2410);
static_assert(offsetof(CdrState, playing) == 2412);
static_assert(offsetof(CdrState, readResult) == 2440);
static_assert(offsetof(CdrState, initDone) == 35248);
static_assert(offsetof(CdrState, pendingReply) == 35252);
static_assert(offsetof(CdrState, heldDelay) == 35256);
extern CdrState cdrState;

// IOP cycles per sector read.
extern u32 cdrReadTime;
// Command names for the trace; empty slots are null.
extern const char* const cdrCmdNames[256];

// Control register (port 0 read).
constexpr u8 cdrCtrlIndex = 0x03;
constexpr u8 cdrCtrlIndexOdd = 0x01;  // the ports decode only this bit of the index
constexpr u8 cdrCtrlAlwaysSet = 0x18;
constexpr u8 cdrCtrlResultReady = 0x20;
constexpr u8 cdrCtrlDataReady = 0x40;
constexpr u8 cdrCtrlBusy = 0x80;

// Interrupt status.
constexpr u8 cdrStatNone = 0;
constexpr u8 cdrStatDataReady = 1;
constexpr u8 cdrStatComplete = 2;
constexpr u8 cdrStatAcknowledge = 3;
constexpr u8 cdrStatError = 5;

// Drive status byte.
constexpr u8 cdrDriveError = 0x01;
constexpr u8 cdrDriveMotorOn = 0x02;
constexpr u8 cdrDriveReading = 0x20;
constexpr u8 cdrDrivePlaying = 0x80;

// Setmode bits.
constexpr u32 cdrModeAutoPause = 0x02;
constexpr u32 cdrModeSizeShift = 4;
constexpr u32 cdrModeSizeMask = 0x03;
constexpr u32 cdrModeDoubleSpeed = 0x80;

constexpr u32 cdrReadingN = 1;
constexpr u32 cdrReadingS = 2;

// Commands and the reply codes of their later stages.
enum CdrCommand : u8 {
    CdlSync = 0, CdlNop = 1, CdlSetloc = 2, CdlPlay = 3, CdlForward = 4, CdlBackward = 5,
    CdlReadN = 6, CdlStandby = 7, CdlStop = 8, CdlPause = 9, CdlInit = 10, CdlMute = 11,
    CdlDemute = 12, CdlSetfilter = 13, CdlSetmode = 14, CdlGetmode = 15, CdlGetlocL = 16,
    CdlGetlocP = 17, CdlGetTN = 19, CdlGetTD = 20, CdlSeekL = 21, CdlSeekP = 22, CdlTest = 25,
    CdlID = 26, CdlReadS = 27, CdlReset = 28, CdlReadToc = 30,
};
constexpr u8 cdrReplyPause = 41;
constexpr u8 cdrReplyInit = 42;
constexpr u8 cdrReplySeekL = 53;
constexpr u8 cdrReplySeekP = 54;
constexpr u8 cdrReplyId = 58;
constexpr u8 cdrReplyReadToc = 62;
constexpr u8 cdrReplyRead = 250;  // start of reading
constexpr u8 cdrNoReply = 255;

s32 cdrInterrupt();        // IOP timed event 17: a command stage
s32 cdrSectorInterrupt();  // IOP timed event 18: a sector is ready

// Entry points of the CD-ROM ports and DMA channel 3, called by the IOP hardware page.
void cdrResetState();
u8 cdrPortRead0();
u8 cdrPortRead1();
u8 cdrPortRead2();
u8 cdrPortRead3();
void cdrPortWrite0(u8 value);
void cdrPortWrite1(u8 value);
void cdrPortWrite2(u8 value);
void cdrPortWrite3(u8 value);
void cdrDma3(u32 madr, u32 bcr, u32 chcr);

// Helpers the replies and reads share.
void cdrQueueIrq(u8 code, u32 delay);
void cdrReadTrack();
struct CdrMsf {
    u8 frames, seconds, minutes;
};
CdrMsf cdrLsnToMsf(u32 sector);

// The read pointer the CD-ROM controller shares with the CDVD drive: the host
// address of the current sector's data (the CD-ROM's own sector buffer, or the
// buffer the disc plug-in returned for a CDVD read).
u8* cdrGetTransferPointer();
void cdrSetTransferPointer(u8* pointer);
