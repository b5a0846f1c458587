#include "tests/support/scripted_peer.h"

#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSliceMs = 50; // the longest the peer waits before looking at its stop flag

#ifdef _WIN32
using Native = SOCKET;
const intptr_t kNoSocket = static_cast<intptr_t>(INVALID_SOCKET);
constexpr int kSendFlags = 0;
void CloseNative(intptr_t s) { closesocket(static_cast<SOCKET>(s)); }
void SetNonBlocking(intptr_t s)
{
    u_long on = 1;
    ioctlsocket(static_cast<SOCKET>(s), FIONBIO, &on);
}
bool WouldBlock()
{
    int error = WSAGetLastError();
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
}
#else
using Native = int;
const intptr_t kNoSocket = -1;
constexpr int kSendFlags = MSG_NOSIGNAL;
void CloseNative(intptr_t s) { ::close(static_cast<int>(s)); }
void SetNonBlocking(intptr_t s)
{
    fcntl(static_cast<int>(s), F_SETFL, fcntl(static_cast<int>(s), F_GETFL) | O_NONBLOCK);
}
bool WouldBlock() { return errno == EWOULDBLOCK || errno == EAGAIN || errno == EINPROGRESS || errno == EINTR; }
#endif

Native AsNative(intptr_t s) { return static_cast<Native>(s); }

void StartSocketsOnce()
{
#ifdef _WIN32
    static bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
#endif
}

// >0 ready, 0 not within `ms`, <0 failed.
int WaitFor(intptr_t s, bool writable, int ms)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(AsNative(s), &set);
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    int nfds = static_cast<int>(AsNative(s)) + 1;
    return writable ? select(nfds, nullptr, &set, nullptr, &wait) : select(nfds, &set, nullptr, nullptr, &wait);
}

intptr_t ListenOnLoopback(int backlog, uint16_t& port)
{
    StartSocketsOnce();
    intptr_t s = static_cast<intptr_t>(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (s == kNoSocket) return kNoSocket;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(AsNative(s), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(AsNative(s), backlog) != 0 ||
        getsockname(AsNative(s), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        CloseNative(s);
        return kNoSocket;
    }
    port = ntohs(address.sin_port);
    return s;
}

std::string Visible(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c < 0x20 || c >= 0x7F) {
            static const char digits[] = "0123456789abcdef";
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
        if (out.size() > 200) return out + "...";
    }
    return out;
}

} // namespace

ScriptedPeer::ScriptedPeer(int lifetimeMs) : lifetimeMs_(lifetimeMs) { StartSocketsOnce(); }

ScriptedPeer::~ScriptedPeer()
{
    stop_ = true;
    Wait();
    if (client_ != kNoSocket) CloseNative(client_);
    if (listener_ != kNoSocket) CloseNative(listener_);
}

ScriptedPeer& ScriptedPeer::Send(const std::string& bytes)
{
    script_.push_back({Kind::Send, bytes, 0});
    return *this;
}

ScriptedPeer& ScriptedPeer::SendEndless(const std::string& bytes)
{
    script_.push_back({Kind::Endless, bytes, 0});
    return *this;
}

ScriptedPeer& ScriptedPeer::SendInPieces(const std::vector<std::string>& pieces, int pauseMs)
{
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) Delay(pauseMs);
        Send(pieces[i]);
    }
    return *this;
}

ScriptedPeer& ScriptedPeer::Expect(const std::string& line)
{
    script_.push_back({Kind::Expect, line, 0});
    return *this;
}

ScriptedPeer& ScriptedPeer::ReadLine()
{
    script_.push_back({Kind::ReadLine, "", 0});
    return *this;
}

ScriptedPeer& ScriptedPeer::ReadUntilLine(const std::string& line)
{
    script_.push_back({Kind::ReadUntil, line, 0});
    return *this;
}

ScriptedPeer& ScriptedPeer::ReadUntilDataEnd() { return ReadUntilLine(".\r\n"); }

ScriptedPeer& ScriptedPeer::Delay(int ms)
{
    script_.push_back({Kind::Delay, "", ms});
    return *this;
}

