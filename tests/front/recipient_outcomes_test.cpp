// The rows of a call's result set, drawn from a message's envelope and a
// session's outcome made by hand: each recipient's status and deciding reply,
// the columns that every row shares, and the ping's row.
#include "front/recipient_outcomes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "mime/mime_message.h"

namespace {

constexpr uint32_t kLatin1 = 28591;

SendMailArgs Asked()
{
    SendMailArgs args;
    args.server = u"relay.example.org";
    args.results = 1;
    return args;
}

// To ann and bob, a copy to cy, a blind copy to dee.
void Compose(CMimeMessage& message)
{
    ASSERT_TRUE(message.SetFromAddress(u"dba@example.org"));
    ASSERT_TRUE(message.AddRecipient(RecipientList::To, u"ann@example.org", u"Ann, \"A\" <x>", kLatin1));
    ASSERT_TRUE(message.AddRecipient(RecipientList::To, u"bob@example.org", nullptr, kLatin1));
    ASSERT_TRUE(message.AddRecipient(RecipientList::Cc, u"cy@example.org", u"Cy", kLatin1));
    ASSERT_TRUE(message.AddBlindRecipient(u"dee@example.org"));
}

RecipientReply Reply(const char* address, int32_t code, const char* text, bool accepted)
{
    RecipientReply reply;
    reply.address = address;
    reply.code = code;
    reply.text = text;
    reply.accepted = accepted;
    return reply;
}

void Keep(SessionOutcome& outcome, const char* text)
{
    outcome.replyCode = std::atoi(text);
    std::strcpy(outcome.replyText, text);
}

TEST(RecipientOutcomes, TheEnvelopeInOrderWithItsKinds)
{
    CMimeMessage message;
    Compose(message);
    std::vector<std::pair<std::string, std::string>> got;
    for (const EnvelopeRecipient& r : EnvelopeRecipients(message)) got.push_back({r.address, r.kind});
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"ann@example.org", "to"}, {"bob@example.org", "to"}, {"cy@example.org", "cc"}, {"dee@example.org", "bcc"}};
    EXPECT_EQ(got, expected);
}

struct StatusCase {
    const char* what;
    std::vector<RecipientReply> replies;
    bool mailTaken;
    ServerReply endOfData;
    ServerReply failure;
    // Per recipient: status, code (0 for NULL), reply, queue reply.
    std::vector<std::tuple<std::string, int32_t, std::string, std::string>> expected;
};

TEST(RecipientOutcomes, EachRecipientsStatusAndDecidingReply)
{
    const char* queued = "250 2.0.0 Ok: queued as 7\r\n";
    const std::vector<StatusCase> cases = {
        {"taken, one passed over",
         {Reply("ann@example.org", 250, "250 ok\r\n", true),
          Reply("bob@example.org", 550, "550-5.1.1 no\r\n550 5.1.1 such\r\n", false),
          Reply("cy@example.org", 251, "251 forwarded\r\n", true), Reply("dee@example.org", 250, "250 ok\r\n", true)},
         true,
         {250, queued},
         {},
         {{"sent", 250, "250 2.0.0 Ok: queued as 7", "250 2.0.0 Ok: queued as 7"},
          {"refused", 550, "550-5.1.1 no\r\n550 5.1.1 such", ""},
          {"sent", 250, "250 2.0.0 Ok: queued as 7", "250 2.0.0 Ok: queued as 7"},
          {"sent", 250, "250 2.0.0 Ok: queued as 7", "250 2.0.0 Ok: queued as 7"}}},
        // A RCPT TO that got no reply was neither refused nor taken.
        {"lost at bob",
         {Reply("ann@example.org", 250, "250 ok\r\n", true), Reply("bob@example.org", 0, "", false)},
         false,
         {},
         {},
         {{"failed", 0, "", ""}, {"failed", 0, "", ""}, {"not_tried", 0, "", ""}, {"not_tried", 0, "", ""}}},
        {"end of data refused",
         {Reply("ann@example.org", 250, "250 ok\r\n", true), Reply("bob@example.org", 250, "250 ok\r\n", true),
          Reply("cy@example.org", 250, "250 ok\r\n", true), Reply("dee@example.org", 250, "250 ok\r\n", true)},
         false,
         {452, "452 4.2.2 full\n"},
         {452, "452 4.2.2 full\n"},
         {{"failed", 452, "452 4.2.2 full", ""},
          {"failed", 452, "452 4.2.2 full", ""},
          {"failed", 452, "452 4.2.2 full", ""},
          {"failed", 452, "452 4.2.2 full", ""}}},
        {"no transaction",
         {},
         false,
         {},
         {},
         {{"not_tried", 0, "", ""}, {"not_tried", 0, "", ""}, {"not_tried", 0, "", ""}, {"not_tried", 0, "", ""}}},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.what);
        CMimeMessage message;
        Compose(message);
        SessionOutcome outcome;
        outcome.connectedAddress = "192.0.2.25";
        outcome.recipients = c.replies;
        outcome.mailTaken = c.mailTaken;
        outcome.endOfData = c.endOfData;
        outcome.transactionFailure = c.failure;
        RecipientOutcomes outcomes(Asked(), CallClock::now());
        outcomes.TakeMessage(message);
        outcomes.TakeSession(outcome, true);
        std::vector<RecipientResultRow> rows = outcomes.Rows();
        ASSERT_EQ(rows.size(), c.expected.size());
        const char16_t* addresses[] = {u"ann@example.org", u"bob@example.org", u"cy@example.org", u"dee@example.org"};
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& [status, code, reply, queue] = c.expected[i];
            EXPECT_EQ(rows[i].recipient, addresses[i]);
            EXPECT_EQ(rows[i].status, status);
            EXPECT_EQ(rows[i].smtpCode.value_or(0), code);
            EXPECT_EQ(rows[i].smtpCode.has_value(), code != 0);
            EXPECT_EQ(rows[i].reply, reply);
            EXPECT_EQ(rows[i].queueReply, queue);
            EXPECT_EQ(rows[i].messageId, message.MessageId());
            EXPECT_EQ(rows[i].server, u"relay.example.org");
            EXPECT_EQ(rows[i].address, "192.0.2.25");
        }
    }
}

