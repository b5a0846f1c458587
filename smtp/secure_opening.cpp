#include "smtp/secure_opening.h"

#include <cstring>
#include <memory>
#include <vector>

#include "smtp/reply_io.h"
#include "smtp/reply_number.h"
#include "smtp/sasl_mechanisms.h"
#include "smtp/secret_text.h"
#include "smtp/session_outcome.h"
#include "smtp/smtp_exchange.h"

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

// The text of a 334 after its code and separator, without its line end.
std::string ChallengeText(const std::string& reply)
{
    if (reply.size() <= 4) return std::string();
    return reply.substr(4, reply.find_first_of("\r\n", 4) - 4);
}

// An answer and its CR LF, in room reserved up front.
SecretText AnswerLine(const SecretText& answer)
{
    SecretText line(answer.Size() + 3);
    line.Text().append(answer.Text());
    line.Text().append("\r\n");
    return line;
}

// The first bytes of a TLS record that a server sends first: a handshake
// message or an alert, of protocol version 3.x.
bool LooksLikeTlsRecord(const char* received)
{
    unsigned char type = static_cast<unsigned char>(received[0]);
    return (type == 0x16 || type == 0x15) && received[1] == 0x03;
}

} // namespace

bool CSecureOpening::Run()
{
    if (Open()) return true;
    EndRefusedSession();
    return false;
}

// Inside a verified TLS session a refusal ends as a healthy session does, with
// QUIT and the close notification: a connection dropped right after AUTH is
// what the watchers of brute-force logins count. An untrusted state (a refused
// certificate, injected bytes, a protocol too old) never got this far with
// TLS up, and a lost conversation is gone already; both are dropped without a
// word by the caller.
void CSecureOpening::EndRefusedSession()
{
    if (exchange_.IsConnected() && exchange_.Transport().TlsEstablished()) exchange_.Quit();
}

// A port that speaks TLS from the first byte waits in silence for a
// handshake, or answers with a TLS record; a greeting refused in words is a
// plain refusal, reported as such.
bool CSecureOpening::NoGreeting(const char* received)
{
    if (security_.level == TlsLevel::kImplicit) return false;
    if (exchange_.Replied()) {
        if (!LooksLikeTlsRecord(received)) return false;
        outcome_.greetingLooksLikeTls = true;
    } else {
        outcome_.greetingLooksLikeTls = security_.level == TlsLevel::kMay || security_.level == TlsLevel::kStartTls;
    }
    return outcome_.Fail(SecureStep::kNoGreeting);
}

bool CSecureOpening::Open()
{
    if (security_.level == TlsLevel::kImplicit && !StartTls()) return false;
    char greeting[kCommandLimit + 1];
    if (!exchange_.Exchange(SmtpStep::Greeting, greeting, 0)) return NoGreeting(greeting);
    // HELO stands in for a refused EHLO only where plain text would do anyway.
    if (!SayEhlo(!security_.RequiresTls())) return false;
    CSmtpTransport& transport = exchange_.Transport();
    if (!transport.HasTls() && (security_.level == TlsLevel::kMay || security_.level == TlsLevel::kStartTls)) {
        if (capabilities_.startTls) {
            if (!StartTlsCommand() || !StartTls() || !SayEhlo(false)) return false;
        } else if (security_.level == TlsLevel::kStartTls) {
            return outcome_.Fail(SecureStep::kNoStartTls);
        }
    }
    if (!security_.HasCredentials()) return true;
    if (!transport.HasTls()) return outcome_.Fail(SecureStep::kCredentialsWithoutTls);
    return Authenticate(capabilities_);
}

bool CSecureOpening::SayEhlo(bool mayFallBack)
{
    // What the server offered before the handshake does not hold after it.
    capabilities_ = ServerCapabilities();
    outcome_.offeredAuth = capabilities_.AuthList();
    saidEhlo_ = false;
    // Every line of the reply is read, so that no capability is lost for
    // where the server listed it.
    std::vector<char> buffer(kWholeReplyLimit + 1);
    if (exchange_.Hello(SmtpStep::Ehlo, buffer.data(), kWholeReplyLimit)) {
        capabilities_ = ParseEhloReply(buffer.data());
        outcome_.offeredAuth = capabilities_.AuthList();
        saidEhlo_ = true;
        return true;
    }
    if (exchange_.ReplyTooLong()) return outcome_.Fail(SecureStep::kReplyTooLong);
    if (!exchange_.IsConnected() || !mayFallBack) return false;
    // The refusal of EHLO is no failure of the call when HELO is taken: the
    // reply the caller may see later is that of a later step.
    outcome_.ForgetReply();
    return exchange_.Hello(SmtpStep::Helo, buffer.data());
}

