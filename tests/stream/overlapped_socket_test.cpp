// Overlapped reads and writes over a socket against the scripted peer: a read
// delivers what one receive gives, a write moves the whole buffer however the
// system takes it (the position carrying into its high half), and a write that
// the peer never takes, or to a peer that has gone, fails within the bound.
#include "stream/overlapped_transfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/peer_client.h"
#include "tests/support/scripted_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(OverlappedRead, OneReadDeliversWhatOneReceiveGives)
{
    ScriptedPeer peer;
    peer.Send("abc").Delay(200).Send("def").Close();
    PeerClient client(peer.Start());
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
    peer.Delay(300).Silent();
    {
        PeerClient client(peer.Start());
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
    PeerClient client(peer.Start(), 300);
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
    PeerClient client(peer.Start(), 2000);
    peer.Wait();
    std::string block(256 * 1024, 'q');
    bool failed = false;
    for (int i = 0; i < 64 && !failed; ++i) {
        failed = !OverlappedWrite(client.Socket(), block.data(), uint32_t(block.size()), &client.record);
    }
    EXPECT_TRUE(failed);
}

} // namespace
