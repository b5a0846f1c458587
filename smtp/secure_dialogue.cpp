// The dialogue of a session that asks more than a plain relay gives: EHLO
// (RFC 5321 4.1.1.1), TLS from the first byte or after STARTTLS (RFC 3207),
// and AUTH (RFC 4954) with the mechanism chosen from the server's list.
//
// The order is fixed: TLS before anything that depends on what the server
// said, since a man in the middle can rewrite every plain-text reply (so the
// capabilities heard before the handshake are forgotten after it), and
// credentials only over TLS, whatever the level. Any failure drops the
// connection without QUIT: a dialogue that cannot be trusted gets nothing more.
#include "smtp/smtp_session.h"

#include <cstring>

#include "mime/mime_message.h"
#include "mime/mime_text.h"
#include "smtp/helo_name.h"
#include "smtp/reply_number.h"
#include "smtp/sasl_responses.h"

namespace {

// The bytes of a reply up to the end of its last line; the rest of `length`
// came after it.
uint32_t WholeReplyLength(const char* reply, uint32_t length)
{
    uint32_t lineStart = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (reply[i] != '\n') continue;
        bool last = i - lineStart < 4 || reply[lineStart + 3] != '-';
        if (last) return i + 1;
        lineStart = i + 1;
    }
    return length;
}

bool HasEightBitByte(const std::string& bytes)
{
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) > 0x7F) return true;
    }
    return false;
}

// Only text parts go out as they are; headers are encoded words and
// attachments base64, quoted-printable or uuencode: 7-bit all.
bool HasEightBitText(const CMimeMessage& message)
{
    for (size_t i = 0; i < message.PartCount(); ++i) {
        const CMimeBodyPart* part = message.Part(i);
        if (auto text = dynamic_cast<const CMimeText*>(part)) {
            if (HasEightBitByte(text->Text())) return true;
        } else if (auto inner = dynamic_cast<const CMimeMessage*>(part)) {
            if (HasEightBitText(*inner)) return true;
        }
    }
    return false;
}

} // namespace

bool CSmtpSession::EightBitBody(const CMimeMessage& message) const
{
    return WantsEightBitBody(saidEhlo, capabilities, HasEightBitText(message));
}

void CSmtpSession::UseSecurity(const SessionSecurity& settings, const std::u16string& server)
{
    security = &settings;
    serverName = server;
}

bool CSmtpSession::FailStep(SecureStep step)
{
    if (failedStep == SecureStep::kNone) failedStep = step;
    return false;
}

CSmtpSession::Exchange CSmtpSession::Ask(const char* command, uint32_t length, char* reply, uint32_t& replyLength,
                                         int32_t accepted)
{
    replyLength = 0;
    reply[0] = '\0';
    if (!OverlappedWrite(socket, command, length, &overlapped)) return Exchange::Lost;
    replyLength = kReplyCapacity;
    bool read = ReadReply(socket, reply, replyLength, &overlapped);
    reply[replyLength] = '\0';
    if (!read || replyLength == 0) return Exchange::Lost;
    if (HasReplyCode(reply, accepted)) return Exchange::Accepted;
    return HasReplyCode(reply, 421) ? Exchange::Lost : Exchange::Refused;
}

bool CSmtpSession::OpenDialogue()
{
    if (security->level == TlsLevel::kImplicit && !StartTls()) return false;
    if (!ReadGreeting()) return false;
    // HELO stands in for a refused EHLO only where plain text would do anyway.
    if (!SayEhlo(!security->RequiresTls())) return false;
    if (!tls && (security->level == TlsLevel::kMay || security->level == TlsLevel::kStartTls)) {
        if (capabilities.startTls) {
            if (!StartTlsCommand() || !StartTls() || !SayEhlo(false)) return false;
        } else if (security->level == TlsLevel::kStartTls) {
            return FailStep(SecureStep::kNoStartTls);
        }
    }
    if (!security->HasCredentials()) return true;
    if (!tls) return FailStep(SecureStep::kCredentialsWithoutTls);
    return Authenticate();
}

