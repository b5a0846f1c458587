// The messages of a failed secure session: which step failed and why, with the
// server's refused reply (message 112) where there is one and the TLS
// library's reason where there is one. The password and the token are in none
// of them.
#pragma once

#include "front/send_mail_args.h"
#include "smtp/session_security.h"

class CXpParameter;
class CSmtpSession;

// Reports the failed step when the session names one and returns true;
// false, with nothing reported, for a failure of a plain session's steps.
bool ReportSecureFailure(CXpParameter& context, const CSmtpSession& session, const SendMailArgs& args,
                         const SessionSecurity& security);

// The failed secure step, or else "Error: connecting to server" with the
// server's refused reply, if any.
void ReportConnectFailure(CXpParameter& context, const CSmtpSession& session, const SendMailArgs& args,
                          const SessionSecurity& security);
