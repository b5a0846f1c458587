#include "smtp/smtp_session.h"

#include <utility>

#include "platform/sockets.h"
#include "smtp/host_address.h"
#include "smtp/relay_walk.h"
#include "smtp/reply_io.h"
#include "smtp/secure_opening.h"
#include "smtp/socket_library.h"
#include "stream/time_limit.h"

CSmtpSession::~CSmtpSession() { End(); }

void CSmtpSession::UseSecurity(const SessionSecurity& settings, const std::u16string& server)
{
    security = &settings;
    serverName = server;
}

namespace {

// The connect errors that say the address refused, as against one that could
// not be reached at all.
AttemptFailure ConnectFailure(uint32_t error)
{
    if (error == kWsaEConnRefused) return AttemptFailure::kRefused;
    if (error == kWsaETimedOut) return AttemptFailure::kTimedOut;
    return AttemptFailure::kUnreachable;
}

// Implicit TLS that failed because the address went silent or closed may fall
// back; a handshake that the server refused, or a certificate that failed its
// checks, is the relay's answer and ends the walk.
bool TlsLostInTransit(const TlsOutcome& tls)
{
    if (tls.failure == TlsFailure::kCertificate || tls.failure == TlsFailure::kProtocol) return false;
    return tls.cause == TlsCause::kTimedOut || tls.cause == TlsCause::kPeerClosed || tls.cause == TlsCause::kTransfer;
}

// A wait of the platform may end up to a timer tick before its bound, so an
// attempt that failed this close to the end of its share waited it out.
constexpr uint32_t kTimerTolerance = 50;

bool RanOut(const TimeLimit& limit) { return limit.Left() <= kTimerTolerance; }

std::string ReplyLine(const char* reply)
{
    std::string line(reply);
    return line.substr(0, line.find_first_of("\r\n"));
}

} // namespace

bool CSmtpSession::Connect(const char16_t* host, int32_t port, uint32_t timeout)
{
    if (IsConnected()) return false;
    if (!TheSocketLibrary().Startup()) return false;
    // Every lookup and every attempt share the one time-out.
    const TimeLimit walk(timeout);
    const std::vector<std::u16string> relays = SplitRelayList(host);
    const uint16_t port16 = static_cast<uint16_t>(port & 0xFFFF);
    // Once the time is up, an attempt that could not wait would only add a message.
    for (size_t r = 0; r < relays.size() && !(r > 0 && walk.Expired()); ++r) {
        HostAddressList addresses; // the name-service result goes with it on every way out
        int error = addresses.Resolve(relays[r].c_str(), port16, walk.Left());
        if (error != 0) {
            ForgetLastAttempt();
            outcome.attempts.push_back(
                {relays[r], std::string(), AttemptFailure::kLookup, static_cast<uint32_t>(error), {}});
            continue;
        }
        const size_t relaysAfter = relays.size() - r - 1;
        for (size_t a = 0; a < addresses.Size() && !(a > 0 && walk.Expired()); ++a) {
            // A relay not yet looked up counts as one attempt to come.
            uint32_t share = AttemptBudget(walk.Left(), addresses.Size() - a + relaysAfter);
            const std::u16string& tlsServer = relays.size() > 1 ? relays[r] : serverName;
            switch (Attempt(relays[r], addresses.begin()[a], tlsServer, share, timeout)) {
            case AttemptEnd::kOpened: return true;
            case AttemptEnd::kEndsWalk: return false;
            case AttemptEnd::kMovesOn: break;
            }
        }
    }
    return false;
}

// What the attempt before kept would be read as the next one's; the list of
// attempts stays.
void CSmtpSession::ForgetLastAttempt()
{
    std::vector<ConnectionAttempt> attempts = std::move(outcome.attempts);
    outcome = SessionOutcome();
    outcome.attempts = std::move(attempts);
}

// One address: the TCP connect and the greeting within `share`, then the rest
// of the opening with every transfer bounded by `timeout`.
CSmtpSession::AttemptEnd CSmtpSession::Attempt(const std::u16string& relay, const HostAddressEntry& address,
                                               const std::u16string& tlsServer, uint32_t share, uint32_t timeout)
{
    ConnectionAttempt attempt{relay, address.text, AttemptFailure::kUnreachable, 0, {}};
    ForgetLastAttempt();
    CSmtpTransport& transport = exchange.Transport();
    if (!transport.Open(address.address.family)) {
        attempt.error = LastSocketError();
        return MoveOn(std::move(attempt));
    }
    // Each command and each gathered piece of the message is written whole, so
    // nothing is gained by holding a small write back until the server has
    // acknowledged the one before; the server, with nothing to answer until the
    // end of data, would delay that acknowledgement. A socket that refuses is
    // merely slower.
    DisableSendDelay(transport.Handle());
    const TimeLimit attemptLimit(share);
    attempt.error = ConnectWithin(address, share);
    if (attempt.error != 0) {
        attempt.failure = ConnectFailure(attempt.error);
        return MoveOn(std::move(attempt));
    }
    exchange.BoundAfterGreeting(timeout);
    if (!transport.StartIo(attemptLimit.Left())) return MoveOn(std::move(attempt));
    if (Open(tlsServer)) {
        outcome.relay = relay;
        outcome.connectedAddress = address.text;
        return AttemptEnd::kOpened;
    }
    exchange.Drop();
    // Every secure step but implicit TLS comes after the greeting.
    if (outcome.greeted || (outcome.failedStep == SecureStep::kTls && !TlsLostInTransit(outcome.tls))) {
        outcome.relay = relay;
        outcome.connectedAddress = address.text;
        return AttemptEnd::kEndsWalk;
    }
    attempt.failure = outcome.failedStep == SecureStep::kTls ? AttemptFailure::kTls
                      : outcome.replyCode != 0               ? AttemptFailure::kGreetingRefused
                      : RanOut(attemptLimit)                 ? AttemptFailure::kTimedOut
                                                             : AttemptFailure::kClosed;
    if (attempt.failure == AttemptFailure::kGreetingRefused) attempt.reply = ReplyLine(outcome.replyText);
    return MoveOn(std::move(attempt));
}