TEST(RecipientOutcomes, TheProtocolAndTheMechanismThatLoggedIn)
{
    struct Case {
        const char* what;
        TlsFailure failure;
        const char* protocol;
        bool opened;
        const char* tls;
        const char* auth;
    };
    const Case cases[] = {
        {"TLS 1.3 and a login", TlsFailure::kNone, "TLS 1.3", true, "TLSv1.3", "LOGIN"},
        {"TLS 1.2 and a login", TlsFailure::kNone, "TLS 1.2", true, "TLSv1.2", "LOGIN"},
        // The mechanism was named, but AUTH failed: nobody logged in.
        {"AUTH refused", TlsFailure::kNone, "TLS 1.3", false, "TLSv1.3", ""},
        {"a bad record after the handshake", TlsFailure::kConnection, "TLS 1.2", true, "TLSv1.2", "LOGIN"},
        {"the certificate refused", TlsFailure::kCertificate, "TLS 1.3", false, "", ""},
        {"a protocol too low", TlsFailure::kProtocol, "TLS 1.1", false, "", ""},
        {"plain text", TlsFailure::kNone, "", true, "", "LOGIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMimeMessage message;
        Compose(message);
        SessionOutcome outcome;
        outcome.tls.failure = c.failure;
        outcome.tls.protocol = c.protocol;
        outcome.usedAuth = "LOGIN";
        RecipientOutcomes outcomes(Asked(), CallClock::now());
        outcomes.TakeMessage(message);
        outcomes.TakeSession(outcome, c.opened);
        for (const RecipientResultRow& row : outcomes.Rows()) {
            EXPECT_EQ(row.tls, c.tls);
            EXPECT_EQ(row.auth, c.auth);
        }
    }
}

TEST(RecipientOutcomes, ThePingsRowShowsNoReplyOnceAuthBegan)
{
    struct Case {
        const char* what;
        bool opened;
        const char* kept;
        const char* usedAuth;
        const char* status;
        int32_t code;
        const char* reply;
    };
    const Case cases[] = {
        {"reachable", true, "", "", "reachable", 0, ""},
        {"greeting refused", false, "554 5.7.1 go away\r\n", "", "failed", 554, "554 5.7.1 go away"},
        {"AUTH refused", false, "535 5.7.8 bad credentials\r\n", "PLAIN", "failed", 0, ""},
        {"nothing came", false, "", "", "failed", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionOutcome outcome;
        if (*c.kept) Keep(outcome, c.kept);
        outcome.usedAuth = c.usedAuth;
        RecipientOutcomes outcomes(Asked(), CallClock::now());
        outcomes.ForPing();
        outcomes.TakeSession(outcome, c.opened);
        std::vector<RecipientResultRow> rows = outcomes.Rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].status, c.status);
        EXPECT_EQ(rows[0].smtpCode.value_or(0), c.code);
        EXPECT_EQ(rows[0].reply, c.reply);
        EXPECT_EQ(rows[0].recipient, u"");
        EXPECT_EQ(rows[0].kind, "");
        EXPECT_EQ(rows[0].messageId, "");
    }
}

// The elapsed time stops with the dialogue, not when the rows are made.
TEST(RecipientOutcomes, TheElapsedTimeEndsWithTheSession)
{
    CMimeMessage message;
    Compose(message);
    RecipientOutcomes outcomes(Asked(), CallClock::now() - std::chrono::milliseconds(1500));
    outcomes.TakeMessage(message);
    outcomes.TakeSession(SessionOutcome(), false);
    int32_t first = outcomes.Rows()[0].elapsedMs;
    EXPECT_GE(first, 1500);
    EXPECT_LT(first, 1500 + 60000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(outcomes.Rows()[3].elapsedMs, first);
}

} // namespace
