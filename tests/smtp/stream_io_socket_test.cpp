// Replies and writes over a socket against the scripted peer: a reply is read
// whole, however it is split, and no wait outlasts the record's bound.
#include "smtp/reply_io.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/sockets.h"
#include "smtp/reply_number.h"
#include "smtp/socket_library.h"
#include "stream/overlapped_transfer.h"
#include "tests/support/extra/scripted_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A client socket connected to the peer, with its record, as a session holds them.
class Client {
public:
    explicit Client(uint16_t port, uint32_t waitLimit = 5000)
    {
        EXPECT_TRUE(TheSocketLibrary().Startup());
        SocketAddressIpv4 address;
        address.port = HostToNetworkShort(port);
        address.address = 0x0100007F; // 127.0.0.1 in network order on a little-endian machine
        socket_ = CreateOverlappedStreamSocket(kAfInet);
        void* event = CreateNetworkEvent();
        EXPECT_EQ(SelectConnectEvent(socket_, event), 0);
        EXPECT_NE(StartConnect(socket_, &address, sizeof address), 0);
        EXPECT_EQ(LastSocketError(), kWsaEWouldBlock);
        EXPECT_TRUE(WaitForNetworkEvent(event, 5000));
        EXPECT_EQ(ConnectEventError(socket_), 0u);
        CloseNetworkEvent(event);
        record.event = CreateIoEvent();
        record.waitLimit = waitLimit;
    }
    ~Client()
    {
        CloseSocket(socket_);
        CloseIoEvent(record.event);
    }
    IoHandle Socket() const { return socket_; }
    uint64_t Position() const { return (uint64_t(record.offsetHigh) << 32) | record.offset; }

    // One exchange; the bytes of the reply kept are left in `reply`.
    bool Exchange(const std::string& command, const char* expected, std::string& reply)
    {
        char buffer[kCommandLimit + 1];
        command.copy(buffer, command.size());
        buffer[command.size()] = '\0';
        if (!OverlappedWrite(socket_, buffer, uint32_t(command.size()), &record)) return false;
        uint32_t length = kReplyCapacity;
        bool read = ReadReply(socket_, buffer, length, &record);
        buffer[length] = '\0';
        reply.assign(buffer, length);
        return read && HasReplyCode(buffer, ReplyCodeOf(expected));
    }

    OverlappedRecord record;

private:
    IoHandle socket_ = kInvalidIoHandle;
};

struct ReplyCase {
    const char* what;
    std::function<void(ScriptedPeer&)> replies; // what the peer sends after the command
    bool matches;
    std::string reply; // the kept text
};

TEST(ReadReply, ReadsTheWholeReplyHoweverItArrives)
{
    const std::string longFirst = "250-" + std::string(1200, 'x') + "\r\n250 end\r\n";
    const std::string longSingle = "250 " + std::string(3000, 'y') + "\r\n";
    const ReplyCase cases[] = {
        {"one line", [](ScriptedPeer& p) { p.Send("250 ok\r\n"); }, true, "250 ok\r\n"},
        {"two lines in one piece", [](ScriptedPeer& p) { p.Send("250-first\r\n250 last\r\n"); }, true,
         "250-first\r\n250 last\r\n"},
        {"two lines in two pieces", [](ScriptedPeer& p) { p.SendInPieces({"250-first\r\n", "250 last\r\n"}, 150); }, true,
         "250-first\r\n250 last\r\n"},
        {"a line split in the middle", [](ScriptedPeer& p) { p.SendInPieces({"25", "0-o", "k\r\n25", "0 done\r\n"}, 100); },
         true, "250-ok\r\n250 done\r\n"},
        {"a bare LF ends a line", [](ScriptedPeer& p) { p.Send("250-a\n250 b\n"); }, true, "250-a\n250 b\n"},
        {"refused", [](ScriptedPeer& p) { p.Send("550 no such user\r\n"); }, false, "550 no such user\r\n"},
        {"two characters", [](ScriptedPeer& p) { p.Send("25\r\n"); }, false, "25\r\n"},
        {"not a number", [](ScriptedPeer& p) { p.Send("hello there\r\n"); }, false, "hello there\r\n"},
        {"garbage bytes", [](ScriptedPeer& p) { p.Send(std::string("\x01\xff\x00zz\r\n", 7)); }, false,
         std::string("\x01\xff\x00zz\r\n", 7)},
        {"lines of more than 1000 bytes", [&](ScriptedPeer& p) { p.Send(longFirst); }, true, longFirst.substr(0, 1000)},
        {"one line of more than 1000 bytes", [&](ScriptedPeer& p) { p.SendInPieces({longSingle.substr(0, 1500), longSingle.substr(1500)}, 100); },
         true, longSingle.substr(0, 1000)},
    };
    for (const ReplyCase& c : cases) {
        ScriptedPeer peer;
        peer.Expect("NOOP\r\n");
        c.replies(peer);
        peer.Expect("RSET\r\n").Send("250 next\r\n");
        {
            Client client(peer.Start());
            std::string reply;
            EXPECT_EQ(client.Exchange("NOOP\r\n", "250", reply), c.matches) << c.what;
            EXPECT_EQ(reply, c.reply) << c.what;
            // The next exchange reads its own reply, not the rest of this one.
            std::string next;
            EXPECT_TRUE(client.Exchange("RSET\r\n", "250", next)) << c.what;
            EXPECT_EQ(next, "250 next\r\n") << c.what;
        }
        EXPECT_EQ(peer.Received(), "NOOP\r\nRSET\r\n") << c.what;
        EXPECT_EQ(peer.Problems(), std::vector<std::string>{}) << c.what;
    }
}

