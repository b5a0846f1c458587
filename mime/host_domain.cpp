#include "mime/host_domain.h"

#include <cstring>

#include "platform/sockets.h"

namespace {

constexpr int32_t kHostNameSize = 256;

using NameReading = int (*)(char*, int32_t);

// The first reading that gives a name with a dot in it, neither at its start
// nor at its end ("vm." is still a single label).
std::string FirstDottedName(const NameReading (&readings)[2])
{
    for (NameReading read : readings) {
        char name[kHostNameSize] = {};
        if (read(name, kHostNameSize) != 0) continue;
        name[kHostNameSize - 1] = '\0';
        size_t length = std::strlen(name);
        while (length > 0 && name[length - 1] == '.') --length;
        const char* dot = static_cast<const char*>(std::memchr(name, '.', length));
        if (dot && dot != name) return std::string(name, length);
    }
    return {};
}

} // namespace

std::string FullyQualifiedHostName()
{
    static constexpr NameReading kReadings[2] = {GetLocalHostName, GetFullyQualifiedHostName};
    return FirstDottedName(kReadings);
}
