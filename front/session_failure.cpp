#include "front/session_failure.h"

#include <string>
#include <vector>

#include "front/catalogue.h"
#include "front/security_settings.h"
#include "front/xp_context.h"
#include "platform/text.h"
#include "platform/types.h"
#include "smtp/sasl_mechanisms.h"
#include "smtp/session_outcome.h"

namespace {

struct CertificateMessage {
    TlsCertificateProblem problem;
    uint32_t id;
};

constexpr CertificateMessage kCertificateMessages[] = {
    {TlsCertificateProblem::kUntrusted, kMsgCertificateUntrusted},
    {TlsCertificateProblem::kIncompleteChain, kMsgCertificateIncompleteChain},
    {TlsCertificateProblem::kExpired, kMsgCertificateExpired},
    {TlsCertificateProblem::kWrongName, kMsgCertificateWrongName},
    {TlsCertificateProblem::kOther, kMsgCertificateRefused},
};

struct TlsMessage {
    TlsFailure failure;
    uint32_t id;
};

constexpr TlsMessage kTlsMessages[] = {
    {TlsFailure::kSetup, kMsgTlsSetupFailed},           {TlsFailure::kHandshake, kMsgTlsHandshakeFailed},
    {TlsFailure::kNotTls, kMsgTlsHandshakeFailed},      {TlsFailure::kProtocol, kMsgTlsProtocolTooLow},
    {TlsFailure::kConnection, kMsgTlsConnectionFailed},
};

struct CauseText {
    TlsCause cause;
    const char16_t* text;
};

// What the connection under TLS did, where the TLS library has no reason of its own.
constexpr CauseText kCauseTexts[] = {
    {TlsCause::kTimedOut, u"no answer within the time-out"},
    {TlsCause::kPeerClosed, u"the server closed the connection"},
    {TlsCause::kTransfer, u"the connection failed"},
    {TlsCause::kNoCloseNotify, u"the server closed the connection without a TLS close notification"},
};

// The port of TLS from the first byte (RFC 8314).
constexpr int32_t kImplicitTlsPort = 465;

std::u16string Utf8(const std::string& text) { return WidenText(kCodePageUtf8, text); }

std::u16string Reason(const TlsOutcome& tls)
{
    if (tls.failure == TlsFailure::kNotTls) return u"the server did not answer in TLS";
    for (const CauseText& entry : kCauseTexts) {
        if (entry.cause == tls.cause) return entry.text;
    }
    return Utf8(tls.reason);
}

void ReportCertificate(CXpParameter& context, const TlsOutcome& tls, const std::u16string& server,
                       const std::u16string& caFile, const std::u16string& checked)
{
    const TlsVerdict& verdict = tls.verdict;
    std::u16string reason = Utf8(verdict.reason);
    uint32_t id = kMsgCertificateRefused;
    for (const CertificateMessage& entry : kCertificateMessages) {
        if (entry.problem == verdict.problem) id = entry.id;
    }
    if (id == kMsgCertificateUntrusted) {
        std::u16string trust = caFile.empty() ? u"the system's trusted roots" : u"@tls_cafile " + caFile;
        context.ReportMessage(id, {server, trust, reason});
    } else if (id == kMsgCertificateWrongName) {
        context.ReportMessage(id, {server, checked, reason});
    } else {
        context.ReportMessage(id, {server, reason});
    }
}

// The walk over the relays' addresses: one message for each of the first
// kShownAttempts attempts, then one that counts the rest.
constexpr size_t kShownAttempts = 8;

struct AttemptText {
    AttemptFailure failure;
    const char16_t* text;
};

constexpr AttemptText kAttemptTexts[] = {
    {AttemptFailure::kRefused, u"the connection was refused"},
    {AttemptFailure::kUnreachable, u"the address cannot be reached"},
    {AttemptFailure::kTimedOut, u"no answer within the time-out"},
    {AttemptFailure::kClosed, u"the server closed the connection"},
    {AttemptFailure::kGreetingRefused, u"the server greeted with: "},
    {AttemptFailure::kTls, u"the TLS handshake failed"},
};

std::u16string AttemptReason(const ConnectionAttempt& attempt)
{
    std::u16string reason;
    for (const AttemptText& entry : kAttemptTexts) {
        if (entry.failure == attempt.failure) reason = entry.text;
    }
    if (attempt.failure == AttemptFailure::kGreetingRefused) reason += Utf8(attempt.reply);
    return reason;
}

std::u16string LookupReason(uint32_t error)
{
    if (error == kWsaHostNotFound) return u"the name has no address";
    if (error == kWsaETimedOut) return u"no answer within the time-out";
    return u"the name service failed";
}

void ReportAttempts(CXpParameter& context, const std::vector<ConnectionAttempt>& attempts)
{
    for (size_t i = 0; i < attempts.size() && i < kShownAttempts; ++i) {
        const ConnectionAttempt& attempt = attempts[i];
        if (attempt.failure == AttemptFailure::kLookup) {
            context.ReportMessage(kMsgLookupFailed, {attempt.relay, LookupReason(attempt.error)});
        } else {
            context.ReportMessage(kMsgConnectAttemptFailed,
                                  {attempt.relay, Utf8(attempt.address), AttemptReason(attempt)});
        }
    }
    if (attempts.size() > kShownAttempts)
        context.ReportMessage(kMsgMoreConnectAttemptsFailed, {static_cast<int32_t>(attempts.size() - kShownAttempts)});
}

// The server a step's message names: the relay the walk ended on, which is
// @server itself when it names one relay.
const std::u16string& ReachedServer(const SessionOutcome& outcome, const SendMailArgs& args)
{
    return outcome.relay.empty() ? args.server : outcome.relay;
}

void ReportNoGreeting(CXpParameter& context, const SessionOutcome& outcome, const SendMailArgs& args,
                      const SessionSecurity& security)
{
    if (outcome.greetingLooksLikeTls || SessionPort(args, security) == kImplicitTlsPort) {
        context.ReportMessage(kMsgNoGreetingTlsLikely, {ReachedServer(outcome, args)});
        return;
    }
    context.ReportMessage(kMsgConnectFailed, {ReachedServer(outcome, args)});
    ReportServerResponse(context, outcome);
}

} // namespace

