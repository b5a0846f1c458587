// The name that HELO carries: a fully-qualified name or the address literal of
// the local end, never a single label. QP_EXPECT_HELO, when set, is the exact
// name expected (the runs with a host name set in a UTS namespace of their own).
#include "smtp/helo_name.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/sockets.h"
#include "smtp/smtp_session.h"
#include "tests/support/scripted_peer.h"

namespace {

TEST(AddressLiteral, Ipv4AndTheFullIpv6Form)
{
    struct Case {
        uint16_t family;
        uint8_t bytes[16];
        const char* literal;
    };
    const Case cases[] = {
        {kAfInet, {127, 0, 0, 1}, "[127.0.0.1]"},
        {kAfInet, {192, 0, 2, 255}, "[192.0.2.255]"},
        {kAfInet6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "[IPv6:0:0:0:0:0:0:0:1]"},
        {kAfInet6,
         {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0xff, 0, 0, 0x42, 0x83, 0x29},
         "[IPv6:2001:db8:0:0:0:ff00:42:8329]"},
    };
    for (const Case& c : cases) EXPECT_EQ(AddressLiteral(c.family, c.bytes), c.literal);
}

bool IsFullyQualified(const std::string& name)
{
    size_t dot = name.find('.');
    return dot != std::string::npos && dot > 0 && name.back() != '.' &&
           name.find_first_of(" \t\r\n") == std::string::npos;
}

TEST(HeloName, IsTheFullNameOrTheLoopbackLiteralOnTheWire)
{
    ScriptedPeer peer;
    peer.Send("220 ready\r\n").ReadLine().Send("250 ok\r\n").Expect("QUIT\r\n").Send("221 bye\r\n");
    uint16_t port = peer.Start();
    {
        CSmtpSession session;
        ASSERT_TRUE(session.Connect(u"127.0.0.1", port, 5000));
        session.Disconnect();
    }
    std::string received = peer.Received();
    ASSERT_EQ(received.compare(0, 5, "HELO "), 0) << received;
    std::string name = received.substr(5, received.find("\r\n") - 5);
    EXPECT_TRUE(IsFullyQualified(name) || name == "[127.0.0.1]") << name;
    EXPECT_EQ(name, ExpectedHeloName());
    if (const char* expected = std::getenv("QP_EXPECT_HELO")) EXPECT_EQ(name, expected);
}

} // namespace
