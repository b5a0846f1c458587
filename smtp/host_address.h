// The addresses of the server, a local of one connection attempt. A literal
// address is taken as it is written, without asking the name service: IPv4
// ("192.0.2.25") as Windows reads it, IPv6 bare ("2001:db8::25") or in
// brackets ("[2001:db8::25]"). A name is resolved to every IPv4 and IPv6
// address it has, in the resolver's order. Either way the port given replaces
// any port written with the literal. An empty name is no server.
//
// HostAddressList holds the whole list; HostAddress, for a caller that
// connects to one address, picks the first IPv4 address, or the first address
// when the name has no IPv4 one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/sockets.h"

// The longest printable address with its terminator: INET6_ADDRSTRLEN.
constexpr size_t kAddressTextSize = 46;

// `address` as the messages print it: "192.0.2.25", or IPv6 in the canonical
// form of RFC 5952 ("2001:db8::25", "::ffff:192.0.2.25"), with "%" and the
// scope id when there is one and it fits. May throw std::bad_alloc.
void FormatAddressText(const SocketAddress& address, char (&text)[kAddressTextSize]);

struct HostAddressEntry {
    SocketAddress address; // with the port
    int32_t length = 0;    // of the sockaddr in `address`
    char text[kAddressTextSize] = {};
};

class HostAddressList {
public:
    // Fills the list: 0 on success, otherwise a nonzero Windows Sockets error
    // code with the list empty. An empty host is no server (kWsaHostNotFound).
    // The lookup of a name is waited for at most `milliseconds` (kInfinite: no
    // limit), then fails with kWsaETimedOut.
    int Resolve(const char16_t* host, uint16_t port, uint32_t milliseconds);
    void Clear();

    const HostAddressEntry* begin() const { return entries_.data(); }
    const HostAddressEntry* end() const { return entries_.data() + entries_.size(); }
    size_t Size() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    // True when the host was a literal, which no lookup was made for.
    bool IsLiteral() const { return literal_; }
    // The first IPv4 address, else the first address; null when there is none.
    const HostAddressEntry* FirstIpv4OrFirst() const;

private:
    bool TakeLiteral(const char16_t* host, uint16_t port);
    int LookUp(const char16_t* host, uint16_t port, uint32_t milliseconds);

    std::vector<HostAddressEntry> entries_;
    bool literal_ = false;
};

struct HostAddress {
    HostAddress() = default;
    HostAddress(const HostAddress&) = delete;
    HostAddress& operator=(const HostAddress&) = delete;

    // Fills `address` and `addressLength` with list.FirstIpv4OrFirst(): 0 on
    // success, otherwise the list's error code, with `address` null and
    // `addressLength` 0.
    int ResolveHost(const char16_t* host, uint16_t port, uint32_t milliseconds);
    // Drops the list (and `address` with it).
    void Release();

    const SocketAddress* address = nullptr; // inside `list`
    int32_t addressLength = 0;
    HostAddressList list;
};
