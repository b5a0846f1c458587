// The TLS channel against real `openssl s_server` peers on 127.0.0.1, over a
// plain blocking socket of the test's own: the handshake, application bytes
// both ways (several records per write, records fed back in pieces), each
// certificate problem, the lowest protocol, and the close notification.
//
// Run through tests/platform/tls_peers.py, which makes the test CA, starts one
// server per connection used here and names them in QP_TLS_PEERS.
#include "platform/tls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "platform/text.h"

namespace {

#ifdef _WIN32
using NativeSocket = SOCKET;
constexpr NativeSocket kNoSocket = INVALID_SOCKET;
constexpr char kPathSeparator = '\\';
void CloseNative(NativeSocket s) { closesocket(s); }
#else
using NativeSocket = int;
constexpr NativeSocket kNoSocket = -1;
constexpr char kPathSeparator = '/';
void CloseNative(NativeSocket s) { close(s); }
#endif

constexpr int kWaitMs = 15000;

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The port of each server the driver started, by connection name.
uint16_t PeerPort(const std::string& connection)
{
    static const std::map<std::string, uint16_t> ports = [] {
        std::map<std::string, uint16_t> found;
        std::ifstream file(Environment("QP_TLS_PEERS"));
        std::string name;
        unsigned port = 0;
        while (file >> name >> port) found[name] = static_cast<uint16_t>(port);
        return found;
    }();
    auto it = ports.find(connection);
    return it == ports.end() ? 0 : it->second;
}

std::u16string CertFile(const std::string& name)
{
    return WidenText(kCodePageUtf8, Environment("QP_TLS_CERTS") + kPathSeparator + name);
}

// A blocking TCP client with every receive bounded in time.
class TcpClient {
public:
    explicit TcpClient(uint16_t port)
    {
#ifdef _WIN32
        WSADATA data;
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
#endif
        socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ =
            socket_ != kNoSocket && ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        int on = 1;
        if (connected_) setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    }
    ~TcpClient()
    {
        if (socket_ != kNoSocket) CloseNative(socket_);
#ifdef _WIN32
        if (started_) WSACleanup();
#endif
    }
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    bool Connected() const { return connected_; }

    bool SendAll(const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            int sent = ::send(socket_, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
            if (sent <= 0) return false;
            done += static_cast<size_t>(sent);
        }
        return true;
    }

    // What arrived within the wait; empty at the end of the stream, on a time-out or an error.
    std::string Receive()
    {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket_, &readable);
        timeval wait = {kWaitMs / 1000, 0};
        if (select(static_cast<int>(socket_) + 1, &readable, nullptr, nullptr, &wait) != 1) return {};
        char buffer[64 * 1024];
        int got = ::recv(socket_, buffer, sizeof buffer, 0);
        return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
    }

private:
    NativeSocket socket_ = kNoSocket;
    bool connected_ = false;
    bool started_ = false;
};

// A channel and its connection, driven the way a session drives them: feed
// what arrives (in pieces of `piece` bytes, to show that a record may arrive
// split anywhere), send what comes out.
class Connection {
public:
    Connection(const std::string& name, size_t piece = 0) : client_(PeerPort(name)), piece_(piece) {}

    bool Open(const TlsPeer& peer)
    {
        EXPECT_TRUE(client_.Connected()) << "no server for this connection";
        return client_.Connected() && channel.Open(peer);
    }

    TlsStep Handshake()
    {
        std::string out;
        TlsStep step = channel.Handshake(nullptr, 0, out);
        for (;;) {
            if (!client_.SendAll(out)) return TlsStep::kFailed;
            out.clear();
            if (step != TlsStep::kNeedInput) return step;
            std::string got = client_.Receive();
            if (got.empty()) return TlsStep::kFailed;
            size_t at = 0;
            while (at < got.size() && step == TlsStep::kNeedInput) {
                size_t size = Piece(got.size() - at);
                step = channel.Handshake(got.data() + at, size, out);
                at += size;
            }
            leftover_ = got.substr(at); // application data that came with the last flight
        }
    }

    bool Send(const std::string& plain)
    {
        std::string records;
        return channel.Encrypt(plain.data(), plain.size(), records) && client_.SendAll(records);
    }

