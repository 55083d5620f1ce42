// DECI2: the wire format of the remote debugger's messages and the handlers
// of the control, NETMP, ILOADP and DBGP protocols, with the run-control
// state they share with the server's run thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

#include "debug/ttyp.h"
#include "platform/event.h"
#include "types.h"

// Little-endian, at the start of every message.
struct Deci2Header {
    u16 length;  // the whole message, header included
    u16 reserved;
    u16 protocol;
    u8 source;
    u8 destination;
};
static_assert(sizeof(Deci2Header) == 8);
static_assert(offsetof(Deci2Header, protocol) == 4);
static_assert(offsetof(Deci2Header, destination) == 7);

constexpr u8 deci2NodeHost = 'H';
constexpr u8 deci2NodeEe = 'E';
constexpr u8 deci2NodeIop = 'I';

constexpr u16 deci2ProtocolEnd = 0x0000;
constexpr u16 deci2ProtocolControl = 0x0001;
constexpr u16 deci2ProtocolTtypIop = 0x0110;  // + channel 0 to 15
constexpr u16 deci2ProtocolDbgpIop = 0x0130;
constexpr u16 deci2ProtocolIloadp = 0x0150;
constexpr u16 deci2ProtocolTtypEe = 0x0220;  // + channel 0 to 15
constexpr u16 deci2ProtocolDbgpEe = 0x0230;
constexpr u16 deci2ProtocolNetmp = 0x0400;

// The request and reply buffers; every handler expects buffers of this size.
constexpr u32 deci2BufferSize = 0x20000;
constexpr u32 deci2LineSize = 1024;
constexpr u32 deci2StatusSize = 32;
// The largest message the 16-bit length field can describe.
constexpr u32 deci2MaxMessage = 0xFFFF;

extern u8 deci2RequestBuffer[deci2BufferSize];
extern u8 deci2ReplyBuffer[deci2BufferSize];
extern char deci2LogLine[deci2LineSize];
// EE pc, IOP pc, EE cycle, IOP cycle, as the last DBGP request left them.
extern char deci2StatusTexts[4][deci2StatusSize];

// Run control, shared by the DBGP handler (network thread) and the run thread.
constexpr u32 deci2ModeCont = 0;
constexpr u32 deci2ModeStep = 1;
constexpr u32 deci2ModeNext = 2;
constexpr u32 deci2ModeRun = 255;
extern std::atomic<u32> deci2Running;  // cleared only by exchange
extern u32 deci2ContinueMode;
extern u32 deci2StepCount;
extern volatile u32 deci2BreakAddress;  // written by the GUI thread
extern volatile u32 deci2BreakCycle;
// "RunState": set by CONTINUE and RUN, consumed by the run thread when it wakes.
extern PlatformEvent deci2RunEvent;
// Held by the run thread around each step and its stop tests, and by the DBGP
// handler around its machine accesses, so a request sees the machine between
// steps. Taken before the send lock, never after it.
extern std::mutex deci2MachineLock;

// Little-endian field access in a message.
inline u16 deci2Read16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
inline u32 deci2Read32(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}
inline void deci2Write16(u8* p, u16 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}
inline void deci2Write32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}
inline u16 deci2MessageLength(const u8* message) { return deci2Read16(message); }
inline u16 deci2MessageProtocol(const u8* message) { return deci2Read16(message + 4); }

// Sends the number of bytes the message's length field gives; whole messages
// never interleave. The count sent, 0 on an error or without a connection.
int deci2Send(const u8* message);

void deci2SwapAddresses(u8* header);
void deci2ControlReply(const u8* request, u8* reply, char* line);
int deci2SendControl(u16 protocol, u8 source, u8 destination, u8 type, u8 code, const void* payload, int length);
void netmpHandler(const u8* request, u8* reply, char* line);
void iloadpHandler(const u8* request, u8* reply, char* line);

// DBGP.
constexpr u32 dbgpMaxBreakpoints = 32;
struct DbgpBreakpoint {
    u32 address;
    s32 count;  // -1 every hit, 0 inactive, n > 0 the n-th hit
};
struct DbgpBreakpointTable {
    u32 count;
    DbgpBreakpoint entries[dbgpMaxBreakpoints];
};
extern DbgpBreakpointTable dbgpBreakpoints[2];  // [0] EE, [1] IOP
constexpr int dbgpConfigWords = 17;
extern const u32 dbgpConfigEe[dbgpConfigWords];
extern const u32 dbgpConfigIop[dbgpConfigWords];
extern char dbgpText[deci2LineSize];

// Break report results.
constexpr u8 dbgpResultDone = 0;
// A request the target cannot carry out as sent: misaligned, more than 32
// breakpoints, or a write whose data the message does not hold.
constexpr u8 dbgpResultInvalid = 1;
constexpr u8 dbgpResultAddress = 0x11;
constexpr u8 dbgpResultWasStopped = 0x20;
constexpr u8 dbgpResultBreakAddress = 0x21;
constexpr u8 dbgpResultBreakpoint = 0x22;
constexpr u8 dbgpResultSteps = 0x23;

void dbgpHandler(const u8* request, u8* reply, char* line, char* eePcText, char* iopPcText, char* eeCycleText,
                 char* iopCycleText);
void dbgpSendBreak(char cpu, u16 id, u8 code, u8 result, u8 count);
