// The earlier console's CD-ROM controller. A command written to port 1 queues
// its reply on IOP event 17; replies with a second stage hold it until the
// guest acknowledges the first. Reading runs on event 18, one sector per
// acknowledgement, through the disc plug-in in raw mode.
#include "iop/cdrom.h"

#include <cstring>

#include "iop/iop.h"
#include "iop/iop_dma.h"
#include "iop/iop_hw.h"
#include "iop/iop_trace.h"
#include "services/config.h"
#include "services/log.h"
#include "services/plugins.h"
#include "services/savestate.h"

// A command byte updates the controller state at once, but its reply is built later, when
// cdrInterrupt runs on the queued code. The field stat links the stages: while it is non-zero,
// both event handlers postpone themselves, and the guest's acknowledgement through port 3 clears
// it and schedules a held reply. A read command leads to a track request, then cdrSectorInterrupt
// copies the plug-in's buffer and requests the next sector. The guest must arm the transfer
// through port 3 for each sector before taking its bytes through port 2 or DMA, which advance the
// same read pointer.
CdrState cdrState;
u32 cdrReadTime = 0;

// The command byte is the index. Entries after 30 are null by aggregate initialisation, so a user
// of the table must test for null before printing.
const char* const cdrCmdNames[256] = {
    "CdlSync",     "CdlNop",       "CdlSetloc",  "CdlPlay",     "CdlForward", "CdlBackward",
    "CdlReadN",    "CdlStandby",   "CdlStop",    "CdlPause",    "CdlInit",    "CdlMute",
    "CdlDemute",   "CdlSetfilter", "CdlSetmode", "CdlGetmode",  "CdlGetlocL", "CdlGetlocP",
    "Cdl18",       "CdlGetTN",     "CdlGetTD",   "CdlSeekL",    "CdlSeekP",   nullptr,
    nullptr,       "CdlTest",      "CdlID",      "CdlReadS",    "CdlReset",   nullptr,
    "CDlReadToc",
};