    // Reads until `plain` holds at least `size` bytes or the peer closed; the last result.
    TlsRead ReceiveAtLeast(size_t size, std::string& plain)
    {
        TlsRead read = Feed(leftover_, plain);
        leftover_.clear();
        while (read == TlsRead::kData && plain.size() < size) {
            std::string got = client_.Receive();
            if (got.empty()) return TlsRead::kFailed;
            read = Feed(got, plain);
        }
        return read;
    }

    bool SendRecords(const std::string& records) { return client_.SendAll(records); }

    bool SendClose()
    {
        std::string out;
        return channel.Close(out) && !out.empty() && client_.SendAll(out);
    }

    TlsChannel channel;

private:
    size_t Piece(size_t left) const { return piece_ && piece_ < left ? piece_ : left; }

    TlsRead Feed(const std::string& bytes, std::string& plain)
    {
        TlsRead read = TlsRead::kData;
        for (size_t at = 0; at < bytes.size() && read == TlsRead::kData; at += Piece(bytes.size() - at))
            read = channel.Decrypt(bytes.data() + at, Piece(bytes.size() - at), plain);
        return read;
    }

    TcpClient client_;
    size_t piece_;
    std::string leftover_;
};

const TlsPeer kLocalhost = {u"localhost", u"localhost", CertFile("root.pem")};

// The lengths of the TLS records in `bytes`, which must be whole records.
std::vector<size_t> RecordLengths(const std::string& bytes)
{
    std::vector<size_t> lengths;
    size_t at = 0;
    while (at + 5 <= bytes.size()) {
        size_t length = (static_cast<unsigned char>(bytes[at + 3]) << 8) | static_cast<unsigned char>(bytes[at + 4]);
        lengths.push_back(length);
        at += 5 + length;
    }
    EXPECT_EQ(at, bytes.size()) << "not whole records";
    return lengths;
}

std::string Reversed(std::string line) { return std::string(line.rbegin(), line.rend()); }

void ExpectEstablished(Connection& connection)
{
    ASSERT_EQ(connection.Handshake(), TlsStep::kDone) << connection.channel.Reason();
    TlsVerdict verdict = connection.channel.Verify();
    EXPECT_EQ(verdict.problem, TlsCertificateProblem::kNone) << verdict.reason;
    TlsProtocolCheck protocol = connection.channel.CheckProtocol();
    EXPECT_TRUE(protocol.acceptable) << protocol.name;
    EXPECT_TRUE(protocol.name == "TLS 1.2" || protocol.name == "TLS 1.3") << protocol.name;
}

TEST(TlsChannel, CarriesManyRecordsBothWaysAndClosesWithTheNotification)
{
    Connection connection("echo");
    ASSERT_TRUE(connection.Open(kLocalhost)) << connection.channel.Reason();
    ASSERT_NO_FATAL_FAILURE(ExpectEstablished(connection));

    // The echo server answers each line reversed: 100 different lines, one write.
    std::string lines, expected;
    for (int i = 0; i < 100; ++i) {
        std::string line = std::to_string(i) + ":" + std::string(1000 + i, static_cast<char>('a' + i % 26)) + "!";
        lines += line + "\n";
        expected += Reversed(line) + "\n";
    }
    std::string records;
    ASSERT_TRUE(connection.channel.Encrypt(lines.data(), lines.size(), records));
    std::vector<size_t> lengths = RecordLengths(records);
    EXPECT_GE(lengths.size(), lines.size() / (16 * 1024) + 1) << "one record cannot hold more than 16 KiB";
    for (size_t length : lengths) EXPECT_LE(length, 16 * 1024 + 256u);

    std::string plain;
    ASSERT_TRUE(connection.SendRecords(records));
    ASSERT_EQ(connection.ReceiveAtLeast(expected.size(), plain), TlsRead::kData) << connection.channel.Reason();
    EXPECT_EQ(plain, expected);

    // Our notification makes the server close with its own.
    ASSERT_TRUE(connection.SendClose()) << connection.channel.Reason();
    std::string after;
    EXPECT_EQ(connection.ReceiveAtLeast(1, after), TlsRead::kClosed) << connection.channel.Reason();
    EXPECT_EQ(after, "");
}