bool CSecureOpening::StartTlsCommand()
{
    static const char kStartTls[] = "STARTTLS\r\n";
    char buffer[kCommandLimit + 1];
    std::memcpy(buffer, kStartTls, sizeof kStartTls);
    if (!exchange_.Exchange(SmtpStep::StartTls, buffer, CommandLength(kStartTls)))
        return outcome_.Fail(outcome_.replyCode != 0 ? SecureStep::kStartTlsRefused : SecureStep::kNone);
    // Bytes after the 220 and before our handshake were never under TLS, yet
    // would be read as if they were: an attacker's commands or replies.
    uint32_t received = static_cast<uint32_t>(std::strlen(buffer));
    if (WholeReplyLength(buffer, received) != received) return outcome_.Fail(SecureStep::kStartTlsInjection);
    return true;
}

bool CSecureOpening::StartTls()
{
    TlsPeer peer;
    peer.serverName = security_.tlsName.empty() ? server_ : security_.tlsName;
    peer.checkName = peer.serverName;
    peer.caFile = security_.caFile;
    if (exchange_.Transport().StartTls(peer, outcome_.tls)) return true;
    // A server that sent plain text where the handshake should be, right after
    // its 220, sent it before it saw our hello.
    if (security_.level != TlsLevel::kImplicit && outcome_.tls.failure == TlsFailure::kNotTls)
        return outcome_.Fail(SecureStep::kStartTlsInjection);
    return outcome_.Fail(SecureStep::kTls);
}

// One line of AUTH out of a buffer that its reply comes back into, of room
// for either and cleared when it goes; the reply, when the step took it, is
// copied to `reply` (a server's words, no secret).
bool CSecureOpening::SendAuthLine(const SecretText& line, std::string& reply)
{
    size_t room = (line.Size() > kReplyCapacity ? line.Size() : kReplyCapacity) + 1;
    SecretText buffer(room);
    buffer.Text().resize(room);
    char* bytes = &buffer.Text()[0];
    std::memcpy(bytes, line.Data(), line.Size());
    if (!exchange_.Exchange(SmtpStep::Auth, bytes, static_cast<uint32_t>(line.Size()))) return false;
    reply.assign(bytes);
    return true;
}

// AUTH and its challenges: the mechanism answers each 334 until it has
// nothing more to say (smtp/sasl_mechanisms.h); a 334 after that is a server
// that would challenge for ever.
bool CSecureOpening::Authenticate(const ServerCapabilities& offered)
{
    std::unique_ptr<CSaslMechanism> mechanism =
        ChooseMechanism(offered, security_.username, security_.password, security_.oauthToken);
    if (!mechanism) return outcome_.Fail(SecureStep::kNoCommonMechanism);
    outcome_.usedAuth = mechanism->Name();
    // Whatever the server says from now on may quote what it was sent.
    CSecretFilter& secrets = exchange_.Secrets();
    secrets.AddSecret(security_.password);
    secrets.AddSecret(security_.oauthToken);

    SecretText initial = mechanism->Start();
    secrets.AddForm(initial);
    SecretText line = AuthCommand(mechanism->Name(), initial);
    // An initial response too long for the AUTH line answers the server's
    // empty challenge instead, on a line of its own.
    SecretText pending;
    if (!FitsOnAuthLine(mechanism->Name(), initial.Size())) pending = std::move(initial);

    std::string reply;
    bool going = SendAuthLine(line, reply);
    while (going && HasReplyCode(reply.c_str(), 334)) {
        SecretText answer;
        if (!pending.Empty()) {
            answer = std::move(pending);
        } else if (!mechanism->Next(ChallengeText(reply), answer)) {
            outcome_.RecordReply(reply.c_str()); // a server that challenges for ever
            return outcome_.Fail(SecureStep::kAuthentication);
        }
        secrets.AddForm(answer);
        going = SendAuthLine(AnswerLine(answer), reply);
    }
    if (going) return true;
    return outcome_.Fail(outcome_.replyCode != 0 ? SecureStep::kAuthentication : SecureStep::kNone);
}
