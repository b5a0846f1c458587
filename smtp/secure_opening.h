// The opening of a session that asks more than a plain relay gives: EHLO
// (RFC 5321 4.1.1.1), TLS from the first byte or after STARTTLS (RFC 3207),
// and AUTH (RFC 4954) with the mechanism chosen from the server's list
// (smtp/sasl_mechanisms.h), each command and reply a step of the conversation
// engine (smtp/smtp_exchange.h).
//
// The order is fixed: TLS before anything that depends on what the server
// said, since a man in the middle can rewrite every plain-text reply (so the
// capabilities heard before the handshake are forgotten after it), and
// credentials only over TLS, whatever the level. A failure before TLS is up,
// or one that leaves TLS in doubt, drops the connection without QUIT: a
// dialogue that cannot be trusted gets nothing more. A refusal once TLS is up
// and its certificate verified ends with QUIT and the close notification.
// What failed is written to the session's outcome.
#pragma once

#include <string>

#include "smtp/server_capabilities.h"
#include "smtp/session_security.h"

class CSmtpExchange;
struct SessionOutcome;

class CSecureOpening {
public:
    // `server` is the name the certificate is checked for unless the settings
    // name another. Every argument must outlive the opening.
    CSecureOpening(CSmtpExchange& exchange, const SessionSecurity& security, const std::u16string& server,
                   SessionOutcome& outcome)
        : exchange_(exchange), security_(security), server_(server), outcome_(outcome)
    {}

    // From a connected socket to a session ready for MAIL FROM: TLS first when
    // it is implicit, the greeting, EHLO (or HELO where plain text would do),
    // STARTTLS and EHLO again, and AUTH, as the settings ask.
    bool Run();
    // Whether the last hello was EHLO, and what its reply offered.
    bool SaidEhlo() const { return saidEhlo_; }
    const ServerCapabilities& Capabilities() const { return capabilities_; }

    // AUTH over the connection as it stands, with the mechanism chosen from
    // what `offered` lists; Run calls it once TLS is up and never without.
    bool Authenticate(const ServerCapabilities& offered);

private:
    bool Open();
    bool NoGreeting(const char* received);
    void EndRefusedSession();
    bool SayEhlo(bool mayFallBack);
    bool StartTlsCommand();
    bool StartTls();
    bool SendAuthLine(const SecretText& line, std::string& reply);

    CSmtpExchange& exchange_;
    const SessionSecurity& security_;
    const std::u16string& server_;
    SessionOutcome& outcome_;
    bool saidEhlo_ = false;
    ServerCapabilities capabilities_;
};
