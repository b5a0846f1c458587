// One mail transaction against the scripted peer: every byte the client sends,
// from MAIL FROM to the end of data, for whole transactions and for each way a
// step can be refused, lost or never started.
#include "smtp/smtp_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "mime/mime_message.h"
#include "tests/support/composition_support.h"
#include "tests/support/scripted_peer.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kLatin1 = 28591;
constexpr uint32_t kTimeout = 5000;

const std::string kMail = "MAIL FROM:<alice@example.com>\r\n";
const std::string kRcptBob = "RCPT TO:<bob@example.com>\r\n";
const std::string kRcptCarol = "RCPT TO:<carol@example.com>\r\n";
const std::string kData = "DATA\r\n";
const std::string kEnd = "\r\n.\r\n";
const std::string kRset = "RSET\r\n";
const std::string kQuit = "QUIT\r\n";
// Stands for the serialised message in an expected byte stream.
const std::string kMessage = "<message>";

std::string Helo() { return "HELO " + ExpectedHeloName() + "\r\n"; }

void Greet(ScriptedPeer& p) { p.Send("220 mail.example ESMTP\r\n").Expect(Helo()).Send("250 mail.example\r\n"); }

std::string Rcpt(const std::string& address) { return "RCPT TO:<" + address + ">\r\n"; }

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string Replace(std::string text, const std::string& placeholder, const std::string& with)
{
    size_t at = text.find(placeholder);
    if (at != std::string::npos) text.replace(at, placeholder.size(), with);
    return text;
}

class Transaction : public ::testing::Test {
protected:
    // From alice, to bob, a copy to carol, and a body of two lines.
    void Compose(CMimeMessage& message, const char16_t* body = u"Hello,\r\nbye")
    {
        ASSERT_TRUE(message.SetFromAddress(u"alice@example.com"));
        ASSERT_TRUE(message.AddRecipient(RecipientList::To, u"bob@example.com", u"Bob", kLatin1));
        ASSERT_TRUE(message.AddRecipient(RecipientList::Cc, u"carol@example.com", nullptr, kLatin1));
        ASSERT_TRUE(message.SetSubject(u"Report", kLatin1));
        ASSERT_TRUE(message.SetTextType(u"text/plain"));
        ASSERT_TRUE(message.AddTextPart(body, -1, 1, kLatin1));
    }
    // The message as WriteTo writes it into a DATA stream, Date line and boundary masked.
    std::string Masked(CMimeMessage& message)
    {
        return MaskedDataStream(message, dir.File("copy" + std::to_string(++copies) + ".eml"));
    }

    TempDir dir;
    int copies = 0;
};

TEST_F(Transaction, TwoToOneCcAndOneBlindCopyGiveTheWholeStream)
{
    CMimeMessage message;
    ASSERT_TRUE(message.SetFromAddress(u"alice@example.com"));
    ASSERT_TRUE(message.AddRecipient(RecipientList::To, u"bob@example.com", u"Bob Smith", kLatin1));
    ASSERT_TRUE(message.AddRecipient(RecipientList::To, u"dan@example.com", nullptr, kLatin1));
    ASSERT_TRUE(message.AddRecipient(RecipientList::Cc, u"carol@example.com", u"Carol", kLatin1));
    ASSERT_TRUE(message.AddBlindRecipient(u"eve@example.net"));
    ASSERT_TRUE(message.SetSubject(u"Quarterly figures", kLatin1));
    ASSERT_TRUE(message.SetTextType(u"text/plain"));
    ASSERT_TRUE(message.AddTextPart(u"Hello,\r\nthe figures follow.\r\n", -1, 1, kLatin1));
    ASSERT_TRUE(message.AddFileAttachment(Utf16(dir.Write("figures.csv", "q1,q2\r\n10,20\r\n")).c_str(), u"text/csv",
                                          EncodingScheme::Base64, kLatin1));

    ScriptedPeer peer;
    Greet(peer);
    peer.Expect(kMail).Send("250 sender ok\r\n");
    for (const char* to : {"bob@example.com", "dan@example.com", "carol@example.com", "eve@example.net"})
        peer.Expect(Rcpt(to)).Send("250 recipient ok\r\n");
    peer.Expect(kData).Send("354 go ahead\r\n").ReadUntilDataEnd().Send("250 queued\r\n");
    peer.Expect(kQuit).Send("221 bye\r\n");
    uint16_t port = peer.Start();
    {
        CSmtpSession session;
        ASSERT_TRUE(session.Connect(u"127.0.0.1", port, kTimeout));
        EXPECT_TRUE(session.Transmit(message, nullptr, nullptr));
        EXPECT_TRUE(session.IsConnected());
        EXPECT_EQ(session.Outcome().replyCode, 0);
        EXPECT_TRUE(session.Disconnect());
    }
    const std::string envelope = Helo() + kMail + Rcpt("bob@example.com") + Rcpt("dan@example.com") +
                                 Rcpt("carol@example.com") + Rcpt("eve@example.net") + kData;
    std::string received = peer.Received();
    ASSERT_EQ(received.substr(0, envelope.size()), envelope);
    const std::string tail = kEnd + kQuit;
    ASSERT_GE(received.size(), envelope.size() + tail.size());
    EXPECT_EQ(received.substr(received.size() - tail.size()), tail);
    std::string data = received.substr(envelope.size(), received.size() - envelope.size() - tail.size());
    // Multipart: the boundary of the copy differs, so both are masked.
    EXPECT_EQ(MaskMessage(data), Masked(message));
    EXPECT_EQ(BoundariesIn(data).size(), 1u);
    // The blind copy is in the envelope only.
    EXPECT_EQ(data.find("eve@example.net"), std::string::npos);
    EXPECT_EQ(peer.Problems(), std::vector<std::string>{});
}

