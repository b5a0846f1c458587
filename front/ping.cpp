#include "front/ping.h"

#include "front/session_failure.h"
#include "front/security_settings.h"
#include "smtp/smtp_session.h"

int RunPing(CXpParameter& context, const SendMailArgs& args, const SessionSecurity& security)
{
    CSmtpSession session;
    session.UseSecurity(security, args.server);
    bool connected = session.Connect(args.server.c_str(), SessionPort(args, security), ConnectionTimeout(args));
    // A secure test says which step failed, as a send does; a plain one stays silent.
    if (!connected && security.UsesExtensions()) ReportConnectFailure(context, session.Outcome(), args, security);
    // Whether the server accepts QUIT does not change the answer to the question asked.
    if (session.IsConnected()) session.Disconnect();
    return connected ? 0 : 1;
}