namespace {

using ulong = unsigned long;

#define CDR_TRACE(...) KORIM_LEGACY_TRACE(__VA_ARGS__)

CdrState& cdr = cdrState;

constexpr u32 commandDelay = 2048;
constexpr u32 pauseDelay = 0x40000;
constexpr u32 retryDelay = 2048;   // while the guest has not acknowledged
constexpr u32 fastReadTime = 500;  // FastDVD
constexpr u32 readTimeDivisor = 130;
constexpr u32 lastTrack = 170;
constexpr u8 submodeEndOfFile = 0x80;
constexpr u32 subheaderSubmode = 6;  // in the sector buffer: 4 header bytes, then file, channel, submode
constexpr u8 ackValue = 7;
constexpr u8 armValue = 0x80;
constexpr u8 resetValue = 7;
constexpr u8 suppressIrq = 0x18;
constexpr u8 dataRequestReadStart = 0xFF;  // a read has started, no sector yet

// Channel 3 modes.
constexpr u32 chcrCdromRead = 0x11000000;
constexpr u32 chcrCdromReadChopped = 0x11400100;
constexpr u32 chcrCdvdRead = 0x41000200;
constexpr int dmaChannel = 3;

// Port addresses in the hardware page, where port reads leave their value.
constexpr u32 portImage = 0x1800;

// A saved read pointer that lay outside the sector buffer: it loads as null.
constexpr u32 noOffset = 0xFFFFFFFF;

constexpr u32 framesPerSecond = 75;
constexpr u32 secondsPerMinute = 60;
constexpr u32 framesPerMinute = framesPerSecond * secondsPerMinute;
constexpr u32 leadInFrames = 150;  // sector 0 lies at 0:2:0

// Packed BCD to binary and back: 0x45 gives 5 + 4 * 10 = 45, and itob(45) gives 4 * 16 + 5 = 0x45.
// Positions and track numbers are calculated in binary and converted at the guest's side.
u8 btoi(u8 b) { return static_cast<u8>((b & 0x0F) + (b >> 4) * 10); }
u8 itob(int v) { return static_cast<u8>((v / 10) * 16 + v % 10); }

// Setloc takes the guest's three bytes as the binary position.
u8 setlocByte(u8 parameter) { return parameter; }

bool indexOdd() { return (cdr.ctrl & cdrCtrlIndexOdd) != 0; }

void storePort(u32 port, u8 value) { iopHwRegs[portImage + port] = value; }

bool doubleSpeed() { return (cdr.mode & cdrModeDoubleSpeed) != 0; }
u32 sectorTime() { return doubleSpeed() ? cdrReadTime / 2 : cdrReadTime; }

void cancelSectorEvent() { iopRegs.eventMask &= ~(1u << iopEventCdromSector); }

// The sector buffer, read pointer and data request stay as they are, so a sector already delivered
// can still be drained after the read has stopped.
void stopReading() {
    if (cdr.reading) {
        cancelSectorEvent();
        cdr.reading = 0;
    }
}

void stopPlaying() {
    if (cdr.playing) {
        cdr.driveStatus &= static_cast<u8>(~cdrDrivePlaying);
        cdr.playing = 0;
    }
}

// Rewinding the index discards what the guest had not yet read of an earlier reply. The count must
// not exceed the 8 bytes of the result FIFO.
void resultsReady(u8 count) {
    cdr.resultIndex = 0;
    cdr.resultReady = 1;
    cdr.resultCount = count;
}

// The drive status first; the other result bytes the caller fills.
void reply(u8 count = 1) {
    // The status is copied at this moment, so a handler must change driveStatus before replying if
    // the guest is to see the change in this reply.
    cdr.result[0] = cdr.driveStatus;
    resultsReady(count);
}

// No drive status is put in front of these bytes. The length is passed explicitly because replies
// may contain zero bytes, and the copy itself has no bound: count must be at most 8.
void replyBytes(const char* bytes, u8 count) {
    std::memcpy(cdr.result, bytes, count);
    resultsReady(count);
}

void motorOn() { cdr.driveStatus |= cdrDriveMotorOn; }

void raiseIrq() { iopHwRaiseIrq(iopIntCdrom); }

// The bytes the read pointer may still give: only the CD-ROM's own sector
// buffer is a block we know the end of.
u32 bytesLeft() {
    // A null pointer, or one into another buffer, counts as nothing left. A pointer 12 bytes into
    // the sector buffer leaves 2352 - 12 = 2340.
    const u8* p = cdr.transferPointer;
    if (p < cdr.transfer || p >= cdr.transfer + cdrSectorBufferSize) return 0;
    return static_cast<u32>(cdr.transfer + cdrSectorBufferSize - p);
}

// Frames, seconds and minutes of a binary position as one frame number.
u32 positionSector(const u8* position) {
    // Takes minute, second, frame. 1:0:0 gives 4500 - 150 = 4350. The arithmetic is unsigned, so
    // 0:0:0 wraps to 0xFFFFFF6A.
    return position[0] * framesPerMinute + position[1] * framesPerSecond + position[2] - leadInFrames;
}

// Steps the binary position by one frame with carry: 0:59:74 becomes 1:0:0. The early returns end
// the step as soon as a field does not overflow.
void advancePosition() {
    u8* p = cdr.setPosition;
    if (++p[2] < framesPerSecond) return;
    p[2] = 0;
    if (++p[1] < secondsPerMinute) return;
    p[1] = 0;
    ++p[0];
}

// Runs inside the port write. Settings and stops take effect here, whereas the result bytes and
// interrupt wait for cdrInterrupt. An unknown command returns early and leaves the busy bit, the
// status and any pending reply untouched.
void handleCommand(u8 command) {
    u32 delay = commandDelay;
    u8 code = command;
    switch (command) {
        case CdlSetloc:
            stopReading();
            for (int i = 0; i < 3; ++i) cdr.setPosition[i] = setlocByte(cdr.param[i]);
            cdr.setPosition[3] = 0;
            // A Setloc of 0:0:0 does not go to the start of the disc: it falls back on the
            // position saved by the last seek command.
            if (!cdr.setPosition[0] && !cdr.setPosition[1] && !cdr.setPosition[2])
                std::memcpy(cdr.setPosition, cdr.seekPosition, sizeof cdr.setPosition);
            break;
        case CdlPlay: cdr.playing = 1; break;
        case CdlForward:
            // The track stays within 1 to 170; at either limit the command still gets its normal
            // reply.
            if (cdr.currentTrack < lastTrack) ++cdr.currentTrack;
            break;
        case CdlBackward:
            if (cdr.currentTrack > 1) --cdr.currentTrack;
            break;
        case CdlReadN:
        case CdlReadS:
            cdr.pendingReply = 0;
            // Must come before reading is set, since it cancels the old read's sector event and
            // clears that field.
            stopReading();
            cdr.reading = command == CdlReadN ? cdrReadingN : cdrReadingS;
            cdr.firstSector = 1;
            // Being non-zero, this value also makes port 3 ignore an arm request until the first
            // good sector resets it to 0.
            cdr.dataRequest = dataRequestReadStart;
            // Both read commands share one reply stage, so the code queued is not the command
            // byte; the field reading keeps which of the two it was.
            code = cdrReplyRead;
            break;
        case CdlPause:
            // Pause differs from the other stopping commands just in its longer wait before the
            // first reply; the stop itself happens immediately.
            delay = pauseDelay;
            [[fallthrough]];
        case CdlStandby:
        case CdlStop:
        case CdlInit:
        case CdlReset:
            stopPlaying();
            stopReading();
            break;
        case CdlMute: cdr.audio = 0; break;
        case CdlDemute: cdr.audio = 1; break;
        case CdlSetfilter:
            cdr.file = cdr.param[0];
            cdr.channel = cdr.param[1];
            break;
        case CdlSetmode:
            CDR_TRACE("Setmode %x\n", cdr.param[0]);
            cdr.mode = cdr.param[0];
            break;
        case CdlSeekL:
        // No plug-in call is made for a seek. The saved copy is what a later Setloc of 0:0:0
        // returns to.
        case CdlSeekP: std::memcpy(cdr.seekPosition, cdr.setPosition, sizeof cdr.seekPosition); break;
        case CdlSync:
        case CdlNop:
        case CdlGetmode:
        case CdlGetlocL:
        case CdlGetlocP:
        case CdlGetTN:
        case CdlGetTD:
        case CdlTest:
        case CdlID:
        case CdlReadToc: break;
        default: CDR_TRACE("Unknown Cmd: %x\n", command); return;
    }
    cdr.ctrl |= cdrCtrlBusy;
    // Clearing the status first makes cdrQueueIrq schedule the event straight away. Otherwise the
    // new command's reply would be held for an acknowledgement of the previous one.
    cdr.stat = cdrStatNone;
    cdrQueueIrq(code, delay);
}

void replyGetTN() {
    motorOn();
    reply(3);
    cdvdTN tracks{};
    // A missing plug-in function is treated like a failed call. The error bit goes into this reply
    // alone, not into driveStatus, so later replies do not inherit it.
    if (!CDVDgetTN || CDVDgetTN(&tracks) == -1) {
        cdr.result[0] |= cdrDriveError;
        cdr.stat = cdrStatError;
        return;
    }
    cdr.tracks[0] = tracks.strack;
    cdr.tracks[1] = tracks.etrack;
    cdr.result[1] = itob(tracks.strack);
    cdr.result[2] = itob(tracks.etrack);
    cdr.stat = cdrStatAcknowledge;
}

void replyGetTD() {
    // The guest gives the track in BCD and the plug-in takes it in binary. The start position is
    // likewise kept in binary in trackStart and converted for the reply.
    cdr.track = btoi(cdr.param[0]);
    motorOn();
    reply(4);
    cdvdTD start{};
    if (!CDVDgetTD || CDVDgetTD(cdr.track, &start) == -1) {
        cdr.result[0] |= cdrDriveError;
        cdr.stat = cdrStatError;
        return;
    }
    const CdrMsf msf = cdrLsnToMsf(start.lsn);
    cdr.trackStart[0] = msf.frames;
    cdr.trackStart[1] = msf.seconds;
    cdr.trackStart[2] = msf.minutes;
    cdr.result[1] = itob(msf.frames);
    cdr.result[2] = itob(msf.seconds);
    cdr.result[3] = itob(msf.minutes);
    cdr.stat = cdrStatAcknowledge;
}

void replyGetlocP() {
    const u8* last = cdr.lastPosition;
    // The seconds go through binary for the subtraction: 0x10 is 10, less 2 is 8, giving 0x08,
    // where subtracting from the BCD byte directly would give 0x0E.
    const u8 bytes[8] = {1, 1, last[0], itob(btoi(last[1]) - 2), last[2], last[0], last[1], last[2]};
    replyBytes(reinterpret_cast<const char*>(bytes), 8);
}

void replyTest() {
    // An unlisted sub-command leaves the result FIFO as it stands and is merely acknowledged.
    switch (cdr.param[0]) {
        case 0x20: replyBytes("\x98\x06\x10\xC3", 4); break;
        case 0x22: replyBytes("for Euro", 8); break;
        case 0x23:
        case 0x24: replyBytes("CXD2940Q", 8); break;
        default: break;
    }
    cdr.stat = cdrStatAcknowledge;
}

// A reply with the status it leaves.
void acknowledge() {
    reply();
    cdr.stat = cdrStatAcknowledge;
}
void complete() {
    reply();
    cdr.stat = cdrStatComplete;
}

}  // namespace

