// Windows Sockets as the connection uses it: start and stop, literal IPv4 and
// IPv6 addresses and the name lookup, overlapped stream sockets, the event-based
// connect with a time-out, the local host name, shutdown and close.
//
// Each call does what the one Windows call named beside it does, with its
// results: calls that return int give 0 on success and -1 (SOCKET_ERROR) on
// failure with the error in LastSocketError(), unless said otherwise. A socket
// is an IoHandle, kInvalidIoHandle (INVALID_SOCKET) when there is none; reads
// and writes on it go through platform/io.h.
//
// On POSIX: the start is a count, sockets are descriptors, the connect event
// is a poll for the connection's completion. Addresses keep the Windows layout
// and family numbers on both systems; the POSIX layer translates them at the
// system call.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/types.h"

constexpr uint16_t kAfInet = 2;   // AF_INET
constexpr uint16_t kAfInet6 = 23; // AF_INET6 as Windows numbers it
constexpr uint32_t kInaddrNone = 0xFFFFFFFFu;

// The layout of sockaddr_in: family, port and address in network byte order,
// eight zero bytes.
struct SocketAddressIpv4 {
    uint16_t family = kAfInet;
    uint16_t port = 0;
    uint32_t address = kInaddrNone;
    uint8_t zero[8] = {};
};
static_assert(sizeof(SocketAddressIpv4) == 16, "sockaddr_in is 16 bytes");

// An address of either family, laid out as Windows lays out sockaddr_in (16
// bytes) and sockaddr_in6 (28): family, port in network byte order, then for
// IPv4 the 4 address bytes and 8 zero bytes, for IPv6 the flow information
// (4 bytes), the 16 address bytes and the scope id (4 bytes).
struct SocketAddress {
    uint16_t family = 0; // kAfInet or kAfInet6
    uint16_t port = 0;
    uint8_t rest[24] = {};
};
static_assert(sizeof(SocketAddress) == 28, "sockaddr_in6 is 28 bytes");

// The length of the sockaddr that `address` holds: 28 for IPv6, else 16.
inline int32_t SocketAddressLength(const SocketAddress& address) { return address.family == kAfInet6 ? 28 : 16; }

// The raw address bytes of `address`: 16 for IPv6, else 4.
inline const uint8_t* SocketAddressBytes(const SocketAddress& address)
{
    return address.family == kAfInet6 ? address.rest + 4 : address.rest;
}

// WSAStartup(version, &data): 0 or the error code itself.
int SocketsStartup(uint16_t version);

// WSACleanup().
int SocketsCleanup();

// WSAGetLastError().
uint32_t LastSocketError();

// htons.
uint16_t HostToNetworkShort(uint16_t value);

// WSAStringToAddressW(text, AF_INET, nullptr, address, &length): an IPv4
// literal, optionally followed by a colon and a port, which then goes into the
// address. `length` is in-out (at least 16 in). The POSIX stand-in takes four
// decimal numbers separated by points, as inet_pton does.
int StringToIpv4Address(const char16_t* text, SocketAddressIpv4* address, int32_t* length);

// WSAStringToAddressW(text, AF_INET6, nullptr, address, &length) for an IPv6
// literal, bare ("2001:db8::25", optionally with a numeric scope "%3") or in
// brackets, which may be followed by a colon and a port ("[2001:db8::25]:25").
// Nothing is looked up. 0, or -1 with kWsaEInval for anything else.
int StringToIpv6Address(const char16_t* text, SocketAddress* address);

// GetAddrInfoW(name, nullptr, {AF_UNSPEC, SOCK_STREAM, IPPROTO_TCP}): every
// IPv4 and IPv6 address of the result, in the resolver's order, each once and
// with port 0, replaces the contents of `addresses`. 0 or the lookup's error
// code (kWsaHostNotFound when the name has no address), waited for at most
// `milliseconds` (kInfinite: no limit): kWsaETimedOut when the name service has
// not answered by then. A resolver that never answers must not hold the
// caller's thread; the lookup it abandons finishes on a thread of its own.
int LookupAddresses(const char16_t* name, uint32_t milliseconds, std::vector<SocketAddress>& addresses);

// WSASocketW(family, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED), with
// the family as Windows numbers it.
IoHandle CreateOverlappedStreamSocket(int family);

// setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, TRUE): every write goes out at
// once instead of waiting for the peer to acknowledge the one before.
int DisableSendDelay(IoHandle socket);

// WSACreateEvent(): nullptr (WSA_INVALID_EVENT) on failure.
void* CreateNetworkEvent();

// WSACloseEvent(event): true on success.
bool CloseNetworkEvent(void* event);

// WSAEventSelect(socket, event, FD_CONNECT): also puts the socket into
// non-blocking mode.
int SelectConnectEvent(IoHandle socket, void* event);

// WSAConnect(socket, address, length, nullptr, nullptr, nullptr, nullptr), the
// address a SocketAddressIpv4 or SocketAddress. On a non-blocking socket it fails with kWsaEWouldBlock while the connection is
// under way.
int StartConnect(IoHandle socket, const void* address, int32_t length);

// WaitForSingleObject(event, milliseconds) == WAIT_OBJECT_0.
bool WaitForNetworkEvent(void* event, uint32_t milliseconds);

// WSAEnumNetworkEvents(socket, nullptr, &events) on a cleared record: the
// error code of the connect event, 0 when the connection was made.
uint32_t ConnectEventError(IoHandle socket);

// gethostname(name, length).
int GetLocalHostName(char* name, int32_t length);

// GetComputerNameExA(ComputerNameDnsFullyQualified, name, &size): 0, or -1
// with the error in LastSocketError(). On POSIX the canonical name that the
// system's resolver gives for gethostname's name (getaddrinfo with
// AI_CANONNAME), which asks nothing beyond what the resolver itself is set up
// to ask.
int GetFullyQualifiedHostName(char* name, int32_t length);

// getsockname(socket, address, &length), with the family as Windows numbers
// it: the raw address bytes (4 for IPv4, 16 for IPv6) of the connection's
// local end are copied into `bytes`.
struct LocalSocketAddress {
    uint16_t family = 0;
    uint8_t bytes[16] = {};
};
int GetLocalSocketAddress(IoHandle socket, LocalSocketAddress* address);

// shutdown(socket, SD_BOTH).
int ShutdownSocket(IoHandle socket);

// closesocket(socket).
int CloseSocket(IoHandle socket);

// How many bytes of the data sent on the socket the peer has acknowledged so
// far, a count that only grows: Linux TCP_INFO's tcpi_bytes_acked; Windows
// WSAIoctl(SIO_TCP_INFO) version 0, BytesOut less BytesInFlight. False where the
// system does not tell (older Windows, Wine) and on a handle that is no socket.
bool AcknowledgedBytes(IoHandle socket, uint64_t& acknowledged);

// A socket, shut down and closed when it goes out of scope unless the owner
// has closed it first.
class ScopedSocket {
public:
    ScopedSocket() = default;
    ~ScopedSocket() { Drop(); }
    ScopedSocket(const ScopedSocket&) = delete;
    ScopedSocket& operator=(const ScopedSocket&) = delete;

    // Takes `socket`, dropping the one held before.
    void Reset(IoHandle socket)
    {
        Drop();
        socket_ = socket;
    }
    // shutdown and closesocket, whatever either says: the socket is gone.
    void Drop()
    {
        if (socket_ == kInvalidIoHandle) return;
        ShutdownSocket(socket_);
        CloseSocket(socket_);
        socket_ = kInvalidIoHandle;
    }
    // closesocket alone. The socket is gone even when the close fails: keeping
    // its number would have it closed a second time, perhaps as someone else's
    // handle. True when the close succeeded.
    bool Close()
    {
        bool closed = CloseSocket(socket_) == 0;
        socket_ = kInvalidIoHandle;
        return closed;
    }
    IoHandle Get() const { return socket_; }
    bool IsOpen() const { return socket_ != kInvalidIoHandle; }

private:
    IoHandle socket_ = kInvalidIoHandle;
};

// A network event (CreateNetworkEvent), closed when it goes out of scope.
// Get() is null when it could not be made.
class ScopedNetworkEvent {
public:
    ScopedNetworkEvent() : event_(CreateNetworkEvent()) {}
    ~ScopedNetworkEvent()
    {
        if (event_) CloseNetworkEvent(event_);
    }
    ScopedNetworkEvent(const ScopedNetworkEvent&) = delete;
    ScopedNetworkEvent& operator=(const ScopedNetworkEvent&) = delete;

    void* Get() const { return event_; }

private:
    void* event_;
};