void ReportTlsFailure(CXpParameter& context, const TlsOutcome& tls, const std::u16string& server,
                      const std::u16string& caFile, const std::u16string& checked)
{
    if (tls.failure == TlsFailure::kCertificate) return ReportCertificate(context, tls, server, caFile, checked);
    uint32_t id = kMsgTlsHandshakeFailed;
    for (const TlsMessage& entry : kTlsMessages) {
        if (entry.failure == tls.failure) id = entry.id;
    }
    std::u16string reason = tls.failure == TlsFailure::kProtocol ? Utf8(tls.protocol) : Reason(tls);
    context.ReportMessage(id, {server, reason});
}

void ReportTlsConnectionFailure(CXpParameter& context, const SessionOutcome& outcome, const SendMailArgs& args)
{
    // A failure of the handshake or the checks is the secure step's own message.
    if (outcome.failedStep == SecureStep::kTls || outcome.tls.failure != TlsFailure::kConnection) return;
    context.ReportMessage(kMsgTlsConnectionFailed, {ReachedServer(outcome, args), Reason(outcome.tls)});
}

void ReportServerResponse(CXpParameter& context, const SessionOutcome& outcome)
{
    if (outcome.replyCode != 0) context.ReportMessage(kMsgServerResponse, {outcome.replyText});
}

bool ReportSecureFailure(CXpParameter& context, const SessionOutcome& outcome, const SendMailArgs& args,
                         const SessionSecurity& security)
{
    const std::u16string& server = ReachedServer(outcome, args);
    switch (outcome.failedStep) {
    case SecureStep::kNone: return false;
    case SecureStep::kNoStartTls: context.ReportMessage(kMsgNoStartTls, {server, u"starttls"}); break;
    case SecureStep::kStartTlsRefused:
        context.ReportMessage(kMsgStartTlsRefused, {server});
        ReportServerResponse(context, outcome);
        break;
    case SecureStep::kStartTlsInjection: context.ReportMessage(kMsgStartTlsInjection, {server}); break;
    case SecureStep::kTls:
        ReportTlsFailure(context, outcome.tls, server, security.caFile,
                         security.tlsName.empty() ? server : security.tlsName);
        break;
    case SecureStep::kCredentialsWithoutTls: context.ReportMessage(kMsgCredentialsWithoutTls, {server}); break;
    case SecureStep::kNoCommonMechanism: {
        std::u16string offered = Utf8(outcome.offeredAuth);
        std::u16string usable = Utf8(UsableAuthMechanisms(!security.oauthToken.Empty(), !security.password.Empty()));
        context.ReportMessage(kMsgNoCommonAuthMechanism, {server, offered, usable});
        break;
    }
    case SecureStep::kAuthentication:
        context.ReportMessage(kMsgAuthenticationFailed, {server});
        ReportServerResponse(context, outcome);
        break;
    case SecureStep::kReplyTooLong:
        context.ReportMessage(kMsgReplyTooLong, {server, static_cast<int32_t>(kWholeReplyLimit)});
        break;
    case SecureStep::kNoGreeting: ReportNoGreeting(context, outcome, args, security); break;
    }
    return true;
}

void ReportConnectFailure(CXpParameter& context, const SessionOutcome& outcome, const SendMailArgs& args,
                          const SessionSecurity& security)
{
    // One relay reached at its one address, or failing there, says what it
    // always said; a walk over more names each attempt that moved on.
    bool walked = outcome.attempts.size() > 1 || (!outcome.attempts.empty() && !outcome.relay.empty());
    if (walked && outcome.relay.empty()) {
        context.ReportMessage(kMsgConnectFailed, {args.server});
        return ReportAttempts(context, outcome.attempts);
    }
    if (walked) ReportAttempts(context, outcome.attempts);
    ReportTlsConnectionFailure(context, outcome, args);
    if (ReportSecureFailure(context, outcome, args, security)) return;
    context.ReportMessage(kMsgConnectFailed, {ReachedServer(outcome, args)});
    ReportServerResponse(context, outcome);
}

void ReportTransmitFailure(CXpParameter& context, const SessionOutcome& outcome, const SendMailArgs& args)
{
    ReportTlsConnectionFailure(context, outcome, args);
    context.ReportMessage(kMsgSendFailed);
    ReportServerResponse(context, outcome);
}