ScriptedPeer& ScriptedPeer::Silent(int ms)
{
    script_.push_back({Kind::Silent, "", ms});
    return *this;
}

ScriptedPeer& ScriptedPeer::Close()
{
    script_.push_back({Kind::Close, "", 0});
    return *this;
}

ScriptedPeer& ScriptedPeer::StepLimit(int ms)
{
    stepLimitMs_ = ms;
    return *this;
}

ScriptedPeer& ScriptedPeer::DrainLimit(int ms)
{
    drainLimitMs_ = ms;
    return *this;
}

uint16_t ScriptedPeer::Start()
{
    listener_ = ListenOnLoopback(4, port_);
    deadline_ = Clock::now() + std::chrono::milliseconds(lifetimeMs_);
    if (listener_ == kNoSocket) {
        Note("cannot listen on 127.0.0.1");
        return 0;
    }
    thread_ = std::thread([this] { Run(); });
    return port_;
}

void ScriptedPeer::Wait()
{
    if (thread_.joinable()) thread_.join();
}

std::string ScriptedPeer::Received()
{
    Wait();
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::vector<std::string> ScriptedPeer::Problems()
{
    Wait();
    std::lock_guard<std::mutex> lock(mutex_);
    return problems_;
}

bool ScriptedPeer::Accepted()
{
    Wait();
    return accepted_;
}

bool ScriptedPeer::ClientClosed()
{
    Wait();
    return clientClosed_;
}

int ScriptedPeer::LeftOfLifetime() const
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool ScriptedPeer::Stopping() const { return stop_ || LeftOfLifetime() == 0; }

void ScriptedPeer::Note(const std::string& problem)
{
    std::lock_guard<std::mutex> lock(mutex_);
    problems_.push_back(problem);
}

void ScriptedPeer::Run()
{
    while (!Stopping()) {
        int ready = WaitFor(listener_, false, kSliceMs);
        if (ready < 0) break;
        if (ready == 0) continue;
        client_ = static_cast<intptr_t>(accept(AsNative(listener_), nullptr, nullptr));
        break;
    }
    CloseNative(listener_);
    listener_ = kNoSocket;
    if (client_ == kNoSocket) {
        Note("no client connected");
        return;
    }
    accepted_ = true;
    SetNonBlocking(client_);

    bool going = true;
    for (const Step& step : script_) {
        if (!(going = RunStep(step))) break;
    }
    if (going) {
        // After the script, the client's last words (QUIT, say) are still recorded.
        auto end = Clock::now() + std::chrono::milliseconds(drainLimitMs_);
        while (!clientClosed_ && Clock::now() < end) {
            if (!ReceiveSome(kSliceMs)) break;
        }
    }
    if (client_ != kNoSocket) {
        CloseNative(client_);
        client_ = kNoSocket;
    }
}

bool ScriptedPeer::RunStep(const Step& step)
{
    switch (step.kind) {
    case Kind::Send:
        if (SendAll(step.text)) return true;
        Note("could not send " + Visible(step.text));
        return false;
    case Kind::Endless: {
        // Sends until the client goes or the peer stops; a block at a time keeps the pipe full.
        std::string block;
        while (block.size() < 64 * 1024) block += step.text;
        while (SendAll(block)) {
        }
        return false;
    }
    case Kind::Expect: {
        std::string line;
        if (!TakeLine(line, stepLimitMs_)) {
            Note("expected " + Visible(step.text) + ", but the client " + (clientClosed_ ? "closed" : "sent no line"));
            return false;
        }
        if (line != step.text) Note("expected " + Visible(step.text) + ", received " + Visible(line));
        return true;
    }
    case Kind::ReadLine: {
        std::string line;
        if (TakeLine(line, stepLimitMs_)) return true;
        Note(std::string("expected a line, but the client ") + (clientClosed_ ? "closed" : "sent none"));
        return false;
    }
    case Kind::ReadUntil:
        for (;;) {
            std::string line;
            if (!TakeLine(line, stepLimitMs_)) {
                Note("expected a line " + Visible(step.text) + " to end, but the client " +
                     (clientClosed_ ? "closed" : "stopped"));
                return false;
            }
            if (line == step.text) return true;
        }
    case Kind::Delay: {
        auto end = Clock::now() + std::chrono::milliseconds(step.ms);
        while (!Stopping() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return !Stopping();
    }
    case Kind::Silent: {
        auto end = step.ms < 0 ? deadline_ : Clock::now() + std::chrono::milliseconds(step.ms);
        while (!clientClosed_ && Clock::now() < end) {
            if (!ReceiveSome(kSliceMs)) break;
        }
        return step.ms >= 0 && !clientClosed_ && !Stopping();
    }
    case Kind::Close:
        CloseNative(client_);
        client_ = kNoSocket;
        return false;
    }
    return false;
}

bool ScriptedPeer::ReceiveSome(int ms)
{
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    do {
        if (stop_ || clientClosed_) return false;
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        int slice = left < kSliceMs ? (left > 0 ? left : 0) : kSliceMs;
        int ready = WaitFor(client_, false, slice);
        if (ready < 0) {
            clientClosed_ = true;
            return false;
        }
        if (ready == 0) continue;
        char buffer[4096];
        int n = static_cast<int>(recv(AsNative(client_), buffer, sizeof buffer, 0));
        if (n > 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            input_.append(buffer, static_cast<size_t>(n));
            received_.append(buffer, static_cast<size_t>(n));
            return true;
        }
        if (n < 0 && WouldBlock()) continue;
        clientClosed_ = true;
        return false;
    } while (Clock::now() < end && !Stopping());
    return !Stopping();
}

bool ScriptedPeer::TakeLine(std::string& line, int ms)
{
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            size_t lf = input_.find('\n');
            if (lf != std::string::npos) {
                line = input_.substr(0, lf + 1);
                input_.erase(0, lf + 1);
                return true;
            }
        }
        if (Clock::now() >= end || Stopping()) return false;
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (!ReceiveSome(left > 0 ? left : 0) && (clientClosed_ || stop_)) return false;
    }
}

