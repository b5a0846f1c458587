// The @ping test: can the server be reached, and does it accept HELO? Sends no
// message to the client; the result is the call's return code. With any of
// the secure session's parameters the test runs that dialogue, TLS and AUTH
// included, and a failed step is reported like in a send.
#pragma once

#include "front/send_mail_args.h"
#include "smtp/session_security.h"

class CXpParameter;
class RecipientOutcomes;

// 0 when the connection succeeded, 1 when it failed; the session's outcome goes to `outcomes`.
int RunPing(CXpParameter& context, const SendMailArgs& args, const SessionSecurity& security,
            RecipientOutcomes& outcomes);
