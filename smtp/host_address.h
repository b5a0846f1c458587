// The resolved address of the server, a local of one connection attempt. A
// literal IPv4 address is taken as it is written, without asking the name
// service; a name is resolved to its first IPv4 address. Either way the port
// given replaces any port written with the literal. An empty name is no server.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/sockets.h"

struct HostAddress {
    HostAddress() = default;
    HostAddress(const HostAddress&) = delete;
    HostAddress& operator=(const HostAddress&) = delete;

    // Fills `address` and `addressLength`: 0 on success, otherwise a nonzero
    // Windows Sockets error code, with `address` null. An empty host is no
    // server (kWsaHostNotFound). The lookup of a name is waited for at most
    // `milliseconds` (kInfinite: no limit), then fails with kWsaETimedOut.
    int ResolveHost(const char16_t* host, uint16_t port, uint32_t milliseconds);
    // Drops the name-service result (and `address` with it).
    void Release();

    SocketAddressIpv4* address = nullptr;  // `literal` or the address inside `lookupResult`
    int32_t addressLength = sizeof(SocketAddressIpv4);
    SocketAddressIpv4 literal;             // AF_INET, INADDR_NONE until a literal is parsed
    std::unique_ptr<SocketAddressIpv4> lookupResult;
};
