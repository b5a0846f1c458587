// The floor for small mails: a client that plays one mail's SMTP dialogue from
// bytes prepared before the clock starts (HELO, MAIL FROM, RCPT TO, DATA, the
// data section read from a file and the end of data in one write, QUIT), each
// command in one write on a socket without send delay, each reply read to its
// last line. THREADS threads each play it again and again for SECONDS seconds (a call under way then finishes) over a new connection.
// Prints one line like xpbench's:
//   threads=N calls=M seconds=S calls_per_second=R failures=F
//
// usage: raw_smtp_client HOST PORT THREADS SECONDS DATA_FILE
//   DATA_FILE: the bytes that follow the DATA reply, without the end of data
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
void CloseSocket(Socket s) { closesocket(s); }
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
using Socket = int;
constexpr Socket kNoSocket = -1;
void CloseSocket(Socket s) { close(s); }
#endif

namespace {

struct Target {
    sockaddr_in address{};
    std::vector<std::string> commands; // each followed by one reply
};

// Reads until the reply's last line ("NNN " then CR LF) has arrived.
bool ReadReply(Socket s)
{
    char buffer[1024];
    std::string reply;
    for (;;) {
        int n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        reply.append(buffer, static_cast<size_t>(n));
        size_t end = reply.size();
        if (end < 2 || reply[end - 1] != '\n') continue;
        size_t start = reply.rfind('\n', end - 2);
        start = start == std::string::npos ? 0 : start + 1;
        if (end - start >= 4 && reply[start + 3] != '-') return reply[start] == '2' || reply[start] == '3';
    }
}

bool SendAll(Socket s, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        int n = send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool PlayOnce(const Target& target)
{
    Socket s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == kNoSocket) return false;
    int on = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    bool ok =
        connect(s, reinterpret_cast<const sockaddr*>(&target.address), sizeof target.address) == 0 && ReadReply(s);
    for (size_t i = 0; ok && i < target.commands.size(); ++i) ok = SendAll(s, target.commands[i]) && ReadReply(s);
    CloseSocket(s);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: raw_smtp_client HOST PORT THREADS SECONDS DATA_FILE\n");
        return 2;
    }
#ifdef _WIN32
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
#endif
    std::ifstream file(argv[5], std::ios::binary);
    std::string section((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) {
        std::fprintf(stderr, "raw_smtp_client: cannot read %s\n", argv[5]);
        return 2;
    }
    Target target;
    target.address.sin_family = AF_INET;
    target.address.sin_port = htons(static_cast<unsigned short>(std::atoi(argv[2])));
    inet_pton(AF_INET, argv[1], &target.address.sin_addr);
    target.commands = {"HELO bench\r\n",
                       "MAIL FROM:<bench@example.com>\r\n",
                       "RCPT TO:<sink@example.com>\r\n",
                       "DATA\r\n",
                       section + "\r\n.\r\n",
                       "QUIT\r\n"};
    const int threads = std::atoi(argv[3]);
    const double duration = std::atof(argv[4]);

    std::atomic<int> failures{0};
    std::atomic<int> total{0};
    auto start = std::chrono::steady_clock::now();
    auto end = start +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(duration));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            while (std::chrono::steady_clock::now() < end) {
                if (!PlayOnce(target)) ++failures;
                ++total;
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("threads=%d calls=%d seconds=%.3f calls_per_second=%.1f failures=%d\n", threads, total.load(), seconds,
                total.load() / seconds, failures.load());
    return failures.load() == 0 ? 0 : 1;
}
