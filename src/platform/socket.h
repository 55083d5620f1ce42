// TCP sockets: the one listening socket and the one client of the remote debugger.
#pragma once

#include "types.h"

using SocketHandle = int;
constexpr SocketHandle socketInvalid = -1;

// IPv4 addresses with the first written byte in bits 24-31.
constexpr u32 socketAnyAddress = 0;                // every local interface
constexpr u32 socketLoopbackAddress = 0x7F000001;  // 127.0.0.1

// A TCP stream socket, or socketInvalid.
SocketHandle socketCreateTcp();
// Binds to the port on one local address, or on every interface with
// socketAnyAddress (port 0: one the system picks); false on failure.
bool socketBind(SocketHandle socket, u32 address, int port);
// Listens with the largest backlog the system allows; false on failure.
bool socketListen(SocketHandle socket);
// The port a bound socket is on, 0 when unknown.
int socketLocalPort(SocketHandle socket);
// The local address a bound socket is on, socketAnyAddress when unknown.
u32 socketLocalAddress(SocketHandle socket);
// Waits for one connection; the peer's IPv4 address (first written byte in
// bits 24-31) and port. socketInvalid on failure.
SocketHandle socketAccept(SocketHandle socket, u32* peerAddress, int* peerPort);
// Connects to address:port (the tests' client); socketInvalid on failure.
SocketHandle socketConnect(u32 address, int port);
inline SocketHandle socketConnectLoopback(int port) { return socketConnect(socketLoopbackAddress, port); }
// Sends all bytes; the count sent, or -1 on an error.
int socketSend(SocketHandle socket, const void* data, int size);
// Receives at most size bytes: the count, 0 when the peer closed, -1 on an error.
int socketReceive(SocketHandle socket, void* data, int size);
// Ends both directions, which wakes a thread blocked in accept or receive.
void socketShutdown(SocketHandle socket);
void socketClose(SocketHandle socket);
// Bounds each later receive on the socket to the given time (the tests' client).
void socketSetReceiveTimeout(SocketHandle socket, int milliseconds);
// Bounds each later send: a send that cannot go on for that long fails.
void socketSetSendTimeout(SocketHandle socket, int milliseconds);
