#include "front/session_keeping.h"

#include "front/call_end.h"
#include "front/catalogue.h"
#include "front/security_settings.h"
#include "front/session_failure.h"
#include "smtp/smtp_session.h"

void CheckKeepSession(CXpParameter& context, const SendMailArgs& args)
{
    if (args.keepSession < 0 || args.keepSession > kLongestKeep)
        FailCall(context, kMsgSettingParameter, {u"@keep_session"});
}

CSessionKeeping::CSessionKeeping(const SendMailArgs& args, const SessionSecurity& security)
    : args_(args), security_(security), limit_(ConnectionTimeout(args))
{
    // Only an EHLO session is kept: a plain HELO dialogue stays as it is.
    wanted_ = args.keepSession > 0 && security.UsesExtensions()
              && MakeSessionKey(args.server, SessionPort(args, security), security, key_);
}

namespace {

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

} // namespace

bool CSessionKeeping::SendOnKept(CXpParameter& context, CMimeMessage& message)
{
    if (!wanted_) {
        EndExpiredSessions();
        return false;
    }
    std::unique_ptr<CSmtpSession> session = TakeKeptSession(key_);
    if (!session) return false;
    triedKept_ = true;
    session->Resume(security_, args_.server, ConnectionTimeout(args_));
    session->KeepOpenAfterTransmit(true);
    if (!session->Transmit(message, nullptr, nullptr)) {
        if (DiedUnused(*session)) return false;
        ReportTransmitFailure(context, session->Outcome(), args_);
        session->End();
        EndCall(1);
    }
    if (Keep(session)) return true;
    if (session->IsConnected() && !session->Disconnect())
        context.ReportMessage(kMsgDisconnectFailed, {args_.server.c_str()});
    return true;
}

bool CSessionKeeping::Keep(std::unique_ptr<CSmtpSession>& session)
{
    if (!wanted_ || !session->Keepable()) return false;
    KeepSession(key_, std::move(session), args_.keepSession);
    return true;
}