// Whole transactions written out by hand from the message format: the header
// lines in their order, the single-part and multipart layouts, the encoded
// words and the base64 bodies. The tests above compare with a copy that the
// same serialiser writes, which a fault of the serialiser would pass; these
// bytes come from nowhere but the format. Only the Date line, the Message-ID
// and the boundary are masked.
const std::string kGoldenText8Bit = "Content-Transfer-Encoding: 8bit\r\n\r\n";

std::string GoldenAttachmentHeader(const std::string& type, const std::string& name)
{
    return "Content-Type: " + type + ";\r\n\tcharset=\"iso-8859-1\";\r\n\tname=\"" + name +
           "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n\tfilename=\"" + name +
           "\"\r\n\r\n";
}

struct Golden {
    const char* what;
    std::function<void(CMimeMessage&, TempDir&)> compose;
    std::vector<std::string> rcpts;
    std::string data; // from the reply to DATA to the end-of-data line, masked
};

std::vector<Golden> Goldens()
{
    const uint32_t kUtf8 = 65001;
    return {
        {"plain text",
         [](CMimeMessage& m, TempDir&) {
             ASSERT_TRUE(m.SetFromAddress(u"alice@example.com"));
             ASSERT_TRUE(m.AddRecipient(RecipientList::To, u"bob@example.com", u"Bob", kLatin1));
             ASSERT_TRUE(m.SetSubject(u"Report", kLatin1));
             ASSERT_TRUE(m.SetTextType(u"text/plain"));
             ASSERT_TRUE(m.AddTextPart(u"Hello,\r\n.signed\r\nbye", -1, 1, kLatin1));
         },
         {"bob@example.com"},
         "Date: <date>\r\n"
         "Message-ID: <id>\r\n"
         "From: <alice@example.com>\r\n"
         "Subject: Report\r\n"
         "To: \"Bob\" <bob@example.com>\r\n"
         "X-Priority: 3\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: text/plain;\r\n"
         "\tcharset=\"iso-8859-1\"\r\n" +
             kGoldenText8Bit +
             "Hello,\r\n"
             "..signed\r\n"
             "bye"},
        {"html with copies, a blind copy and priority HIGH",
         [](CMimeMessage& m, TempDir&) {
             ASSERT_TRUE(m.SetFromAddress(u"alice@example.com"));
             ASSERT_TRUE(m.SetFromName(u"Alice", kLatin1));
             ASSERT_TRUE(m.AddRecipient(RecipientList::To, u"bob@example.com", nullptr, kLatin1));
             ASSERT_TRUE(m.AddRecipient(RecipientList::Cc, u"carol@example.com", u"Carol", kLatin1));
             ASSERT_TRUE(m.AddRecipient(RecipientList::Cc, u"dan@example.com", nullptr, kLatin1));
             ASSERT_TRUE(m.AddBlindRecipient(u"eve@example.net"));
             ASSERT_TRUE(m.SetSubject(u"Status", kLatin1));
             m.SetPriority(1);
             ASSERT_TRUE(m.SetTextType(u"text/html"));
             ASSERT_TRUE(m.AddTextPart(u"<p>All green.</p>\r\n", -1, 1, kLatin1));
         },
         {"bob@example.com", "carol@example.com", "dan@example.com", "eve@example.net"},
         "Date: <date>\r\n"
         "Message-ID: <id>\r\n"
         "From: Alice <alice@example.com>\r\n"
         "Subject: Status\r\n"
         "To: <bob@example.com>\r\n"
         "CC: \"Carol\" <carol@example.com>,\r\n"
         "\t<dan@example.com>\r\n"
         "X-Priority: 1\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: text/html;\r\n"
         "\tcharset=\"iso-8859-1\"\r\n" +
             kGoldenText8Bit + "<p>All green.</p>\r\n"},
        // "Café au lait": 2 of 13 bytes to escape, under 17 in 100, so Q; "José": 2 of 5, so B;
        // "Zoë": 2 of 4, so B. The text goes out in its UTF-8 bytes as they are.
        {"a UTF-8 subject and names",
         [](CMimeMessage& m, TempDir&) {
             ASSERT_TRUE(m.SetFromAddress(u"alice@example.com"));
             ASSERT_TRUE(m.SetFromName(u"Jos\u00E9", kUtf8));
             ASSERT_TRUE(m.AddRecipient(RecipientList::To, u"bob@example.com", u"Zo\u00EB", kUtf8));
             ASSERT_TRUE(m.SetSubject(u"Caf\u00E9 au lait", kUtf8));
             ASSERT_TRUE(m.SetTextType(u"text/plain"));
             ASSERT_TRUE(m.AddTextPart(u"Gr\u00FC\u00DFe", -1, 1, kUtf8));
         },
         {"bob@example.com"},
         "Date: <date>\r\n"
         "Message-ID: <id>\r\n"
         "From: =?utf-8?B?Sm9zw6k=?= <alice@example.com>\r\n"
         "Subject: =?utf-8?Q?Caf=C3=A9=20au=20lait?=\r\n"
         "To: =?utf-8?B?Wm/Dqw==?= <bob@example.com>\r\n"
         "X-Priority: 3\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: text/plain;\r\n"
         "\tcharset=\"utf-8\"\r\n" +
             kGoldenText8Bit +
             "Gr\xC3\xBC\xC3\x9F"
             "e"},
        {"one attachment and no text",
         [](CMimeMessage& m, TempDir& dir) {
             ASSERT_TRUE(m.SetFromAddress(u"alice@example.com"));
             ASSERT_TRUE(m.AddRecipient(RecipientList::To, u"bob@example.com", nullptr, kLatin1));
             ASSERT_TRUE(m.SetSubject(u"Notes", kLatin1));
             dir.Write("notes.txt", "Cat\r\n");
             ASSERT_TRUE(m.AddFileAttachment(dir.WideFile("notes.txt").c_str(), u"text/plain", EncodingScheme::Base64,
                                             kLatin1));
         },
         {"bob@example.com"},
         "Date: <date>\r\n"
         "Message-ID: <id>\r\n"
         "From: <alice@example.com>\r\n"
         "Subject: Notes\r\n"
         "To: <bob@example.com>\r\n"
         "X-Priority: 3\r\n"
         "MIME-Version: 1.0\r\n" +
             GoldenAttachmentHeader("text/plain", "notes.txt") + "Q2F0DQo=\r\n"},
        // The message file's text is added after the @message text, both at the
        // front, so it comes first; the attachments follow in their order.
        {"a text, a message file and two attachments",
         [](CMimeMessage& m, TempDir& dir) {
             ASSERT_TRUE(m.SetFromAddress(u"alice@example.com"));
             ASSERT_TRUE(m.AddRecipient(RecipientList::To, u"bob@example.com", nullptr, kLatin1));
             ASSERT_TRUE(m.SetSubject(u"Figures", kLatin1));
             ASSERT_TRUE(m.SetTextType(u"text/plain"));
             ASSERT_TRUE(m.AddTextPart(u"See below.", -1, 1, kLatin1));
             ASSERT_TRUE(m.AddTextPart(u"From the file.\r\n", -1, 1, kLatin1));
             dir.Write("q.csv", "q1\r\n");
             dir.Write("raw.bin", "abc");
             ASSERT_TRUE(
                 m.AddFileAttachment(dir.WideFile("q.csv").c_str(), u"text/csv", EncodingScheme::Base64, kLatin1));
             ASSERT_TRUE(m.AddFileAttachment(dir.WideFile("raw.bin").c_str(), u"application/octet-stream",
                                             EncodingScheme::Base64, kLatin1));
         },
         {"bob@example.com"},
         "Date: <date>\r\n"
         "Message-ID: <id>\r\n"
         "From: <alice@example.com>\r\n"
         "Subject: Figures\r\n"
         "To: <bob@example.com>\r\n"
         "X-Priority: 3\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed;\r\n"
         "\tboundary=\"<B1>\"\r\n"
         "\r\n"
         "\r\n"
         "--<B1>\r\n"
         "Content-Type: text/plain;\r\n"
         "\tcharset=\"iso-8859-1\"\r\n" +
             kGoldenText8Bit +
             "From the file.\r\n"
             "\r\n"
             "\r\n"
             "--<B1>\r\n"
             "Content-Type: text/plain;\r\n"
             "\tcharset=\"iso-8859-1\"\r\n" +
             kGoldenText8Bit +
             "See below."
             "\r\n"
             "\r\n"
             "--<B1>\r\n" +
             GoldenAttachmentHeader("text/csv", "q.csv") + "cTENCg==\r\n" +
             "\r\n"
             "\r\n"
             "--<B1>\r\n" +
             GoldenAttachmentHeader("application/octet-stream", "raw.bin") + "YWJj\r\n" +
             "\r\n"
             "\r\n"
             "--<B1>--\r\n"},
    };
}

