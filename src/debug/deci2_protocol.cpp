// DECI2 framing and the control, NETMP and ILOADP protocols. Every handler
// reads its fields at fixed offsets of a full-size, zero-filled request
// buffer (a field behind a short message reads as 0); anything the peer
// gives as a count, length or address is bounded before use.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "debug/deci2.h"
#include "iop/iop.h"

u8 deci2RequestBuffer[deci2BufferSize];
u8 deci2ReplyBuffer[deci2BufferSize];
char deci2LogLine[deci2LineSize];
char deci2StatusTexts[4][deci2StatusSize];

std::atomic<u32> deci2Running{0};
u32 deci2ContinueMode = deci2ModeCont;
// The run thread counts this down once per turn and stops when it reaches 0. A value that is
// already 0 means no step limit.
u32 deci2StepCount = 1;
// Zero switches this stop test off, and the same holds for the cycle below, so neither can stop
// the run at the value 0.
volatile u32 deci2BreakAddress = 0;
volatile u32 deci2BreakCycle = 0;
PlatformEvent deci2RunEvent;
std::mutex deci2MachineLock;

namespace {

constexpr u32 controlTypeOffset = 8;
constexpr u32 controlCodeOffset = 9;
constexpr u32 controlHeaderSize = 12;
constexpr u8 controlTypeAnnounce = 2;

constexpr u32 netmpCodeOffset = 8;
constexpr u32 netmpResultOffset = 9;
constexpr u32 netmpDataOffset = 10;
constexpr u32 netmpReplySize = 10;
constexpr const char* netmpVersion = "0.2.0";

constexpr u32 iloadpCodeOffset = 8;
constexpr u32 iloadpActionOffset = 9;
constexpr u32 iloadpResultOffset = 10;
constexpr u32 iloadpStampOffset = 11;
constexpr u32 iloadpModuleOffset = 12;
constexpr u32 iloadpDataOffset = 16;
constexpr u32 iloadpInfoNameOffset = 48;

// The IOP kernel's module list.
constexpr u32 iopModuleListHead = 0x00000800;
constexpr u32 moduleNextOffset = 0;
constexpr u32 moduleNameOffset = 4;
constexpr u32 moduleIdOffset = 12;
constexpr u32 moduleRecordSize = 40;  // the last field read is the u32 at 36

// Appends to a list line, never past its end.
void lineAppend(char* line, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The line must already hold a terminated text, since its length is where writing begins; the
// handlers start it with snprintf. Text that does not fit is cut, and further calls on a full line
// do nothing.
void lineAppend(char* line, const char* format, ...) {
    const std::size_t used = std::strlen(line);
    if (used + 1 >= deci2LineSize) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(line + used, deci2LineSize - used, format, args);
    va_end(args);
}

// The first step of every reply: the whole request, code + 1.
void replyFromRequest(const u8* request, u8* reply, u32 codeOffset) {
    std::memcpy(reply, request, deci2BufferSize);
    reply[codeOffset] = static_cast<u8>(request[codeOffset] + 1);
}

// The cast keeps only the low 16 bits, so callers have to hold the length to deci2MaxMessage
// themselves.
void setLength(u8* message, u32 length) { deci2Write16(message, static_cast<u16>(length)); }

// A NUL-terminated text of the request, bounded by the buffer's end.
int requestTextLength(const u8* request, u32 offset) {
    return static_cast<int>(strnlen(reinterpret_cast<const char*>(request + offset), deci2BufferSize - offset));
}

// The host bytes behind an IOP address, when `size` bytes from it lie on one backed page.
const u8* iopHostBytes(u32 address, u32 size) {
    const u8* page = iopPageReadLut[address >> iopPageShift];
    const u32 offset = address & (iopPageSize - 1);
    if (!page || offset + size > iopPageSize) return nullptr;
    return page + offset;
}

// Walks the IOP module list, at most `limit` records: a list that points
// back into itself must still end. Calls visit(record) until it returns false.
template <typename Visit>
void iopWalkModules(u32 limit, Visit visit) {
    if (!iopPageReadLut[0]) return;
    u32 address = iopModuleListHead;
    // The walk also ends at a next address of 0, at a record without memory behind it or when the
    // visitor has seen enough.
    for (u32 walked = 0; walked < limit; ++walked) {
        const u8* record = iopHostBytes(address, moduleRecordSize);
        if (!record || !visit(record)) return;
        address = deci2Read32(record + moduleNextOffset);
        if (address == 0) return;
    }
}

// Sends 25 separate control messages: two with code 0 that carry a node letter, then 23 with code
// 1 that carry a protocol number. The channels named are 0 to 9 and 15 of each TTYP range, for
// example 0x0220 to 0x0229 and 0x022F.
void netmpAnnounce() {
    auto announce = [](u8 source, u8 code, u16 payload) {
        u8 bytes[2];
        deci2Write16(bytes, payload);
        deci2SendControl(deci2ProtocolControl, source, deci2NodeHost, controlTypeAnnounce, code, bytes, 2);
    };
    announce(deci2NodeHost, 0, deci2NodeIop);
    announce(deci2NodeHost, 0, deci2NodeEe);
    announce(deci2NodeIop, 1, deci2ProtocolIloadp);
    for (u16 n = 0; n < 10; ++n) {
        announce(deci2NodeEe, 1, static_cast<u16>(deci2ProtocolTtypEe + n));
        announce(deci2NodeEe, 1, static_cast<u16>(deci2ProtocolTtypIop + n));
    }
    announce(deci2NodeEe, 1, deci2ProtocolTtypEe + 0xF);
    announce(deci2NodeEe, 1, deci2ProtocolTtypIop + 0xF);
}

}  // namespace

void deci2SwapAddresses(u8* header) {
    const u8 source = header[6];
    header[6] = header[7];
    header[7] = source;
}

// The reply is the 12-byte control header alone, so a payload in the request is not sent back.
void deci2ControlReply(const u8* request, u8* reply, char*) {
    replyFromRequest(request, reply, controlCodeOffset);
    setLength(reply, controlHeaderSize);
    deci2Send(reply);
}

// Builds the message on the stack, leaving the shared reply buffer alone. A payload over 64 bytes
// is refused with 0, the same value a failed send gives. The payload may be null when the length
// is 0.
int deci2SendControl(u16 protocol, u8 source, u8 destination, u8 type, u8 code, const void* payload, int length) {
    constexpr int maxPayload = 64;
    if (length < 0 || length > maxPayload) return 0;
    u8 message[controlHeaderSize + maxPayload] = {};
    // A 2-byte payload gives a length of 14; the buffer's unused tail is not sent.
    setLength(message, controlHeaderSize + static_cast<u32>(length));
    deci2Write16(message + 4, protocol);
    message[6] = source;
    message[7] = destination;
    message[controlTypeOffset] = type;
    message[controlCodeOffset] = code;
    if (length) std::memcpy(message + controlHeaderSize, payload, static_cast<std::size_t>(length));
    return deci2Send(message);
}

void netmpHandler(const u8* request, u8* reply, char* line) {
    const u32 length = deci2MessageLength(request);
    const u8 code = request[netmpCodeOffset];
    replyFromRequest(request, reply, netmpCodeOffset);
    reply[netmpResultOffset] = 0;
    u32 replyLength = netmpReplySize;
    std::snprintf(line, deci2LineSize, "[NETMP %c->%c/%04X] ", request[6], request[7], length);
    switch (code) {
    case 0: {
        lineAppend(line, "code=CONNECT");
        // The comparison comes first because the subtraction is unsigned and would wrap for a
        // short message. A length of 18 gives (18 - 10) / 4 = 2 entries; the largest length gives
        // 16381, which still lie inside the request buffer.
        const u32 entries = length < netmpDataOffset ? 0 : (length - netmpDataOffset) / 4;
        for (u32 i = 0; i < entries; ++i) {
            const u8* entry = request + netmpDataOffset + 4 * i;
            lineAppend(line, " %04X/%d", deci2Read16(entry + 2), entry[0]);
        }
        break;
    }
    case 2: {
        u64 ee, iop;
        // Copied rather than read through a u64 pointer, because offsets 12 and 20 are not
        // multiples of 8.
        std::memcpy(&ee, request + 12, 8);
        std::memcpy(&iop, request + 20, 8);
        lineAppend(line, "code=RESET EE=0x%llX IOP=0x%llX", static_cast<unsigned long long>(ee),
                   static_cast<unsigned long long>(iop));
        break;
    }
    case 4:
        lineAppend(line, "code=MESSAGE %.*s", requestTextLength(request, netmpDataOffset),
                   reinterpret_cast<const char*>(request + netmpDataOffset));
        break;
    case 6:
        lineAppend(line, "code=STATUS");
        // The two bytes after the result are those of the request, left in place by the initial
        // copy.
        replyLength = 12;
        break;
    case 8:
        lineAppend(line, "code=KILL protocol=0x%04X", deci2Read16(request + netmpDataOffset));
        break;
    case 10:
        lineAppend(line, "code=VERSION %.*s", requestTextLength(request, netmpDataOffset),
                   reinterpret_cast<const char*>(request + netmpDataOffset));
        std::memcpy(reply + netmpDataOffset, netmpVersion, std::strlen(netmpVersion) + 1);
        // The terminator is copied but not counted: the five characters of the version make the
        // length 15.
        replyLength = netmpDataOffset + static_cast<u32>(std::strlen(netmpVersion));
        break;
    default:
        // The result is printed from the request because the reply's own has already been set to
        // 0.
        lineAppend(line, "code=%d[unknown] result=%d", code, request[netmpResultOffset]);
        break;
    }
    setLength(reply, replyLength);
    deci2Send(reply);
    // Announced after the reply has been handed over, so the host gets the answer to its RESET
    // before the list of nodes and protocols.
    if (code == 2) netmpAnnounce();
}

void iloadpHandler(const u8* request, u8* reply, char* line) {
    static const char* const names[] = {"START", "REMOVE", "LIST", "INFO", "WATCH"};
    const u8 code = request[iloadpCodeOffset];
    const u32 moduleId = deci2Read32(request + iloadpModuleOffset);
    replyFromRequest(request, reply, iloadpCodeOffset);
    reply[iloadpResultOffset] = 0;
    // Only the reply is turned round; the log line below still shows the direction in which the
    // request came.
    deci2SwapAddresses(reply);
    std::snprintf(line, deci2LineSize, "[ILOADP %c->%c/%04X] ", request[6], request[7], deci2MessageLength(request));
    // Known codes are the even numbers 0 to 8, and half the code is the index: 6 gives names[3],
    // INFO. The range test keeps larger codes out of the table.
    if (code % 2 == 0 && code / 2 < 5)
        lineAppend(line, "code=%s action=%d stamp=%d moduleId=0x%X", names[code / 2], request[iloadpActionOffset],
                   request[iloadpStampOffset], moduleId);
    else
        lineAppend(line, "code=%d[unknown]", code);

    // This length stands for every code without a body, and for an INFO request whose module is
    // not found; the result byte is 0 there too.
    u32 replyLength = iloadpDataOffset;
    if (code == 4) {
        // The ids must fit the 16-bit length field.
        u32 count = 0;
        // The limit is (65535 - 16) / 4 = 16379 records, so the longest reply is 16 + 4 * 16379 =
        // 65532 bytes.
        iopWalkModules((deci2MaxMessage - iloadpDataOffset) / 4, [&](const u8* record) {
            deci2Write32(reply + iloadpDataOffset + 4 * count, deci2Read16(record + moduleIdOffset));
            ++count;
            return true;
        });
        replyLength = iloadpDataOffset + 4 * count;
    } else if (code == 6) {
        iopWalkModules(deci2BufferSize, [&](const u8* record) {
            // The record's id has 16 bits and the requested one 32, so a request above 0xFFFF
            // matches no module.
            if (deci2Read16(record + moduleIdOffset) != moduleId) return true;
            u8* body = reply + iloadpDataOffset;
            std::memcpy(body + 0, record + 8, 2);
            std::memcpy(body + 2, record + 10, 2);
            std::memcpy(body + 4, record + 24, 16);
            // Clears bytes that would otherwise echo the request. With them the body fills 32
            // bytes and ends at offset 48, where the name begins.
            std::memset(body + 20, 0, 12);
            // A name on a page without memory is sent as an empty name; a
            // name that runs to the page's end stops there.
            const u32 nameAddress = deci2Read32(record + moduleNameOffset);
            const u8* name = iopHostBytes(nameAddress, 1);
            // Leaves room for the terminator and the rounding: 65483 characters at most give a
            // final length of 65532.
            const u32 room = deci2MaxMessage - iloadpInfoNameOffset - 4;
            u32 nameLength = 0;
            if (name) {
                const u32 left = iopPageSize - (nameAddress & (iopPageSize - 1));
                // The lookup above vouches for one byte only, so the scan is also held to what is
                // left of that page.
                nameLength = static_cast<u32>(strnlen(reinterpret_cast<const char*>(name), left < room ? left : room));
                std::memcpy(reply + iloadpInfoNameOffset, name, nameLength);
            }
            reply[iloadpInfoNameOffset + nameLength] = 0;
            // Counts the terminator and rounds up to a multiple of 4: a name of 5 characters gives
            // 48 + 5 + 1 = 54, sent as 56.
            replyLength = (iloadpInfoNameOffset + nameLength + 1 + 3) & ~3u;
            // Ends the walk at the first match, so a later record with the same id cannot
            // overwrite the reply.
            return false;
        });
    }
    setLength(reply, replyLength);
    deci2Send(reply);
}
