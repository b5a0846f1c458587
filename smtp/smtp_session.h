// One client conversation with one SMTP server: the connection (greeting and
// HELO, or the secure opening of smtp/secure_opening.h), the mail transaction
// (smtp/smtp_transaction.cpp), and its end (QUIT).
//
// A session owns its conversation engine (smtp/smtp_exchange.h), which owns
// the connection: no handle outlives the session, even when the server refuses
// QUIT. Every read and write is bounded by the time-out given to Connect.
// Operations report only success or failure; what the server said and which
// step failed are kept in the session's outcome (smtp/session_outcome.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/io.h"
#include "smtp/server_capabilities.h"
#include "smtp/session_outcome.h"
#include "smtp/session_security.h"
#include "smtp/smtp_exchange.h"

struct HostAddress;
class CMimeMessage;

class CSmtpSession {
public:
    CSmtpSession() = default;
    ~CSmtpSession();
    CSmtpSession(const CSmtpSession&) = delete;
    CSmtpSession& operator=(const CSmtpSession&) = delete;

    // Connects to `host` (a name or a literal IPv4 address) on the low 16 bits
    // of `port`, waits for the greeting and says HELO. `timeout` in milliseconds
    // bounds the connect and every later read and write (kInfinite: no limit).
    // False on a session that is already connected, without touching it.
    bool Connect(const char16_t* host, int32_t port, uint32_t timeout);
    // What the next Connect asks beyond a plain relay; the object must outlive
    // the connection. Without it, or with nothing asked of it, Connect says
    // HELO and nothing else changes. Otherwise Connect runs the secure opening
    // (smtp/secure_opening.h); `server` is the name the certificate is checked
    // for unless the settings name another.
    void UseSecurity(const SessionSecurity& security, const std::u16string& server);
    // What became of the session so far, also after the connection is gone.
    // Writable for the tools that plant a reply before a step.
    const SessionOutcome& Outcome() const { return outcome; }
    SessionOutcome& Outcome() { return outcome; }
    // QUIT, shutdown and close. False when there is no connection, and false
    // with the connection kept when QUIT or the shutdown fails.
    bool Disconnect() { return exchange.Quit(); }
    // Disconnect, and the connection dropped whatever the server answers: how
    // every session ends, at the latest when it goes out of scope.
    void End();
    bool IsConnected() const { return exchange.IsConnected(); }
    // Takes over a connection that is already past its greeting and HELO, with
    // every transfer bounded by `timeout`; for tools that play the server over
    // a socket pair. False when the session is connected already.
    bool Attach(IoHandle socket, uint32_t timeout);

    // One mail transaction for the message. `recipients` (a list of addresses)
    // and `sender`, when not null, replace the message's envelope and sender;
    // an empty override is not an absent one. True when the server accepted
    // the end of data. A refusal that leaves the transaction half done is
    // followed by RSET; a server that closed, answered 421 or fell silent gets
    // nothing more, and a data section that could not be written whole is never
    // ended: the connection is dropped instead.
    bool Transmit(CMimeMessage& message, const char16_t* recipients, const char16_t* sender);
    // One "RCPT TO" for every address of the 8-bit list (smtp/recipient_list.h),
    // each answered (250 or 251) before the next and its reply kept in the
    // outcome; a refused one is followed by RSET.
    bool SendRecipients(const char* list);
    // RSET; a refused RSET also ends the connection.
    bool Reset() { return exchange.Reset(); }

    // The connection's handle, for tests that look at the socket's options.
    IoHandle Socket() const { return exchange.Transport().Handle(); }

private:
    bool ConnectWithin(const HostAddress& server, uint32_t timeout);
    bool Open();
    bool EightBitBody(const CMimeMessage& message) const;
    bool SendRecipient(const char* address);
    bool SendEnvelopeRecipients(CMimeMessage& message, const char* recipients);
    bool SendData(CMimeMessage& message, char* buffer);

    SessionOutcome outcome;
    CSmtpExchange exchange{outcome};

    const SessionSecurity* security = nullptr;
    std::u16string serverName;
    bool saidEhlo = false;
    ServerCapabilities capabilities;
};