// The inverse of positionSector, with binary fields. Sector 10000 becomes frame 10150: 2 minutes
// leave 1150, 15 seconds leave 25, so the answer is 2:15:25.
CdrMsf cdrLsnToMsf(u32 sector) {
    const u32 a = sector + leadInFrames;
    const u32 minutes = a / framesPerMinute;
    const u32 seconds = (a - minutes * framesPerMinute) / framesPerSecond;
    const u32 frames = a - minutes * framesPerMinute - seconds * framesPerSecond;
    return {static_cast<u8>(frames), static_cast<u8>(seconds), static_cast<u8>(minutes)};
}

// There is one slot for a pending reply, so a second call before delivery replaces the first code.
// With a status still unacknowledged just the delay is stored, and cdrPortWrite3 schedules the
// event when the guest acknowledges.
void cdrQueueIrq(u8 code, u32 delay) {
    cdr.pendingReply = code;
    if (cdr.stat != cdrStatNone)
        cdr.heldDelay = delay;
    else
        iopScheduleEvent(iopEventCdrom, delay);
}

void cdrReadTrack() {
    // Recorded in BCD before the request, since CdlGetlocP answers from it. It therefore names the
    // sector last asked for, which may not have been delivered yet.
    for (int i = 0; i < 3; ++i) cdr.lastPosition[i] = itob(cdr.setPosition[i]);
    CDR_TRACE("KEY *** %x:%x:%x\n", cdr.lastPosition[0], cdr.lastPosition[1], cdr.lastPosition[2]);
    // A position before 0:2:0 goes to the plug-in as it is: its answer decides.
    cdr.readResult = CDVDreadTrack ? CDVDreadTrack(positionSector(cdr.setPosition), 0) : -1;
}

