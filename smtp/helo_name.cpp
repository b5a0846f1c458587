#include "smtp/helo_name.h"

#include <cstdio>
#include <new>

#include "mime/host_domain.h"
#include "platform/sockets.h"

std::string AddressLiteral(uint16_t family, const uint8_t* bytes)
{
    char text[64];
    if (family == kAfInet6) {
        std::snprintf(text, sizeof text, "[IPv6:%x:%x:%x:%x:%x:%x:%x:%x]", bytes[0] << 8 | bytes[1],
                      bytes[2] << 8 | bytes[3], bytes[4] << 8 | bytes[5], bytes[6] << 8 | bytes[7],
                      bytes[8] << 8 | bytes[9], bytes[10] << 8 | bytes[11], bytes[12] << 8 | bytes[13],
                      bytes[14] << 8 | bytes[15]);
    } else {
        std::snprintf(text, sizeof text, "[%u.%u.%u.%u]", bytes[0], bytes[1], bytes[2], bytes[3]);
    }
    return text;
}

bool HeloName(IoHandle socket, std::string& name)
{
    try {
        name = FullyQualifiedHostName();
        if (!name.empty() && name.size() < kHeloNameSize) return true;
        LocalSocketAddress local;
        if (GetLocalSocketAddress(socket, &local) != 0) return false;
        name = AddressLiteral(local.family, local.bytes);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
