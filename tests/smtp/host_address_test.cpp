// A literal is taken as written and gets the port argument; a name is looked up.
#include "smtp/host_address.h"

#include <gtest/gtest.h>

#include "smtp/socket_library.h"

namespace {

constexpr uint32_t kLoopback = 0x0100007F; // 127.0.0.1 as it lies in memory on a little-endian machine

uint16_t PortOf(const SocketAddressIpv4* address) { return uint16_t((address->port >> 8) | (address->port << 8)); }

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
        ASSERT_EQ(resolved.address, &resolved.literal);
        EXPECT_EQ(resolved.addressLength, 16);
        EXPECT_EQ(resolved.literal.family, kAfInet);
        EXPECT_EQ(resolved.literal.address, c.address);
        EXPECT_EQ(PortOf(resolved.address), 25);
        EXPECT_EQ(resolved.lookupResult, nullptr);
    }
}

TEST(HostAddress, ANameIsResolvedToItsFirstIpv4Address)
{
    ASSERT_TRUE(TheSocketLibrary().Startup());
    HostAddress resolved;
    ASSERT_EQ(resolved.ResolveHost(u"localhost", 587, 5000), 0);
    ASSERT_NE(resolved.address, nullptr);
    EXPECT_EQ(resolved.address, resolved.lookupResult.get());
    EXPECT_EQ(resolved.addressLength, 16);
    EXPECT_EQ(resolved.address->family, kAfInet);
    EXPECT_EQ(resolved.address->address, kLoopback);
    EXPECT_EQ(PortOf(resolved.address), 587);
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
        EXPECT_EQ(resolved.lookupResult, nullptr);
    }
}

TEST(HostAddress, AFreshAddressIsUnresolved)
{
    HostAddress fresh;
    EXPECT_EQ(fresh.address, nullptr);
    EXPECT_EQ(fresh.addressLength, 16);
    EXPECT_EQ(fresh.literal.family, kAfInet);
    EXPECT_EQ(fresh.literal.address, 0xFFFFFFFFu);
    EXPECT_EQ(fresh.lookupResult, nullptr);
}

} // namespace
