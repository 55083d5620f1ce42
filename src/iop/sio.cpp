/*
 * Emulates the IOP's serial port with the pads, multitap and memory cards behind it. The first
 * byte of a packet selects a device, and sioWrite8 hands later bytes to that device's handler for
 * as long as its state in the shared sioState is active. Handlers put their answer in the reply
 * buffer and move position, while sioRead8 returns the byte at position and closes the packet at
 * replyEnd. Card data commands build a sector and an offset, then reach the card image through
 * mcdRead and mcdWrite, which open and close the file on each call.
 */
#include "iop/sio.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "services/config.h"
#include "iop/iop.h"
#include "platform/host.h"
#include "platform/i18n.h"
#include "services/log.h"
#include "services/plugins.h"
#include "services/savestate.h"

SioState sioState;

#define SIO_TRACE(...) KORIM_TRACE(25, 'I', 7, __VA_ARGS__)

namespace {

// The highest valid index into reply, not its size. replyEnd is an index of the same kind: it
// names the last byte of the answer.
constexpr u32 sioReplyLast = sizeof sioState.reply - 1;
// Card commands move at most this many data bytes, so that the reply holds them.
constexpr u32 sioCardMaxData = sioReplyLast - 5;
constexpr u8 sioIntSio0 = 1u << 7;  // IREG source bit

// The blank page's spare area.
constexpr u8 mcdBlankSpare[mcdPageSize - mcdPageDataSize] = {0x77, 0x7F, 0x7F, 0x77, 0x7F, 0x7F, 0x77, 0x7F,
                                                             0x7F, 0x77, 0x7F, 0x7F, 0x00, 0x00, 0x00, 0x00};

// Handlers only schedule the event here; the interrupt bits themselves are set in sioInterrupt.
void sioRaiseEvent() { iopScheduleEvent(iopEventSio, sioEventDelay); }

// The card port follows the control word at the moment of the call, and unlike the pad lookup it
// does not ask for the select bit.
int sioCardPort() { return (sioState.ctrl & sioCtrlPort2) ? 2 : 1; }

// The pad of the current port, or null when none answers.
PADpluginFuncs* sioAnsweringPad(int* port) {
    // Both bits are matched together, so port 2 without select answers nothing. *port is written
    // only when a pad is returned, so read it after the null check.
    switch (sioState.ctrl & (sioCtrlPort2 | sioCtrlSelect)) {
    case sioCtrlSelect: *port = 1; return &pad1Funcs;
    case sioCtrlPort2 | sioCtrlSelect: *port = 2; return &pad2Funcs;
    default: return nullptr;
    }
}

// On false the reply byte is left as it was and callers do not count it in packetSize.
bool sioPadPoll(u8 value, u8& reply) {
    int port;
    PADpluginFuncs* pad = sioAnsweringPad(&port);
    if (!pad || !pad->PADpoll) return false;
    reply = pad->PADpoll(value);
    return true;
}

// Fills first to last inclusive and stops at the end of the reply, whatever last asks for.
void sioFillReply(u32 first, u32 last, u8 value) {
    for (u32 i = first; i <= last && i <= sioReplyLast; i++) sioState.reply[i] = value;
}

// The byte is a device address. An unknown one returns early, leaving status and position alone
// and scheduling no event.
void sioFirstByte(u8 value) {
    switch (value) {
    case 0x01: {
        int port;
        PADpluginFuncs* pad = sioAnsweringPad(&port);
        if (pad && pad->PADstartPoll) sioState.reply[0] = pad->PADstartPoll(port);
        sioState.replyEnd = 2;
        sioState.padState = sioPadSelected;
        sio2SetRecv1(0x1100);
        break;
    }
    case 0x21:
        sioState.multitapState = sioMultitapSelected;
        sio2SetRecv1(0x1D100);
        break;
    // No device state is set for this address, so the next byte is taken as a first byte again.
    case 0x61: sio2SetRecv1(0x1100); break;
    case 0x81: {
        static constexpr u8 cardSelected[4] = {0xFF, 0xFF, 0x5A, 0x5D};
        std::memcpy(sioState.reply, cardSelected, sizeof cardSelected);
        sioState.replyEnd = 3;
        sioState.cardState = sioCardSelected;
        // Must be cleared with each selection, otherwise sioCardCommand would swallow the next
        // byte instead of treating it as a command.
        sioState.legacyRw = 0;
        sio2SetRecv1(0x1100);
        break;
    }
    default: return;
    }
    // sioRead8 hands out reply bytes only while the receive-ready bit is set; reading the byte at
    // replyEnd swaps the two bits back.
    sioState.status = static_cast<u16>((sioState.status | sioStatusRxReady) & ~sioStatusTxEmpty);
    sioState.packetSize = 1;
    sioState.position = 0;
    sioRaiseEvent();
}

void sioPadByte(u8 value) {
    if (sioState.padState == sioPadSelected) {
        sioRaiseEvent();
        // The second byte must have bit 0x40 set to go on. Otherwise the packet is dropped,
        // although its event has already been scheduled.
        if (!(value & 0x40)) {
            sioState.padState = sioPadIdle;
            return;
        }
        sioState.padState = sioPadRunning;
        sioState.position = 1;
        if (sioPadPoll(value, sioState.reply[1])) sioState.packetSize++;
        // The low nibble of the pad's second reply byte counts the half words that follow, and 0
        // means 16. A reply of 0x73 gives 2 * 3 + 2 = 8, so indices 3 to 8 carry the six data
        // bytes; a 0 gives 2 * 16 + 2 = 34.
        const u32 halfWords = sioState.reply[1] & 0x0F;
        sioState.replyEnd = halfWords ? 2 * halfWords + 2 : 34;
        return;
    }
    // Checked before the increment, so position can reach the last index of reply but never pass
    // it.
    if (sioState.position >= sioReplyLast) {
        sioState.padState = sioPadIdle;
        return;
    }
    sioState.position++;
    if (sioPadPoll(value, sioState.reply[sioState.position])) sioState.packetSize++;
    // The last byte ends the packet without scheduling an event, so the next write can start a new
    // packet.
    if (sioState.position >= sioState.replyEnd) {
        sioState.padState = sioPadIdle;
        return;
    }
    sioRaiseEvent();
}

void sioMultitapByte(u8 value) {
    sioState.packetSize++;
    if (sioState.multitapState == sioMultitapSelected) {
        sioState.position = 1;
        sioRaiseEvent();
        // Accepted commands set where the answer ends: 0x12 and 0x13 put 0x2B at index 4 and 0x5A
        // at index 5, 0x21 puts them one further on. Another value keeps the selected state and
        // uses the replyEnd already there.
        if (value == 0x12 || value == 0x13) {
            sioState.replyEnd = 5;
            sioState.multitapState = sioMultitapRunning;
        } else if (value == 0x21) {
            sioState.replyEnd = 6;
            sioState.multitapState = sioMultitapRunning;
        }
        // Straight after reset replyEnd is 0 and has no byte before it.
        sioState.reply[sioState.replyEnd] = 0x5A;
        if (sioState.replyEnd > 0) sioState.reply[sioState.replyEnd - 1] = 0x2B;
        return;
    }
    sioState.position++;
    // Unlike the pad's last byte, the multitap's last byte still schedules an event.
    if (sioState.position >= sioState.replyEnd) sioState.multitapState = sioMultitapIdle;
    sioRaiseEvent();
}

// The answer to a command the card does not serve in its data phase.
void sioCardPlainAnswer() {
    // Works with the replyEnd already in place. After a selection that is 3, which gives 0xFF,
    // 0xFF, 0x2B and the terminator.
    sioFillReply(0, sioState.replyEnd, 0xFF);
    if (sioState.replyEnd > 0) sioState.reply[sioState.replyEnd - 1] = 0x2B;
    sioState.reply[sioState.replyEnd] = sioState.terminator;
}

void sioCardCommand(u8 command) {
    sioState.packetSize++;
    sioRaiseEvent();
    if (sioState.legacyRw != 0) {
        // Nothing but a read at replyEnd ends this packet; stay inside the reply.
        if (sioState.position < sioReplyLast) sioState.position++;
        return;
    }
    // The command byte counts as position 1, so the first byte of the data phase arrives at
    // position 2.
    sioState.position = 1;
    sioState.reply[0] = sioState.reply[1] = 0xFF;
    u8* reply = sioState.reply;
    switch (command) {
    case 0x11:
    case 0x12:
    case 0x81:
        reply[2] = 0x2B;
        reply[3] = sioState.terminator;
        sioFillReply(4, 8, 0xFF);
        sioState.replyEnd = 8;
        sioState.cardState = sioCardData;
        sio2SetRecv3(0x8C);
        // cardCommand still holds the previous command here, because it is replaced only at the
        // end of this function. That is how 0x81 tells whether it closes a write (0x42) or a read
        // (0x43).
        if (command == 0x81) {
            if (sioState.cardCommand == 0x42) sio2SetRecv1(0x1600);
            if (sioState.cardCommand == 0x43) sio2SetRecv1(0x1700);
        }
        break;
    case 0x21:
    case 0x22:
    case 0x23:
        sioFillReply(0, 6, 0xFF);
        reply[7] = 0x2B;
        reply[8] = sioState.terminator;
        sioState.replyEnd = 8;
        // The sector must start from zero because the data phase ORs its four bytes in. A new
        // address also restarts the offset within the page.
        sioState.sector = 0;
        sioState.sectorOffset = 0;
        sioState.cardState = sioCardData;
        sio2SetRecv3(0x8C);
        break;
    // Only the command is recorded: the card stays selected, so the following byte is taken as a
    // command too.
    case 0x24:
    case 0x25: break;
    case 0x26: {
        // Page size 512, 16 pages per block, 16384 pages, then their XOR.
        static constexpr u8 cardInfo[10] = {0x2B, 0x00, 0x02, 0x10, 0x00, 0x00, 0x40, 0x00, 0x00, 0x52};
        std::memcpy(reply + 2, cardInfo, sizeof cardInfo);
        reply[12] = sioState.terminator;
        sioState.replyEnd = 12;
        sioState.cardState = sioCardData;
        sio2SetRecv3(0x83);
        break;
    }
    case 0x27:
    case 0x28:
    case 0xBF:
        reply[2] = 0xFF;
        reply[3] = 0x2B;
        reply[4] = sioState.terminator;
        sioFillReply(5, 8, 0xFF);
        sioState.replyEnd = 8;
        sioState.cardState = sioCardData;
        sio2SetRecv3(0x8B);
        break;
    case 0x42:
    case 0x43:
    case 0x82:
        sioFillReply(0, 131, 0xFF);
        reply[132] = 0x2B;
        reply[133] = sioState.terminator;
        // 133 is the end for a 128-byte block (128 + 5). For 0x42 and 0x43 the length byte
        // replaces it in the data phase.
        sioState.replyEnd = 133;
        sioState.cardState = sioCardData;
        // These three commands share readMode. If 0x82 comes while the sector is still the one of
        // the last 0x43, later reads return inverted data, until a 0x42 or sioReset clears the
        // mode.
        if (command == 0x42) sioState.readMode = 0;
        if (command == 0x43) sioState.lastSector = sioState.sector;
        if (command == 0x82 && sioState.lastSector == sioState.sector) sioState.readMode = sioReadModeInverted;
        break;
    case 0x52:
        sioCardPlainAnswer();
        // While this is nonzero, further bytes only advance position through the answer and are
        // not decoded as commands.
        sioState.legacyRw = 1;
        break;
    case 0x57:
        sioCardPlainAnswer();
        sioState.legacyRw = 2;
        break;
    default:
        sioCardPlainAnswer();
        sioState.cardState = sioCardIdle;
        SIO_TRACE("Unknown MC(%d) command 0x%02X\n", sioCardPort(), command);
        break;
    }
    sioState.cardCommand = command;
    // The address commands are left out here because sioCardDataByte traces them once their sector
    // is known.
    if (command < 0x21 || command > 0x23) SIO_TRACE("MC(%d) command 0x%02X\n", sioCardPort(), command);
}

// The card offset the read and write commands address, which 32 bits cannot hold.
u64 sioCardOffset() { return u64{sioState.sector} * mcdPageSize + sioState.sectorOffset; }

// A data length the reply cannot hold ends the command: nothing moves.
bool sioCardDataLength(u8 length) {
    if (length <= sioCardMaxData) return true;
    SIO_TRACE("MC(%d) data length %u too long\n", sioCardPort(), length);
    sioState.cardState = sioCardIdle;
    return false;
}

void sioCardDataByte(u8 value) {
    sioState.packetSize++;
    const u32 p = ++sioState.position;
    u8* reply = sioState.reply;
    switch (sioState.cardCommand) {
    case 0x21:
    case 0x22:
    case 0x23:
        // The sector arrives low byte first at positions 2 to 5: 0x34, 0x12, 0x00, 0x00 gives
        // 0x1234.
        if (p >= 2 && p <= 5) sioState.sector |= static_cast<u32>(value) << (8 * (p - 2));
        if (p == 6)
            SIO_TRACE("MC(%d) command 0x%02X sio.sector 0x%04X\n", sioCardPort(), sioState.cardCommand,
                      sioState.sector);
        break;
    case 0x27:
        // The new terminator goes into this answer and stays in sioState for the ones that follow.
        if (p == 2) sioState.terminator = reply[4] = value;
        break;
    case 0x28:
        if (p == 2) {
            reply[2] = 0x2B;
            reply[3] = sioState.terminator;
            reply[4] = value ? 0x5A : 0xFF;
        }
        break;
    case 0x42:
        // Position 2 carries the length. For 128, replyEnd is 133: data comes at positions 3 to
        // 130, the check byte at 131. The reply buffer doubles as the store for the incoming data.
        // With length 0 the check byte comes at position 3 and must be 0.
        if (p == 2) {
            if (!sioCardDataLength(value)) return;
            sioState.replyEnd = value + 5u;
            sioFillReply(0, value + 5u, 0xFF);
            reply[value + 4] = 0x2B;
            reply[value + 5] = sioState.terminator;
        } else if (p > 2 && p < sioState.replyEnd - 2) {
            reply[p] = value;
        } else if (p == sioState.replyEnd - 2) {
            const u32 length = sioState.replyEnd - 5;
            const u8 check = sioXorChecksum(reply + 3, length);
            // Data reaches the card only if its XOR matches. On a mismatch nothing is written and
            // sectorOffset stays, so the next block addresses the same place.
            if (value == check) {
                mcdWrite(reply + 3, sioCardOffset(), length);
                reply[sioState.replyEnd - 1] = value;
                sioState.sectorOffset += length;
            } else {
                SIO_TRACE("MC(%d) write XOR value error 0x%02X != ^0x%02X\n", sioCardPort(), value, check);
            }
        }
        break;
    case 0x43:
        // The length byte alone prepares the whole answer. For 128, the data sits at indices 4 to
        // 131, its XOR at 132 and the terminator at 133; later bytes only step through it.
        if (p == 2) {
            if (!sioCardDataLength(value)) return;
            sioState.replyEnd = value + 5u;
            reply[3] = 0x2B;
            mcdRead(reply + 4, sioCardOffset(), value);
            // The inversion has to come before the checksum, which must cover the bytes the guest
            // receives.
            if (sioState.readMode == sioReadModeInverted)
                for (u32 i = 0; i < value; i++) reply[4 + i] = static_cast<u8>(~reply[4 + i]);
            // Successive reads continue within the page: after a 128-byte block the next one
            // starts 128 bytes further on.
            sioState.sectorOffset += value;
            reply[value + 4] = sioXorChecksum(reply + 4, value);
            reply[value + 5] = sioState.terminator;
        }
        break;
    case 0x82:
        if (p == 2) {
            reply[2] = 0x2B;
            reply[3] = sioState.terminator;
        }
        break;
    default: break;
    }
    // Going idle does not withdraw the last byte: sioRead8 depends on status and position, not on
    // cardState.
    if (sioState.position >= sioState.replyEnd) sioState.cardState = sioCardIdle;
}

std::string mcdPath(int mcd) {
    const char* name = mcd == 1 ? Config.Mcd1 : Config.Mcd2;
    // Only a configured name goes through hostPath. With an empty one, card 2 becomes the relative
    // path memcards/Mcd002.ps2.
    if (name[0] != '\0') return hostPath(name);
    char fallback[32];
    std::snprintf(fallback, sizeof fallback, "memcards/Mcd00%d.ps2", mcd);
    return fallback;
}

}  // namespace

