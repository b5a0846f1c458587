#include "smtp/smtp_session.h"

#include "platform/sockets.h"
#include "smtp/host_address.h"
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

bool CSmtpSession::Connect(const char16_t* host, int32_t port, uint32_t timeout)
{
    if (IsConnected()) return false;
    if (!TheSocketLibrary().Startup()) return false;
    // The lookup and the TCP connect share the one time-out: what the lookup
    // leaves of it goes to the connect.
    const TimeLimit opening(timeout);
    HostAddress server; // the name-service result goes with it on every way out
    if (server.ResolveHost(host, static_cast<uint16_t>(port & 0xFFFF), opening.Left()) != 0) return false;
    CSmtpTransport& transport = exchange.Transport();
    if (!transport.Open(server.address->family)) return false;
    // Each command and each gathered piece of the message is written whole, so
    // nothing is gained by holding a small write back until the server has
    // acknowledged the one before; the server, with nothing to answer until the
    // end of data, would delay that acknowledgement. A socket that refuses is
    // merely slower.
    DisableSendDelay(transport.Handle());
    if (ConnectWithin(server, opening.Left()) && transport.StartIo(timeout) && Open()) return true;
    exchange.Drop();
    return false;
}

// The greeting and HELO, or the secure opening when the settings ask more.
bool CSmtpSession::Open()
{
    if (!security || !security->UsesExtensions()) {
        char buffer[kCommandLimit + 1];
        return exchange.Exchange(SmtpStep::Greeting, buffer, 0) && exchange.Hello(SmtpStep::Helo, buffer);
    }
    CSecureOpening opening(exchange, *security, serverName, outcome);
    bool opened = opening.Run();
    saidEhlo = opening.SaidEhlo();
    capabilities = opening.Capabilities();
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

// The TCP connection, waited for on a network event for at most `timeout`.
bool CSmtpSession::ConnectWithin(const HostAddress& server, uint32_t timeout)
{
    ScopedNetworkEvent connected;
    if (!connected.Get()) return false;
    IoHandle socket = exchange.Transport().Handle();
    // The event selection stays on the socket: it stays non-blocking, which
    // overlapped transfers do not mind.
    return SelectConnectEvent(socket, connected.Get()) == 0
           && StartConnect(socket, server.address, server.addressLength) != 0 && LastSocketError() == kWsaEWouldBlock
           && WaitForNetworkEvent(connected.Get(), timeout) && ConnectEventError(socket) == 0;
}

void CSmtpSession::End()
{
    Disconnect();
    // A server that refused or ignored QUIT does not keep the socket open.
    if (IsConnected()) exchange.Drop();
}