void cdrResetState() {
    // Also nulls the read pointer, so bytesLeft is 0 until a transfer is armed. The non-zero
    // defaults must follow.
    std::memset(&cdr, 0, sizeof cdr);
    cdr.currentTrack = 1;
    cdr.file = 1;
    cdr.channel = 1;
    // Kept outside CdrState and so not part of the saved record. A PsxClk of 13000000 would give
    // 100000 cycles per sector.
    cdrReadTime = Config.FastDVD ? fastReadTime : Config.PsxClk / readTimeDivisor;
}

// --- ports ---

u8 cdrPortRead0() {
    // The two ready bits are rebuilt from their fields on each read, while the busy and index bits
    // persist in ctrl.
    cdr.ctrl = static_cast<u8>(cdr.ctrl & ~(cdrCtrlResultReady | cdrCtrlDataReady));
    if (cdr.resultReady) cdr.ctrl |= cdrCtrlResultReady;
    if (cdr.dataReady) cdr.ctrl |= cdrCtrlDataReady;
    cdr.ctrl |= cdrCtrlAlwaysSet;
    storePort(0, cdr.ctrl);
    CDR_TRACE("CD0 Read: %x\n", cdr.ctrl);
    return cdr.ctrl;
}

void cdrPortWrite0(u8 value) {
    CDR_TRACE("CD0 write: %x\n", value);
    cdr.ctrl = static_cast<u8>((cdr.ctrl & ~cdrCtrlIndex) | value);
    // Selecting index 0 also empties the parameter FIFO and drops an unread result.
    if (value == 0) {
        cdr.paramCount = 0;
        cdr.paramIndex = 0;
        cdr.resultReady = 0;
    }
}