void sioReset() {
    std::memset(&sioState, 0, sizeof sioState);
    sioState.status = sioStatusIdle;
    sioState.packetSize = 0;
    // Card answers end with this byte until command 0x27 replaces it. sioWriteControl does not
    // restore it.
    sioState.terminator = 0x5A;
}

void sioWriteControl(u16 value) {
    // Acknowledge acts once and is not stored: it clears the interrupt bit in status.
    sioState.ctrl = static_cast<u16>(value & ~sioCtrlAcknowledge);
    if (value & sioCtrlAcknowledge) sioState.status = static_cast<u16>(sioState.status & ~sioStatusIrq);
    // A reset, or a control word of 0 once acknowledge is removed, abandons the packet. The
    // pending event is cancelled too, so it cannot fire for a packet that no longer exists.
    // Sector, offset, terminator and reply contents survive.
    if ((sioState.ctrl & sioCtrlReset) || sioState.ctrl == 0) {
        iopRegs.eventMask &= ~(1u << iopEventSio);
        sioState.multitapState = sioMultitapIdle;
        sioState.padState = sioPadIdle;
        sioState.cardState = sioCardIdle;
        sioState.position = 0;
        sioState.status = sioStatusIdle;
    }
}

void sioWrite8(u8 value) {
    SIO_TRACE("sio write8 %x\n", value);
    // The order decides which device gets the byte: pad, then card, then multitap. An idle or
    // already answered card falls through, so the byte can open a new packet.
    if (sioState.padState != sioPadIdle && sioState.padState <= sioPadRunning)
        sioPadByte(value);
    else if (sioState.cardState == sioCardSelected)
        sioCardCommand(value);
    else if (sioState.cardState == sioCardData)
        sioCardDataByte(value);
    else if (sioState.multitapState != sioMultitapIdle && sioState.multitapState <= sioMultitapRunning)
        sioMultitapByte(value);
    else
        sioFirstByte(value);
}

