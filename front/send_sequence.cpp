// The send sequence: the message is built from the parameters in a fixed order,
// each value checked as it is taken, so the first failing step decides the
// message the caller sees and later values are not looked at. Then the
// optional dump, the connection, the transaction and the disconnection. The
// result set, when asked for, goes out last on every way out of the sequence.
#include "front/send_sequence.h"

#include <memory>

#include "front/recipients_and_attachments.h"
#include "front/call_end.h"
#include "front/catalogue.h"
#include "front/file_checks.h"
#include "front/intake.h"
#include "front/message_file.h"
#include "front/oauth_token.h"
#include "front/ping.h"
#include "front/recipient_outcomes.h"
#include "front/session_failure.h"
#include "front/session_keeping.h"
#include "front/security_settings.h"
#include "front/xp_context.h"
#include "mime/mime_message.h"
#include "smtp/message_dump.h"
#include "smtp/session_outcome.h"
#include "smtp/smtp_session.h"
#include "stream/time_limit.h"

namespace {

struct PriorityName {
    const char16_t* name;
    int32_t value;
};

constexpr PriorityName kPriorities[] = {{u"LOW", 5}, {u"NORMAL", 3}, {u"HIGH", 1}};
constexpr int32_t kNormalPriority = 3;

void Require(CXpParameter& context, bool ok, const char16_t* parameter)
{
    if (!ok) FailCall(context, kMsgSettingParameter, {parameter});
}

int32_t PriorityValue(const std::u16string& priority)
{
    for (const PriorityName& entry : kPriorities) {
        if (ParameterNameEquals(priority, entry.name)) return entry.value;
    }
    return kNormalPriority;
}

uint32_t CodePage(const SendMailArgs& args) { return static_cast<uint32_t>(args.codePage); }

void SetSender(CXpParameter& context, CMimeMessage& message, const SendMailArgs& args)
{
    if (args.from.empty()) FailCall(context, kMsgParameterNotSpecified, {u"@from"});
    Require(context, message.SetFromAddress(args.from.c_str()), u"@FROM");
    if (!args.fromName.empty())
        Require(context, message.SetFromName(args.fromName.c_str(), CodePage(args)), u"@from_name");
}

void AddRecipients(CXpParameter& context, CMimeMessage& message, const SendMailArgs& args)
{
    uint32_t codePage = CodePage(args);
    if (!args.replyTo.empty())
        AddAddressList(context, message, args.replyTo, AddressTarget::ReplyTo, u"@replyto", codePage);
    if (args.to.empty()) FailCall(context, kMsgParameterNotSpecified, {u"@to"});
    AddAddressList(context, message, args.to, AddressTarget::To, u"@to", codePage);
    if (!args.cc.empty()) AddAddressList(context, message, args.cc, AddressTarget::Cc, u"@cc", codePage);
    if (!args.bcc.empty()) AddAddressList(context, message, args.bcc, AddressTarget::Blind, u"@bcc", codePage);
    // A @to of blanks between separators leaves no one to send to; the call
    // stops here, before any server is asked.
    if (!HasEnvelopeRecipient(message)) FailCall(context, kMsgParameterNotSpecified, {u"@to"});
}

void AddTexts(CXpParameter& context, CMimeMessage& message, const SendMailArgs& args)
{
    uint32_t codePage = CodePage(args);
    if (!args.type.empty()) Require(context, message.SetTextType(args.type.c_str()), u"@type");
    if (!args.subject.empty()) Require(context, message.SetSubject(args.subject.c_str(), codePage), u"@subject");
    if (!args.message.empty())
        Require(
            context,
            message.AddTextPart(args.message.c_str(), CMimeMessage::kWholeText, CMimeMessage::kFirstPosition, codePage),
            u"@message");
    if (!args.messageFile.empty()) {
        std::u16string text = LoadMessageFile(context, args.messageFile);
        Require(context,
                message.AddTextPart(text.c_str(), CMimeMessage::kWholeText, CMimeMessage::kFirstPosition, codePage),
                u"@messagefile");
    }
}

void AddAttachments(CXpParameter& context, CMimeMessage& message, const SendMailArgs& args)
{
    uint32_t codePage = CodePage(args);
    if (!args.attachment.empty()) AddAttachment(context, message, args.attachment, u"@attachment", codePage);
    if (!args.attachments.empty()) AddAttachmentList(context, message, args.attachments, codePage);
}

// The dump's writes are bounded by the call's time-out like every other wait.
uint32_t DumpWaitLimit(const SendMailArgs& args)
{
    return args.timeout > 0 ? static_cast<uint32_t>(args.timeout) : kDefaultDumpWaitLimit;
}

void Dump(CXpParameter& context, CXpProperty& properties, CMimeMessage& message, const SendMailArgs& args)
{
    if (args.dumpMsg.empty()) return;
    if (!properties.IsSysAdmin()) FailCall(context, kMsgDumpNotSysadmin);
    RequireRegularFile(context, u"@dumpmsg", args.dumpMsg);
    if (!DumpMessage(args.dumpMsg.c_str(), message, nullptr, nullptr, 0, DumpWaitLimit(args)))
        FailCall(context, kMsgDumpFailed, {args.dumpMsg.c_str()});
}

// A token that the call asked for comes first: the request and the mail share
// the call's time-out, and what the request leaves of it goes to the mail.
struct CallToken {
    TokenRequest request;
    bool asked = false;
    bool fromCache = false;
};

// The connection with its opening (and AUTH). A cached token that the relay
// refused may have been revoked before it expired: it is dropped, a new one
// is fetched once, and the opening is made again on a new connection. A fresh
// token refused is the relay's answer.
bool Open(CXpParameter& context, CSmtpSession& session, const SendMailArgs& args, SessionSecurity& security,
          CallToken& token, const TimeLimit& limit, uint32_t timeout)
{
    session.UseSecurity(security, args.server);
    if (session.Connect(args.server.c_str(), SessionPort(args, security), timeout)) return true;
    if (!token.asked || !token.fromCache || session.Outcome().failedStep != SecureStep::kAuthentication) return false;
    DropRefusedToken(token.request, security.oauthToken);
    ObtainCallToken(context, token.request, limit.Left(), security, token.fromCache);
    session.Outcome() = SessionOutcome(); // the refused attempt is not what the call reports
    session.UseSecurity(security, args.server);
    return session.Connect(args.server.c_str(), SessionPort(args, security), limit.Left());
}

// What follows the transaction: the recipients passed over, the failure, the
// session's outcome for the rows, and its end: kept for the next call where it
// can be, QUIT otherwise. 0 when the server took the mail.
int Finish(CXpParameter& context, std::unique_ptr<CSmtpSession>& held, bool sent, const SendMailArgs& args,
           RecipientOutcomes& outcomes, CSessionKeeping& keeping)
{
    CSmtpSession& session = *held;
    ReportPassedOverRecipients(context, session.Outcome(), args.server);
    if (!sent) {
        ReportTransmitFailure(context, session.Outcome(), args);
        session.End(); // QUIT, unless the conversation is lost already
        outcomes.TakeSession(session.Outcome(), true);
        return 1;
    }
    // The rows take the outcome before the session may go back to the pool.
    outcomes.TakeSession(session.Outcome(), true);
    if (keeping.Keep(held)) return 0;
    // The server has taken the mail once it accepted the end of data: a failed
    // QUIT is reported, but the call succeeds, or a caller that retries on
    // failure would send the mail twice.
    if (session.IsConnected() && !session.Disconnect())
        context.ReportMessage(kMsgDisconnectFailed, {args.server.c_str()});
    return 0;
}

// The token first (a kept session is found by the settings it was opened
// with, the token among them), then the kept session of these settings, and
// a new connection when there is none or it turned out dead before any
// recipient was taken.
void Send(CXpParameter& context, CMimeMessage& message, const SendMailArgs& args, SessionSecurity& security,
          RecipientOutcomes& outcomes, CallToken& token)
{
    const TimeLimit limit(ConnectionTimeout(args));
    if (token.asked) ObtainCallToken(context, token.request, limit.Left(), security, token.fromCache);
    CSessionKeeping keeping(args, security);
    std::unique_ptr<CSmtpSession> held = keeping.TakeKept();
    if (held) {
        held->DeliverToAccepted(args.partial != 0);
        bool sent = held->Transmit(message, nullptr, nullptr);
        if (sent || !DiedUnused(*held)) {
            int code = Finish(context, held, sent, args, outcomes, keeping);
            if (code != 0) EndCall(code);
            return;
        }
        held.reset();
    }
    held.reset(new CSmtpSession);
    CSmtpSession& session = *held;
    session.DeliverToAccepted(args.partial != 0);
    session.KeepOpenAfterTransmit(keeping.Wanted());
    uint32_t timeout = token.asked || keeping.TriedKept() ? limit.Left() : ConnectionTimeout(args);
    if (!Open(context, session, args, security, token, limit, timeout)) {
        ReportConnectFailure(context, session.Outcome(), args, security);
        outcomes.TakeSession(session.Outcome(), false);
        EndCall(1);
    }
    bool sent = session.Transmit(message, nullptr, nullptr);
    int code = Finish(context, held, sent, args, outcomes, keeping);
    if (code != 0) EndCall(code);
}

int RunSteps(CXpParameter& context, CXpProperty& properties, const SendMailArgs& args, RecipientOutcomes& outcomes)
{
    CMimeMessage message; // with the system's multi-language service
    SessionSecurity security;
    if (args.ping != 0 && !args.server.empty()) {
        outcomes.ForPing();
        TakeSecuritySettings(context, args, security);
        // A ping tests the credentials too: a token asked for is obtained first.
        if (AsksForToken(args)) {
            TokenRequest request;
            bool fromCache = false;
            TakeTokenRequest(context, args, security, request);
            ObtainCallToken(context, request, ConnectionTimeout(args), security, fromCache);
        }
        return RunPing(context, args, security, outcomes);
    }

    SetSender(context, message, args);
    AddRecipients(context, message, args);
    outcomes.TakeMessage(message);
    AddTexts(context, message, args);
    message.SetPriority(PriorityValue(args.priority));
    AddAttachments(context, message, args);

    // Checked before the dump: a bad @tls fails the call before anything is written.
    TakeSecuritySettings(context, args, security);
    CallToken token;
    token.asked = AsksForToken(args);
    if (token.asked) TakeTokenRequest(context, args, security, token.request);
    CheckKeepSession(context, args);
    Dump(context, properties, message, args);
    Send(context, message, args, security, outcomes, token);
    return 0;
}

} // namespace

int RunSendSequence(CXpParameter& context, CXpProperty& properties, const SendMailArgs& args,
                    CallClock::time_point callStart)
{
    RecipientOutcomes outcomes(args, callStart);
    int code = 0;
    try {
        code = RunSteps(context, properties, args, outcomes);
    } catch (const CallEnd&) {
        outcomes.Send(context);
        throw;
    }
    outcomes.Send(context);
    return code;
}