u8 cdrPortRead1() {
    u8 value = 0;
    if (cdr.resultReady && indexOdd()) {
        // The result index is bounded by the FIFO whatever a state file held.
        if (cdr.resultIndex < sizeof cdr.result) value = cdr.result[cdr.resultIndex++];
        // Taking the last byte ends the reply, so further reads return 0. With a count of 1, the
        // first read moves the index to 1 and clears resultReady.
        if (cdr.resultIndex >= cdr.resultCount || cdr.resultIndex >= sizeof cdr.result) cdr.resultReady = 0;
    }
    storePort(1, value);
    CDR_TRACE("CD1 Read: %x\n", value);
    return value;
}

void cdrPortWrite1(u8 value) {
    CDR_TRACE("CD1 write: %x (%s)\n", value, cdrCmdNames[value] ? cdrCmdNames[value] : "");
    cdr.command = value;
    cdr.dataReady = 0;
    // With an odd index the byte is recorded and dataReady cleared, but no command runs.
    if (indexOdd()) return;
    handleCommand(value);
}

// Without an armed transfer or bytes left, the guest reads 0 and the pointer stays put.
u8 cdrPortRead2() {
    u8 value = 0;
    // Reading stops at the end of the sector buffer.
    if (cdr.dataRequest && bytesLeft()) value = *cdr.transferPointer++;
    CDR_TRACE("CD2 Read: %x\n", value);
    return value;
}

void cdrPortWrite2(u8 value) {
    CDR_TRACE("CD2 write: %x\n", value);
    if (!indexOdd()) {
        // Parameters beyond the eighth are dropped. Running a command does not empty this FIFO, so
        // the guest has to reset it, through port 0 or the reset value here, before sending the
        // next command's parameters.
        if (cdr.paramCount < sizeof cdr.param && cdr.paramIndex < sizeof cdr.param) {
            cdr.param[cdr.paramIndex++] = value;
            ++cdr.paramCount;
        }
    } else if (value == resetValue) {
        cdr.paramCount = 0;
        cdr.paramIndex = 0;
        cdr.resultReady = 0;
        // This clears the index bits too, so the next port access is decoded with index 0.
        cdr.ctrl = 0;
    } else {
        cdr.irqEnable = value;
    }
}

u8 cdrPortRead3() {
    u8 value = 0;
    // An acknowledge status of 3 reads as 0xE3 with an odd index and 0xFF with an even one.
    if (cdr.stat != cdrStatNone) value = indexOdd() ? static_cast<u8>(cdr.stat | 0xE0) : 0xFF;
    storePort(3, value);
    CDR_TRACE("CD3 Read: %x\n", value);
    return value;
}

void cdrPortWrite3(u8 value) {
    CDR_TRACE("CD3 write: %x\n", value);
    if (value == ackValue && indexOdd()) {
        // Must precede the scheduling below: cdrInterrupt would find the old status and merely
        // retry. cdrNoReply means the last reply had no later stage, so nothing is scheduled.
        cdr.stat = cdrStatNone;
        if (cdr.pendingReply == cdrNoReply)
            cdr.pendingReply = 0;
        else if (cdr.pendingReply != 0)
            iopScheduleEvent(iopEventCdrom, cdr.heldDelay);
        return;
    }
    // Arming again during the same sector is ignored, so it cannot rewind a transfer in progress.
    if (value == armValue && !indexOdd() && !cdr.dataRequest) {
        cdr.dataRequest = 1;
        // Bits 4 and 5 of the mode choose the start. Mode 0x80 gives size 0 and starts 12 bytes
        // in, after header and subheader; mode 0x20 gives size 2 and starts at byte 0.
        const u32 size = (cdr.mode >> cdrModeSizeShift) & cdrModeSizeMask;
        cdr.transferPointer = cdr.transfer + (size < 2 ? cdrSectorHeaderSize : 0);
    }
}

