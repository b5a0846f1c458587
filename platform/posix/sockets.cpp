// Windows Sockets over BSD sockets. The start is a count, so that a stop
// without a start fails as it does on Windows. The connect event of a socket
// is a poll for the completion of its non-blocking connect; its outcome is the
// socket's pending error.
#include "platform/sockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <memory>
#include <mutex>
#include <netinet/tcp.h>
#include <new>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "platform/address_info.h"
#include "platform/errors.h"
#include "platform/posix/errno_map.h"
#include "platform/posix/poll_deadline.h"
#include "platform/text.h"

namespace {

constexpr uint32_t kWsaSysNotReady = 10091;
constexpr uint32_t kWsaTryAgain = 11002;
constexpr uint32_t kWsaNoRecovery = 11003;

static_assert(sizeof(sockaddr_in) == sizeof(SocketAddressIpv4), "sockaddr_in layout");

std::atomic<int> startCount{0};

struct NetworkEvent {
    int fd = -1;
};

int Fail(uint32_t code)
{
    SetLastErrorCode(code);
    return -1;
}

// A decimal number of at most `limit`, without a superfluous leading zero (a
// zero in front reads as octal on Windows, so it is not taken as decimal here).
bool TakeNumber(const char16_t*& p, uint32_t limit, uint32_t& value)
{
    if (*p < u'0' || *p > u'9') return false;
    if (*p == u'0' && p[1] >= u'0' && p[1] <= u'9') return false;
    value = 0;
    while (*p >= u'0' && *p <= u'9') {
        value = value * 10 + static_cast<uint32_t>(*p - u'0');
        if (value > limit) return false;
        ++p;
    }
    return true;
}

// One name lookup handed to the resolver's own threads (getaddrinfo_a). The
// request, the name and the hints must stay where they are until the resolver
// is done with them.
struct Lookup {
    std::string name;
    addrinfo hints{};
    gaicb request{};
    ~Lookup()
    {
        if (request.ar_result) freeaddrinfo(request.ar_result);
    }
};

// Lookups whose wait ran out while the resolver still worked on them (a
// resolver that never answers keeps them for its own time-outs). They are freed
// by a later lookup once they are done; only the resolver's threads, never code
// of ours, touch them meanwhile, so one left at unload is only memory.
std::mutex abandonedLock;
std::vector<Lookup*>* abandoned = new std::vector<Lookup*>;

void Abandon(Lookup* lookup)
{
    std::lock_guard<std::mutex> hold(abandonedLock);
    abandoned->push_back(lookup);
}

void ReapAbandonedLookups()
{
    std::lock_guard<std::mutex> hold(abandonedLock);
    auto done = std::remove_if(abandoned->begin(), abandoned->end(), [](Lookup* lookup) {
        if (gai_error(&lookup->request) == EAI_INPROGRESS) return false;
        delete lookup;
        return true;
    });
    abandoned->erase(done, abandoned->end());
}

// Waits for the lookup to finish, at most `milliseconds` (kInfinite: no limit).
bool AwaitLookup(gaicb& request, uint32_t milliseconds)
{
    const PollDeadline deadline(milliseconds);
    const gaicb* list[] = {&request};
    while (gai_error(&request) == EAI_INPROGRESS) {
        int left = deadline.NextTimeout();
        timespec wait{left / 1000, (left % 1000) * 1000000L};
        // What gai_suspend returns when its time runs out differs between
        // versions of the C library: the deadline alone decides.
        gai_suspend(list, 1, left < 0 ? nullptr : &wait);
        if (deadline.Expired()) return gai_error(&request) != EAI_INPROGRESS;
    }
    return true;
}

int LookupErrorCode(int error)
{
    switch (error) {
    case EAI_AGAIN: return static_cast<int>(kWsaTryAgain);
    case EAI_MEMORY: return static_cast<int>(kErrorNotEnoughMemory);
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
    case EAI_FAMILY: return static_cast<int>(kWsaHostNotFound);
    default: return static_cast<int>(kWsaNoRecovery);
    }
}

// The address part of an IPv6 literal, at most this long (eight groups of four
// digits with their colons and a numeric scope).
constexpr size_t kIpv6LiteralLimit = 64;

// The literal between `begin` and `end` (an IPv6 address, then perhaps "%" and
// a decimal scope id) into `address`.
bool ParseIpv6Address(const char16_t* begin, const char16_t* end, SocketAddress* address)
{
    char text[kIpv6LiteralLimit];
    size_t length = 0;
    uint32_t scope = 0;
    for (const char16_t* p = begin; p != end; ++p) {
        if (*p == u'%') {
            ++p;
            if (!TakeNumber(p, 0x7FFFFFFFu, scope) || p != end) return false;
            break;
        }
        if (*p > 0x7E || length + 1 == sizeof text) return false;
        text[length++] = static_cast<char>(*p);
    }
    text[length] = '\0';
    in6_addr parsed;
    if (inet_pton(AF_INET6, text, &parsed) != 1) return false;
    *address = SocketAddress{};
    address->family = kAfInet6;
    std::memcpy(address->rest + 4, &parsed, sizeof parsed);
    std::memcpy(address->rest + 20, &scope, sizeof scope);
    return true;
}

// The system's sockaddr_in6 for a SocketAddress of kAfInet6.
sockaddr_in6 SystemIpv6Address(const SocketAddress& address)
{
    static_assert(sizeof(sockaddr_in6) == sizeof(SocketAddress), "sockaddr_in6 layout");
    sockaddr_in6 system;
    std::memcpy(&system, &address, sizeof system);
    system.sin6_family = AF_INET6;
    return system;
}

int SystemFamily(int family) { return family == kAfInet6 ? AF_INET6 : family; }

} // namespace

