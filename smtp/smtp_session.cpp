#include "smtp/smtp_session.h"

#include <climits>
#include <cstring>

#include "platform/sockets.h"
#include "smtp/helo_name.h"
#include "smtp/host_address.h"
#include "smtp/reply_number.h"
#include "smtp/socket_library.h"
#include "stream/time_limit.h"

namespace {

const char kQuitCommand[] = "QUIT\r\n";

} // namespace

CSmtpSession::~CSmtpSession() { End(); }

bool CSmtpSession::Connect(const char16_t* host, int32_t port, uint32_t timeout)
{
    if (IsConnected()) return false;
    if (!TheSocketLibrary().Startup()) return false;
    // The lookup and the TCP connect share the one time-out: what the lookup
    // leaves of it goes to the connect.
    const TimeLimit opening(timeout);
    HostAddress server; // the name-service result goes with it on every way out
    if (server.ResolveHost(host, static_cast<uint16_t>(port & 0xFFFF), opening.Left()) != 0) return false;
    if (!transport.Open(server.address->family)) return false;
    // Each command and each gathered piece of the message is written whole, so
    // nothing is gained by holding a small write back until the server has
    // acknowledged the one before; the server, with nothing to answer until the
    // end of data, would delay that acknowledgement. A socket that refuses is
    // merely slower.
    DisableSendDelay(transport.Handle());
    if (ConnectWithin(server, opening.Left()) && transport.StartIo(timeout)) {
        char greeting[kCommandLimit + 1];
        bool secure = security && security->UsesExtensions();
        if (secure ? OpenDialogue() : Exchange(SmtpStep::Greeting, greeting, 0) && SayHelo()) return true;
    }
    Release();
    return false;
}

bool CSmtpSession::Attach(IoHandle socket, uint32_t timeout)
{
    if (IsConnected()) return false;
    transport.Adopt(socket);
    if (transport.StartIo(timeout)) return true;
    Release();
    return false;
}

// The TCP connection, waited for on a network event for at most `timeout`.
bool CSmtpSession::ConnectWithin(const HostAddress& server, uint32_t timeout)
{
    ScopedNetworkEvent connected;
    if (!connected.Get()) return false;
    IoHandle socket = transport.Handle();
    // The event selection stays on the socket: it stays non-blocking, which
    // overlapped transfers do not mind.
    return SelectConnectEvent(socket, connected.Get()) == 0
           && StartConnect(socket, server.address, server.addressLength) != 0 && LastSocketError() == kWsaEWouldBlock
           && WaitForNetworkEvent(connected.Get(), timeout) && ConnectEventError(socket) == 0;
}

bool CSmtpSession::SayHelo()
{
    std::string name;
    if (!HeloName(transport.Handle(), name)) return false;
    char buffer[kCommandLimit + 1];
    int length = FormatCommand(buffer, kCommandLimit, "HELO %s\r\n", name.c_str());
    return length >= 0 && Exchange(SmtpStep::Helo, buffer, static_cast<uint32_t>(length));
}

CSmtpSession::Outcome CSmtpSession::Converse(const ExchangeStep& row, char* buffer, uint32_t length)
{
    // The command goes out of `buffer` and the reply comes back into it.
    if (length > 0 && !transport.Write(buffer, length)) return Outcome::Lost;
    uint32_t received = kReplyCapacity;
    bool read = transport.ReadReply(buffer, received);
    if (received == 0) return Outcome::Lost; // closed, failed or silent: nothing to keep
    buffer[received] = '\0';
    if (read && Accepts(row, buffer)) return Outcome::Accepted;
    if (read || row.keepsCutReply) RecordReply(buffer);
    // Part of a reply, then nothing more, is a lost conversation, and so is the
    // server's own announcement that it is closing.
    return !read || HasReplyCode(buffer, kServiceClosing) ? Outcome::Lost : Outcome::Refused;
}

bool CSmtpSession::Exchange(SmtpStep step, char* buffer, uint32_t length)
{
    const ExchangeStep& row = StepRow(step);
    switch (Converse(row, buffer, length)) {
    case Outcome::Accepted: return true;
    case Outcome::Lost: Release(); return false;
    case Outcome::Refused: break;
    }
    switch (row.onRefusal) {
    case OnRefusal::KeepReply: break;
    case OnRefusal::Reset: Reset(); break;
    case OnRefusal::Quit: Disconnect(); break;
    case OnRefusal::Drop: Release(); break;
    }
    return false;
}

bool CSmtpSession::Disconnect()
{
    if (!IsConnected()) return false;
    char buffer[kCommandLimit + 1];
    std::memcpy(buffer, kQuitCommand, sizeof kQuitCommand);
    if (!Exchange(SmtpStep::Quit, buffer, CommandLength(kQuitCommand))) return false;
    // The close notification tells the server that nothing was cut off.
    transport.EndTls();
    if (!transport.Shutdown()) return false;
    return transport.Close();
}

void CSmtpSession::End()
{
    Disconnect();
    // A server that refused or ignored QUIT does not keep the socket open.
    if (IsConnected()) Release();
}

// Ends the connection without a word to the server, whatever state it is in.
void CSmtpSession::Release()
{
    transport.Drop();
    transactionOpen = false;
}

void CSmtpSession::RecordReply(const char* text)
{
    if (replyCode != 0) return;
    if (std::strlen(text) < 3) return;
    int32_t code = LeadingNumber(text);
    if (code == 0) return;
    replyCode = code;
    std::strncpy(replyText, text, kReplyCapacity);
    replyText[kReplyCapacity] = '\0';
}