// --- events ---

s32 cdrInterrupt() {
    if (cdr.stat != cdrStatNone) {
        iopScheduleEvent(iopEventCdrom, retryDelay);
        return 0;
    }
    cdr.ctrl &= static_cast<u8>(~cdrCtrlBusy);
    const u8 code = cdr.pendingReply;
    // Emptied before the switch, because a case may queue its second stage there. Clearing it
    // afterwards would lose that stage.
    cdr.pendingReply = cdrNoReply;

    switch (code) {
        case CdlSync:
        case CdlMute:
        case CdlDemute:
        case CdlSetfilter:
        case CdlSetmode:
        case CdlSetloc:
            motorOn();
            acknowledge();
            break;
        case CdlNop: acknowledge(); break;
        case CdlPlay:
            // The reply is taken before the playing bit is set, so it still shows the status from
            // before playback.
            acknowledge();
            cdr.driveStatus |= cdrDriveMotorOn | cdrDrivePlaying;
            break;
        case CdlForward:
        case CdlBackward:
        case CdlStandby:
        case cdrReplySeekL:
        case cdrReplySeekP:
        case cdrReplyReadToc:
            motorOn();
            complete();
            break;
        case CdlStop:
            cdr.driveStatus &= static_cast<u8>(~cdrDriveMotorOn);
            complete();
            break;
        case CdlPause:
            // The order matters in the two-stage commands: acknowledge sets the status, which
            // makes cdrQueueIrq hold the second stage until the guest has answered the first.
            acknowledge();
            cdrQueueIrq(cdrReplyPause, commandDelay);
            break;
        case CdlInit:
            cdr.driveStatus = cdrDriveMotorOn;
            acknowledge();
            cdrQueueIrq(cdrReplyInit, commandDelay);
            break;
        case CdlSeekL:
        case CdlSeekP:
        case CdlID:
        case CdlReadToc: {
            motorOn();
            acknowledge();
            const u8 second = code == CdlSeekL ? cdrReplySeekL
                              : code == CdlSeekP ? cdrReplySeekP
                              : code == CdlID    ? cdrReplyId
                                                 : cdrReplyReadToc;
            cdrQueueIrq(second, commandDelay);
            break;
        }
        case cdrReplyPause:
            // The reading bit goes with the second reply; the first one still showed it if a
            // sector had been delivered.
            cdr.driveStatus = static_cast<u8>((cdr.driveStatus & ~cdrDriveReading) | cdrDriveMotorOn);
            complete();
            break;
        case cdrReplyInit:
            complete();
            cdr.initDone = 1;
            break;
        case CdlGetmode: {
            motorOn();
            const u8 bytes[6] = {cdr.driveStatus, static_cast<u8>(cdr.mode), static_cast<u8>(cdr.file),
                                 static_cast<u8>(cdr.channel), 0, 0};
            replyBytes(reinterpret_cast<const char*>(bytes), 6);
            cdr.stat = cdrStatAcknowledge;
            break;
        }
        case CdlGetlocL:
            // The buffer starts after the sync field, so these 8 bytes are the header and
            // subheader of the last delivered sector.
            replyBytes(reinterpret_cast<const char*>(cdr.transfer), 8);
            cdr.stat = cdrStatAcknowledge;
            break;
        case CdlGetlocP:
            replyGetlocP();
            cdr.stat = cdrStatAcknowledge;
            break;
        case CdlGetTN: replyGetTN(); break;
        case CdlGetTD: replyGetTD(); break;
        case CdlTest: replyTest(); break;
        case cdrReplyId:
            replyBytes("\x00\x80\x00\x00YARV", 8);
            cdr.stat = cdrStatComplete;
            break;
        case CdlReset:
            cdr.driveStatus = cdrDriveMotorOn;
            acknowledge();
            break;
        case cdrReplyRead:
            // If reading was stopped meanwhile, the stage ends with no reply, interrupt or track
            // request.
            if (!cdr.reading) return 1;
            motorOn();
            acknowledge();
            // The first sector is requested here and collected by cdrSectorInterrupt one sector
            // time later.
            cdrReadTrack();
            iopScheduleEvent(iopEventCdromSector, sectorTime());
            break;
        default: cdr.stat = cdrStatComplete; break;
    }
    if (cdr.stat != cdrStatNone && cdr.irqEnable != suppressIrq) raiseIrq();
    CDR_TRACE("Cdr Interrupt %x\n", code);
    return 1;
}

