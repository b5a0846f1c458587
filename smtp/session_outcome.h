// What became of one session, filled as it goes and read by the front end
// once a step has failed or the mail has gone: the step of a secure session
// that failed, the first reply that the server refused, what the TLS handshake
// and checks found, the AUTH mechanisms offered and the one used, and the
// reply to each RCPT TO in the order the recipients went out.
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
    kNoStartTls,             // STARTTLS required and not offered
    kStartTlsRefused,        // the server's reply is kept
    kStartTlsInjection,      // bytes after the 220 of STARTTLS, before the handshake
    kTls,                    // tls says which part and why
    kCredentialsWithoutTls,  // nothing was sent
    kNoCommonMechanism,      // the server's list is in offeredAuth
    kAuthentication,         // the server's reply is kept
    kReplyTooLong,           // a reply read whole (EHLO's) passed kWholeReplyLimit
    kNoGreeting,             // no greeting came; greetingLooksLikeTls says whether TLS was the likely cause
};

// The server's answer to one RCPT TO.
struct RecipientReply {
    std::string address;
    int32_t code = 0;  // 0: no reply came
    std::string text;
    bool accepted = false;
};

struct SessionOutcome {
    SecureStep failedStep = SecureStep::kNone;
    int32_t replyCode = 0;  // 0: no refused reply kept
    char replyText[kReplyCapacity + 1] = {};
    TlsOutcome tls;         // also after the connection is gone
    std::string offeredAuth; // the server's AUTH list after the last EHLO
    std::string usedAuth;    // the mechanism that AUTH named; empty: none
    std::vector<RecipientReply> recipients;
    // No greeting, and the first bytes back were a TLS record, or nothing came
    // at all where the session meant to ask for STARTTLS.
    bool greetingLooksLikeTls = false;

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
