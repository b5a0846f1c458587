// The session's socket sends without delay: with Nagle's algorithm a small
// write waits for the acknowledgement of the one before, and a server that has
// nothing to answer before the end of data acknowledges only when its timer
// fires, some 40 ms per mail. Asked of the socket itself, as no timing would
// tell it reliably.
#include "smtp/smtp_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include "tests/support/scripted_peer.h"

namespace {

bool SendsWithoutDelay(IoHandle socket)
{
#ifdef _WIN32
    BOOL value = FALSE;
    int size = sizeof value;
    if (getsockopt(static_cast<SOCKET>(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&value), &size) != 0)
        return false;
    return value != FALSE;
#else
    int value = 0;
    socklen_t size = sizeof value;
    if (getsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_NODELAY, &value, &size) != 0) return false;
    return value != 0;
#endif
}

TEST(SendDelay, TheSessionsSocketSendsEveryWriteAtOnce)
{
    const std::string helo = "HELO " + ExpectedHeloName() + "\r\n";
    ScriptedPeer peer;
    peer.Send("220 ready\r\n").Expect(helo).Send("250 ok\r\n").Expect("QUIT\r\n").Send("221 bye\r\n");
    uint16_t port = peer.Start();
    {
        CSmtpSession session;
        ASSERT_TRUE(session.Connect(u"127.0.0.1", port, 5000));
        EXPECT_TRUE(SendsWithoutDelay(session.Socket()));
        EXPECT_TRUE(session.Disconnect());
    }
    EXPECT_EQ(peer.Received(), helo + "QUIT\r\n");
    EXPECT_EQ(peer.Problems(), std::vector<std::string>{});
}

} // namespace
