// The pool of kept sessions: the key tells every setting apart, the pool holds
// at most kMostKeptSessions and ends the oldest with QUIT to make room, an
// expired session is ended with QUIT by the next look, and the unload's drop
// closes every connection without a word.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "smtp/session_pool.h"
#include "smtp/smtp_session.h"
#include "tests/support/scripted_peer.h"

namespace {

std::string Helo() { return "HELO " + ExpectedHeloName() + "\r\n"; }

void Fill(SessionSecurity& security, const char* user, const char* password)
{
    security.level = TlsLevel::kStartTls;
    security.caFile = u"/etc/ca.pem";
    security.tlsName = u"mail.example.com";
    security.username = user;
    security.password.Text() = password;
    security.oauthToken.Text() = "";
}

SessionKey KeyOf(const std::u16string& server, int32_t port, const SessionSecurity& security)
{
    SessionKey key{};
    EXPECT_TRUE(MakeSessionKey(server, port, security, key));
    return key;
}

// A peer that greets and takes HELO, and then, when `quit`, answers QUIT.
std::unique_ptr<ScriptedPeer> HeloPeer(bool quit)
{
    std::unique_ptr<ScriptedPeer> peer(new ScriptedPeer);
    peer->Send("220 kept.example ESMTP\r\n").Expect(Helo()).Send("250 kept.example\r\n");
    if (quit) peer->Expect("QUIT\r\n").Send("221 bye\r\n");
    return peer;
}

std::unique_ptr<CSmtpSession> ConnectedTo(ScriptedPeer& peer)
{
    uint16_t port = peer.Start();
    std::unique_ptr<CSmtpSession> session(new CSmtpSession);
    EXPECT_TRUE(session->Connect(u"127.0.0.1", port, 5000));
    return session;
}

SessionKey NumberedKey(int n)
{
    SessionSecurity plain;
    return KeyOf(u"relay.example.com", 2500 + n, plain);
}

} // namespace

TEST(SessionPool, TheKeyTellsEverySettingApart)
{
    SessionSecurity base;
    Fill(base, "mailer", "s3cret");
    const SessionKey key = KeyOf(u"mail.example.com", 587, base);

    SessionSecurity same;
    Fill(same, "mailer", "s3cret");
    EXPECT_EQ(KeyOf(u"mail.example.com", 587, same), key);

    struct Row {
        const char* what;
        void (*change)(SessionSecurity&);
        std::u16string server;
        int32_t port;
    };
    const Row rows[] = {
        {"server", [](SessionSecurity&) {}, u"mail2.example.com", 587},
        {"port", [](SessionSecurity&) {}, u"mail.example.com", 465},
        {"TLS level", [](SessionSecurity& s) { s.level = TlsLevel::kImplicit; }, u"mail.example.com", 587},
        {"CA file", [](SessionSecurity& s) { s.caFile = u"/etc/other.pem"; }, u"mail.example.com", 587},
        {"no CA file", [](SessionSecurity& s) { s.caFile.clear(); }, u"mail.example.com", 587},
        {"TLS name", [](SessionSecurity& s) { s.tlsName = u"other.example.com"; }, u"mail.example.com", 587},
        {"user name", [](SessionSecurity& s) { s.username = "mailer2"; }, u"mail.example.com", 587},
        {"password", [](SessionSecurity& s) { s.password.Text() = "s3cret!"; }, u"mail.example.com", 587},
        {"token as well", [](SessionSecurity& s) { s.oauthToken.Text() = "t"; }, u"mail.example.com", 587},
        // The same bytes split otherwise between two fields are other settings.
        {"user and password run together",
         [](SessionSecurity& s) {
             s.username = "mailers";
             s.password.Text() = "3cret";
         },
         u"mail.example.com", 587},
    };
    for (const Row& row : rows) {
        SessionSecurity changed;
        Fill(changed, "mailer", "s3cret");
        row.change(changed);
        EXPECT_NE(KeyOf(row.server, row.port, changed), key) << row.what;
    }
}

TEST(SessionPool, AFullPoolEndsTheOldestWithQuitAndUnloadDropsTheRestWithoutAWord)
{
    DropKeptSessions();
    std::vector<std::unique_ptr<ScriptedPeer>> peers;
    for (size_t n = 0; n <= kMostKeptSessions; ++n) {
        peers.push_back(HeloPeer(n == 0));
        KeepSession(NumberedKey(static_cast<int>(n)), ConnectedTo(*peers.back()), 60);
    }
    EXPECT_EQ(KeptSessionCount(), kMostKeptSessions);
    EXPECT_EQ(peers[0]->Received(), Helo() + "QUIT\r\n");
    EXPECT_EQ(peers[0]->Problems(), std::vector<std::string>{});
    EXPECT_EQ(TakeKeptSession(NumberedKey(0)), nullptr);

    // Taken out, a session is the caller's alone: a second take finds nothing.
    std::unique_ptr<CSmtpSession> taken = TakeKeptSession(NumberedKey(1));
    ASSERT_NE(taken, nullptr);
    EXPECT_TRUE(taken->IsConnected());
    EXPECT_EQ(TakeKeptSession(NumberedKey(1)), nullptr);
    taken->DropConnection();

    DropKeptSessions();
    EXPECT_EQ(KeptSessionCount(), 0u);
    for (size_t n = 1; n < peers.size(); ++n) {
        EXPECT_TRUE(peers[n]->ClientClosed()) << n;
        EXPECT_EQ(peers[n]->Received(), Helo()) << n;
    }
}

TEST(SessionPool, AnExpiredSessionIsEndedWithQuitByTheNextLook)
{
    DropKeptSessions();
    std::unique_ptr<ScriptedPeer> expiring = HeloPeer(true);
    std::unique_ptr<ScriptedPeer> staying = HeloPeer(false);
    KeepSession(NumberedKey(1), ConnectedTo(*expiring), 1);
    KeepSession(NumberedKey(2), ConnectedTo(*staying), 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EndExpiredSessions();
    EXPECT_EQ(KeptSessionCount(), 1u);
    EXPECT_EQ(expiring->Received(), Helo() + "QUIT\r\n");
    EXPECT_TRUE(expiring->ClientClosed());
    EXPECT_EQ(expiring->Problems(), std::vector<std::string>{});
    EXPECT_EQ(TakeKeptSession(NumberedKey(1)), nullptr);
    DropKeptSessions();
    EXPECT_EQ(staying->Received(), Helo());
}