TEST(TlsChannel, TakesTheHandshakeAndRecordsOneByteAtATime)
{
    Connection connection("pieces", 1);
    ASSERT_TRUE(connection.Open(kLocalhost)) << connection.channel.Reason();
    ASSERT_NO_FATAL_FAILURE(ExpectEstablished(connection));
    ASSERT_TRUE(connection.Send("hello, world\n"));
    std::string plain;
    ASSERT_EQ(connection.ReceiveAtLeast(13, plain), TlsRead::kData) << connection.channel.Reason();
    EXPECT_EQ(plain, "dlrow ,olleh\n");
}

TEST(TlsChannel, ReportsTheCloseNotificationOfTheServer)
{
    Connection connection("server_close");
    ASSERT_TRUE(connection.Open(kLocalhost)) << connection.channel.Reason();
    ASSERT_NO_FATAL_FAILURE(ExpectEstablished(connection));
    // This server closes after its answer to one request.
    ASSERT_TRUE(connection.Send("GET / HTTP/1.0\r\n"));
    ASSERT_TRUE(connection.Send("\r\n"));
    std::string plain;
    EXPECT_EQ(connection.ReceiveAtLeast(size_t(-1), plain), TlsRead::kClosed) << connection.channel.Reason();
    EXPECT_EQ(plain.substr(0, 17), "HTTP/1.0 200 ok\r\n");
}

struct VerifyCase {
    const char* connection; // the server, named in tls_peers.py
    const char16_t* name;   // checked, and sent as the server name
    const char* caFile;     // nullptr: the system's store
    TlsCertificateProblem problem;
    const char* reason = nullptr; // our own text, the same on every platform; nullptr: the library's
};

std::ostream& operator<<(std::ostream& out, const VerifyCase& c) { return out << c.connection; }

class TlsVerify : public testing::TestWithParam<VerifyCase> {};

TEST_P(TlsVerify, NamesTheProblemOfTheCertificate)
{
    const VerifyCase& c = GetParam();
    Connection connection(c.connection);
    TlsPeer peer = {c.name, c.name, c.caFile ? CertFile(c.caFile) : u""};
    ASSERT_TRUE(connection.Open(peer)) << connection.channel.Reason();
    ASSERT_EQ(connection.Handshake(), TlsStep::kDone) << connection.channel.Reason();
    TlsVerdict verdict = connection.channel.Verify();
    EXPECT_EQ(verdict.problem, c.problem) << verdict.reason;
    EXPECT_EQ(verdict.reason.empty(), c.problem == TlsCertificateProblem::kNone) << verdict.reason;
    if (c.reason) EXPECT_EQ(verdict.reason, c.reason);
    std::cout << "    " << c.connection << ": " << verdict.reason << "\n";
}