int SocketsStartup(uint16_t version)
{
    if ((version & 0xFF) < 1) return static_cast<int>(kWsaSysNotReady);
    ++startCount;
    return 0;
}

int SocketsCleanup()
{
    int count = startCount.load();
    while (count > 0 && !startCount.compare_exchange_weak(count, count - 1)) {
    }
    if (count <= 0) return Fail(kWsaNotInitialised);
    return 0;
}

uint32_t LastSocketError() { return LastErrorCode(); }

uint16_t HostToNetworkShort(uint16_t value) { return htons(value); }

int StringToIpv4Address(const char16_t* text, SocketAddressIpv4* address, int32_t* length)
{
    if (!text || !address || !length) return Fail(kWsaEFault);
    if (*length < static_cast<int32_t>(sizeof(SocketAddressIpv4))) {
        *length = sizeof(SocketAddressIpv4);
        return Fail(kWsaEFault);
    }
    const char16_t* p = text;
    uint32_t host = 0;
    for (int part = 0; part < 4; ++part) {
        uint32_t value;
        if (part > 0 && *p++ != u'.') return Fail(kWsaEInval);
        if (!TakeNumber(p, 255, value)) return Fail(kWsaEInval);
        host = (host << 8) | value;
    }
    uint32_t port = 0;
    if (*p == u':') {
        ++p;
        if (!TakeNumber(p, 65535, port)) return Fail(kWsaEInval);
    }
    if (*p != 0) return Fail(kWsaEInval);
    SocketAddressIpv4 parsed;
    parsed.family = kAfInet;
    parsed.port = htons(static_cast<uint16_t>(port));
    parsed.address = htonl(host);
    *address = parsed;
    *length = sizeof(SocketAddressIpv4);
    return 0;
}

int StringToIpv6Address(const char16_t* text, SocketAddress* address)
{
    if (!text || !address) return Fail(kWsaEFault);
    const char16_t* end = text;
    while (*end) ++end;
    if (*text != u'[') return ParseIpv6Address(text, end, address) ? 0 : Fail(kWsaEInval);
    const char16_t* close = text + 1;
    while (close != end && *close != u']') ++close;
    if (close == end) return Fail(kWsaEInval);
    SocketAddress parsed;
    if (!ParseIpv6Address(text + 1, close, &parsed)) return Fail(kWsaEInval);
    const char16_t* p = close + 1;
    uint32_t port = 0;
    if (*p == u':') {
        ++p;
        if (!TakeNumber(p, 65535, port)) return Fail(kWsaEInval);
    }
    if (*p != 0) return Fail(kWsaEInval);
    parsed.port = htons(static_cast<uint16_t>(port));
    *address = parsed;
    return 0;
}

