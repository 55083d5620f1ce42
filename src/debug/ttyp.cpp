#include "debug/ttyp.h"

#include <cstring>
#include <mutex>

#include "debug/deci2.h"
#include "services/log.h"

volatile u32 deci2Connected = 0;
int (*deci2SendPacket)(const u8* data, u32 size) = nullptr;

namespace {
// Held around each whole message on the connection, whichever thread sends it.
std::mutex deci2SendLock;
// The TTYP message is built here, under the send lock, so no thread rebuilds
// it while another is sending it.
u8 ttypBuffer[ttypMaxPacket];
constexpr u32 ttypHeaderSize = 12;

int deci2SendLocked(const u8* message, u32 size) {
    if (!deci2SendPacket) return 0;
    return deci2SendPacket(message, size);
}
}  // namespace

int deci2Send(const u8* message) {
    std::lock_guard<std::mutex> guard(deci2SendLock);
    return deci2SendLocked(message, deci2MessageLength(message));
}

void ttypSend(u16 channel, char cpu, const char* text) {
    const u32 length = static_cast<u32>(std::strlen(text)) + ttypHeaderSize;
    if (length > ttypMaxPacket) {
        showMessage("TTYP: Buffer overflow");
        return;
    }
    std::lock_guard<std::mutex> guard(deci2SendLock);
    deci2Write16(ttypBuffer + 0, static_cast<u16>(length));
    deci2Write16(ttypBuffer + 2, 0);
    deci2Write16(ttypBuffer + 4, static_cast<u16>((cpu == 'E' ? deci2ProtocolTtypEe : deci2ProtocolTtypIop) + channel));
    ttypBuffer[6] = static_cast<u8>(cpu);
    ttypBuffer[7] = deci2NodeHost;
    deci2Write32(ttypBuffer + 8, 0);
    std::memcpy(ttypBuffer + ttypHeaderSize, text, length - ttypHeaderSize);
    deci2SendLocked(ttypBuffer, length);
}
