// The costs of the TLS channel against a local `openssl s_server`: the time of
// a handshake with the certificate check, and 64 MiB of application bytes in
// 64 KiB writes, encrypted only, encrypted and sent, and sent in plain to a
// sink. Run by bench/tls_channel.py, which starts the servers.
//
//     qp_tls_bench TLS_PORT PLAIN_PORT CA_FILE
#include "platform/tls.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#define closesocket close
#endif

#include "platform/text.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kTotal = 64u << 20;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Socket {
    explicit Socket(uint16_t port)
    {
        handle = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int on = 1;
        setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        if (::connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            std::fprintf(stderr, "no server on port %u\n", port);
            std::exit(1);
        }
    }
    ~Socket() { closesocket(handle); }
    void Send(const std::string& bytes)
    {
        for (size_t done = 0; done < bytes.size();) {
            int sent = ::send(handle, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
            if (sent <= 0) std::exit(1);
            done += static_cast<size_t>(sent);
        }
    }
    std::string Receive()
    {
        char buffer[64 * 1024];
        int got = ::recv(handle, buffer, sizeof buffer, 0);
        return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
    }
#ifdef _WIN32
    SOCKET handle;
#else
    int handle;
#endif
};

bool Establish(Socket& socket, TlsChannel& channel, const std::u16string& caFile)
{
    if (!channel.Open({u"localhost", u"localhost", caFile})) return false;
    std::string out;
    TlsStep step = channel.Handshake(nullptr, 0, out);
    while (step == TlsStep::kNeedInput) {
        socket.Send(out);
        out.clear();
        std::string got = socket.Receive();
        if (got.empty()) return false;
        step = channel.Handshake(got.data(), got.size(), out);
    }
    socket.Send(out);
    return step == TlsStep::kDone && channel.Verify().problem == TlsCertificateProblem::kNone &&
           channel.CheckProtocol().acceptable;
}

void Report(const char* what, double seconds)
{
    std::printf("%-34s %7.3f s  %8.1f MiB/s\n", what, seconds, (kTotal >> 20) / seconds);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: qp_tls_bench TLS_PORT PLAIN_PORT CA_FILE\n");
        return 2;
    }
#ifdef _WIN32
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
#endif
    uint16_t tlsPort = static_cast<uint16_t>(std::atoi(argv[1]));
    uint16_t plainPort = static_cast<uint16_t>(std::atoi(argv[2]));
    std::u16string caFile = WidenText(kCodePageUtf8, argv[3]);

    std::vector<double> handshakes;
    for (int i = 0; i < 10; ++i) {
        Socket socket(tlsPort);
        TlsChannel channel;
        Clock::time_point start = Clock::now();
        if (!Establish(socket, channel, caFile)) {
            std::fprintf(stderr, "handshake failed: %s\n", channel.Reason().c_str());
            return 1;
        }
        handshakes.push_back(Seconds(start) * 1000);
        std::string out;
        channel.Close(out);
        socket.Send(out);
    }
    double first = handshakes[0];
    std::sort(handshakes.begin(), handshakes.end());
    std::printf("handshake and check: first %.1f ms, median of %zu %.1f ms\n", first, handshakes.size(),
                handshakes[handshakes.size() / 2]);

    const std::string block(kTlsWriteSize, 'x');
    {
        Socket socket(tlsPort);
        TlsChannel channel;
        if (!Establish(socket, channel, caFile)) return 1;
        std::string records;
        Clock::time_point start = Clock::now();
        for (size_t done = 0; done < kTotal; done += block.size()) {
            records.clear();
            channel.Encrypt(block.data(), block.size(), records);
            socket.Send(records);
        }
        Report("TLS: encrypt and send", Seconds(start));
        start = Clock::now();
        for (size_t done = 0; done < kTotal; done += block.size()) {
            records.clear();
            channel.Encrypt(block.data(), block.size(), records);
        }
        Report("TLS: encrypt only", Seconds(start));
    }
    {
        Socket socket(plainPort);
        Clock::time_point start = Clock::now();
        for (size_t done = 0; done < kTotal; done += block.size()) socket.Send(block);
        Report("plain: send", Seconds(start));
    }
    return 0;
}
