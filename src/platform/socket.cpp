/*
 * Wraps the POSIX calls for IPv4 TCP sockets. Addresses and ports pass through these functions in
 * host byte order and are swapped to network order only inside sockaddr_in. A server creates,
 * binds, listens and then accepts, while a client gets a connected socket from one call. Either
 * side then sends and receives on a plain descriptor, which the caller owns and has to close. No
 * state is kept here between calls.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

SocketHandle socketCreateTcp() {
    const int s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    return s < 0 ? socketInvalid : s;
}

bool socketBind(SocketHandle socket, u32 ipAddress, int port) {
    // A server reopened soon after the last one must not fail on the old connection's TIME_WAIT.
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(ipAddress);
    address.sin_port = htons(static_cast<u16>(port));
    return ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool socketListen(SocketHandle socket) { return ::listen(socket, SOMAXCONN) == 0; }

// Asks the system for the bound address, so a bind to port 0 can learn which port was picked.
int socketLocalPort(SocketHandle socket) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.sin_port);
}

u32 socketLocalAddress(SocketHandle socket) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return socketAnyAddress;
    return ntohl(address.sin_addr.s_addr);
}

// Either output pointer may be null, and both targets stay untouched on failure.
SocketHandle socketAccept(SocketHandle socket, u32* peerAddress, int* peerPort) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    int s;
    // A signal can interrupt the wait before a connection arrives; that is no failure, so wait
    // again.
    do {
        s = ::accept(socket, reinterpret_cast<sockaddr*>(&address), &size);
    } while (s < 0 && errno == EINTR);
    if (s < 0) return socketInvalid;
    if (peerAddress) *peerAddress = ntohl(address.sin_addr.s_addr);
    if (peerPort) *peerPort = ntohs(address.sin_port);
    return s;
}

SocketHandle socketConnect(u32 ipAddress, int port) {
    const SocketHandle s = socketCreateTcp();
    if (s == socketInvalid) return s;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(ipAddress);
    address.sin_port = htons(static_cast<u16>(port));
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        return socketInvalid;
    }
    return s;
}

// One send may take only part of the data: if 600 of 1000 bytes go first, the next pass offers the
// 400 from p + 600. After -1 the caller can't tell how much had already gone out.
int socketSend(SocketHandle socket, const void* data, int size) {
    const char* p = static_cast<const char*>(data);
    int sent = 0;
    while (sent < size) {
        // No SIGPIPE when the peer has gone: the error comes back as -1.
        const ssize_t n = ::send(socket, p + sent, static_cast<size_t>(size - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        sent += static_cast<int>(n);
    }
    return sent;
}

// Makes one successful recv at most, so a message may arrive in pieces and the caller must collect
// them. An expired receive timeout also gives -1.
int socketReceive(SocketHandle socket, void* data, int size) {
    ssize_t n;
    do {
        n = ::recv(socket, data, static_cast<size_t>(size), 0);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
}

// The descriptor stays open, so its number can't be reused while another thread is still leaving
// its call; socketClose must follow.
void socketShutdown(SocketHandle socket) {
    if (socket != socketInvalid) ::shutdown(socket, SHUT_RDWR);
}

void socketClose(SocketHandle socket) {
    if (socket != socketInvalid) ::close(socket);
}

namespace {
void setTimeout(SocketHandle socket, int option, int milliseconds) {
    timeval limit{};
    // Splits the time because tv_usec must stay below one million: 1500 ms becomes 1 s and 500000
    // us. Zero means no limit.
    limit.tv_sec = milliseconds / 1000;
    limit.tv_usec = (milliseconds % 1000) * 1000;
    ::setsockopt(socket, SOL_SOCKET, option, &limit, sizeof limit);
}
}  // namespace

void socketSetReceiveTimeout(SocketHandle socket, int milliseconds) { setTimeout(socket, SO_RCVTIMEO, milliseconds); }
void socketSetSendTimeout(SocketHandle socket, int milliseconds) { setTimeout(socket, SO_SNDTIMEO, milliseconds); }
