#include "debug/ttyp.h"

#include <cstring>

#include "services/log.h"

volatile u32 deci2Connected = 0;
void (*deci2SendPacket)(const u8* data, u32 size) = nullptr;

namespace {
void put16(u8* p, u16 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}
}  // namespace

void ttypSend(u16 channel, char cpu, const char* text) {
    constexpr u32 headerSize = 12;
    u32 length = static_cast<u32>(std::strlen(text));
    if (length + headerSize > ttypMaxPacket) {
        showMessage("TTYP: Buffer overflow");
        return;
    }
    u8 packet[ttypMaxPacket];
    put16(packet + 0, static_cast<u16>(length + headerSize));
    put16(packet + 2, 0);
    put16(packet + 4, static_cast<u16>((cpu == 'E' ? 0x220 : 0x110) + channel));
    packet[6] = static_cast<u8>(cpu);
    packet[7] = 'H';
    std::memset(packet + 8, 0, 4);
    std::memcpy(packet + headerSize, text, length);
    if (deci2SendPacket) deci2SendPacket(packet, length + headerSize);
}