TEST(ReadReply, AServerThatClosesEndsTheReplyWithWhatHasArrived)
{
    const std::function<void(ScriptedPeer&)> scripts[] = {
        [](ScriptedPeer& p) { p.Close(); },
        [](ScriptedPeer& p) { p.Send("25").Close(); },
        [](ScriptedPeer& p) { p.Send("250-more to come\r\n").Close(); },
    };
    const char* kept[] = {"", "25", "250-more to come\r\n"};
    for (int i = 0; i < 3; ++i) {
        ScriptedPeer peer;
        peer.Expect("NOOP\r\n");
        scripts[i](peer);
        Client client(peer.Start());
        std::string reply;
        // A reply cut off by the close is judged by what arrived.
        bool matched = client.Exchange("NOOP\r\n", "250", reply);
        EXPECT_EQ(matched, i == 2) << i;
        EXPECT_EQ(reply, kept[i]) << i;
    }
}

TEST(OverlappedRead, OneReadDeliversWhatOneReceiveGives)
{
    ScriptedPeer peer;
    peer.Send("abc").Delay(200).Send("def").Close();
    Client client(peer.Start());
    char buffer[100];
    uint32_t length = sizeof buffer;
    ASSERT_TRUE(OverlappedRead(client.Socket(), buffer, length, &client.record));
    EXPECT_EQ(std::string(buffer, length), "abc");
    length = sizeof buffer;
    ASSERT_TRUE(OverlappedRead(client.Socket(), buffer, length, &client.record));
    EXPECT_EQ(std::string(buffer, length), "def");
    length = sizeof buffer;
    ASSERT_TRUE(OverlappedRead(client.Socket(), buffer, length, &client.record));
    EXPECT_EQ(length, 0u); // closed
    EXPECT_EQ(client.Position(), 6u);
}

TEST(OverlappedWrite, WholeBuffersReachThePeerAndThePositionCarriesIntoItsHighHalf)
{
    std::string big(3 * 1024 * 1024, 'm');
    for (size_t i = 0; i < big.size(); i += 1000) big[i] = char('A' + (i / 1000) % 26);
    ScriptedPeer peer;
    // The peer reads nothing for a while, so the system takes the buffer in parts.
    peer.Delay(300).FallSilent();
    {
        Client client(peer.Start());
        client.record.offset = 0xFFFFFF00u;
        EXPECT_TRUE(OverlappedWrite(client.Socket(), "", 0, &client.record));
        EXPECT_EQ(client.Position(), 0xFFFFFF00u);
        ASSERT_TRUE(OverlappedWrite(client.Socket(), big.data(), uint32_t(big.size()), &client.record));
        ASSERT_TRUE(OverlappedWrite(client.Socket(), "\r\n.\r\n", 5, &client.record));
        EXPECT_EQ(client.Position(), 0xFFFFFF00u + big.size() + 5);
        EXPECT_EQ(client.record.offsetHigh, 1u);
    }
    EXPECT_TRUE(peer.Received() == big + "\r\n.\r\n");
}

TEST(OverlappedWrite, AWriteThatTheServerNeverTakesFailsWithinTheBound)
{
    ScriptedPeer peer;
    peer.Delay(15000); // reads nothing: the socket's buffers fill up
    Client client(peer.Start(), 300);
    std::string block(1024 * 1024, 'z');
    auto start = Clock::now();
    bool failed = false;
    uint64_t before = 0;
    for (int i = 0; i < 256 && !failed; ++i) {
        before = client.Position();
        failed = !OverlappedWrite(client.Socket(), block.data(), uint32_t(block.size()), &client.record);
    }
    long long elapsed = MillisecondsSince(start);
    ASSERT_TRUE(failed);
    EXPECT_LT(elapsed, 5000);
    // What was moved before the failure still counts.
    EXPECT_LT(client.Position(), before + block.size());
}

TEST(OverlappedWrite, AWriteToAServerThatHasGoneFails)
{
    ScriptedPeer peer;
    peer.Close();
    Client client(peer.Start(), 2000);
    peer.Wait();
    std::string block(256 * 1024, 'q');
    bool failed = false;
    for (int i = 0; i < 64 && !failed; ++i) {
        failed = !OverlappedWrite(client.Socket(), block.data(), uint32_t(block.size()), &client.record);
    }
    EXPECT_TRUE(failed);
}

struct SilenceCase {
    const char* what;
    std::function<void(ScriptedPeer&)> replies;
};

TEST(ReadReply, NoReplyWaitOutlastsTheBound)
{
    std::vector<std::string> trickle(60, "250-still talking\r\n");
    const SilenceCase cases[] = {
        {"silent", [](ScriptedPeer& p) { p.FallSilent(); }},
        {"a first line, then silence", [](ScriptedPeer& p) { p.Send("250-first\r\n").FallSilent(); }},
        {"a line that never ends", [](ScriptedPeer& p) { p.Send("250 ok").FallSilent(); }},
        // Each piece comes well within the bound; the reply as a whole does not.
        {"a reply that trickles on", [&](ScriptedPeer& p) { p.SendInPieces(trickle, 100).FallSilent(); }},
        // Bytes are always waiting, so no read ever waits: the bound must still end the reply.
        {"a reply whose lines never pause", [](ScriptedPeer& p) { p.SendForever("250-x\r\n"); }},
    };
    for (const SilenceCase& c : cases) {
        ScriptedPeer peer;
        peer.Expect("NOOP\r\n");
        c.replies(peer);
        Client client(peer.Start(), 300);
        std::string reply;
        auto start = Clock::now();
        EXPECT_FALSE(client.Exchange("NOOP\r\n", "250", reply)) << c.what;
        long long elapsed = MillisecondsSince(start);
        EXPECT_GE(elapsed, 250) << c.what;
        EXPECT_LT(elapsed, 2000) << c.what;
    }
}

} // namespace