bool CSmtpSession::SayEhlo(bool mayFallBack)
{
    std::string name;
    if (!HeloName(socket, name)) return false;
    char command[kCommandLimit + 1];
    int length = FormatCommand(command, kCommandLimit, "EHLO %s\r\n", name.c_str());
    if (length < 0) return false;
    char reply[kReplyCapacity + 1];
    uint32_t replyLength = 0;
    Exchange outcome = Ask(command, static_cast<uint32_t>(length), reply, replyLength, 250);
    // What the server offered before the handshake does not hold after it.
    capabilities = ServerCapabilities();
    saidEhlo = false;
    if (outcome == Exchange::Accepted) {
        capabilities = ParseEhloReply(reply);
        saidEhlo = true;
        return true;
    }
    if (outcome == Exchange::Refused && mayFallBack) return SayHelo();
    RecordReply(reply);
    return false;
}

bool CSmtpSession::StartTlsCommand()
{
    char reply[kReplyCapacity + 1];
    uint32_t replyLength = 0;
    Exchange outcome = Ask("STARTTLS\r\n", 10, reply, replyLength, 220);
    if (outcome != Exchange::Accepted) {
        RecordReply(reply);
        return FailStep(SecureStep::kStartTlsRefused);
    }
    // Bytes after the 220 and before our handshake were never under TLS, yet
    // would be read as if they were: an attacker's commands or replies.
    if (WholeReplyLength(reply, replyLength) != replyLength) return FailStep(SecureStep::kStartTlsInjection);
    return true;
}

bool CSmtpSession::StartTls()
{
    tls.reset(new CTlsStream(socket, &overlapped));
    TlsPeer peer;
    peer.serverName = security->tlsName.empty() ? serverName : security->tlsName;
    peer.checkName = peer.serverName;
    peer.caFile = security->caFile;
    bool started = tls->Start(peer, overlapped.waitLimit);
    tlsOutcome = tls->Outcome();
    if (started) return true;
    // A server that sent plain text where the handshake should be, right after
    // its 220, sent it before it saw our hello.
    if (security->level != TlsLevel::kImplicit && tls->Failure() == TlsFailure::kNotTls)
        return FailStep(SecureStep::kStartTlsInjection);
    return FailStep(SecureStep::kTls);
}

// AUTH and its challenges: each 334 gets the next response, and a 334 after
// the last one (XOAUTH2's error in JSON) gets an empty line, so that the
// server sends its final reply.
bool CSmtpSession::Authenticate()
{
    bool haveToken = !security->oauthToken.Empty();
    bool havePassword = !security->password.Empty();
    AuthMechanism mechanism = ChooseAuthMechanism(capabilities, haveToken, havePassword);
    if (mechanism == AuthMechanism::kNone) return FailStep(SecureStep::kNoCommonMechanism);

    SecretText responses[2];
    size_t count = 0;
    SecretText initial;
    if (mechanism == AuthMechanism::kLogin) {
        responses[count++] = Base64Secret(security->username.data(), security->username.size());
        responses[count++] = Base64Secret(security->password.Data(), security->password.Size());
    } else {
        initial = mechanism == AuthMechanism::kXoauth2 ? Xoauth2Response(security->username, security->oauthToken)
                                                       : PlainResponse(security->username, security->password);
        if (!FitsOnAuthLine(mechanism, initial.Size())) responses[count++] = std::move(initial);
    }
    SecretText line = AuthCommand(mechanism, initial);

    char reply[kReplyCapacity + 1];
    uint32_t replyLength = 0;
    Exchange outcome = Ask(line.Data(), static_cast<uint32_t>(line.Size()), reply, replyLength, 235);
    size_t next = 0;
    bool answeredEmpty = false;
    while (outcome == Exchange::Refused && HasReplyCode(reply, 334) && !answeredEmpty) {
        SecretText answer(next < count ? responses[next].Size() + 2 : 2);
        if (next < count) {
            answer.Text() = responses[next++].Text();
        } else {
            answeredEmpty = true;
        }
        answer.Text().append("\r\n");
        outcome = Ask(answer.Data(), static_cast<uint32_t>(answer.Size()), reply, replyLength, 235);
    }
    if (outcome == Exchange::Accepted) return true;
    RecordReply(reply);
    return FailStep(SecureStep::kAuthentication);
}
