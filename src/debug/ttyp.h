// The remote debugger's console channel, fed by the log.
#pragma once

#include "types.h"

// 1 while the remote-debugging server serves a connection; written only by the server.
extern volatile u32 deci2Connected;

// Where a built packet goes while connected; the server installs it.
extern void (*deci2SendPacket)(const u8* data, u32 size);

constexpr u32 ttypMaxPacket = 2048;

// Sends one log line to the connected debugger as a TTYP console packet.
void ttypSend(u16 channel, char cpu, const char* text);
