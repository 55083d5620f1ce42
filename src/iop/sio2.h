// SIO2: the serial controller the console's own drivers reach the pads and
// memory cards through. A transfer is up to 16 port commands (the param
// words); their command bytes go through the SIO's byte protocol one by one,
// and every reply byte is kept for the guest to read back.
#pragma once

#include <zlib.h>

#include <cstddef>

#include "types.h"

constexpr u32 sio2ParamCount = 16;
constexpr u32 sio2SendCount = 4;
constexpr u32 sio2ReplySize = 1024;

// The SIO2 state, saved and loaded raw: never reorder.
struct Sio2State {
    u32 recv1;  // set by the SIO's first bytes
    u32 send1[sio2SendCount];
    u32 send2[sio2SendCount];
    u32 reserved0;
    u32 param[sio2ParamCount];  // the port commands
    u32 recv3;                  // code left by the SIO's card commands, or 0
    u32 replyLength;            // bytes in reply
    u8 reserved1[36];
    u32 ctrl;
    u32 intr;      // stored only
    u32 word8278;  // stored only
    u32 word827C;  // stored only
    u32 replyPosition;  // next reply byte to hand out
    u32 reserved2;
    u32 cmdport;    // next param word to start
    u32 cmdlength;  // bytes left in the current port command
    u8 reply[sio2ReplySize];
};
static_assert(sizeof(Sio2State) == 1204);
static_assert(offsetof(Sio2State, send1) == 4);
static_assert(offsetof(Sio2State, send2) == 20);
static_assert(offsetof(Sio2State, param) == 40);
static_assert(offsetof(Sio2State, recv3) == 104);
static_assert(offsetof(Sio2State, replyLength) == 108);
static_assert(offsetof(Sio2State, ctrl) == 148);
static_assert(offsetof(Sio2State, intr) == 152);
static_assert(offsetof(Sio2State, word8278) == 156);
static_assert(offsetof(Sio2State, word827C) == 160);
static_assert(offsetof(Sio2State, replyPosition) == 164);
static_assert(offsetof(Sio2State, cmdport) == 172);
static_assert(offsetof(Sio2State, cmdlength) == 176);
static_assert(offsetof(Sio2State, reply) == 180);
// Zero when the program starts; no reset clears it.
extern Sio2State sio2State;

// A param word: bit 0 the port, bits 8-16 the command's length in bytes.
constexpr u32 sio2ParamPort2 = 1u << 0;
inline u32 sio2ParamLength(u32 param) { return (param >> 8) & 0x1FF; }
// CTRL bit 0: the command bytes are in, the reply may be read.
constexpr u32 sio2CtrlStart = 1u << 0;
// The SIO control values a port command selects, and the SIO reset.
constexpr u16 sio2SioPort1 = 0x0002;
constexpr u16 sio2SioPort2 = 0x2002;
constexpr u16 sio2SioReset = 0x0040;
// Recv2 always reads this.
constexpr u32 sio2Recv2Value = 0xF;
// The only CHCR values the two DMA channels serve.
constexpr u32 sio2Dma11Chcr = 0x01000201;
constexpr u32 sio2Dma12Chcr = 0x41000200;

u32 sio2GetParam(int index);
void sio2SetParam(int index, u32 value);
u32 sio2GetSend1(int index);
void sio2SetSend1(int index, u32 value);
u32 sio2GetSend2(int index);
void sio2SetSend2(int index, u32 value);
// DATAIN: one command byte through the SIO.
void sio2_fifoIn(u8 value);
// DATAOUT: the next reply byte, 0 past the reply.
u8 sio2ReadDataOut();
u32 sio2GetCtrl();
void sio2SetCtrl(u32 value);
u32 sio2GetRecv1();
u32 sio2GetRecv2();
u32 sio2GetRecv3();
u32 sio2Get8278();
void sio2Set8278(u32 value);
u32 sio2Get827C();
void sio2Set827C(u32 value);
u32 sio2GetIntr();
void sio2SetIntr(u32 value);
// DMA 11 (command bytes in) and 12 (reply out).
void sio2Dma11(u32 madr, u32 bcr, u32 chcr);
void sio2Dma12(u32 madr, u32 bcr, u32 chcr);