// The good leaf is for localhost and 127.0.0.1 and comes with its intermediate;
// the CA file holds the root alone.
INSTANTIATE_TEST_SUITE_P(
    Certificates, TlsVerify,
    testing::Values(VerifyCase{"ip", u"127.0.0.1", "root.pem", TlsCertificateProblem::kNone},
                    VerifyCase{"other_name", u"mail.example.com", "root.pem", TlsCertificateProblem::kWrongName},
                    VerifyCase{"other_ip", u"127.0.0.2", "root.pem", TlsCertificateProblem::kWrongName},
                    // A leaf with names only, none of them the one checked; an address is no DNS name.
                    VerifyCase{"wrongname", u"localhost", "root.pem", TlsCertificateProblem::kWrongName},
                    VerifyCase{"wrongname_ip", u"127.0.0.1", "root.pem", TlsCertificateProblem::kWrongName},
                    VerifyCase{"expired", u"localhost", "root.pem", TlsCertificateProblem::kExpired},
                    VerifyCase{"selfsigned", u"localhost", "root.pem", TlsCertificateProblem::kUntrusted},
                    // Sent with its own root, which the CA file does not hold.
                    VerifyCase{"stranger", u"localhost", "root.pem", TlsCertificateProblem::kUntrusted},
                    VerifyCase{"no_intermediate", u"localhost", "root.pem", TlsCertificateProblem::kIncompleteChain},
                    // The whole chain with our root, which the system does not trust.
                    VerifyCase{"system_store", u"localhost", nullptr, TlsCertificateProblem::kUntrusted},
                    // Leaf and intermediate, as servers send them, under a root not trusted: the
                    // chain is whole, its end is not trusted, and the text names that root.
                    VerifyCase{"untrusted_ca", u"localhost", "root.pem", TlsCertificateProblem::kUntrusted},
                    // A bundle of 15 MiB with the root at its end is read whole.
                    VerifyCase{"big_ca", u"localhost", "bigroot.pem", TlsCertificateProblem::kNone},
                    // Our policy, after the library's chain building.
                    VerifyCase{"md5", u"localhost", "root.pem", TlsCertificateProblem::kOther,
                               "the certificate \"CN=md5 leaf\" is signed with MD5, which is no longer safe"},
                    VerifyCase{"sha1", u"localhost", "root.pem", TlsCertificateProblem::kOther,
                               "the certificate \"CN=sha1 leaf\" is signed with SHA-1, which is no longer safe"},
                    VerifyCase{"rsa1024", u"localhost", "root.pem", TlsCertificateProblem::kOther,
                               "the certificate \"CN=rsa1024 leaf\" has a 1024-bit RSA key, fewer than the 2048 "
                               "bits required"},
                    VerifyCase{"tld_wildcard", u"example.test", "root.pem", TlsCertificateProblem::kWrongName,
                               "the certificate \"CN=tld wildcard\" matches example.test only by the wildcard "
                               "\"*.test\"; a wildcard must be the whole left-most label with at least two labels "
                               "to its right"},
                    VerifyCase{"client_only_ca", u"localhost", "root.pem", TlsCertificateProblem::kOther,
                               "the certificate \"CN=client-only intermediate\" has an extended key usage without "
                               "server authentication"},
                    VerifyCase{"leaf_by_leaf", u"localhost", "root.pem", TlsCertificateProblem::kOther,
                               "the certificate \"CN=localhost\" issued \"CN=leaf signed by a leaf\" but is not a "
                               "certificate authority"},
                    // The names its intermediate may vouch for leave localhost out: the library's own check.
                    VerifyCase{"name_constraints", u"localhost", "root.pem", TlsCertificateProblem::kOther},
                    VerifyCase{"ec_p256", u"localhost", "root.pem", TlsCertificateProblem::kNone},
                    VerifyCase{"wildcard", u"smtp.example.test", "root.pem", TlsCertificateProblem::kNone}),
    [](const testing::TestParamInfo<VerifyCase>& info) { return std::string(info.param.connection); });

TEST(TlsChannel, RefusesAProtocolBelowTls12)
{
    Connection connection("tls11");
    ASSERT_TRUE(connection.Open(kLocalhost)) << connection.channel.Reason();
    // Refused in the handshake where the library leaves the old protocols
    // out, else by the check after it.
    TlsStep step = connection.Handshake();
    if (step == TlsStep::kDone) {
        TlsProtocolCheck protocol = connection.channel.CheckProtocol();
        EXPECT_FALSE(protocol.acceptable);
        EXPECT_EQ(protocol.name, "TLS 1.1");
        std::cout << "    negotiated " << protocol.name << ", refused by the check\n";
    } else {
        EXPECT_EQ(step, TlsStep::kFailed);
        EXPECT_NE(connection.channel.Reason(), "");
        std::cout << "    refused in the handshake: " << connection.channel.Reason() << "\n";
    }
}

TEST(TlsChannel, RefusesACaFileWithoutCertificates)
{
    // Neither a FIFO nor a file past 16 MiB holds the open: each is refused at once.
    for (const char* file : {"no-such-file.pem", "empty.pem", "fifo.pem", "hugeroot.pem"}) {
        TlsChannel channel;
        EXPECT_FALSE(channel.Open({u"localhost", u"localhost", CertFile(file)})) << file;
        EXPECT_NE(channel.Reason(), "") << file;
    }
}

} // namespace
