#include "oauth/https_client.h"

#include <cstring>
#include <memory>

#include "platform/errors.h"
#include "platform/sockets.h"
#include "platform/text.h"
#include "smtp/host_address.h"
#include "smtp/socket_library.h"
#include "stream/overlapped_transfer.h"
#include "stream/time_limit.h"

namespace {

// The longest answer to CONNECT that is read: its status line and a few fields.
constexpr size_t kProxyAnswerLimit = 8 * 1024;
constexpr uint32_t kReadSize = 16 * 1024;

bool TimedOut() { return LastErrorCode() == kErrorTimeout || LastErrorCode() == kWsaETimedOut; }

// One connection of the exchange: its socket, its record and event, and the
// deadline that every step shares.
class Connection {
public:
    Connection(uint32_t timeout, HttpOutcome& outcome) : limit_(timeout), outcome_(outcome) {}

    bool Open(const std::string& host, uint16_t port);
    bool Tunnel(const HttpsUrl& url);
    bool StartTls(const HttpsTarget& target);
    bool Send(const SecretText& request);
    bool Receive(HttpResponseReader& response);
    void End();

private:
    bool Fail(HttpFailure failure, uint32_t error = 0)
    {
        if (outcome_.failure == HttpFailure::kNone) {
            outcome_.failure = failure;
            outcome_.error = error;
        }
        return false;
    }
    bool FailTransfer()
    {
        return TimedOut() ? Fail(HttpFailure::kTimedOut) : Fail(HttpFailure::kTransfer, LastErrorCode());
    }
    bool ConnectWithin(const HostAddress& address);
    bool ReadProxyAnswer(std::string& answer);

