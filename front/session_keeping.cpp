#include "front/session_keeping.h"

#include "front/call_end.h"
#include "front/catalogue.h"
#include "front/security_settings.h"
#include "smtp/smtp_session.h"

void CheckKeepSession(CXpParameter& context, const SendMailArgs& args)
{
    if (args.keepSession < 0 || args.keepSession > kLongestKeep)
        FailCall(context, kMsgSettingParameter, {u"@keep_session"});
}

CSessionKeeping::CSessionKeeping(const SendMailArgs& args, const SessionSecurity& security)
    : args_(args), security_(security)
{
    // Only an EHLO session is kept: a plain HELO dialogue stays as it is.
    wanted_ = args.keepSession > 0 && security.UsesExtensions() &&
              MakeSessionKey(args.server, SessionPort(args, security), security, key_);
}

// Dead before any recipient was taken: the connection is gone, and nothing
// the server refused on its own account was kept (a 421 is the server
// closing, not a refusal of this mail).
bool DiedUnused(const CSmtpSession& session)
{
    const SessionOutcome& outcome = session.Outcome();
    if (session.IsConnected()) return false;
    if (outcome.replyCode != 0 && outcome.replyCode != kServiceClosing) return false;
    for (const RecipientReply& reply : outcome.recipients) {
        if (reply.accepted || reply.code != 0) return false;
    }
    return true;
}

std::unique_ptr<CSmtpSession> CSessionKeeping::TakeKept()
{
    if (!wanted_) {
        EndExpiredSessions();
        return nullptr;
    }
    std::unique_ptr<CSmtpSession> session = TakeKeptSession(key_);
    if (!session) return nullptr;
    triedKept_ = true;
    session->Resume(security_, args_.server, ConnectionTimeout(args_));
    session->KeepOpenAfterTransmit(true);
    return session;
}

bool CSessionKeeping::Keep(std::unique_ptr<CSmtpSession>& session)
{
    if (!wanted_ || !session->Keepable()) return false;
    KeepSession(key_, std::move(session), args_.keepSession);
    return true;
}