int LookupAddresses(const char16_t* name, uint32_t milliseconds, std::vector<SocketAddress>& addresses)
{
    addresses.clear();
    ReapAbandonedLookups();
    std::unique_ptr<Lookup> lookup(new (std::nothrow) Lookup);
    if (!lookup) return static_cast<int>(kErrorNotEnoughMemory);
    lookup->name = NarrowText(kCodePageUtf8, name ? name : u"");
    lookup->hints.ai_family = AF_UNSPEC;
    lookup->hints.ai_socktype = SOCK_STREAM;
    lookup->hints.ai_protocol = IPPROTO_TCP;
    lookup->request.ar_name = lookup->name.c_str();
    lookup->request.ar_request = &lookup->hints;
    gaicb* requests[] = {&lookup->request};
    if (getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr) != 0) return static_cast<int>(kWsaTryAgain);
    if (!AwaitLookup(lookup->request, milliseconds)) {
        if (gai_cancel(&lookup->request) == EAI_NOTCANCELED) Abandon(lookup.release());
        return static_cast<int>(kWsaETimedOut);
    }
    int error = gai_error(&lookup->request);
    if (error != 0) return LookupErrorCode(error);
    if (!CollectAddresses(lookup->request.ar_result, AF_INET6, addresses))
        return static_cast<int>(kErrorNotEnoughMemory);
    return addresses.empty() ? static_cast<int>(kWsaHostNotFound) : 0;
}

IoHandle CreateOverlappedStreamSocket(int family)
{
    int fd = ::socket(SystemFamily(family), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return kInvalidIoHandle;
    }
    return fd;
}

int DisableSendDelay(IoHandle socket)
{
    int on = 1;
    if (::setsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
        SetLastErrorFromErrno();
        return -1;
    }
    return 0;
}

void* CreateNetworkEvent()
{
    NetworkEvent* event = new (std::nothrow) NetworkEvent;
    if (!event) SetLastErrorCode(kErrorNotEnoughMemory);
    return event;
}

bool CloseNetworkEvent(void* event)
{
    if (!event) {
        SetLastErrorCode(kErrorInvalidHandle);
        return false;
    }
    delete static_cast<NetworkEvent*>(event);
    return true;
}

int SelectConnectEvent(IoHandle socket, void* event)
{
    int fd = static_cast<int>(socket);
    int flags = fcntl(fd, F_GETFL);
    if (!event || flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        if (!event) SetLastErrorCode(kWsaEInval);
        else SetLastErrorFromErrno();
        return -1;
    }
    static_cast<NetworkEvent*>(event)->fd = fd;
    return 0;
}

int StartConnect(IoHandle socket, const void* address, int32_t length)
{
    sockaddr_in6 ipv6;
    if (address && length >= static_cast<int32_t>(sizeof ipv6) &&
        static_cast<const SocketAddress*>(address)->family == kAfInet6) {
        ipv6 = SystemIpv6Address(*static_cast<const SocketAddress*>(address));
        address = &ipv6;
    }
    int result;
    do {
        result =
            ::connect(static_cast<int>(socket), static_cast<const sockaddr*>(address), static_cast<socklen_t>(length));
    } while (result < 0 && errno == EINTR);
    // On Windows a non-blocking connect never completes at once: its outcome
    // always arrives through the event, here as the socket's pending error.
    if (result == 0 || errno == EINPROGRESS) return Fail(kWsaEWouldBlock);
    SetLastErrorFromErrno();
    return -1;
}

