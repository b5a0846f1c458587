// No wait of a session outlasts its time-out: the connect, the greeting, HELO
// and QUIT each give up within a small bound of it. The bounds are loose, for
// noisy machines, but a wait without limit would break them by far.
#include "smtp/smtp_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "tests/support/scripted_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kTimeout = 300;
constexpr long long kEarliest = 250; // the system may wake a little early
constexpr long long kLatest = 2000;

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(ConnectionTimeout, AHandshakeThatIsNeverAnsweredFailsWithinTheBound)
{
    UnansweredPort port;
    if (!port.Ready()) GTEST_SKIP() << "this system answers every handshake on a full backlog";
    CSmtpSession session;
    auto start = Clock::now();
    EXPECT_FALSE(session.Connect(u"127.0.0.1", port.Port(), kTimeout));
    long long elapsed = MillisecondsSince(start);
    EXPECT_GE(elapsed, kEarliest);
    EXPECT_LT(elapsed, kLatest);
    EXPECT_FALSE(session.IsConnected());
    EXPECT_EQ(session.Outcome().replyCode, 0);
}

struct SilentCase {
    const char* what;
    std::function<void(ScriptedPeer&)> script;
    std::string received;
};

TEST(ConnectionTimeout, AServerThatFallsSilentFailsTheConnectWithinTheBound)
{
    const std::string helo = "HELO " + ExpectedHeloName() + "\r\n";
    const SilentCase cases[] = {
        {"no greeting", [](ScriptedPeer& p) { p.Silent(); }, ""},
        {"half a greeting", [](ScriptedPeer& p) { p.Send("220-welcome\r\n").Silent(); }, ""},
        {"no answer to HELO", [](ScriptedPeer& p) { p.Send("220 welcome\r\n").Silent(); }, helo},
    };
    for (const SilentCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer;
        c.script(peer);
        uint16_t port = peer.Start();
        {
            CSmtpSession session;
            auto start = Clock::now();
            EXPECT_FALSE(session.Connect(u"127.0.0.1", port, kTimeout));
            long long elapsed = MillisecondsSince(start);
            EXPECT_GE(elapsed, kEarliest);
            EXPECT_LT(elapsed, kLatest);
            EXPECT_FALSE(session.IsConnected());
            EXPECT_EQ(session.Outcome().replyCode, 0);
        }
        EXPECT_EQ(peer.Received(), c.received);
        EXPECT_TRUE(peer.ClientClosed());
    }
}

// A server that does not answer QUIT within the time-out, or answers part of
// it and then falls silent, has ended the conversation: the session lets the
// connection go at once instead of asking again and waiting out a second
// time-out.
TEST(ConnectionTimeout, AnUnansweredQuitIsBoundedAndEndsTheConnection)
{
    const SilentCase cases[] = {
        {"no answer", [](ScriptedPeer& p) { p.Silent(); }, ""},
        {"half an answer", [](ScriptedPeer& p) { p.Send("221-closing\r\n").Silent(); }, "221-closing\r\n"},
    };
    for (const SilentCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer;
        peer.Send("220 welcome\r\n")
            .Expect("HELO " + ExpectedHeloName() + "\r\n")
            .Send("250 hi\r\n")
            .Expect("QUIT\r\n");
        c.script(peer);
        uint16_t port = peer.Start();
        auto start = Clock::now();
        {
            CSmtpSession session;
            ASSERT_TRUE(session.Connect(u"127.0.0.1", port, kTimeout));
            auto quit = Clock::now();
            EXPECT_FALSE(session.Disconnect());
            long long elapsed = MillisecondsSince(quit);
            EXPECT_GE(elapsed, kEarliest);
            EXPECT_LT(elapsed, kLatest);
            EXPECT_FALSE(session.IsConnected());
            // What came of the reply is kept, as for any other command.
            EXPECT_EQ(std::string(session.Outcome().replyText), c.received);
        }
        EXPECT_LT(MillisecondsSince(start), kLatest + kEarliest);
        EXPECT_EQ(peer.Received(), "HELO " + ExpectedHeloName() + "\r\nQUIT\r\n");
        EXPECT_TRUE(peer.ClientClosed());
    }
}

TEST(ConnectionTimeout, WithoutLimitASlowServerIsWaitedFor)
{
    ScriptedPeer peer;
    peer.Delay(700)
        .Send("220 at last\r\n")
        .Expect("HELO " + ExpectedHeloName() + "\r\n")
        .Delay(700)
        .Send("250 hi\r\n")
        .Expect("QUIT\r\n")
        .Send("221 bye\r\n");
    uint16_t port = peer.Start();
    CSmtpSession session;
    EXPECT_TRUE(session.Connect(u"127.0.0.1", port, kInfinite));
    EXPECT_TRUE(session.Disconnect());
}

} // namespace
