// The walk's two pure rules: the share of the time left that one attempt may
// take, and the relays a server text names.
#include "smtp/relay_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/types.h"
#include "smtp/smtp_session.h"
#include "tests/support/scripted_peer.h"

namespace {

TEST(RelayWalk, EachAttemptTakesItsShareOfWhatIsLeft)
{
    struct Case {
        uint32_t left;
        size_t attempts;
        uint32_t share;
    };
    const Case cases[] = {
        {30000, 3, 10000}, // an equal share
        {30000, 1, 30000}, // the last attempt takes all that is left
        {10000, 4, 2500},
        {10001, 3, 3333}, // rounded down: the walk never runs past its bound
        {5000, 10, 1000}, // no less than one second while one is left
        {1000, 5, 1000},
        {999, 5, 199},             // under a second: the plain share
        {0, 3, 0},                 // nothing left, nothing to wait
        {kInfinite, 3, kInfinite}, // no bound stays no bound
        {kInfinite, 1, kInfinite},
        {kInfinite - 1, 2, (kInfinite - 1) / 2},
        {7000, 0, 7000}, // no count is taken as the last attempt
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AttemptBudget(c.left, c.attempts), c.share) << c.left << " ms for " << c.attempts;
    }
}

TEST(RelayWalk, AServerTextNamesItsRelaysInOrder)
{
    struct Case {
        std::u16string server;
        std::vector<std::u16string> relays;
    };
    const Case cases[] = {
        {u"mail.example.com", {u"mail.example.com"}},
        // One relay stays exactly as written, blanks and all.
        {u" mail.example.com ", {u" mail.example.com "}},
        {u"mail1.example.com;mail2.example.com", {u"mail1.example.com", u"mail2.example.com"}},
        {u"mail1.example.com,mail2.example.com", {u"mail1.example.com", u"mail2.example.com"}},
        {u"a.test; b.test ,\tc.test", {u"a.test", u"b.test", u"c.test"}},
        {u"a.test;;b.test;", {u"a.test", u"b.test"}},
        {u"a.test;", {u"a.test"}},
        // Literals of both families; an IPv6 literal's colons are no separator.
        {u"2001:db8::25;[2001:db8::26],192.0.2.25", {u"2001:db8::25", u"[2001:db8::26]", u"192.0.2.25"}},
        // Nothing but separators is one relay as written, which no lookup finds.
        {u";, ;", {u";, ;"}},
        {u"", {u""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitRelayList(c.server), c.relays);
    }
}

// The whole of 127/8 is the loopback device, where nothing listens on the
// peer's port but at 127.0.0.1: 127.0.0.2 refuses at once.
TEST(RelayWalk, TheOutcomeKeepsTheAttemptsThatMovedOnAndTheAddressReached)
{
    struct Case {
        const char16_t* server;
        std::vector<std::string> movedOn; // the addresses, each refused
        std::u16string relay;
    };
    const Case cases[] = {
        {u"127.0.0.1", {}, u"127.0.0.1"},
        {u"127.0.0.2; 127.0.0.1", {"127.0.0.2"}, u"127.0.0.1"},
        {u"127.0.0.2,127.0.0.3,127.0.0.1", {"127.0.0.2", "127.0.0.3"}, u"127.0.0.1"},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer;
        peer.Send("220 mail.example ESMTP\r\n")
            .Expect("HELO " + ExpectedHeloName() + "\r\n")
            .Send("250 mail.example\r\n")
            .Expect("QUIT\r\n")
            .Send("221 bye\r\n");
        uint16_t port = peer.Start();
        CSmtpSession session;
        ASSERT_TRUE(session.Connect(c.server, port, 5000));
        const SessionOutcome& outcome = session.Outcome();
        std::vector<std::string> movedOn;
        for (const ConnectionAttempt& attempt : outcome.attempts) {
            movedOn.push_back(attempt.address);
            EXPECT_EQ(attempt.relay, std::u16string(attempt.address.begin(), attempt.address.end()));
            EXPECT_EQ(attempt.failure, AttemptFailure::kRefused);
            EXPECT_EQ(attempt.error, kWsaEConnRefused);
        }
        EXPECT_EQ(movedOn, c.movedOn);
        EXPECT_EQ(outcome.relay, c.relay);
        EXPECT_EQ(outcome.connectedAddress, "127.0.0.1");
        EXPECT_EQ(outcome.replyCode, 0);
        EXPECT_TRUE(session.Disconnect());
    }
}

} // namespace