bool ScriptedPeer::SendAll(const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        if (Stopping()) return false;
        int ready = WaitFor(client_, true, kSliceMs);
        if (ready < 0) return false;
        if (ready == 0) continue;
        int n = static_cast<int>(
            send(AsNative(client_), bytes.data() + sent, static_cast<int>(bytes.size() - sent), kSendFlags));
        if (n < 0) {
            if (WouldBlock()) continue;
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

namespace {

bool IsDottedName(const std::string& name)
{
    size_t dot = name.find('.');
    return dot != std::string::npos && dot > 0 && dot + 1 < name.size();
}

std::string SystemFullName(const char* host)
{
#ifdef _WIN32
    (void)host;
    char name[256] = {};
    DWORD size = sizeof name;
    if (!GetComputerNameExA(ComputerNameDnsFullyQualified, name, &size)) return std::string();
    return name;
#else
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    addrinfo* result = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &result) != 0 || !result) return std::string();
    std::string name = result->ai_canonname ? result->ai_canonname : "";
    freeaddrinfo(result);
    return name;
#endif
}

} // namespace

std::string ExpectedHeloName()
{
    StartSocketsOnce();
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) return std::string();
    if (IsDottedName(host)) return host;
    std::string full = SystemFullName(host);
    if (IsDottedName(full)) return full;
    return "[127.0.0.1]";
}

UnansweredPort::UnansweredPort()
{
    // A backlog of 0 holds at most one finished handshake; once it is taken by
    // a connection that is never accepted, the system drops further SYNs.
    listener_ = ListenOnLoopback(0, port_);
    if (listener_ == kNoSocket) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    for (int i = 0; i < 16 && !ready_; ++i) {
        intptr_t filler = static_cast<intptr_t>(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        if (filler == kNoSocket) return;
        SetNonBlocking(filler);
        fillers_.push_back(filler);
        if (connect(AsNative(filler), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) continue;
        if (!WouldBlock()) return;
        ready_ = WaitFor(filler, true, 300) == 0; // this one hangs: the next will too
    }
}

UnansweredPort::~UnansweredPort()
{
    for (intptr_t filler : fillers_) CloseNative(filler);
    if (listener_ != kNoSocket) CloseNative(listener_);
}
