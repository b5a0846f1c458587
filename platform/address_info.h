// For the two socket layers alone: the first IPv4 address of a name lookup's
// result list, which POSIX (addrinfo) and Windows (ADDRINFOW) give in the same
// shape. Nothing above the platform layer includes this header.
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
