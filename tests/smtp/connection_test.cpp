// The connection against the scripted peer: the exact dialogue bytes, and the
// outcome of each way the greeting, HELO and QUIT can go wrong.
#include "smtp/smtp_session.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/scripted_peer.h"

namespace {

std::string Helo() { return "HELO " + ExpectedHeloName() + "\r\n"; }

TEST(Connection, GreetingHeloAndQuitGoOutExactly)
{
    ScriptedPeer peer;
    peer.Send("220 mail.example ESMTP\r\n")
        .Expect(Helo())
        .Send("250 mail.example\r\n")
        .Expect("QUIT\r\n")
        .Send("221 bye\r\n");
    uint16_t port = peer.Start();
    {
        CSmtpSession session;
        EXPECT_FALSE(session.IsConnected());
        ASSERT_TRUE(session.Connect(u"127.0.0.1", port, 5000));
        EXPECT_TRUE(session.IsConnected());
        EXPECT_TRUE(session.Disconnect());
        EXPECT_FALSE(session.IsConnected());
        EXPECT_EQ(session.Outcome().replyCode, 0);
    }
    EXPECT_EQ(peer.Received(), Helo() + "QUIT\r\n");
    EXPECT_TRUE(peer.ClientClosed());
    EXPECT_EQ(peer.Problems(), std::vector<std::string>{});
}

// What a row does with its session, in this order.
struct Row {
    const char* what;
    std::function<void(ScriptedPeer&)> script;
    bool connects;
    // After the connection: further calls and what each returns.
    std::vector<std::pair<char, bool>> then; // 'C' Connect again, 'D' Disconnect, 'R' RecordReply("550 ...")
    bool connectedAtEnd;
    int32_t code;
    std::string text;     // the kept reply text (with code 0: empty)
    std::string received; // every byte the server received, with the session gone
    const char16_t* host = u"127.0.0.1";
    int32_t portAdded = 0;
};

const std::string kWelcome = "220 welcome\r\n";
const std::string kLongGreeting =
    "220-" + std::string(700, 'g') + "\r\n220-" + std::string(700, 'h') + "\r\n220 ready\r\n";
const std::string kLongRefusal = "501-" + std::string(900, 'r') + "\r\n501 " + std::string(300, 's') + "\r\n";

void Accepting(ScriptedPeer& p) { p.Send(kWelcome).Expect(Helo()).Send("250 hi\r\n"); }

std::vector<Row> Rows()
{
    const std::string helo = Helo();
    return {
        {"greeting 554",
         [](ScriptedPeer& p) { p.Send("554 no service here\r\n"); },
         false,
         {},
         false,
         554,
         "554 no service here\r\n",
         ""},
        {"HELO refused with 501",
         [](ScriptedPeer& p) { p.Send(kWelcome).Expect(Helo()).Send("501 who are you\r\n"); },
         false,
         {},
         false,
         501,
         "501 who are you\r\n",
         helo},
        {"a greeting of two lines in two pieces",
         [](ScriptedPeer& p) {
             p.SendInPieces({"220-first line\r\n", "220 second line\r\n"}, 200)
                 .Expect(Helo())
                 .Send("250 hi\r\n")
                 .Expect("QUIT\r\n")
                 .Send("221 bye\r\n");
         },
         true,
         {{'D', true}},
         false,
         0,
         "",
         helo + "QUIT\r\n"},
        {"Connect on a connected session",
         [](ScriptedPeer& p) {
             Accepting(p);
             p.Expect("QUIT\r\n").Send("221 bye\r\n");
         },
         true,
         {{'C', false}, {'D', true}},
         false,
         0,
         "",
         helo + "QUIT\r\n"},
        {"Disconnect twice",
         [](ScriptedPeer& p) {
             Accepting(p);
             p.Expect("QUIT\r\n").Send("221 bye\r\n");
         },
         true,
         {{'D', true}, {'D', false}},
         false,
         0,
         "",
         helo + "QUIT\r\n"},
        // The destructor asks once more, and then lets go of the socket all the same.
        {"QUIT answered 500",
         [](ScriptedPeer& p) {
             Accepting(p);
             p.Expect("QUIT\r\n").Send("500 not now\r\n").Expect("QUIT\r\n").Send("500 still not\r\n");
         },
         true,
         {{'D', false}},
         true,
         500,
         "500 not now\r\n",
         helo + "QUIT\r\nQUIT\r\n"},
        {"QUIT answered 500 after a kept reply",
         [](ScriptedPeer& p) {
             Accepting(p);
             p.Expect("QUIT\r\n").Send("500 not now\r\n").Expect("QUIT\r\n").Send("221 bye\r\n");
         },
         true,
         {{'R', true}, {'D', false}},
         true,
         550,
         "550 user unknown\r\n",
         helo + "QUIT\r\nQUIT\r\n"},
        {"a greeting of two characters, then close",
         [](ScriptedPeer& p) { p.Send("22").Close(); },
         false,
         {},
         false,
         0,
         "",
         ""},
        {"a HELO reply of two characters, then close",
         [](ScriptedPeer& p) { p.Send(kWelcome).Expect(Helo()).Send("25").Close(); },
         false,
         {},
         false,
         0,
         "",
         helo},
        {"a greeting that is not a number",
         [](ScriptedPeer& p) { p.Send("hello, this is not SMTP\r\n"); },
         false,
         {},
         false,
         0,
         "",
         ""},
        {"a greeting of garbage bytes",
         [](ScriptedPeer& p) { p.Send(std::string("\x16\x03\x01\x00\xff\r\n", 7)); },
         false,
         {},
         false,
         0,
         "",
         ""},
        // The next exchange still reads its own reply.
        {"a greeting of more than 1000 bytes",
         [](ScriptedPeer& p) {
             p.Send(kLongGreeting).Expect(Helo()).Send("250 hi\r\n").Expect("QUIT\r\n").Send("221 bye\r\n");
         },
         true,
         {{'D', true}},
         false,
         0,
         "",
         helo + "QUIT\r\n"},
        {"a HELO refusal of more than 1000 bytes",
         [](ScriptedPeer& p) { p.Send(kWelcome).Expect(Helo()).Send(kLongRefusal); },
         false,
         {},
         false,
         501,
         kLongRefusal.substr(0, 1000),
         helo},
        {"a server that closes instead of greeting", [](ScriptedPeer& p) { p.Close(); }, false, {}, false, 0, "", ""},
        {"a server that closes instead of answering HELO",
         [](ScriptedPeer& p) { p.Send(kWelcome).Expect(Helo()).Close(); },
         false,
         {},
         false,
         0,
         "",
         helo},
        {"a port beyond 65535 is taken by its low 16 bits",
         [](ScriptedPeer& p) {
             Accepting(p);
             p.Expect("QUIT\r\n").Send("221 bye\r\n");
         },
         true,
         {{'D', true}},
         false,
         0,
         "",
         helo + "QUIT\r\n",
         u"127.0.0.1",
         65536},
        {"a literal with a port of its own gets the port argument",
         [](ScriptedPeer& p) {
             Accepting(p);
             p.Expect("QUIT\r\n").Send("221 bye\r\n");
         },
         true,
         {{'D', true}},
         false,
         0,
         "",
         helo + "QUIT\r\n",
         u"127.0.0.1:1"},
        {"a host name",
         [](ScriptedPeer& p) {
             Accepting(p);
             p.Expect("QUIT\r\n").Send("221 bye\r\n");
         },
         true,
         {{'D', true}},
         false,
         0,
         "",
         helo + "QUIT\r\n",
         u"localhost"},
    };
}

TEST(Connection, EachWayOfFailingEndsAsItShould)
{
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.what);
        ScriptedPeer peer;
        row.script(peer);
        uint16_t port = peer.Start();
        {
            CSmtpSession session;
            EXPECT_EQ(session.Connect(row.host, port + row.portAdded, 5000), row.connects);
            EXPECT_EQ(session.IsConnected(), row.connects);
            for (const auto& call : row.then) {
                switch (call.first) {
                case 'C': EXPECT_EQ(session.Connect(u"127.0.0.1", port, 5000), call.second); break;
                case 'D': EXPECT_EQ(session.Disconnect(), call.second); break;
                case 'R': session.Outcome().RecordReply("550 user unknown\r\n"); break;
                }
            }
            EXPECT_EQ(session.IsConnected(), row.connectedAtEnd);
            EXPECT_EQ(session.Outcome().replyCode, row.code);
            EXPECT_EQ(std::string(session.Outcome().replyText), row.text);
        }
        EXPECT_EQ(peer.Received(), row.received);
        EXPECT_TRUE(peer.Accepted());
        // No socket outlives the session: the server sees the connection end.
        bool serverCloses = std::string(row.what).find("close") != std::string::npos;
        if (!serverCloses) {
            EXPECT_TRUE(peer.ClientClosed());
        }
        EXPECT_EQ(peer.Problems(), std::vector<std::string>{});
    }
}

} // namespace
