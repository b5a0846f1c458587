// What became of each recipient of one call: the messages for the recipients
// that a mail went on without, and the rows of the call's result set
// (front/recipient_results.h), drawn from what the call came to know as it
// went: the envelope and the Message-ID once the message's lists were taken,
// the session's outcome once its dialogue ended.
//
// A recipient is `sent` when its RCPT TO was accepted and the server took the
// mail (the end-of-data reply decides), `refused` when its RCPT TO was
// answered with a refusal, `failed` when it was accepted, or got no answer,
// and the mail was not taken (the reply that failed the transaction decides,
// none when the connection was lost), and `not_tried` when the call ended
// before its RCPT TO. A call that fails before its lists are taken knows no
// recipient: its result set has no row. A ping has one row, `reachable` or
// `failed`, that shows no reply once AUTH has begun, since a reply of the AUTH
// dialogue may echo what the caller sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "front/recipient_results.h"
#include "front/send_mail_args.h"
#include "smtp/session_outcome.h"

class CMimeMessage;
class CXpParameter;

using CallClock = std::chrono::steady_clock;

struct EnvelopeRecipient {
    std::string address; // as RCPT TO sends it
    const char* kind;    // "to", "cc", "bcc"
};

// The recipients of the message's To, Cc and Bcc lists in the order of its
// envelope, which the transaction sends. May throw std::bad_alloc.
std::vector<EnvelopeRecipient> EnvelopeRecipients(const CMimeMessage& message);

class RecipientOutcomes {
public:
    // Sends nothing unless the call asked for results; `callStart` is where
    // the elapsed time counts from.
    RecipientOutcomes(const SendMailArgs& args, CallClock::time_point callStart);

    // The call only tests the connection: its one row is the ping's.
    void ForPing() { ping_ = true; }
    // The recipients and the Message-ID, once the message's lists were taken.
    void TakeMessage(const CMimeMessage& message);
    // The session's outcome at the end of its dialogue, where the elapsed time
    // stops; `opened`: the connection got through its greeting, TLS and AUTH.
    void TakeSession(const SessionOutcome& outcome, bool opened);

    std::vector<RecipientResultRow> Rows() const;
    // The rows as the call's result set when the call asked for results.
    void Send(CXpParameter& context) const;

private:
    RecipientResultRow CommonRow() const;
    RecipientResultRow RecipientRow(size_t index) const;
    RecipientResultRow PingRow() const;
    int32_t ElapsedMs() const;

    bool wanted_;
    bool ping_ = false;
    std::u16string server_;
    CallClock::time_point start_;
    CallClock::time_point end_{};
    bool ended_ = false;
    std::vector<EnvelopeRecipient> envelope_;
    std::string messageId_;
    SessionOutcome outcome_;
    bool opened_ = false;
};

// Message 136 and the server's reply (message 112) for every recipient that
// the mail went on without, in the order they went out.
void ReportPassedOverRecipients(CXpParameter& context, const SessionOutcome& outcome, const std::u16string& server);
