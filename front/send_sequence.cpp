// The send sequence: the message is built from the parameters in a fixed order,
// each value checked as it is taken, so the first failing step decides the
// message the caller sees and later values are not looked at. Then the
// optional dump, the connection, the transaction and the disconnection.
#include "front/send_sequence.h"

#include <memory>

#include "front/recipients_and_attachments.h"
#include "front/call_end.h"
#include "front/catalogue.h"
#include "front/file_checks.h"
#include "front/intake.h"
#include "front/message_file.h"
#include "front/ping.h"
#include "front/session_failure.h"
#include "front/session_keeping.h"
#include "front/security_settings.h"
#include "front/xp_context.h"
#include "mime/mime_message.h"
#include "smtp/message_dump.h"
#include "smtp/smtp_session.h"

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
    if (!args.fromName.empty()) Require(context, message.SetFromName(args.fromName.c_str(), CodePage(args)), u"@from_name");
}

void AddRecipients(CXpParameter& context, CMimeMessage& message, const SendMailArgs& args)
{
    uint32_t codePage = CodePage(args);
    if (!args.replyTo.empty()) AddAddressList(context, message, args.replyTo, AddressTarget::ReplyTo, u"@replyto", codePage);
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
    if (!args.message.empty()) Require(context, message.AddTextPart(args.message.c_str(), CMimeMessage::kWholeText, CMimeMessage::kFirstPosition, codePage), u"@message");
    if (!args.messageFile.empty()) {
        std::u16string text = LoadMessageFile(context, args.messageFile);
        Require(context, message.AddTextPart(text.c_str(), CMimeMessage::kWholeText, CMimeMessage::kFirstPosition, codePage), u"@messagefile");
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

void Send(CXpParameter& context, CMimeMessage& message, const SendMailArgs& args, const SessionSecurity& security)
{
    CSessionKeeping keeping(args, security);
    if (keeping.SendOnKept(context, message)) return;
    std::unique_ptr<CSmtpSession> held(new CSmtpSession);
    CSmtpSession& session = *held;
    session.KeepOpenAfterTransmit(keeping.Wanted());
    session.UseSecurity(security, args.server);
    if (!session.Connect(args.server.c_str(), SessionPort(args, security), keeping.TimeLeft())) {
        ReportConnectFailure(context, session.Outcome(), args, security);
        EndCall(1);
    }
    if (!session.Transmit(message, nullptr, nullptr)) {
        ReportTransmitFailure(context, session.Outcome(), args);
        session.End(); // QUIT, unless the conversation is lost already
        EndCall(1);
    }
    // The server has taken the mail once it accepted the end of data: a failed
    // QUIT is reported, but the call succeeds, or a caller that retries on
    // failure would send the mail twice.
    if (keeping.Keep(held)) return;
    if (session.IsConnected() && !session.Disconnect()) context.ReportMessage(kMsgDisconnectFailed, {args.server.c_str()});
}

} // namespace

int RunSendSequence(CXpParameter& context, CXpProperty& properties, const SendMailArgs& args)
{
    CMimeMessage message; // with the system's multi-language service
    SessionSecurity security;
    if (args.ping != 0 && !args.server.empty()) {
        TakeSecuritySettings(context, args, security);
        return RunPing(context, args, security);
    }

    SetSender(context, message, args);
    AddRecipients(context, message, args);
    AddTexts(context, message, args);
    message.SetPriority(PriorityValue(args.priority));
    AddAttachments(context, message, args);

    // Checked before the dump: a bad @tls fails the call before anything is written.
    TakeSecuritySettings(context, args, security);
    CheckKeepSession(context, args);
    Dump(context, properties, message, args);
    Send(context, message, args, security);
    return 0;
}
