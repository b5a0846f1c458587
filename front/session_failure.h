// The messages of a failed session, read from its outcome
// (smtp/session_outcome.h): which secure step failed and why, with the TLS
// library's reason where there is one, or else the plain connection's failure;
// and the server's refused reply (message 112) after whichever step's message
// it explains. The password and the token are in none of them. When the
// connection walked over more than one address, each attempt that moved on is
// named with its relay, address and reason (at most 8, then their count).
#pragma once

#include "front/send_mail_args.h"
#include "smtp/session_security.h"
#include "smtp/tls_stream.h"

class CXpParameter;
struct SessionOutcome;

// The TLS start's failure with `server` named: the certificate refused (by
// the trust of `caFile` or the system's, for the name `checked`), the
// handshake, the protocol. For the relay and for the token endpoint alike.
void ReportTlsFailure(CXpParameter& context, const TlsOutcome& tls, const std::u16string& server,
                      const std::u16string& caFile, const std::u16string& checked);

// The refused reply that the session kept, if any, after the step's own message.
void ReportServerResponse(CXpParameter& context, const SessionOutcome& outcome);

// Reports the failed step when the outcome names one and returns true;
// false, with nothing reported, for a failure of a plain session's steps.
bool ReportSecureFailure(CXpParameter& context, const SessionOutcome& outcome, const SendMailArgs& args,
                         const SessionSecurity& security);

// A TLS failure after the handshake (a bad record, an alert, a close without
// the close notification), with its reason: reported before the message of
// the step that it made fail.
void ReportTlsConnectionFailure(CXpParameter& context, const SessionOutcome& outcome, const SendMailArgs& args);

// The failed secure step, or else "Error: connecting to server" with the
// server's refused reply, if any, after the TLS failure that caused it; after
// a walk over several addresses, each attempt that moved on as well, before
// the message of the relay that ended the walk, or after "Error: connecting
// to server" with @server when none did.
void ReportConnectFailure(CXpParameter& context, const SessionOutcome& outcome, const SendMailArgs& args,
                          const SessionSecurity& security);

// "Error: sending message" with the server's refused reply, if any; after the
// TLS failure that caused it.
void ReportTransmitFailure(CXpParameter& context, const SessionOutcome& outcome, const SendMailArgs& args);