    TimeLimit limit_;
    HttpOutcome& outcome_;
    ScopedSocket socket_;
    ScopedIoEvent event_;
    OverlappedRecord record_;
    std::unique_ptr<CTlsStream> tls_;
};

bool Connection::Open(const std::string& host, uint16_t port)
{
    if (!TheSocketLibrary().Startup()) return Fail(HttpFailure::kConnect, LastSocketError());
    HostAddress address;
    int resolved = address.ResolveHost(WidenText(kCodePageUtf8, host).c_str(), port, limit_.Left());
    if (resolved != 0)
        return static_cast<uint32_t>(resolved) == kWsaETimedOut
                   ? Fail(HttpFailure::kTimedOut)
                   : Fail(HttpFailure::kLookup, static_cast<uint32_t>(resolved));
    socket_.Reset(CreateOverlappedStreamSocket(address.address->family));
    if (!socket_.IsOpen()) return Fail(HttpFailure::kConnect, LastSocketError());
    // The request goes out in one write; nothing is gained by holding it back.
    DisableSendDelay(socket_.Get());
    if (!ConnectWithin(address)) return false;
    if (!event_.Create()) return Fail(HttpFailure::kConnect, LastErrorCode());
    record_ = OverlappedRecord{};
    record_.event = event_.Get();
    record_.waitLimit = limit_.Left();
    return true;
}

bool Connection::ConnectWithin(const HostAddress& address)
{
    ScopedNetworkEvent connected;
    if (!connected.Get()) return Fail(HttpFailure::kConnect, LastSocketError());
    IoHandle socket = socket_.Get();
    if (SelectConnectEvent(socket, connected.Get()) != 0) return Fail(HttpFailure::kConnect, LastSocketError());
    if (StartConnect(socket, address.address, address.addressLength) == 0 || LastSocketError() != kWsaEWouldBlock)
        return Fail(HttpFailure::kConnect, LastSocketError());
    if (!WaitForNetworkEvent(connected.Get(), limit_.Left())) return Fail(HttpFailure::kTimedOut);
    uint32_t error = ConnectEventError(socket);
    return error == 0 || Fail(HttpFailure::kConnect, error);
}

// The proxy's answer up to its empty line. The proxy has nothing to send
// after it until the handshake starts, so a byte beyond is a broken answer.
bool Connection::ReadProxyAnswer(std::string& answer)
{
    char buffer[1024];
    while (answer.find("\r\n\r\n") == std::string::npos) {
        if (answer.size() >= kProxyAnswerLimit) return Fail(HttpFailure::kProxyBroken);
        uint32_t received = sizeof buffer;
        if (!OverlappedReadWithin(socket_.Get(), buffer, received, &record_, limit_.Left())) return FailTransfer();
        if (received == 0) return Fail(HttpFailure::kProxyBroken);
        answer.append(buffer, received);
    }
    return answer.size() == answer.find("\r\n\r\n") + 4 || Fail(HttpFailure::kProxyBroken);
}

bool Connection::Tunnel(const HttpsUrl& url)
{
    outcome_.throughProxy = true;
    std::string authority = (url.ipv6 ? "[" + url.host + "]" : url.host) + ":" + std::to_string(url.port);
    std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
    record_.waitLimit = limit_.Left();
    if (!OverlappedWrite(socket_.Get(), request.data(), static_cast<uint32_t>(request.size()), &record_))
        return FailTransfer();
    std::string answer;
    if (!ReadProxyAnswer(answer)) return false;
    // "HTTP/1.x SSS": any 2xx opens the tunnel.
    if (answer.compare(0, 7, "HTTP/1.") != 0 || answer.size() < 12 || answer[8] != ' ')
        return Fail(HttpFailure::kProxyBroken);
    int status = 0;
    for (size_t i = 9; i < 12; ++i) {
        if (answer[i] < '0' || answer[i] > '9') return Fail(HttpFailure::kProxyBroken);
        status = status * 10 + (answer[i] - '0');
    }
    outcome_.proxyStatus = status;
    return (status >= 200 && status < 300) || Fail(HttpFailure::kProxyRefused);
}

bool Connection::StartTls(const HttpsTarget& target)
{
    TlsPeer peer;
    peer.serverName = WidenText(kCodePageUtf8, target.url.host);
    peer.checkName = peer.serverName;
    peer.caFile = target.caFile;
    tls_.reset(new CTlsStream(socket_.Get(), &record_));
    record_.waitLimit = limit_.Left();
    bool started = tls_->Start(peer, limit_.Left());
    outcome_.tls = tls_->Outcome();
    if (started) return true;
    if (outcome_.tls.failure == TlsFailure::kHandshake && outcome_.tls.cause == TlsCause::kTimedOut)
        return Fail(HttpFailure::kTimedOut);
    return Fail(HttpFailure::kTls);
}

bool Connection::Send(const SecretText& request)
{
    record_.waitLimit = limit_.Left();
    return tls_->Write(request.Data(), static_cast<uint32_t>(request.Size())) || FailTransfer();
}

bool Connection::Receive(HttpResponseReader& response)
{
    SecretText buffer(kReadSize);
    buffer.Text().resize(kReadSize);
    for (;;) {
        uint32_t received = kReadSize;
        if (limit_.Expired()) return Fail(HttpFailure::kTimedOut);
        if (!tls_->ReadWithin(&buffer.Text()[0], received, limit_.Left())) return FailTransfer();
        HttpRead read = received == 0 ? response.Finish() : response.Feed(buffer.Data(), received);
        switch (read) {
        case HttpRead::kDone: return true;
        case HttpRead::kTooLarge: return Fail(HttpFailure::kTooLarge);
        case HttpRead::kMalformed: return Fail(received == 0 ? HttpFailure::kClosed : HttpFailure::kMalformed);
        case HttpRead::kMore: break;
        }
    }
}

void Connection::End()
{
    // The close notification only on a healthy connection, and never waited for.
    if (tls_ && outcome_.failure == HttpFailure::kNone) {
        record_.waitLimit = limit_.Left();
        tls_->Close();
    }
    tls_.reset();
    socket_.Drop();
}

// The request's head and body, in one buffer so that they leave in one write.
void ComposeRequest(const HttpsUrl& url, const SecretText& form, SecretText& request)
{
    std::string head = "POST " + url.path + " HTTP/1.1\r\nHost: " + url.Authority() +
                       "\r\nContent-Type: application/x-www-form-urlencoded\r\nAccept: application/json\r\n"
                       "Content-Length: " +
                       std::to_string(form.Size()) + "\r\nConnection: close\r\n\r\n";
    request = SecretText(head.size() + form.Size());
    request.Text() = head;
    request.Text().append(form.Text());
}

} // namespace

bool PostForm(const HttpsTarget& target, const SecretText& form, uint32_t timeout, HttpResponseReader& response,
              HttpOutcome& outcome)
{
    outcome = HttpOutcome();
    Connection connection(timeout, outcome);
    const std::string& host = target.proxy.Direct() ? target.url.host : target.proxy.host;
    uint16_t port = target.proxy.Direct() ? target.url.port : target.proxy.port;
    SecretText request;
    ComposeRequest(target.url, form, request);
    bool done = connection.Open(host, port) && (target.proxy.Direct() || connection.Tunnel(target.url)) &&
                connection.StartTls(target) && connection.Send(request) && connection.Receive(response);
    connection.End();
    return done;
}