bool WaitForNetworkEvent(void* event, uint32_t milliseconds)
{
    if (!event) {
        SetLastErrorCode(kErrorInvalidHandle);
        return false;
    }
    const PollDeadline deadline(milliseconds);
    pollfd watch{static_cast<NetworkEvent*>(event)->fd, POLLOUT, 0};
    for (;;) {
        int ready = ::poll(&watch, 1, deadline.NextTimeout());
        if (ready > 0) return true;
        if (ready == 0 && deadline.Expired()) {
            SetLastErrorCode(kErrorTimeout);
            return false;
        }
        if (ready < 0 && errno != EINTR) {
            SetLastErrorFromErrno();
            return false;
        }
    }
}

uint32_t ConnectEventError(IoHandle socket)
{
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_ERROR, &error, &size) != 0) return 0;
    return error == 0 ? 0 : ErrorFromErrno(error);
}

int GetLocalHostName(char* name, int32_t length)
{
    if (!name || length <= 0) return Fail(kWsaEFault);
    if (::gethostname(name, static_cast<size_t>(length)) != 0)
        return Fail(errno == ENAMETOOLONG ? kWsaEFault : ErrorFromErrno(errno));
    name[length - 1] = '\0';
    return 0;
}

namespace {

// The resolver's answer for a host name: its canonical name, or found false
// when it has none (kWsaHostNotFound).
struct CanonicalAnswer {
    std::string host;
    std::string canonical;
    bool found = false;
    int64_t second = -1; // of the monotonic clock; -1: never asked
};

bool AskCanonicalName(const char* host, std::string& canonical)
{
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &result) != 0 || !result) return false;
    canonical = result->ai_canonname ? result->ai_canonname : host;
    ::freeaddrinfo(result);
    return true;
}

int64_t MonotonicSecond()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec);
}

// A call asks for the name twice (the Message-ID and HELO), and each ask reads
// the resolver's files: so the answer is kept for the second in which it was
// asked, for the same host name, which gethostname tells afresh every time.
bool CanonicalName(const char* host, std::string& canonical)
{
    static std::mutex guard;
    static CanonicalAnswer kept;
    const int64_t second = MonotonicSecond();
    {
        std::lock_guard<std::mutex> lock(guard);
        if (kept.second == second && kept.host == host) {
            canonical = kept.canonical;
            return kept.found;
        }
    }
    CanonicalAnswer answer;
    answer.host = host;
    answer.found = AskCanonicalName(host, answer.canonical);
    answer.second = second;
    canonical = answer.canonical;
    std::lock_guard<std::mutex> lock(guard);
    kept = std::move(answer);
    return kept.found;
}

} // namespace

int GetFullyQualifiedHostName(char* name, int32_t length)
{
    if (!name || length <= 0) return Fail(kWsaEFault);
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) return Fail(ErrorFromErrno(errno));
    std::string canonical;
    try {
        if (!CanonicalName(host, canonical)) return Fail(kWsaHostNotFound);
    } catch (const std::bad_alloc&) {
        return Fail(kErrorNotEnoughMemory);
    }
    if (canonical.size() >= static_cast<size_t>(length)) return Fail(kWsaEFault);
    std::memcpy(name, canonical.c_str(), canonical.size() + 1);
    return 0;
}

int GetLocalSocketAddress(IoHandle socket, LocalSocketAddress* address)
{
    if (!address) return Fail(kWsaEFault);
    sockaddr_storage local{};
    socklen_t size = sizeof local;
    if (::getsockname(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&local), &size) != 0) {
        SetLastErrorFromErrno();
        return -1;
    }
    if (!CopyLocalAddress<sockaddr_in, sockaddr_in6>(local, AF_INET6, address)) return Fail(kWsaEFault);
    return 0;
}

int ShutdownSocket(IoHandle socket)
{
    if (::shutdown(static_cast<int>(socket), SHUT_RDWR) != 0) {
        SetLastErrorFromErrno();
        return -1;
    }
    return 0;
}

int CloseSocket(IoHandle socket)
{
    if (::close(static_cast<int>(socket)) != 0) {
        SetLastErrorFromErrno();
        return -1;
    }
    return 0;
}
