// For the two socket layers alone: the first IPv4 address of a name lookup's
// result list, which POSIX (addrinfo) and Windows (ADDRINFOW) give in the same
// shape, and a socket's local address, which both give as a sockaddr_storage.
// Nothing above the platform layer includes this header.
#pragma once

#include <cstring>

#include "platform/sockets.h"

// Copies the first entry of the list that is an IPv4 address into `address`.
// False when the list holds none.
template <typename AddressInfo>
bool CopyFirstIpv4Address(const AddressInfo* list, SocketAddressIpv4* address)
{
    for (const AddressInfo* entry = list; entry; entry = entry->ai_next) {
        if (entry->ai_family == kAfInet && entry->ai_addrlen >= sizeof(SocketAddressIpv4)) {
            std::memcpy(static_cast<void*>(address), entry->ai_addr, sizeof(SocketAddressIpv4));
            return true;
        }
    }
    return false;
}

// Copies the IPv4 or IPv6 address of `local` (a sockaddr_storage; In4 and In6
// the system's sockaddr_in and sockaddr_in6, inet6Family its AF_INET6) into
// `address`. False for any other family.
template <typename In4, typename In6, typename Storage>
bool CopyLocalAddress(const Storage& local, int inet6Family, LocalSocketAddress* address)
{
    *address = LocalSocketAddress{};
    if (local.ss_family == kAfInet) {
        address->family = kAfInet;
        std::memcpy(address->bytes, &reinterpret_cast<const In4&>(local).sin_addr, 4);
        return true;
    }
    if (local.ss_family == inet6Family) {
        address->family = kAfInet6;
        std::memcpy(address->bytes, &reinterpret_cast<const In6&>(local).sin6_addr, 16);
        return true;
    }
    return false;
}
