// The secure opening against the scripted peer: each refusal before TLS (no
// STARTTLS offered, STARTTLS refused, bytes after its 220, credentials without
// TLS, a refused EHLO) names its step, keeps the server's reply where there is
// one and sends nothing more; and AUTH, run over a plain connection as it runs
// once TLS is up, sends each mechanism's lines exactly and gives up on a server
// that challenges for ever.
#include "smtp/secure_opening.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/sockets.h"
#include "smtp/server_capabilities.h"
#include "smtp/session_outcome.h"
#include "smtp/smtp_exchange.h"
#include "smtp/smtp_session.h"
#include "smtp/socket_library.h"
#include "tests/support/scripted_peer.h"

namespace {

constexpr uint32_t kTimeout = 5000;

std::string Ehlo() { return "EHLO " + ExpectedHeloName() + "\r\n"; }
std::string Helo() { return "HELO " + ExpectedHeloName() + "\r\n"; }

SecretText Secret(const std::string& text)
{
    SecretText secret(text.size() + 1);
    secret.Text() = text;
    return secret;
}

struct OpeningCase {
    const char* label;
    TlsLevel level;
    bool password;
    std::function<void(ScriptedPeer&)> script; // after the greeting and the EHLO line
    bool connects;
    SecureStep step;
    std::string reply; // the refused reply kept; empty: none
    std::string sent;  // after EHLO
};

TEST(SecureOpening, RefusalsBeforeTlsNameTheStepAndSendNothingMore)
{
    const OpeningCase cases[] = {
        {"STARTTLS required and not offered", TlsLevel::kStartTls, false,
         [](ScriptedPeer& p) { p.Send("250-mail.example\r\n250 8BITMIME\r\n"); }, false, SecureStep::kNoStartTls, "",
         ""},
        {"STARTTLS required and refused", TlsLevel::kStartTls, false,
         [](ScriptedPeer& p) {
             p.Send("250-mail.example\r\n250 STARTTLS\r\n")
                 .Expect("STARTTLS\r\n")
                 .Send("454 4.7.0 TLS not available\r\n");
         },
         false, SecureStep::kStartTlsRefused, "454 4.7.0 TLS not available\r\n", "STARTTLS\r\n"},
        // Once offered and refused, STARTTLS is no less required at "may": the
        // offer may be all that an attacker left of the reply.
        {"STARTTLS offered at may and refused", TlsLevel::kMay, false,
         [](ScriptedPeer& p) {
             p.Send("250-mail.example\r\n250 STARTTLS\r\n")
                 .Expect("STARTTLS\r\n")
                 .Send("454 4.7.0 TLS not available\r\n");
         },
         false, SecureStep::kStartTlsRefused, "454 4.7.0 TLS not available\r\n", "STARTTLS\r\n"},
        {"bytes after the 220 of STARTTLS", TlsLevel::kStartTls, false,
         [](ScriptedPeer& p) {
             p.Send("250-mail.example\r\n250 STARTTLS\r\n")
                 .Expect("STARTTLS\r\n")
                 .Send("220 2.0.0 go ahead\r\n250 injected\r\n");
         },
         false, SecureStep::kStartTlsInjection, "", "STARTTLS\r\n"},
        {"credentials at may, no STARTTLS offered", TlsLevel::kMay, true,
         [](ScriptedPeer& p) { p.Send("250-mail.example\r\n250 AUTH PLAIN LOGIN\r\n"); }, false,
         SecureStep::kCredentialsWithoutTls, "", ""},
        // Without a level, credentials never start TLS, and never go out in plain text.
        {"credentials without a level", TlsLevel::kNone, true,
         [](ScriptedPeer& p) { p.Send("250-mail.example\r\n250-STARTTLS\r\n250 AUTH PLAIN\r\n"); }, false,
         SecureStep::kCredentialsWithoutTls, "", ""},
        // HELO is no fallback where plain text will not do.
        {"EHLO refused with credentials", TlsLevel::kNone, true,
         [](ScriptedPeer& p) { p.Send("502 5.5.1 command not implemented\r\n"); }, false, SecureStep::kNone,
         "502 5.5.1 command not implemented\r\n", ""},
        // Where plain text would do, HELO stands in and the refusal is forgotten.
        {"EHLO refused at may", TlsLevel::kMay, false,
         [](ScriptedPeer& p) {
             p.Send("502 5.5.1 command not implemented\r\n")
                 .Expect(Helo())
                 .Send("250 mail.example\r\n")
                 .Expect("QUIT\r\n")
                 .Send("221 bye\r\n");
         },
         true, SecureStep::kNone, "", Helo() + "QUIT\r\n"},
    };
    for (const OpeningCase& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedPeer peer;
        peer.Send("220 mail.example ESMTP\r\n").Expect(Ehlo());
        c.script(peer);
        uint16_t port = peer.Start();
        SessionSecurity security;
        security.level = c.level;
        security.username = "tim";
        if (c.password) security.password = Secret("tanstaaftanstaaf");
        {
            CSmtpSession session;
            session.UseSecurity(security, u"mail.example");
            EXPECT_EQ(session.Connect(u"127.0.0.1", port, kTimeout), c.connects);
            const SessionOutcome& outcome = session.Outcome();
            EXPECT_EQ(outcome.failedStep, c.step);
            EXPECT_EQ(std::string(outcome.replyText), c.reply);
            EXPECT_EQ(outcome.usedAuth, "");
            // A failed opening drops the connection without QUIT.
            EXPECT_EQ(session.IsConnected(), c.connects);
        }
        peer.Wait();
        EXPECT_EQ(peer.Received(), Ehlo() + c.sent);
        EXPECT_TRUE(peer.ClientClosed());
        EXPECT_EQ(peer.Problems(), std::vector<std::string>{});
    }
}

// An engine over a plain connection to the peer: where AUTH runs once TLS is up.
bool ConnectEngine(CSmtpExchange& exchange, uint16_t port)
{
    if (!TheSocketLibrary().Startup()) return false;
    CSmtpTransport& transport = exchange.Transport();
    if (!transport.Open(kAfInet)) return false;
    SocketAddressIpv4 address;
    address.port = HostToNetworkShort(port);
    address.address = 0x0100007F; // 127.0.0.1 in network order on a little-endian machine
    ScopedNetworkEvent connected;
    IoHandle socket = transport.Handle();
    return connected.Get() && SelectConnectEvent(socket, connected.Get()) == 0 &&
           StartConnect(socket, &address, sizeof address) != 0 && LastSocketError() == kWsaEWouldBlock &&
           WaitForNetworkEvent(connected.Get(), kTimeout) && ConnectEventError(socket) == 0 &&
           transport.StartIo(kTimeout);
}

// base64("user=abc" ^A "auth=Bearer " "ttt"... ^A ^A): the 21 octets before the
// token are 28 characters, each "ttt" is "dHR0", and ^A ^A is "AQE=".
std::string LongXoauth2Response(size_t triples)
{
    std::string encoded = "dXNlcj1hYmMBYXV0aD1CZWFyZXIg";
    for (size_t i = 0; i < triples; ++i) encoded += "dHR0";
    return encoded + "AQE=";
}

struct AuthCase {
    const char* label;
    const char* offered; // the EHLO reply's AUTH line
    std::string user;
    std::string password;
    std::string token;
    std::function<void(ScriptedPeer&)> script;
    bool accepted;
    SecureStep step;
    std::string reply; // the refused reply kept; empty: none
    const char* used;
    std::string sent;
    bool connected; // the connection is up when AUTH ends
};

TEST(SecureOpening, AuthSendsEachMechanismsLinesAndEndsAFailedExchange)
{
    const std::string plain = "AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm\r\n"; // RFC 4616 4
    const std::string xoauth2 = "dXNlcj1zb21ldXNlckBleGFtcGxlLmNvbQFhdXRoPUJlYXJlciB5YTI5LnZGOWRmdDRxbVRjMk52YjNSbGNr"
                                "QmhkSFJoZG1semRHRXVZMjl0Q2cBAQ==";
    const std::string xoauthLine = "AUTH XOAUTH2 " + xoauth2 + "\r\n";
    const std::string token = "ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg";
    // base64 of {"status":"401","schemes":"Bearer","scope":"https://mail.google.com/"}
    const std::string error = "334 eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiQmVhcmVyIiwic2NvcGUiOiJodHRwczovL21haWwuZ29vZ2xl"
                              "LmNvbS8ifQ==\r\n";
    std::string longToken;
    for (int i = 0; i < 125; ++i) longToken += "ttt";
    const std::string longResponse = LongXoauth2Response(125); // 532 characters: too long for the AUTH line

    const AuthCase cases[] = {
        {"no mechanism in common", "AUTH CRAM-MD5 DIGEST-MD5", "tim", "tanstaaftanstaaf", "", [](ScriptedPeer&) {},
         false, SecureStep::kNoCommonMechanism, "", "", "", true},
        {"PLAIN with its initial response", "AUTH LOGIN PLAIN", "tim", "tanstaaftanstaaf", "",
         [&](ScriptedPeer& p) { p.Expect(plain).Send("235 2.7.0 Authentication successful\r\n"); }, true,
         SecureStep::kNone, "", "PLAIN", plain, true},
        {"LOGIN answers both questions", "AUTH LOGIN", "tim", "tanstaaftanstaaf", "",
         [](ScriptedPeer& p) {
             p.Expect("AUTH LOGIN\r\n")
                 .Send("334 VXNlcm5hbWU6\r\n")
                 .Expect("dGlt\r\n")
                 .Send("334 UGFzc3dvcmQ6\r\n")
                 .Expect("dGFuc3RhYWZ0YW5zdGFhZg==\r\n")
                 .Send("235 2.7.0 Authentication successful\r\n");
         },
         true, SecureStep::kNone, "", "LOGIN", "AUTH LOGIN\r\ndGlt\r\ndGFuc3RhYWZ0YW5zdGFhZg==\r\n", true},
        {"XOAUTH2's error exchange", "AUTH XOAUTH2 PLAIN", "someuser@example.com", "", token,
         [&](ScriptedPeer& p) {
             p.Expect(xoauthLine).Send(error).Expect("\r\n").Send("535 5.7.8 Username and Password not accepted\r\n");
         },
         false, SecureStep::kAuthentication, "535 5.7.8 Username and Password not accepted\r\n", "XOAUTH2",
         xoauthLine + "\r\n", true},
        {"a server that challenges for ever", "AUTH XOAUTH2", "someuser@example.com", "", token,
         [&](ScriptedPeer& p) { p.Expect(xoauthLine).Send(error).Expect("\r\n").Send(error); }, false,
         SecureStep::kAuthentication, error, "XOAUTH2", xoauthLine + "\r\n", true},
        {"LOGIN challenged for ever", "AUTH LOGIN", "tim", "tanstaaftanstaaf", "",
         [](ScriptedPeer& p) {
             p.Expect("AUTH LOGIN\r\n")
                 .Send("334 VXNlcm5hbWU6\r\n")
                 .Expect("dGlt\r\n")
                 .Send("334 UGFzc3dvcmQ6\r\n")
                 .Expect("dGFuc3RhYWZ0YW5zdGFhZg==\r\n")
                 .Send("334 again\r\n")
                 .Expect("\r\n")
                 .Send("334 again\r\n");
         },
         false, SecureStep::kAuthentication, "334 again\r\n", "LOGIN",
         "AUTH LOGIN\r\ndGlt\r\ndGFuc3RhYWZ0YW5zdGFhZg==\r\n\r\n", true},
        {"an initial response too long for the line", "AUTH XOAUTH2", "abc", "", longToken,
         [&](ScriptedPeer& p) {
             p.Expect("AUTH XOAUTH2\r\n").Send("334 \r\n").Expect(longResponse + "\r\n").Send("235 2.7.0 Accepted\r\n");
         },
         true, SecureStep::kNone, "", "XOAUTH2", "AUTH XOAUTH2\r\n" + longResponse + "\r\n", true},
    };
    for (const AuthCase& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedPeer peer;
        c.script(peer);
        uint16_t port = peer.Start();
        SessionSecurity security;
        security.level = TlsLevel::kImplicit;
        security.username = c.user;
        security.password = Secret(c.password);
        security.oauthToken = Secret(c.token);
        const std::u16string server = u"mail.example";
        {
            SessionOutcome outcome;
            CSmtpExchange exchange(outcome);
            ASSERT_TRUE(ConnectEngine(exchange, port));
            CSecureOpening opening(exchange, security, server, outcome);
            ServerCapabilities offered =
                ParseEhloReply((std::string("250-mail.example\r\n250 ") + c.offered + "\r\n").c_str());
            EXPECT_EQ(opening.Authenticate(offered), c.accepted);
            EXPECT_EQ(outcome.failedStep, c.step);
            EXPECT_EQ(std::string(outcome.replyText), c.reply);
            EXPECT_EQ(outcome.usedAuth, c.used);
            // A refused AUTH, and a server that would go on challenging, are
            // left to the caller: Run ends a verified TLS session with QUIT.
            EXPECT_EQ(exchange.IsConnected(), c.connected);
            exchange.Drop();
        }
        peer.Wait();
        EXPECT_EQ(peer.Received(), c.sent);
        EXPECT_EQ(peer.Problems(), std::vector<std::string>{});
    }
}

} // namespace
