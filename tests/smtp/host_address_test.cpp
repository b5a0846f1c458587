// A literal is taken as written and gets the port argument; a name is looked up
// for every address it has; the caller that wants one address gets the first
// IPv4 one, or the first address when the name has no IPv4 one.
#include "smtp/host_address.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "smtp/socket_library.h"

namespace {

constexpr uint32_t kLoopback = 0x0100007F; // 127.0.0.1 as it lies in memory on a little-endian machine

uint16_t PortOf(const SocketAddress* address) { return uint16_t((address->port >> 8) | (address->port << 8)); }

uint32_t Ipv4Of(const SocketAddress* address)
{
    uint32_t value;
    std::memcpy(&value, address->rest, 4);
    return value;
}

struct LiteralCase {
    const char16_t* host;
    uint32_t address;
};

TEST(HostAddress, ALiteralIsTakenWithoutLookupAndGetsThePortArgument)
{
    const LiteralCase cases[] = {
        {u"127.0.0.1", kLoopback},
        {u"10.1.2.3", 0x0302010A},
        {u"255.255.255.254", 0xFEFFFFFF},
        {u"127.0.0.1:2525", kLoopback}, // the written port gives way to the argument
    };
    ASSERT_TRUE(TheSocketLibrary().Startup());
    for (const LiteralCase& c : cases) {
        HostAddress resolved;
        EXPECT_EQ(resolved.ResolveHost(c.host, 25, kInfinite), 0);
        ASSERT_NE(resolved.address, nullptr);
        EXPECT_TRUE(resolved.list.IsLiteral());
        ASSERT_EQ(resolved.list.Size(), 1u);
        EXPECT_EQ(resolved.address, &resolved.list.begin()->address);
        EXPECT_EQ(resolved.addressLength, 16);
        EXPECT_EQ(resolved.address->family, kAfInet);
        EXPECT_EQ(Ipv4Of(resolved.address), c.address);
        EXPECT_EQ(PortOf(resolved.address), 25);
        EXPECT_EQ(std::memcmp(resolved.address->rest + 4, "\0\0\0\0\0\0\0\0", 8), 0);
    }
}

struct Ipv6Case {
    const char16_t* host;
    uint8_t bytes[16];
    const char* text;
};

// Bare or in brackets, with a written port (dropped) or a numeric scope (kept).
TEST(HostAddress, AnIpv6LiteralIsTakenWithoutLookup)
{
    const Ipv6Case cases[] = {
        {u"2001:db8::25", {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x25}, "2001:db8::25"},
        {u"[2001:db8::25]", {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x25}, "2001:db8::25"},
        {u"[2001:DB8::25]:2525", {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x25}, "2001:db8::25"},
        {u"::1", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
        {u"[::1]", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
        {u"::", {}, "::"},
        {u"2001:0db8:0000:0000:0001:0000:0000:0001",
         {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1},
         "2001:db8::1:0:0:1"},
        {u"::ffff:192.0.2.25", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 25}, "::ffff:192.0.2.25"},
        {u"fe80::1%3", {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "fe80::1%3"},
    };
    ASSERT_TRUE(TheSocketLibrary().Startup());
    for (const Ipv6Case& c : cases) {
        SCOPED_TRACE(c.text);
        HostAddress resolved;
        ASSERT_EQ(resolved.ResolveHost(c.host, 587, kInfinite), 0);
        EXPECT_TRUE(resolved.list.IsLiteral());
        ASSERT_EQ(resolved.list.Size(), 1u);
        EXPECT_EQ(resolved.address, &resolved.list.begin()->address);
        EXPECT_EQ(resolved.addressLength, 28);
        EXPECT_EQ(resolved.address->family, kAfInet6);
        EXPECT_EQ(PortOf(resolved.address), 587);
        EXPECT_EQ(std::memcmp(SocketAddressBytes(*resolved.address), c.bytes, 16), 0);
        EXPECT_STREQ(resolved.list.begin()->text, c.text);
    }
}

// Nothing that is not a whole IPv6 literal is taken for one (such a host goes
// to the name service, which a unit test does not ask).
TEST(HostAddress, ABadIpv6LiteralIsNoAddress)
{
    const char16_t* const hosts[] = {
        u"[2001:db8::25",   // no closing bracket
        u"[2001:db8::25]x", // something after it
        u"[2001:db8::25]:", // a colon without a port
        u"[2001:db8::25]:65536",
        u"2001:db8::25]",
        u"1:2:3:4:5:6:7:8:9",
        u"2001:db8:::25",
        u"2001:db8::25::1",
        u"2001:db8::10000",
        u"[127.0.0.1]", // brackets are for IPv6
        u"127.0.0.1",
        u"[]",
        u"",
        u"fe80::1%",
        u"fe80::1%eth0", // a scope is a number on Windows
        u"2001:db8::25 ",
        u"mail.example.test",
    };
    ASSERT_TRUE(TheSocketLibrary().Startup());
    for (const char16_t* host : hosts) {
        SocketAddress address;
        address.port = 0x1234;
        EXPECT_NE(StringToIpv6Address(host, &address), 0) << std::u16string(host).size();
        EXPECT_EQ(address.port, 0x1234); // left as it was
    }
}

TEST(HostAddress, ANameIsResolvedToItsFirstIpv4Address)
{
    ASSERT_TRUE(TheSocketLibrary().Startup());
    HostAddress resolved;
    ASSERT_EQ(resolved.ResolveHost(u"localhost", 587, 5000), 0);
    ASSERT_NE(resolved.address, nullptr);
    EXPECT_FALSE(resolved.list.IsLiteral());
    EXPECT_EQ(resolved.addressLength, 16);
    EXPECT_EQ(resolved.address->family, kAfInet);
    EXPECT_EQ(Ipv4Of(resolved.address), kLoopback);
    EXPECT_EQ(PortOf(resolved.address), 587);
    // Every address of the list has the port and a length of its family.
    for (const HostAddressEntry& entry : resolved.list) {
        EXPECT_EQ(PortOf(&entry.address), 587) << entry.text;
        EXPECT_EQ(entry.length, entry.address.family == kAfInet6 ? 28 : 16) << entry.text;
    }
}

// GetAddrInfoW takes an empty name for the local machine; no name is no server.
TEST(HostAddress, AnEmptyNameIsNoServerAndIsNotLookedUp)
{
    ASSERT_TRUE(TheSocketLibrary().Startup());
    for (const char16_t* host : {u"", static_cast<const char16_t*>(nullptr)}) {
        HostAddress resolved;
        EXPECT_EQ(resolved.ResolveHost(host, 25, 5000), static_cast<int>(kWsaHostNotFound));
        EXPECT_EQ(resolved.address, nullptr);
        EXPECT_EQ(resolved.addressLength, 0);
        EXPECT_TRUE(resolved.list.Empty());
    }
}

TEST(HostAddress, AFreshOrReleasedAddressIsUnresolved)
{
    HostAddress fresh;
    EXPECT_EQ(fresh.address, nullptr);
    EXPECT_EQ(fresh.addressLength, 0);
    EXPECT_TRUE(fresh.list.Empty());
    EXPECT_FALSE(fresh.list.IsLiteral());
    ASSERT_TRUE(TheSocketLibrary().Startup());
    ASSERT_EQ(fresh.ResolveHost(u"::1", 25, kInfinite), 0);
    fresh.Release();
    EXPECT_EQ(fresh.address, nullptr);
    EXPECT_EQ(fresh.addressLength, 0);
    EXPECT_TRUE(fresh.list.Empty());
}

SocketAddress Ipv6Address(const uint8_t (&bytes)[16], uint32_t scope = 0)
{
    SocketAddress address;
    address.family = kAfInet6;
    std::memcpy(address.rest + 4, bytes, 16);
    std::memcpy(address.rest + 20, &scope, 4);
    return address;
}

// RFC 5952: lower case, no leading zeros, the longest run of two or more zero
// groups shortened (the first of equal runs), a single zero group kept.
TEST(AddressText, Ipv4AndTheCanonicalIpv6Form)
{
    struct Case {
        uint8_t bytes[16];
        uint32_t scope;
        const char* text;
    };
    const Case cases[] = {
        {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, 0, "2001:db8:0:1:1:1:1:1"},
        {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}, 0, "2001:db8::1:0:0:1"},
        {{0x20, 0x01, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, 0, "2001:0:0:1::1"},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, "::"},
        {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, "2001:db8::"},
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
         0,
         "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 0, 0, 1}, 0, "::ffff:10.0.0.1"},
        {{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 4294967295u, "fe80::1%4294967295"},
        // A scope that does not fit whole is left off, never cut.
        {{0xab, 0xcd, 0xab, 0xcd, 0xab, 0xcd, 0xab, 0xcd, 0xab, 0xcd, 0xab, 0xcd, 0xab, 0xcd, 0xab, 0xcd},
         1234567,
         "abcd:abcd:abcd:abcd:abcd:abcd:abcd:abcd"},
    };
    char text[kAddressTextSize];
    for (const Case& c : cases) {
        FormatAddressText(Ipv6Address(c.bytes, c.scope), text);
        EXPECT_STREQ(text, c.text);
    }
    SocketAddress ipv4;
    ipv4.family = kAfInet;
    const uint8_t dotted[4] = {192, 0, 2, 255};
    std::memcpy(ipv4.rest, dotted, 4);
    FormatAddressText(ipv4, text);
    EXPECT_STREQ(text, "192.0.2.255");
}

} // namespace

namespace {

// QP_HOST_ADDRESSES, set by the run in a network namespace of its own with the
// resolver stand-in (tests/e2e/host_addresses_in_netns.py), holds rows
// "name=text,text,...;..." with every address that the system's resolver gives
// for the name, in its order: the list must be exactly that.
TEST(HostAddressList, ANameGivesEveryAddressOnceInTheResolversOrder)
{
    const char* rows = std::getenv("QP_HOST_ADDRESSES");
    if (!rows) GTEST_SKIP() << "runs in a network namespace with the resolver stand-in";
    ASSERT_TRUE(TheSocketLibrary().Startup());
    std::string all = rows;
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find(';', start);
        if (end == std::string::npos) end = all.size();
        std::string row = all.substr(start, end - start);
        start = end + 1;
        std::string name = row.substr(0, row.find('='));
        std::string expected = row.substr(row.find('=') + 1);
        SCOPED_TRACE(row);
        std::u16string host(name.begin(), name.end());
        HostAddress resolved;
        ASSERT_EQ(resolved.ResolveHost(host.c_str(), 25, 10000), 0);
        EXPECT_FALSE(resolved.list.IsLiteral());
        std::string texts;
        const HostAddressEntry* firstIpv4 = nullptr;
        for (const HostAddressEntry& entry : resolved.list) {
            texts += (texts.empty() ? "" : ",") + std::string(entry.text);
            EXPECT_EQ(PortOf(&entry.address), 25);
            EXPECT_EQ(entry.length, entry.address.family == kAfInet6 ? 28 : 16);
            if (!firstIpv4 && entry.address.family == kAfInet) firstIpv4 = &entry;
        }
        EXPECT_EQ(texts, expected);
        const HostAddressEntry* chosen = firstIpv4 ? firstIpv4 : resolved.list.begin();
        EXPECT_EQ(resolved.address, &chosen->address);
        EXPECT_EQ(resolved.addressLength, chosen->length);
    }
}

} // namespace