TEST_F(Transaction, WholeTransactionsCarryTheBytesOfTheFormat)
{
    for (const Golden& g : Goldens()) {
        SCOPED_TRACE(g.what);
        CMimeMessage message;
        g.compose(message, dir);
        if (HasFatalFailure()) return;
        ScriptedPeer peer;
        Greet(peer);
        peer.Expect(kMail).Send("250 sender ok\r\n");
        std::string envelope = Helo() + kMail;
        for (const std::string& to : g.rcpts) {
            peer.Expect(Rcpt(to)).Send("250 recipient ok\r\n");
            envelope += Rcpt(to);
        }
        peer.Expect(kData).Send("354 go ahead\r\n").ReadUntilDataEnd().Send("250 queued\r\n");
        peer.Expect(kQuit).Send("221 bye\r\n");
        uint16_t port = peer.Start();
        {
            CSmtpSession session;
            ASSERT_TRUE(session.Connect(u"127.0.0.1", port, kTimeout));
            EXPECT_TRUE(session.Transmit(message, nullptr, nullptr));
            EXPECT_TRUE(session.Disconnect());
        }
        EXPECT_EQ(MaskMessage(peer.Received()), envelope + kData + g.data + kEnd + kQuit);
        EXPECT_EQ(peer.Problems(), std::vector<std::string>{});
    }
}

// How a transaction ends when the server refuses, answers 421 or closes at a step.
struct Outcome {
    const char* what;
    std::function<void(ScriptedPeer&)> script; // after the greeting and HELO
    bool transmitted;
    int32_t code;
    std::string text;
    bool connectedAfter;  // right after Transmit
    std::string received; // after HELO, until the session is gone; kMessage for the message
};

void UpToData(ScriptedPeer& p)
{
    p.Expect(kMail).Send("250 ok\r\n").Expect(kRcptBob).Send("250 ok\r\n").Expect(kRcptCarol).Send("250 ok\r\n");
}

void UpToEnd(ScriptedPeer& p)
{
    UpToData(p);
    p.Expect(kData).Send("354 go ahead\r\n").ReadUntilDataEnd();
}

