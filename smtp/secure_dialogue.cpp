// The dialogue of a session that asks more than a plain relay gives: EHLO
// (RFC 5321 4.1.1.1), TLS from the first byte or after STARTTLS (RFC 3207),
// and AUTH (RFC 4954) with the mechanism chosen from the server's list.
//
// The order is fixed: TLS before anything that depends on what the server
// said, since a man in the middle can rewrite every plain-text reply (so the
// capabilities heard before the handshake are forgotten after it), and
// credentials only over TLS, whatever the level. Every command and reply is a
// step of smtp/smtp_exchange.h; any failure drops the connection without
// QUIT: a dialogue that cannot be trusted gets nothing more.
#include "smtp/smtp_session.h"

#include <cstring>

#include "mime/mime_message.h"
#include "mime/mime_text.h"
#include "smtp/helo_name.h"
#include "smtp/reply_number.h"
#include "smtp/sasl_responses.h"
#include "smtp/secret_text.h"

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

bool CSmtpSession::OpenDialogue()
{
    if (security->level == TlsLevel::kImplicit && !StartTls()) return false;
    char greeting[kCommandLimit + 1];
    if (!Exchange(SmtpStep::Greeting, greeting, 0)) return false;
    // HELO stands in for a refused EHLO only where plain text would do anyway.
    if (!SayEhlo(!security->RequiresTls())) return false;
    if (!transport.HasTls() && (security->level == TlsLevel::kMay || security->level == TlsLevel::kStartTls)) {
        if (capabilities.startTls) {
            if (!StartTlsCommand() || !StartTls() || !SayEhlo(false)) return false;
        } else if (security->level == TlsLevel::kStartTls) {
            return FailStep(SecureStep::kNoStartTls);
        }
    }
    if (!security->HasCredentials()) return true;
    if (!transport.HasTls()) return FailStep(SecureStep::kCredentialsWithoutTls);
    return Authenticate();
}

bool CSmtpSession::SayEhlo(bool mayFallBack)
{
    std::string name;
    if (!HeloName(transport.Handle(), name)) return false;
    char buffer[kCommandLimit + 1];
    int length = FormatCommand(buffer, kCommandLimit, "EHLO %s\r\n", name.c_str());
    if (length < 0) return false;
    // What the server offered before the handshake does not hold after it.
    capabilities = ServerCapabilities();
    saidEhlo = false;
    if (Exchange(SmtpStep::Ehlo, buffer, static_cast<uint32_t>(length))) {
        capabilities = ParseEhloReply(buffer);
        saidEhlo = true;
        return true;
    }
    if (!IsConnected() || !mayFallBack) return false;
    // The refusal of EHLO is no failure of the call when HELO is taken: the
    // reply the caller may see later is that of a later step.
    ForgetReply();
    return SayHelo();
}

bool CSmtpSession::StartTlsCommand()
{
    static const char kStartTls[] = "STARTTLS\r\n";
    char buffer[kCommandLimit + 1];
    std::memcpy(buffer, kStartTls, sizeof kStartTls);
    if (!Exchange(SmtpStep::StartTls, buffer, CommandLength(kStartTls)))
        return FailStep(replyCode != 0 ? SecureStep::kStartTlsRefused : SecureStep::kNone);
    // Bytes after the 220 and before our handshake were never under TLS, yet
    // would be read as if they were: an attacker's commands or replies.
    uint32_t received = static_cast<uint32_t>(std::strlen(buffer));
    if (WholeReplyLength(buffer, received) != received) return FailStep(SecureStep::kStartTlsInjection);
    return true;
}

bool CSmtpSession::StartTls()
{
    TlsPeer peer;
    peer.serverName = security->tlsName.empty() ? serverName : security->tlsName;
    peer.checkName = peer.serverName;
    peer.caFile = security->caFile;
    if (transport.StartTls(peer, tlsOutcome)) return true;
    // A server that sent plain text where the handshake should be, right after
    // its 220, sent it before it saw our hello.
    if (security->level != TlsLevel::kImplicit && tlsOutcome.failure == TlsFailure::kNotTls)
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

    // Each line goes out of the buffer that its reply comes back into: one of
    // room for the longest line or a reply, cleared when it goes.
    size_t room = line.Size();
    for (size_t i = 0; i < count; ++i)
        room = responses[i].Size() + 2 > room ? responses[i].Size() + 2 : room;
    room = (room > kReplyCapacity ? room : kReplyCapacity) + 1;
    SecretText buffer(room);
    buffer.Text().resize(room);
    char* bytes = &buffer.Text()[0];

    std::memcpy(bytes, line.Data(), line.Size());
    bool going = Exchange(SmtpStep::Auth, bytes, static_cast<uint32_t>(line.Size()));
    size_t next = 0;
    bool answeredEmpty = false;
    while (going && HasReplyCode(bytes, 334)) {
        if (answeredEmpty) {
            RecordReply(bytes); // a server that challenges for ever
            return FailStep(SecureStep::kAuthentication);
        }
        size_t length = 0;
        if (next < count) {
            std::memcpy(bytes, responses[next].Data(), responses[next].Size());
            length = responses[next++].Size();
        } else {
            answeredEmpty = true;
        }
        std::memcpy(bytes + length, "\r\n", 2);
        going = Exchange(SmtpStep::Auth, bytes, static_cast<uint32_t>(length + 2));
    }
    if (going) return true;
    return FailStep(replyCode != 0 ? SecureStep::kAuthentication : SecureStep::kNone);
}