s32 cdrSectorInterrupt() {
    if (!cdr.reading) return 1;
    // Waiting here keeps the sector buffer from being overwritten before the guest has
    // acknowledged the previous interrupt.
    if (cdr.stat != cdrStatNone) {
        iopScheduleEvent(iopEventCdromSector, retryDelay);
        return 0;
    }
    CDR_TRACE("KEY END");
    cdr.dataReady = 1;
    cdr.driveStatus |= cdrDriveMotorOn | cdrDriveReading;
    reply();

    const u8* buffer = CDVDgetBuffer ? CDVDgetBuffer() : nullptr;
    // On failure the guest gets an error status and a zeroed buffer. The position is not advanced,
    // so the same sector is requested again, after the full read time even at double speed.
    if (!buffer || cdr.readResult == -1) {
        // The sector lines go to the log file whatever the trace mask holds.
        if (emuLogFile) std::fprintf(emuLogFile, " err\n");
        std::memset(cdr.transfer, 0, cdrSectorDataSize);
        cdr.result[0] |= cdrDriveError;
        cdr.stat = cdrStatError;
        cdrReadTrack();
        iopScheduleEvent(iopEventCdromSector, cdrReadTime);
        raiseIrq();
        return 0;
    }
    // The plug-in's raw sector begins with 12 sync bytes, which are skipped: 2352 - 12 = 2340
    // bytes are copied, and the buffer then begins with the sector header.
    std::memcpy(cdr.transfer, buffer + cdrSectorHeaderSize, cdrSectorDataSize);
    cdr.stat = cdrStatDataReady;
    if (emuLogFile) std::fprintf(emuLogFile, " %x:%x:%x\n", cdr.transfer[0], cdr.transfer[1], cdr.transfer[2]);
    advancePosition();
    // The guest must arm again for this sector, which also moves the read pointer back to its
    // start.
    cdr.dataRequest = 0;

    // At an end-of-file sector in auto-pause mode, a pause reply is queued instead of the next
    // sector. The status is already set, so it waits until this sector is acknowledged.
    if ((cdr.transfer[subheaderSubmode] & submodeEndOfFile) && (cdr.mode & cdrModeAutoPause)) {
        CDR_TRACE("AutoPausing Read\n");
        cdrQueueIrq(CdlPause, commandDelay);
        raiseIrq();
        return 0;
    }
    cdrReadTrack();
    iopScheduleEvent(iopEventCdromSector, sectorTime());
    raiseIrq();
    return 0;
}

// --- DMA channel 3 ---