std::vector<Outcome> Outcomes()
{
    const std::string all = kMail + kRcptBob + kRcptCarol + kData + kMessage + kEnd;
    const std::string closing = "421 4.3.2 shutting down\r\n";
    return {
        {"RCPT answered 251 is taken like 250",
         [](ScriptedPeer& p) {
             p.Expect(kMail).Send("250 ok\r\n").Expect(kRcptBob).Send("251 not local; will forward\r\n");
             p.Expect(kRcptCarol).Send("250 ok\r\n").Expect(kData).Send("354 go ahead\r\n").ReadUntilDataEnd();
             p.Send("250 queued\r\n").Expect(kQuit).Send("221 bye\r\n");
         },
         true, 0, "", true, all + kQuit},
        {"the second RCPT refused with 550: RSET, the first RCPT stays sent",
         [](ScriptedPeer& p) {
             p.Expect(kMail).Send("250 ok\r\n").Expect(kRcptBob).Send("250 ok\r\n").Expect(kRcptCarol);
             p.Send("550 5.1.1 no such user\r\n").Expect(kRset).Send("250 reset\r\n").Expect(kQuit).Send("221 bye\r\n");
         },
         false, 550, "550 5.1.1 no such user\r\n", true, kMail + kRcptBob + kRcptCarol + kRset + kQuit},
        // The RSET reply is not kept over the first refusal, and a refused RSET ends the session.
        {"a RCPT 550 and then RSET refused with 500",
         [](ScriptedPeer& p) {
             p.Expect(kMail).Send("250 ok\r\n").Expect(kRcptBob).Send("550 no such user\r\n");
             p.Expect(kRset).Send("500 what\r\n").Expect(kQuit).Send("221 bye\r\n");
         },
         false, 550, "550 no such user\r\n", false, kMail + kRcptBob + kRset + kQuit},
        {"DATA refused with 554",
         [](ScriptedPeer& p) {
             UpToData(p);
             p.Expect(kData).Send("554 no valid recipients\r\n").Expect(kRset).Send("250 reset\r\n");
             p.Expect(kQuit).Send("221 bye\r\n");
         },
         false, 554, "554 no valid recipients\r\n", true, kMail + kRcptBob + kRcptCarol + kData + kRset + kQuit},
        // Nothing is half done yet, so there is nothing to reset.
        {"MAIL FROM refused with 553",
         [](ScriptedPeer& p) { p.Expect(kMail).Send("553 sender refused\r\n").Expect(kQuit).Send("221 bye\r\n"); },
         false, 553, "553 sender refused\r\n", true, kMail + kQuit},
        {"the end of data refused with 552",
         [](ScriptedPeer& p) {
             UpToEnd(p);
             p.Send("552 too big\r\n").Expect(kQuit).Send("221 bye\r\n");
         },
         false, 552, "552 too big\r\n", true, all + kQuit},
        // A server that is closing (421) or has closed takes no RSET and no QUIT:
        // the session ends there and then.
        {"421 at MAIL FROM", [closing](ScriptedPeer& p) { p.Expect(kMail).Send(closing); }, false, 421, closing, false,
         kMail},
        {"421 at RCPT",
         [closing](ScriptedPeer& p) { p.Expect(kMail).Send("250 ok\r\n").Expect(kRcptBob).Send(closing); }, false, 421,
         closing, false, kMail + kRcptBob},
        {"421 at DATA",
         [closing](ScriptedPeer& p) {
             UpToData(p);
             p.Expect(kData).Send(closing);
         },
         false, 421, closing, false, kMail + kRcptBob + kRcptCarol + kData},
        {"421 at the end of data",
         [closing](ScriptedPeer& p) {
             UpToEnd(p);
             p.Send(closing);
         },
         false, 421, closing, false, all},
        {"closed at MAIL FROM", [](ScriptedPeer& p) { p.Expect(kMail).Close(); }, false, 0, "", false, kMail},
        {"closed at RCPT", [](ScriptedPeer& p) { p.Expect(kMail).Send("250 ok\r\n").Expect(kRcptBob).Close(); }, false,
         0, "", false, kMail + kRcptBob},
        {"closed at DATA",
         [](ScriptedPeer& p) {
             UpToData(p);
             p.Expect(kData).Close();
         },
         false, 0, "", false, kMail + kRcptBob + kRcptCarol + kData},
        {"closed at the end of data",
         [](ScriptedPeer& p) {
             UpToEnd(p);
             p.Close();
         },
         false, 0, "", false, all},
        {"half a reply and then closed at RCPT",
         [](ScriptedPeer& p) {
             p.Expect(kMail).Send("250 ok\r\n").Expect(kRcptBob).Send("550-first line\r\n").Close();
         },
         false, 550, "550-first line\r\n", false, kMail + kRcptBob},
    };
}

TEST_F(Transaction, EachRefusalLossAndCloseEndsAsItShould)
{
    for (const Outcome& row : Outcomes()) {
        SCOPED_TRACE(row.what);
        CMimeMessage message;
        Compose(message);
        ScriptedPeer peer;
        Greet(peer);
        row.script(peer);
        uint16_t port = peer.Start();
        {
            CSmtpSession session;
            ASSERT_TRUE(session.Connect(u"127.0.0.1", port, kTimeout));
            EXPECT_EQ(session.Transmit(message, nullptr, nullptr), row.transmitted);
            EXPECT_EQ(session.IsConnected(), row.connectedAfter);
            EXPECT_EQ(session.Outcome().replyCode, row.code);
            EXPECT_EQ(std::string(session.Outcome().replyText), row.text);
        }
        EXPECT_EQ(MaskMessage(peer.Received()), Helo() + Replace(row.received, kMessage, Masked(message)));
        EXPECT_EQ(peer.Problems(), std::vector<std::string>{});
        if (std::string(row.what).find("closed") == std::string::npos) {
            EXPECT_TRUE(peer.ClientClosed());
        }
    }
}