u8 sioRead8() {
    // Reading does not move position, only writes do, so repeated reads return the same byte. With
    // nothing ready the result is 0xFF.
    if (!(sioState.status & sioStatusRxReady)) return 0xFF;
    const u8 result = sioState.reply[std::min(sioState.position, sioReplyLast)];
    if (sioState.position == sioState.replyEnd) {
        sioState.status = static_cast<u16>((sioState.status & ~sioStatusRxReady) | sioStatusTxEmpty);
        if (sioState.padState == sioPadRunning) sioState.padState = sioPadIdle;
        // A card still selected at the end of its answer, as after 0x52 or 0x57, becomes answered.
        // Receive-ready is set again, so further reads keep returning the last byte, while the
        // next write is no longer taken as a card command.
        if (sioState.cardState == sioCardSelected) {
            sioState.cardState = sioCardAnswered;
            sioState.status = static_cast<u16>((sioState.status & ~sioStatusTxEmpty) | sioStatusRxReady);
        }
    }
    SIO_TRACE("sio read8 ;ret = %x\n", result);
    return result;
}

s32 sioInterrupt() {
    SIO_TRACE("Sio Interrupt\n");
    // The bit stays set until a control write with acknowledge or a reset of the port clears it.
    sioState.status |= sioStatusIrq;
    iopHwSetWord(iopHwIREG, iopHwWord(iopHwIREG) | sioIntSio0);
    return 1;
}

