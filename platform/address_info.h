// For the two socket layers alone: the addresses of a name lookup's result
// list, which POSIX (addrinfo) and Windows (ADDRINFOW) give in the same shape,
// and a socket's local address, which both give as a sockaddr_storage. Both
// systems lay out sockaddr_in and sockaddr_in6 alike; only the number of
// AF_INET6 differs, which `inet6Family` gives. Nothing above the platform
// layer includes this header.
#pragma once

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/sockets.h"

// The system's sockaddr of `family` (its own numbering) and `length` as a
// SocketAddress. False for any other family or a sockaddr too short for it.
inline bool ToSocketAddress(int family, const void* sockaddr, size_t length, int inet6Family, SocketAddress* address)
{
    *address = SocketAddress{};
    if (family == kAfInet && length >= 16) {
        std::memcpy(static_cast<void*>(address), sockaddr, 16);
    } else if (family == inet6Family && length >= 28) {
        std::memcpy(static_cast<void*>(address), sockaddr, 28);
    } else {
        return false;
    }
    address->family = family == kAfInet ? kAfInet : kAfInet6;
    return true;
}

// Replaces `addresses` with every IPv4 and IPv6 address of the list, in the
// list's order and each once (a hosts file may name one address twice), with
// port 0. False when memory ran out.
template <typename AddressInfo>
bool CollectAddresses(const AddressInfo* list, int inet6Family, std::vector<SocketAddress>& addresses)
{
    try {
        addresses.clear();
        for (const AddressInfo* entry = list; entry; entry = entry->ai_next) {
            SocketAddress address;
            if (!ToSocketAddress(entry->ai_family, entry->ai_addr, entry->ai_addrlen, inet6Family, &address)) continue;
            address.port = 0;
            auto same = [&address](const SocketAddress& seen) {
                return std::memcmp(&seen, &address, sizeof seen) == 0;
            };
            if (std::none_of(addresses.begin(), addresses.end(), same)) addresses.push_back(address);
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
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