// A server that falls silent at a step holds the caller no longer than the
// time-out, and is then dropped without RSET or QUIT, which would only wait
// out the time-out again.
// Each RCPT TO leaves its reply in the outcome in the order sent, accepted
// or not, and a command that got no reply leaves a row without one; a new
// transaction starts a new list.
TEST_F(Transaction, EachRecipientsReplyIsKeptInOrder)
{
    struct Row {
        const char* address;
        int32_t code;
        const char* text;
        bool accepted;
    };
    ScriptedPeer peer;
    Greet(peer);
    peer.Expect(kMail).Send("250 sender ok\r\n");
    peer.Expect(kRcptBob).Send("251 user not local; will forward\r\n");
    peer.Expect(kRcptCarol).Send("550 5.1.1 no such user\r\n").Expect(kRset).Send("250 reset\r\n");
    peer.Expect(kMail).Send("250 sender ok\r\n").Expect(kRcptBob).Close();
    uint16_t port = peer.Start();
    CMimeMessage message;
    Compose(message);
    {
        CSmtpSession session;
        ASSERT_TRUE(session.Connect(u"127.0.0.1", port, kTimeout));
        EXPECT_FALSE(session.Transmit(message, nullptr, nullptr));
        const Row first[] = {{"bob@example.com", 251, "251 user not local; will forward\r\n", true},
                             {"carol@example.com", 550, "550 5.1.1 no such user\r\n", false}};
        const std::vector<RecipientReply>& replies = session.Outcome().recipients;
        ASSERT_EQ(replies.size(), 2u);
        for (size_t i = 0; i < replies.size(); ++i) {
            EXPECT_EQ(replies[i].address, first[i].address);
            EXPECT_EQ(replies[i].code, first[i].code);
            EXPECT_EQ(replies[i].text, first[i].text);
            EXPECT_EQ(replies[i].accepted, first[i].accepted);
        }
        EXPECT_EQ(session.Outcome().replyCode, 550);

        EXPECT_FALSE(session.Transmit(message, nullptr, nullptr)); // the server closes at bob's RCPT TO
        ASSERT_EQ(session.Outcome().recipients.size(), 1u);
        const RecipientReply& lost = session.Outcome().recipients[0];
        EXPECT_EQ(lost.address, "bob@example.com");
        EXPECT_EQ(lost.code, 0);
        EXPECT_EQ(lost.text, "");
        EXPECT_FALSE(lost.accepted);
        EXPECT_FALSE(session.IsConnected());
    }
    EXPECT_EQ(peer.Received(), Helo() + kMail + kRcptBob + kRcptCarol + kRset + kMail + kRcptBob);
    EXPECT_EQ(peer.Problems(), std::vector<std::string>{});
}

TEST_F(Transaction, ASilentServerAtEachStepEndsWithinTheBound)
{
    constexpr uint32_t kShort = 300;
    struct Silent {
        const char* what;
        std::function<void(ScriptedPeer&)> script;
        std::string received;
    };
    const Silent cases[] = {
        {"at MAIL FROM", [](ScriptedPeer& p) { p.Expect(kMail).Silent(); }, kMail},
        {"at RCPT", [](ScriptedPeer& p) { p.Expect(kMail).Send("250 ok\r\n").Expect(kRcptBob).Silent(); },
         kMail + kRcptBob},
        {"at DATA",
         [](ScriptedPeer& p) {
             UpToData(p);
             p.Expect(kData).Silent();
         },
         kMail + kRcptBob + kRcptCarol + kData},
        {"at the end of data",
         [](ScriptedPeer& p) {
             UpToEnd(p);
             p.Silent();
         },
         kMail + kRcptBob + kRcptCarol + kData + kMessage + kEnd},
    };
    for (const Silent& c : cases) {
        SCOPED_TRACE(c.what);
        CMimeMessage message;
        Compose(message);
        ScriptedPeer peer;
        Greet(peer);
        c.script(peer);
        uint16_t port = peer.Start();
        {
            CSmtpSession session;
            ASSERT_TRUE(session.Connect(u"127.0.0.1", port, kShort));
            auto start = Clock::now();
            EXPECT_FALSE(session.Transmit(message, nullptr, nullptr));
            long long elapsed = MillisecondsSince(start);
            EXPECT_GE(elapsed, 250);
            EXPECT_LT(elapsed, 3000);
            EXPECT_FALSE(session.IsConnected());
            EXPECT_EQ(session.Outcome().replyCode, 0);
        }
        EXPECT_EQ(MaskMessage(peer.Received()), Helo() + Replace(c.received, kMessage, Masked(message)));
        EXPECT_TRUE(peer.ClientClosed());
    }
}

// When the message cannot be written whole after DATA, the data section is
// never ended: an end-of-data line would have the server deliver a truncated
// message, and a QUIT would be taken as message text while its reply never came.
TEST_F(Transaction, AMessageThatCannotBeWrittenWholeIsNeverEnded)
{
    CMimeMessage message;
    Compose(message);
    std::string attachment = dir.Write("report.pdf", std::string(5000, 'r'));
    ASSERT_TRUE(
        message.AddFileAttachment(Utf16(attachment).c_str(), u"application/pdf", EncodingScheme::Base64, kLatin1));
    ASSERT_EQ(std::remove(attachment.c_str()), 0);

    ScriptedPeer peer;
    Greet(peer);
    UpToData(peer);
    peer.Expect(kData).Send("354 go ahead\r\n").Silent();
    uint16_t port = peer.Start();
    long long elapsed = 0;
    {
        CSmtpSession session;
        ASSERT_TRUE(session.Connect(u"127.0.0.1", port, 10000));
        auto start = Clock::now();
        EXPECT_FALSE(session.Transmit(message, nullptr, nullptr));
        EXPECT_FALSE(session.IsConnected());
        EXPECT_EQ(session.Outcome().replyCode, 0);
        elapsed = MillisecondsSince(start);
    }
    // Far below the time-out: nothing waited for a reply.
    EXPECT_LT(elapsed, 5000);
    std::string received = peer.Received();
    const std::string envelope = Helo() + kMail + kRcptBob + kRcptCarol + kData;
    ASSERT_EQ(received.substr(0, envelope.size()), envelope);
    std::string data = received.substr(envelope.size());
    EXPECT_EQ(data.compare(0, 6, "Date: "), 0); // the part of the message written before the attachment
    EXPECT_EQ(data.find(kEnd), std::string::npos);
    EXPECT_EQ(data.find(kQuit), std::string::npos);
    EXPECT_EQ(data.find(kRset), std::string::npos);
    EXPECT_TRUE(peer.ClientClosed());
}