u8 sioXorChecksum(const u8* data, u32 length) {
    u8 result = 0;
    for (u32 i = 0; i < length; i++) result ^= data[i];
    return result;
}

bool sioStateHoldsTogether(const SioState& state) {
    // Both are used as indices into reply, so its last index is still allowed.
    if (state.replyEnd > sioReplyLast || state.position > sioReplyLast) return false;
    if (state.padState > sioPadRunning || state.multitapState > sioMultitapRunning || state.legacyRw > 2)
        return false;
    switch (state.cardState) {
    case sioCardIdle:
    case sioCardSelected:
    case sioCardAnswered: return true;
    case sioCardData:
        // The data phase ends when position reaches replyEnd; a write's
        // check byte sits at replyEnd - 2 behind at least no data bytes.
        if (state.position >= state.replyEnd) return false;
        // A write computes its length as replyEnd - 5 in unsigned arithmetic, so a smaller
        // replyEnd would wrap to a huge length.
        return state.cardCommand != 0x42 || state.replyEnd >= 5;
    default: return false;
    }
}

int sioStateFreeze(gzFile stream, int mode) {
    if (mode != freezeModeRead) {
        freezeRecord(stream, mode, &sioState, sizeof sioState);
        return 0;
    }
    // A state file is outside input: a record whose indices disagree would
    // have the next byte read or write outside the reply.
    SioState loaded = sioState;  // what a short stream does not hold stays as it was
    freezeRecord(stream, mode, &loaded, sizeof loaded);
    if (!sioStateHoldsTogether(loaded)) {
        consolePrintf("*KORIM*: the SIO record does not hold together, kept the running one\n");
        return -1;
    }
    // Reached only after the whole record has passed the check, so a refused one changes nothing.
    sioState = loaded;
    return 0;
}