CSmtpSession::AttemptEnd CSmtpSession::MoveOn(ConnectionAttempt attempt)
{
    exchange.Drop();
    outcome.attempts.push_back(std::move(attempt));
    return AttemptEnd::kMovesOn;
}

// The greeting and HELO, or the secure opening when the settings ask more.
bool CSmtpSession::Open(const std::u16string& tlsServer)
{
    if (!security || !security->UsesExtensions()) {
        char buffer[kCommandLimit + 1];
        return exchange.Exchange(SmtpStep::Greeting, buffer, 0) && exchange.Hello(SmtpStep::Helo, buffer);
    }
    CSecureOpening opening(exchange, *security, tlsServer, outcome);
    bool opened = opening.Run();
    saidEhlo = opening.SaidEhlo();
    capabilities = opening.Capabilities();
    // Only the EHLO list after TLS and AUTH counts, and only from there on
    // may commands go out in groups: EHLO, STARTTLS and AUTH end their flights.
    if (opened && saidEhlo && capabilities.pipelining) exchange.Transport().PipelineReplies();
    return opened;
}

bool CSmtpSession::Attach(IoHandle socket, uint32_t timeout)
{
    if (IsConnected()) return false;
    CSmtpTransport& transport = exchange.Transport();
    transport.Adopt(socket);
    if (transport.StartIo(timeout)) return true;
    exchange.Drop();
    return false;
}

// The TCP connection, waited for on a network event for at most `timeout`:
// 0, or the Windows Sockets error (kWsaETimedOut when the wait ran out).
uint32_t CSmtpSession::ConnectWithin(const HostAddressEntry& server, uint32_t timeout)
{
    ScopedNetworkEvent connected;
    if (!connected.Get()) return LastSocketError();
    IoHandle socket = exchange.Transport().Handle();
    // The event selection stays on the socket: it stays non-blocking, which
    // overlapped transfers do not mind.
    if (SelectConnectEvent(socket, connected.Get()) != 0) return LastSocketError();
    if (StartConnect(socket, &server.address, server.length) == 0) return 0;
    if (LastSocketError() != kWsaEWouldBlock) return LastSocketError();
    if (!WaitForNetworkEvent(connected.Get(), timeout)) return kWsaETimedOut;
    return ConnectEventError(socket);
}

void CSmtpSession::End()
{
    Disconnect();
    // A server that refused or ignored QUIT does not keep the socket open.
    if (IsConnected()) exchange.Drop();
}

bool CSmtpSession::Keepable() const
{
    if (!saidEhlo || !IsConnected() || exchange.TransactionOpen() || outcome.replyCode != 0) return false;
    const CSmtpTransport& transport = exchange.Transport();
    if (transport.HasReadAhead() || transport.TlsFailed() || (transport.HasTls() && !transport.TlsEstablished()))
        return false;
    for (const RecipientReply& reply : outcome.recipients) {
        if (!reply.accepted) return false;
    }
    return true;
}

void CSmtpSession::Idle()
{
    security = nullptr;
    serverName.clear();
    exchange.Secrets().Clear();
    // What the opening established still holds for the call that resumes the
    // session, and its rows say so: the relay and its address, the TLS in use
    // and the mechanism that logged in. The rest was the last call's.
    SessionOutcome opened;
    opened.tls = outcome.tls;
    opened.offeredAuth = outcome.offeredAuth;
    opened.usedAuth = outcome.usedAuth;
    opened.relay = outcome.relay;
    opened.connectedAddress = outcome.connectedAddress;
    opened.greeted = outcome.greeted;
    outcome = std::move(opened);
}

void CSmtpSession::Resume(const SessionSecurity& settings, const std::u16string& server, uint32_t timeout)
{
    UseSecurity(settings, server);
    if (!settings.password.Empty()) exchange.Secrets().AddSecret(settings.password);
    if (!settings.oauthToken.Empty()) exchange.Secrets().AddSecret(settings.oauthToken);
    // The first reply comes within half the bound: a kept server that has gone
    // silent must leave the call the time for a new connection.
    exchange.Transport().Rebound(AttemptBudget(timeout, 2));
    exchange.BoundAfterFirstReply(timeout);
}