TEST_F(Transaction, ABodyLineOfOneDotGoesOutDoubled)
{
    CMimeMessage message;
    Compose(message, u"first\r\n.\r\nlast");
    ScriptedPeer peer;
    Greet(peer);
    UpToData(peer);
    // The peer stops at the first line that is a single dot: only the end of data may be one.
    peer.Expect(kData)
        .Send("354 go ahead\r\n")
        .ReadUntilDataEnd()
        .Send("250 queued\r\n")
        .Expect(kQuit)
        .Send("221 bye\r\n");
    uint16_t port = peer.Start();
    {
        CSmtpSession session;
        ASSERT_TRUE(session.Connect(u"127.0.0.1", port, kTimeout));
        EXPECT_TRUE(session.Transmit(message, nullptr, nullptr));
    }
    std::string received = peer.Received();
    EXPECT_NE(received.find("\r\n\r\nfirst\r\n..\r\nlast\r\n.\r\nQUIT\r\n"), std::string::npos);
    EXPECT_EQ(received.find("\r\n.\r\n"), received.find("last\r\n.\r\n") + 4);
    EXPECT_EQ(peer.Problems(), std::vector<std::string>{});
}

// The overrides replace the sender and the envelope; an empty one is not an absent one.
TEST_F(Transaction, OverridesAreSplitAtEverySeparator)
{
    struct Case {
        const char* what;
        const char16_t* recipients;
        const char16_t* sender;
        std::string mailFrom;
        std::vector<std::string> rcpts;
    };
    const Case cases[] = {
        {"no override: the message's sender and envelope",
         nullptr,
         nullptr,
         "alice@example.com",
         {"bob@example.com", "carol@example.com"}},
        {"a semicolon and a space count once", u"a@x; b@x", nullptr, "alice@example.com", {"a@x", "b@x"}},
        {"a space before a comma is a separator of its own",
         u"a@x ,b@x",
         nullptr,
         "alice@example.com",
         {"a@x", "", "b@x"}},
        {"a trailing comma sends an empty address last", u"a@x,", nullptr, "alice@example.com", {"a@x", ""}},
        {"an empty list sends one empty address", u"", nullptr, "alice@example.com", {""}},
        {"a sender override",
         nullptr,
         u"robot@example.org",
         "robot@example.org",
         {"bob@example.com", "carol@example.com"}},
        {"an empty sender override", u"a@x", u"", "", {"a@x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMimeMessage message;
        Compose(message);
        ScriptedPeer peer;
        Greet(peer);
        std::string expected = Helo() + "MAIL FROM:<" + c.mailFrom + ">\r\n";
        peer.Expect("MAIL FROM:<" + c.mailFrom + ">\r\n").Send("250 ok\r\n");
        for (const std::string& rcpt : c.rcpts) {
            peer.Expect(Rcpt(rcpt)).Send("250 ok\r\n");
            expected += Rcpt(rcpt);
        }
        peer.Expect(kData)
            .Send("354 go ahead\r\n")
            .ReadUntilDataEnd()
            .Send("250 queued\r\n")
            .Expect(kQuit)
            .Send("221 bye\r\n");
        uint16_t port = peer.Start();
        {
            CSmtpSession session;
            ASSERT_TRUE(session.Connect(u"127.0.0.1", port, kTimeout));
            EXPECT_TRUE(session.Transmit(message, c.recipients, c.sender));
        }
        EXPECT_EQ(MaskMessage(peer.Received()), expected + kData + Masked(message) + kEnd + kQuit);
        EXPECT_EQ(peer.Problems(), std::vector<std::string>{});
    }
}

// What cannot be sent as it stands is refused before the first command: an
// override with a line break would add commands to the dialogue, and a sender
// of more than 987 characters does not fit the MAIL FROM command.
TEST_F(Transaction, WhatCannotBeSentIsRefusedBeforeAnythingGoesOut)
{
    // RFC 5321 allows a path of 256 octets with its brackets: an address of 254.
    const std::u16string tooLongSender = std::u16string(243, u's') + u"@example.com"; // 255 bytes
    const std::u16string tooLongRecipients = u"a@x," + std::u16string(243, u'l') + u"@example.com,b@x";
    struct Case {
        const char* what;
        const char16_t* recipients;
        const char16_t* sender;
    };
    const Case cases[] = {
        {"recipients with CR LF", u"a@x\r\nRSET", nullptr},
        {"recipients with a bare LF", u"a@x\nb@x", nullptr},
        {"recipients with a bare CR", u"a@x\rb@x", nullptr},
        {"recipients with a tab inside an address", u"a@x\tNOTIFY=SUCCESS", nullptr},
        {"recipients with a closing bracket", u"a@x> NOTIFY=SUCCESS", nullptr},
        {"recipients with an opening bracket", u"b@x,<a@x", nullptr},
        {"recipients with a control byte", u"a\x01@x", nullptr},
        {"recipients with an address of 255 bytes", tooLongRecipients.c_str(), nullptr},
        {"a sender with CR LF", nullptr, u"s@x\r\nRCPT TO:<e@x>"},
        {"a sender with a bare LF", u"a@x", u"s@x\n"},
        {"a sender that adds parameters", nullptr, u"a@example.com> SIZE=1 BODY=8BITMIME AUTH=<x@y"},
        {"a sender with a space", nullptr, u"a@example.com NOTIFY=SUCCESS"},
        {"a sender with a tab", nullptr, u"a@example.com\tSIZE=1"},
        {"a sender with DEL", nullptr, u"a@example.com\x7F"},
        {"a sender of 255 bytes", nullptr, tooLongSender.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMimeMessage message;
        Compose(message);
        ScriptedPeer peer;
        Greet(peer);
        peer.Expect(kQuit).Send("221 bye\r\n");
        uint16_t port = peer.Start();
        {
            CSmtpSession session;
            ASSERT_TRUE(session.Connect(u"127.0.0.1", port, kTimeout));
            EXPECT_FALSE(session.Transmit(message, c.recipients, c.sender));
            EXPECT_TRUE(session.IsConnected());
            EXPECT_EQ(session.Outcome().replyCode, 0);
        }
        EXPECT_EQ(peer.Received(), Helo() + kQuit);
        EXPECT_EQ(peer.Problems(), std::vector<std::string>{});
    }
}

TEST_F(Transaction, TheLongestSenderAndAddressGoOut)
{
    // 254 bytes, the longest address that RFC 5321's path of 256 octets holds.
    const std::string longestSender = std::string(242, 's') + "@example.com";
    const std::string longest = std::string(242, 'l') + "@example.com";
    ASSERT_EQ(longest.size(), 254u);
    {
        const std::string mail = "MAIL FROM:<" + longestSender + ">\r\n";
        CMimeMessage message;
        Compose(message);
        ScriptedPeer peer;
        Greet(peer);
        peer.Expect(mail).Send("550 not you\r\n").Expect(kQuit).Send("221 bye\r\n");
        uint16_t port = peer.Start();
        {
            CSmtpSession session;
            ASSERT_TRUE(session.Connect(u"127.0.0.1", port, kTimeout));
            EXPECT_FALSE(session.Transmit(message, nullptr, Utf16(longestSender).c_str()));
            EXPECT_EQ(session.Outcome().replyCode, 550);
        }
        EXPECT_EQ(peer.Received(), Helo() + mail + kQuit);
        EXPECT_EQ(peer.Problems(), std::vector<std::string>{});
    }
    {
        // The message's own sender and To address, and an override, at the limit.
        CMimeMessage message;
        Compose(message);
        ASSERT_TRUE(message.SetFromAddress(Utf16(longestSender).c_str()));
        ScriptedPeer peer;
        Greet(peer);
        peer.Expect("MAIL FROM:<" + longestSender + ">\r\n").Send("250 ok\r\n");
        for (const std::string& rcpt : {std::string("a@x"), longest, std::string("b@x")})
            peer.Expect(Rcpt(rcpt)).Send("250 ok\r\n");
        peer.Expect(kData)
            .Send("354 go ahead\r\n")
            .ReadUntilDataEnd()
            .Send("250 queued\r\n")
            .Expect(kQuit)
            .Send("221 bye\r\n");
        uint16_t port = peer.Start();
        {
            CSmtpSession session;
            ASSERT_TRUE(session.Connect(u"127.0.0.1", port, kTimeout));
            EXPECT_TRUE(session.Transmit(message, Utf16("a@x," + longest + ",b@x").c_str(), nullptr));
        }
        EXPECT_EQ(peer.Problems(), std::vector<std::string>{});
    }
}

TEST_F(Transaction, AnUnconnectedSessionSendsNothing)
{
    CMimeMessage message;
    Compose(message);
    CSmtpSession session;
    EXPECT_FALSE(session.Transmit(message, nullptr, nullptr));
    EXPECT_FALSE(session.Transmit(message, u"a@x", u"s@x"));
    EXPECT_FALSE(session.IsConnected());
    EXPECT_EQ(session.Outcome().replyCode, 0);
}

// How the transaction ended, as the outcome keeps it for the recipients'
// results, with and without partial delivery: the end-of-data reply, the reply
// that failed the transaction, which refused recipients were passed over, and
// the reply kept for the failure's report.
struct TransactionEnd {
    const char* what;
    bool partial;
    std::function<void(ScriptedPeer&)> script; // after the greeting and HELO
    bool transmitted;
    bool mailTaken;
    std::string endOfData;        // the reply as received; "" for none
    std::string failure;          // the reply that failed the transaction; "" for none
    std::vector<bool> passedOver; // per recipient sent
    int32_t keptCode;             // the refused reply kept for the report
    std::string received;         // after HELO, until the session is gone; kMessage for the message
};

std::vector<TransactionEnd> TransactionEnds()
{
    const std::string all = kMail + kRcptBob + kRcptCarol + kData + kMessage + kEnd;
    const std::string unknown = "550 5.1.1 no such user\r\n";
    const std::string closing = "421 4.3.2 shutting down\r\n";
    auto rcpts = [](ScriptedPeer& p, const std::string& bob, const std::string& carol) {
        p.Expect(kMail).Send("250 ok\r\n").Expect(kRcptBob).Send(bob).Expect(kRcptCarol).Send(carol);
    };
    auto data = [](ScriptedPeer& p, const std::string& end) {
        p.Expect(kData).Send("354 go ahead\r\n").ReadUntilDataEnd().Send(end);
    };
    return {
        {"taken",
         false,
         [=](ScriptedPeer& p) {
             rcpts(p, "250 ok\r\n", "250 ok\r\n");
             data(p, "250 2.0.0 queued as 7\r\n");
             p.Expect(kQuit).Send("221 bye\r\n");
         },
         true,
         true,
         "250 2.0.0 queued as 7\r\n",
         "",
         {false, false},
         0,
         all + kQuit},
        {"carol refused: the transaction ends at her",
         false,
         [=](ScriptedPeer& p) {
             rcpts(p, "250 ok\r\n", unknown);
             p.Expect(kRset).Send("250 reset\r\n").Expect(kQuit).Send("221 bye\r\n");
         },
         false,
         false,
         "",
         unknown,
         {false, false},
         550,
         kMail + kRcptBob + kRcptCarol + kRset + kQuit},
        {"carol refused and passed over: no RSET, the mail goes to bob",
         true,
         [=](ScriptedPeer& p) {
             rcpts(p, "250 ok\r\n", unknown);
             data(p, "250 queued\r\n");
             p.Expect(kQuit).Send("221 bye\r\n");
         },
         true,
         true,
         "250 queued\r\n",
         "",
         {false, true},
         0,
         all + kQuit},
        {"both refused and passed over: RSET after the last",
         true,
         [=](ScriptedPeer& p) {
             rcpts(p, unknown, unknown);
             p.Expect(kRset).Send("250 reset\r\n").Expect(kQuit).Send("221 bye\r\n");
         },
         false,
         false,
         "",
         "",
         {true, true},
         0,
         kMail + kRcptBob + kRcptCarol + kRset + kQuit},
        // The report of the failure names DATA's reply, not the refusal passed over before it.
        {"bob passed over, then DATA refused",
         true,
         [=](ScriptedPeer& p) {
             rcpts(p, unknown, "250 ok\r\n");
             p.Expect(kData)
                 .Send("554 no thanks\r\n")
                 .Expect(kRset)
                 .Send("250 reset\r\n")
                 .Expect(kQuit)
                 .Send("221 bye\r\n");
         },
         false,
         false,
         "",
         "554 no thanks\r\n",
         {true, false},
         554,
         kMail + kRcptBob + kRcptCarol + kData + kRset + kQuit},
        {"a closing server is never passed over",
         true,
         [=](ScriptedPeer& p) { p.Expect(kMail).Send("250 ok\r\n").Expect(kRcptBob).Send(closing); },
         false,
         false,
         "",
         closing,
         {false},
         421,
         kMail + kRcptBob},
        {"closed at a recipient",
         true,
         [=](ScriptedPeer& p) { p.Expect(kMail).Send("250 ok\r\n").Expect(kRcptBob).Close(); },
         false,
         false,
         "",
         "",
         {false},
         0,
         kMail + kRcptBob},
        {"DATA refused",
         false,
         [=](ScriptedPeer& p) {
             rcpts(p, "250 ok\r\n", "250 ok\r\n");
             p.Expect(kData)
                 .Send("554 no thanks\r\n")
                 .Expect(kRset)
                 .Send("250 reset\r\n")
                 .Expect(kQuit)
                 .Send("221 bye\r\n");
         },
         false,
         false,
         "",
         "554 no thanks\r\n",
         {false, false},
         554,
         kMail + kRcptBob + kRcptCarol + kData + kRset + kQuit},
        {"the end of data refused",
         false,
         [=](ScriptedPeer& p) {
             rcpts(p, "250 ok\r\n", "250 ok\r\n");
             data(p, "552-too\r\n552 big\r\n");
             p.Expect(kQuit).Send("221 bye\r\n");
         },
         false,
         false,
         "552-too\r\n552 big\r\n",
         "552-too\r\n552 big\r\n",
         {false, false},
         552,
         all + kQuit},
        {"closed at the end of data",
         true,
         [=](ScriptedPeer& p) {
             rcpts(p, "250 ok\r\n", "250 ok\r\n");
             p.Expect(kData).Send("354 go ahead\r\n").ReadUntilDataEnd().Close();
         },
         false,
         false,
         "",
         "",
         {false, false},
         0,
         all},
    };
}

TEST_F(Transaction, TheOutcomeKeepsHowTheTransactionEnded)
{
    for (const TransactionEnd& row : TransactionEnds()) {
        SCOPED_TRACE(row.what);
        CMimeMessage message;
        Compose(message);
        ScriptedPeer peer;
        Greet(peer);
        row.script(peer);
        uint16_t port = peer.Start();
        {
            CSmtpSession session;
            session.DeliverToAccepted(row.partial);
            ASSERT_TRUE(session.Connect(u"127.0.0.1", port, kTimeout));
            EXPECT_EQ(session.Outcome().connectedAddress, "127.0.0.1");
            EXPECT_EQ(session.Transmit(message, nullptr, nullptr), row.transmitted);
            const SessionOutcome& outcome = session.Outcome();
            EXPECT_EQ(outcome.mailTaken, row.mailTaken);
            EXPECT_EQ(outcome.endOfData.text, row.endOfData);
            EXPECT_EQ(outcome.endOfData.code, row.endOfData.empty() ? 0 : std::stoi(row.endOfData.substr(0, 3)));
            EXPECT_EQ(outcome.transactionFailure.text, row.failure);
            EXPECT_EQ(outcome.transactionFailure.code, row.failure.empty() ? 0 : std::stoi(row.failure.substr(0, 3)));
            std::vector<bool> passedOver;
            for (const RecipientReply& reply : outcome.recipients) passedOver.push_back(reply.passedOver);
            EXPECT_EQ(passedOver, row.passedOver);
            EXPECT_EQ(outcome.replyCode, row.keptCode);
            session.End();
        }
        EXPECT_EQ(MaskMessage(peer.Received()), Helo() + Replace(row.received, kMessage, Masked(message)));
        EXPECT_EQ(peer.Problems(), std::vector<std::string>{});
    }
}

// A second transaction on the same session starts with nothing of the first.
TEST_F(Transaction, ANewTransactionForgetsTheEndOfTheLast)
{
    ScriptedPeer peer;
    Greet(peer);
    peer.Expect(kMail).Send("250 ok\r\n").Expect(kRcptBob).Send("250 ok\r\n").Expect(kRcptCarol).Send("250 ok\r\n");
    peer.Expect(kData).Send("354 go ahead\r\n").ReadUntilDataEnd().Send("250 queued\r\n");
    peer.Expect(kMail).Send("250 ok\r\n").Expect(kRcptBob).Close();
    uint16_t port = peer.Start();
    CMimeMessage message;
    Compose(message);
    CSmtpSession session;
    ASSERT_TRUE(session.Connect(u"127.0.0.1", port, kTimeout));
    ASSERT_TRUE(session.Transmit(message, nullptr, nullptr));
    EXPECT_TRUE(session.Outcome().mailTaken);
    EXPECT_FALSE(session.Transmit(message, nullptr, nullptr));
    EXPECT_FALSE(session.Outcome().mailTaken);
    EXPECT_EQ(session.Outcome().endOfData.code, 0);
    EXPECT_EQ(session.Outcome().endOfData.text, "");
    EXPECT_EQ(session.Outcome().recipients.size(), 1u);
    session.End();
    EXPECT_EQ(peer.Problems(), std::vector<std::string>{});
}

} // namespace