void mcdCreate(const char* path) {
    // This mode truncates an existing file, so callers must have made sure that the card is
    // missing.
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return;
    u8 page[mcdPageSize] = {};
    std::memcpy(page + mcdPageDataSize, mcdBlankSpare, sizeof mcdBlankSpare);
    for (u32 i = 0; i < mcdPageCount; i++)
        if (std::fwrite(page, 1, sizeof page, file) != sizeof page) break;
    std::fclose(file);
}

std::FILE* mcdOpen(int mcd) {
    const std::string path = mcdPath(mcd);
    // "r+b" neither creates nor truncates, which lets a missing file show up as ENOENT. The caller
    // owns the returned file and must close it; null means that the message below was already
    // shown.
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    // Only a missing card is made blank: an existing file we may not open is never overwritten.
    if (!file && errno == ENOENT) {
        mcdCreate(path.c_str());
        file = std::fopen(path.c_str(), "r+b");
    }
    if (!file) showMessage(_("Failed loading MemCard %s"), path.c_str());
    return file;
}

namespace {
long mcdFileSize(std::FILE* file) {
    // Leaves the file position at the end, so callers must seek before they read or write.
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    return std::ftell(file);
}

// The file position of a card offset: past the header of the earlier console's images.
u64 mcdFilePosition(long size, u64 offset) {
    // The header is recognised by the exact file size alone; an image of another size is taken to
    // start at offset 0.
    if (size == mcdLegacyImageSize) return offset + mcdLegacyImageHeader;
    if (size == mcdLegacyDexImageSize) return offset + mcdLegacyDexImageHeader;
    return offset;
}

// The bytes of size from offset that lie on the card.
u32 mcdBytesOnCard(u64 offset, u32 size) {
    // Tested first because the subtraction below would wrap for an offset past the card. A request
    // for 128 bytes starting 16 before the end yields 16.
    if (offset >= mcdCardSize) return 0;
    return static_cast<u32>(std::min<u64>(size, mcdCardSize - offset));
}
}  // namespace

