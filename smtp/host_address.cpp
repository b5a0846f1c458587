#include "smtp/host_address.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/types.h"

namespace {

// The longest run of at least two zero groups among the first `count`, the
// first of equals (RFC 5952, 4.2.2 and 4.2.3): its start, `count` when none.
int LongestZeroRun(const uint16_t* groups, int count, int& length)
{
    int start = count;
    length = 1;
    for (int i = 0; i < count;) {
        int run = 0;
        while (i + run < count && groups[i + run] == 0) ++run;
        if (run > length) {
            start = i;
            length = run;
        }
        i += run > 0 ? run : 1;
    }
    return start;
}

// ::ffff:0:0/96, which RFC 5952 (5) prints with its IPv4 address dotted.
bool IsIpv4Mapped(const uint8_t* bytes)
{
    static const uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(bytes, kPrefix, sizeof kPrefix) == 0;
}

// At most 39 characters, or 45 for a mapped IPv4 address.
std::string Ipv6Text(const uint8_t* bytes)
{
    uint16_t groups[8];
    for (int i = 0; i < 8; ++i) groups[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    const bool mapped = IsIpv4Mapped(bytes);
    const int count = mapped ? 6 : 8;
    int zeroLength;
    const int zeroStart = LongestZeroRun(groups, count, zeroLength);
    std::string text;
    char group[8];
    for (int i = 0; i < count; ++i) {
        if (i == zeroStart) {
            text += "::";
            i += zeroLength - 1;
            continue;
        }
        if (!text.empty() && text.back() != ':') text += ':';
        std::snprintf(group, sizeof group, "%x", groups[i]);
        text += group;
    }
    if (mapped) {
        char dotted[16];
        std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", bytes[12], bytes[13], bytes[14], bytes[15]);
        if (text.back() != ':') text += ':';
        text += dotted;
    }
    return text;
}

void CopyText(const std::string& text, char (&out)[kAddressTextSize])
{
    size_t size = text.size() < kAddressTextSize ? text.size() : kAddressTextSize - 1;
    std::memcpy(out, text.data(), size);
    out[size] = '\0';
}

HostAddressEntry MakeEntry(const SocketAddress& address, uint16_t port)
{
    HostAddressEntry entry;
    entry.address = address;
    entry.address.port = HostToNetworkShort(port);
    entry.length = SocketAddressLength(address);
    FormatAddressText(address, entry.text);
    return entry;
}

} // namespace

void FormatAddressText(const SocketAddress& address, char (&text)[kAddressTextSize])
{
    const uint8_t* bytes = SocketAddressBytes(address);
    if (address.family != kAfInet6) {
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
        return;
    }
    std::string ipv6 = Ipv6Text(bytes);
    uint32_t scope;
    std::memcpy(&scope, address.rest + 20, sizeof scope);
    // The scope goes with the address only whole: a cut one would name another.
    char scopeText[12];
    int scopeLength = std::snprintf(scopeText, sizeof scopeText, "%%%u", static_cast<unsigned>(scope));
    if (scope != 0 && ipv6.size() + static_cast<size_t>(scopeLength) < kAddressTextSize) ipv6 += scopeText;
    CopyText(ipv6, text);
}

int HostAddressList::Resolve(const char16_t* host, uint16_t port, uint32_t milliseconds)
{
    Clear();
    // No name is no server: GetAddrInfoW would take it for the local machine.
    if (!host || *host == u'\0') return static_cast<int>(kWsaHostNotFound);
    try {
        if (TakeLiteral(host, port)) return 0;
        return LookUp(host, port, milliseconds);
    } catch (const std::bad_alloc&) {
        Clear();
        return static_cast<int>(kWsaEFault);
    }
}

void HostAddressList::Clear()
{
    entries_.clear();
    literal_ = false;
}

const HostAddressEntry* HostAddressList::FirstIpv4OrFirst() const
{
    for (const HostAddressEntry& entry : entries_) {
        if (entry.address.family == kAfInet) return &entry;
    }
    return entries_.empty() ? nullptr : &entries_.front();
}

bool HostAddressList::TakeLiteral(const char16_t* host, uint16_t port)
{
    SocketAddressIpv4 ipv4;
    int32_t length = sizeof ipv4;
    SocketAddress address;
    if (StringToIpv4Address(host, &ipv4, &length) == 0) {
        std::memcpy(static_cast<void*>(&address), &ipv4, sizeof ipv4);
    } else if (StringToIpv6Address(host, &address) != 0) {
        return false;
    }
    entries_.push_back(MakeEntry(address, port));
    literal_ = true;
    return true;
}

int HostAddressList::LookUp(const char16_t* host, uint16_t port, uint32_t milliseconds)
{
    std::vector<SocketAddress> found;
    int error = LookupAddresses(host, milliseconds, found);
    if (error != 0) return error;
    entries_.reserve(found.size());
    for (const SocketAddress& address : found) entries_.push_back(MakeEntry(address, port));
    return 0;
}

int HostAddress::ResolveHost(const char16_t* host, uint16_t port, uint32_t milliseconds)
{
    address = nullptr;
    addressLength = 0;
    int error = list.Resolve(host, port, milliseconds);
    if (error != 0) return error;
    const HostAddressEntry* chosen = list.FirstIpv4OrFirst();
    address = &chosen->address;
    addressLength = chosen->length;
    return 0;
}

void HostAddress::Release()
{
    address = nullptr;
    addressLength = 0;
    list.Clear();
}
