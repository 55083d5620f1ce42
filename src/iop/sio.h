// SIO: the serial port to the two controller ports, each with a pad (served
// by the PAD1/PAD2 plug-ins) and a memory card (an image file on the host).
// Every byte written produces the reply byte the next read returns.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdio>

#include "types.h"

// The SIO state, saved and loaded raw: never reorder.
struct SioState {
    u16 status;
    u16 mode;  // stored and read back only
    u16 ctrl;  // stored without sioCtrlAcknowledge
    u16 baud;  // stored and read back only
    u8 reply[256];
    u32 replyEnd;  // index of the last reply byte
    u32 position;  // index of the current byte
    u32 cardState;
    u32 legacyRw;  // 1 after command 0x52, 2 after 0x57, else 0
    u8 reserved[2];
    u8 padding0[2];
    u32 padState;
    u32 multitapState;
    u32 packetSize;  // bytes exchanged in the current packet; SIO2 reads and rewrites it
    u8 terminator;
    u8 readMode;  // sioReadModeInverted: card data reads come back inverted
    u8 cardCommand;
    u8 padding1;
    u32 lastSector;    // sector at the last read command
    u32 sector;        // the card page the set-sector commands address
    u32 sectorOffset;  // byte offset within the page for successive reads and writes
};
static_assert(sizeof(SioState) == 312);
static_assert(offsetof(SioState, reply) == 8);
static_assert(offsetof(SioState, replyEnd) == 264);
static_assert(offsetof(SioState, position) == 268);
static_assert(offsetof(SioState, cardState) == 272);
static_assert(offsetof(SioState, legacyRw) == 276);
static_assert(offsetof(SioState, reserved) == 280);
static_assert(offsetof(SioState, padState) == 284);
static_assert(offsetof(SioState, multitapState) == 288);
static_assert(offsetof(SioState, packetSize) == 292);
static_assert(offsetof(SioState, terminator) == 296);
static_assert(offsetof(SioState, readMode) == 297);
static_assert(offsetof(SioState, cardCommand) == 298);
static_assert(offsetof(SioState, lastSector) == 300);
static_assert(offsetof(SioState, sector) == 304);
static_assert(offsetof(SioState, sectorOffset) == 308);
extern SioState sioState;

// status bits
constexpr u16 sioStatusTxReady = 1u << 0;
constexpr u16 sioStatusRxReady = 1u << 1;   // a reply byte is available
constexpr u16 sioStatusTxEmpty = 1u << 2;
constexpr u16 sioStatusIrq = 1u << 9;       // interrupt pending
constexpr u16 sioStatusIdle = sioStatusTxReady | sioStatusTxEmpty;
// ctrl bits
constexpr u16 sioCtrlSelect = 1u << 1;
constexpr u16 sioCtrlAcknowledge = 1u << 4;
constexpr u16 sioCtrlReset = 1u << 6;
constexpr u16 sioCtrlPort2 = 1u << 13;

constexpr u32 sioPadIdle = 0, sioPadSelected = 1, sioPadRunning = 2;
constexpr u32 sioMultitapIdle = 0, sioMultitapSelected = 1, sioMultitapRunning = 2;
constexpr u32 sioCardIdle = 0, sioCardSelected = 1, sioCardAnswered = 2, sioCardData = 99;
constexpr u8 sioReadModeInverted = 2;

constexpr u32 sioEventDelay = 200;  // IOP cycles from a byte to its interrupt

// Memory-card image: 16384 pages of 512 data and 16 spare bytes.
constexpr u32 mcdPageSize = 528;
constexpr u32 mcdPageDataSize = 512;
constexpr u32 mcdPageCount = 16384;
constexpr u32 mcdCardSize = mcdPageSize * mcdPageCount;  // 8650752
// The earlier console's card images, with a header before the card data.
constexpr long mcdLegacyImageSize = 131136, mcdLegacyImageHeader = 64;
constexpr long mcdLegacyDexImageSize = 134976, mcdLegacyDexImageHeader = 3904;

void sioReset();
void sioWriteControl(u16 value);
void sioWrite8(u8 value);
u8 sioRead8();
// IOP timed event 16: a byte transfer is done.
s32 sioInterrupt();
u8 sioXorChecksum(const u8* data, u32 length);

// Memory-card files; mcdRead and mcdWrite act on the card of the current port.
// A card offset is page × 528 + byte, so it takes 64 bits; the card ends at
// mcdCardSize, whatever the file's length: bytes past it read as zeros, and a
// write that does not fit inside both the card and the file changes nothing.
std::FILE* mcdOpen(int mcd);  // card 1 or 2; null when it cannot be opened
void mcdCreate(const char* path);
void mcdSeek(std::FILE* file, u64 offset);
void mcdRead(u8* destination, u64 offset, u32 size);
void mcdWrite(const u8* source, u64 offset, u32 size);

// Whether a saved record holds together: every index inside the reply, every
// state one the exchange knows, and a card data phase that has bytes left to
// come (a write's frame is at least its five bytes). The freeze refuses any
// other record (-1) and keeps the running state.
bool sioStateHoldsTogether(const SioState& state);

// SIO2's receive words, which the SIO's first bytes and card commands set.
void sio2SetRecv1(u32 value);
void sio2SetRecv3(u32 value);
u32 sio2GetRecv1();
u32 sio2GetRecv3();