// An offset past the host's reach leaves the file at its end, where reads find nothing.
void mcdSeek(std::FILE* file, u64 offset) {
    const u64 position = mcdFilePosition(mcdFileSize(file), offset);
    // long has only 32 bits on some hosts, so the position is compared before it is narrowed.
    if (position <= static_cast<u64>(std::numeric_limits<long>::max()))
        std::fseek(file, static_cast<long>(position), SEEK_SET);
}

void mcdRead(u8* destination, u64 offset, u32 size) {
    // Clearing first means that a card that cannot be opened, or a range partly off the card,
    // reads as zeros.
    std::memset(destination, 0, size);
    std::FILE* file = mcdOpen(sioCardPort());
    if (!file) return;
    const u32 onCard = mcdBytesOnCard(offset, size);
    mcdSeek(file, offset);
    // A short card file reads zeros past its end.
    if (onCard && std::fread(destination, 1, onCard, file) != onCard) std::clearerr(file);
    std::fclose(file);
}

void mcdWrite(const u8* source, u64 offset, u32 size) {
    std::FILE* file = mcdOpen(sioCardPort());
    if (!file) return;
    // A page the guest addresses past the card or the image's end must not
    // land anywhere, nor grow the file.
    const long fileSize = mcdFileSize(file);
    const u64 position = mcdFilePosition(fileSize, offset);
    // A write is done whole or not at all, whereas a read is clipped. The size test must come
    // before the cast, since a failed size of -1 would turn into a huge limit. Fitting inside the
    // file also guarantees that position fits a long.
    if (fileSize >= 0 && mcdBytesOnCard(offset, size) == size && position + size <= static_cast<u64>(fileSize) &&
        std::fseek(file, static_cast<long>(position), SEEK_SET) == 0)
        std::fwrite(source, 1, size, file);
    else
        SIO_TRACE("MC(%d) write beyond the card at 0x%llX dropped\n", sioCardPort(),
                  static_cast<unsigned long long>(offset));
    std::fclose(file);
}
