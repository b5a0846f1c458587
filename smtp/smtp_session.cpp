#include "smtp/smtp_session.h"

#include <climits>
#include <cstring>

#include "platform/sockets.h"
#include "smtp/helo_name.h"
#include "smtp/host_address.h"
#include "smtp/reply_number.h"
#include "smtp/socket_library.h"
#include "smtp/time_limit.h"

CSmtpSession::~CSmtpSession()
{
    Disconnect();
    // A server that refused or ignored QUIT does not keep the socket open.
    if (IsConnected()) Release();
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
    socket = CreateOverlappedStreamSocket(server.address->family);
    if (socket == kInvalidIoHandle) return false;
    // Each command and each gathered piece of the message is written whole, so
    // nothing is gained by holding a small write back until the server has
    // acknowledged the one before; the server, with nothing to answer until the
    // end of data, would delay that acknowledgement. A socket that refuses is
    // merely slower.
    DisableSendDelay(socket);
    if (ConnectWithin(server, opening.Left()) && StartIo(timeout)) {
        bool secure = security && security->UsesExtensions();
        if (secure ? OpenDialogue() : ReadGreeting() && SayHelo()) return true;
    }
    Release();
    return false;
}

// The TCP connection, waited for on a network event for at most `timeout`.
bool CSmtpSession::ConnectWithin(const HostAddress& server, uint32_t timeout)
{
    void* connected = CreateNetworkEvent();
    if (!connected) return false;
    bool success = false;
    if (SelectConnectEvent(socket, connected) == 0 && StartConnect(socket, server.address, server.addressLength) != 0
        && LastSocketError() == kWsaEWouldBlock && WaitForNetworkEvent(connected, timeout)) {
        success = ConnectEventError(socket) == 0;
    }
    // The event selection stays on the socket: it stays non-blocking, which
    // overlapped transfers do not mind.
    CloseNetworkEvent(connected);
    return success;
}

// The record's event, and the bound of every later transfer: a server that
// accepts and then falls silent must not hold the caller's thread.
bool CSmtpSession::StartIo(uint32_t timeout)
{
    overlapped = OverlappedRecord{};
    overlapped.event = CreateIoEvent();
    overlapped.waitLimit = timeout;
    return overlapped.event != nullptr;
}

bool CSmtpSession::ReadGreeting()
{
    char buffer[kCommandLimit + 1];
    uint32_t length = kReplyCapacity;
    if (!ReadReply(socket, buffer, length, &overlapped)) return false;
    buffer[length] = '\0';
    if (HasReplyCode(buffer, 220)) return true;
    RecordReply(buffer);
    return false;
}

bool CSmtpSession::SayHelo()
{
    std::string name;
    if (!HeloName(socket, name)) return false;
    char buffer[kCommandLimit + 1];
    int length = FormatCommand(buffer, kCommandLimit, "HELO %s\r\n", name.c_str());
    if (length < 0) return false;
    uint32_t replyLength = 0;
    if (SendCommand(socket, buffer, static_cast<uint32_t>(length), buffer, replyLength, kReplyCapacity, "250", &overlapped)) {
        return true;
    }
    RecordReply(buffer);
    return false;
}

bool CSmtpSession::Disconnect()
{
    if (!IsConnected()) return false;
    char buffer[kCommandLimit + 1] = "QUIT\r\n";
    uint32_t replyLength = 0;
    if (!SendCommand(socket, buffer, 6, buffer, replyLength, kReplyCapacity, "221", &overlapped)) {
        RecordReply(buffer);
        // A server that closed, answered 421 (closing) or fell silent has ended
        // the conversation: a second QUIT would only wait out the time-out again.
        if (replyLength == 0 || HasReplyCode(buffer, 421)) Release();
        return false;
    }
    // The close notification tells the server that nothing was cut off.
    if (tls) tls->Close();
    if (ShutdownSocket(socket) != 0) return false;
    tls.reset();
    // A socket whose close failed is gone all the same: keeping its number
    // would have it closed a second time, perhaps as someone else's handle.
    bool closed = CloseSocket(socket) == 0;
    socket = kInvalidIoHandle;
    if (overlapped.event) CloseIoEvent(overlapped.event);
    overlapped = OverlappedRecord{};
    return closed;
}

// Ends the connection without a word to the server, whatever state it is in.
void CSmtpSession::Release()
{
    tls.reset();
    if (overlapped.event) CloseIoEvent(overlapped.event);
    overlapped = OverlappedRecord{};
    if (socket != kInvalidIoHandle) {
        ShutdownSocket(socket);
        CloseSocket(socket);
    }
    socket = kInvalidIoHandle;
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