void cdrDma3(u32 madr, u32 bcr, u32 chcr) {
    CDR_TRACE("*** DMA 3 *** %lx addr = %lx size = %lx\n", static_cast<ulong>(chcr), static_cast<ulong>(madr),
              static_cast<ulong>(bcr));
    switch (chcr) {
        case chcrCdromRead:
        case chcrCdromReadChopped: {
            if (!cdr.dataRequest) {
                // Returning here skips iopDmaEnd, so the channel is not reported as finished.
                CDR_TRACE("*** DMA 3 *** NOT READY\n");
                return;
            }
            // The low half of bcr counts 32-bit words: 0x200 means 2048 bytes.
            const u32 bytes = (bcr & 0xFFFF) * 4;
            // Both ends stay in their blocks: the source in the sector buffer
            // (its end delivers zeros), the destination in IOP RAM.
            if (u8* destination = iopDmaRamPointer(madr, bytes)) {
                // With 292 bytes left and 2048 requested, 292 are copied and the remaining 1756
                // are filled with zeros.
                const u32 copied = bytes < bytesLeft() ? bytes : bytesLeft();
                if (copied) std::memcpy(destination, cdr.transferPointer, copied);
                std::memset(destination + copied, 0, bytes - copied);
                cdr.transferPointer += copied;
                // The active CPU core is told which RAM was overwritten; the length is in words,
                // not bytes.
                iopCpuOpsActive->clear(madr, bytes / 4);
            } else {
                CDR_TRACE("*** DMA 3 *** %lx bytes at %lx lie outside IOP memory, not moved\n",
                          static_cast<ulong>(bytes), static_cast<ulong>(madr));
            }
            break;
        }
        // This mode is neither served nor ended here, whereas an unknown one moves nothing but
        // still ends the channel.
        case chcrCdvdRead: return;
        default: CDR_TRACE("Unknown cddma %lx\n", static_cast<ulong>(chcr)); break;
    }
    iopDmaEnd(dmaChannel);
}

// --- the shared read pointer ---

u8* cdrGetTransferPointer() { return cdr.transferPointer; }
// A pointer into another buffer is accepted, but bytesLeft then reports 0, so port 2 and channel 3
// deliver zeros from it.
void cdrSetTransferPointer(u8* pointer) { cdr.transferPointer = pointer; }

// --- save state ---

namespace {

// The record: the state block with its pointer field zero, then the read
// pointer as an offset into the sector buffer.
struct CdrRecord {
    CdrState state;
    u32 pointerOffset;
};
// The record goes to the state file as raw bytes, so a change of its size breaks the format.
static_assert(sizeof(CdrRecord) == cdrStateRecordSize);

// An offset equal to the buffer size is valid: it is the pointer after the last byte has been
// read.
bool offsetSound(u32 offset) { return offset <= cdrSectorBufferSize || offset == noOffset; }

}  // namespace

// Works on the raw bytes with memcpy and field offsets, so the record needs no alignment and the
// live state is not touched.
bool cdrStateRecordSound(const u8* record) {
    u32 offset;
    std::memcpy(&offset, record + offsetof(CdrRecord, pointerOffset), sizeof offset);
    const u8* s = record + offsetof(CdrRecord, state);
    const u8 paramCount = s[offsetof(CdrState, paramCount)], paramIndex = s[offsetof(CdrState, paramIndex)];
    const u8 resultCount = s[offsetof(CdrState, resultCount)], resultIndex = s[offsetof(CdrState, resultIndex)];
    // The two parameter counters always move together.
    return offsetSound(offset) && paramCount <= sizeof cdrState.param && paramIndex == paramCount &&
           resultCount <= sizeof cdrState.result && resultIndex <= resultCount;
}

int cdrStateFreeze(gzFile stream, int mode) {
    // Static because the record takes over 39 KB, which would otherwise lie on the stack.
    static CdrRecord record;
    if (mode == freezeModeWrite) {
        record.state = cdr;
        // The host address is meaningless in another run, so the file holds null here and the
        // position travels as pointerOffset.
        record.state.transferPointer = nullptr;
        const u8* p = cdr.transferPointer;
        record.pointerOffset = p >= cdr.transfer && p <= cdr.transfer + cdrSectorBufferSize
                                   ? static_cast<u32>(p - cdr.transfer)
                                   : noOffset;
        freezeRecord(stream, mode, &record, sizeof record);
    } else if (mode == freezeModeRead) {
        freezeRecord(stream, mode, &record, sizeof record);
        // The load was checked before; a record that still does not hold
        // together leaves the controller as it was.
        if (!cdrStateRecordSound(reinterpret_cast<const u8*>(&record))) return -1;
        cdr = record.state;
        // Must follow the assignment, which has just overwritten the pointer with the file's
        // value. The offset is applied to this process's own buffer.
        cdr.transferPointer = record.pointerOffset == noOffset ? nullptr : cdr.transfer + record.pointerOffset;
    }
    return 0;
}
