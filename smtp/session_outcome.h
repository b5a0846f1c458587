// What became of one session, filled as it goes and read by the front end
// once a step has failed or the mail has gone: the step of a secure session
// that failed, the first reply that the server refused, what the TLS handshake
// and checks found, the AUTH mechanisms offered and the one used, the reply
// to each RCPT TO in the order the recipients went out, and how the mail
// transaction ended (the end-of-data reply, or the reply that failed the
// transaction once its recipients had begun); and the walk over the relays'
// addresses (smtp/relay_walk.h): every attempt that moved on to the next
// address, and the relay and address the session ended up with.
//
// Only the first refused reply that starts with a nonzero number is kept: a
// later refusal (the RSET or QUIT that follows one) would hide the reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "smtp/reply_io.h"
#include "smtp/tls_stream.h"

// The step of a secure session that failed, when one did (kNone otherwise:
// the connection, the greeting or HELO/EHLO failed as in a plain session).
enum class SecureStep {
    kNone,
    kNoStartTls,            // STARTTLS required and not offered
    kStartTlsRefused,       // the server's reply is kept
    kStartTlsInjection,     // bytes after the 220 of STARTTLS, before the handshake
    kTls,                   // tls says which part and why
    kCredentialsWithoutTls, // nothing was sent
    kNoCommonMechanism,     // the server's list is in offeredAuth
    kAuthentication,        // the server's reply is kept
    kReplyTooLong,          // a reply read whole (EHLO's) passed kWholeReplyLimit
    kNoGreeting,            // no greeting came; greetingLooksLikeTls says whether TLS was the likely cause
};

// The server's answer to one RCPT TO.
struct RecipientReply {
    std::string address;
    int32_t code = 0; // 0: no reply came
    std::string text;
    bool accepted = false;
    bool passedOver = false; // refused, and the mail went on to the other recipients
};

// One reply as received, every line of it.
struct ServerReply {
    int32_t code = 0; // 0: no reply came
    std::string text;
};

// Why a connection attempt moved on to the next address.
enum class AttemptFailure {
    kLookup,          // the relay's name has no address (error says why)
    kRefused,         // the connection was refused
    kUnreachable,     // no route to the address, or another connect error
    kTimedOut,        // no connection, TLS or greeting within the attempt's share
    kClosed,          // the server closed or reset the connection before its greeting
    kGreetingRefused, // a greeting other than 220, or 421 (the reply is kept)
    kTls,             // implicit TLS lost before the greeting (tls says why)
};

// One connection attempt that did not reach an accepted greeting.
struct ConnectionAttempt {
    std::u16string relay;
    std::string address; // printable; empty for kLookup
    AttemptFailure failure = AttemptFailure::kUnreachable;
    uint32_t error = 0; // the Windows Sockets error, where there is one
    std::string reply;  // the greeting of kGreetingRefused, without its line end
};

struct SessionOutcome {
    SecureStep failedStep = SecureStep::kNone;
    int32_t replyCode = 0; // 0: no refused reply kept
    char replyText[kReplyCapacity + 1] = {};
    TlsOutcome tls;          // also after the connection is gone
    std::string offeredAuth; // the server's AUTH list after the last EHLO
    std::string usedAuth;    // the mechanism that AUTH named; empty: none
    std::vector<RecipientReply> recipients;
    // No greeting, and the first bytes back were a TLS record, or nothing came
    // at all where the session meant to ask for STARTTLS.
    bool greetingLooksLikeTls = false;
    // The walk: each attempt that moved on, in order; the relay whose greeting
    // was accepted (or whose secure opening failed), and the address it was
    // reached at, printable. Both empty when no relay was reached.
    std::vector<ConnectionAttempt> attempts;
    std::u16string relay;
    std::string connectedAddress;
    bool greeted = false;   // the greeting was accepted: nothing falls back after it
    bool mailTaken = false; // the server accepted the end of data
    ServerReply endOfData;  // the reply to the end of data, accepted or not
    // The reply that failed the transaction once its recipients had begun: a
    // refused RCPT TO that ended it, the refused DATA or end of data. None (code
    // 0) when the connection was lost without one, or the mail was taken.
    ServerReply transactionFailure;

    // Forgets the replies of an earlier transaction.
    void BeginTransaction();
    // Keeps the reply in `text` if it is the first refused reply that starts
    // with a nonzero number.
    void RecordReply(const char* text);
    // Forgets the kept reply: a refusal that the session recovered from.
    void ForgetReply()
    {
        replyCode = 0;
        replyText[0] = '\0';
    }
    // Names the failed step unless one is named already; always false, so a
    // step can end with `return outcome.Fail(...)`.
    bool Fail(SecureStep step)
    {
        if (failedStep == SecureStep::kNone) failedStep = step;
        return false;
    }
};
