// The remote debugger's console channel, fed by the log.
#pragma once

#include "types.h"

// 1 while the remote-debugging server serves a connection; written only by the server.
extern volatile u32 deci2Connected;

// The connection: sends one whole message, returns the count sent or 0 on an
// error. The server installs its socket sender; null sends nothing. Called
// only by deci2Send, which keeps messages of different threads apart.
extern int (*deci2SendPacket)(const u8* data, u32 size);

constexpr u32 ttypMaxPacket = 2048;

// Sends one log line to the connected debugger as a TTYP console message.
void ttypSend(u16 channel, char cpu, const char* text);
