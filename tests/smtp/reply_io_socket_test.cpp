// Replies over a socket against the scripted peer: a reply is read whole,
// however it is split, and no wait outlasts the record's bound.
#include "smtp/reply_io.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "smtp/reply_number.h"
#include "stream/overlapped_transfer.h"
#include "tests/support/peer_client.h"
#include "tests/support/scripted_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// One exchange; the bytes of the reply kept are left in `reply`.
bool Exchange(PeerClient& client, const std::string& command, const char* expected, std::string& reply)
{
    char buffer[kCommandLimit + 1];
    command.copy(buffer, command.size());
    buffer[command.size()] = '\0';
    if (!OverlappedWrite(client.Socket(), buffer, uint32_t(command.size()), &client.record)) return false;
    uint32_t length = kReplyCapacity;
    bool read = ReadReply(client.Socket(), buffer, length, &client.record);
    buffer[length] = '\0';
    reply.assign(buffer, length);
    return read && HasReplyCode(buffer, ReplyCodeOf(expected));
}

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
        {"two lines in two pieces",
         [](ScriptedPeer& p) {
             p.SendInPieces({"250-first\r\n", "250 last\r\n"}, 150);
         },
         true, "250-first\r\n250 last\r\n"},
        {"a line split in the middle",
         [](ScriptedPeer& p) {
             p.SendInPieces({"25", "0-o", "k\r\n25", "0 done\r\n"}, 100);
         },
         true, "250-ok\r\n250 done\r\n"},
        {"a bare LF ends a line", [](ScriptedPeer& p) { p.Send("250-a\n250 b\n"); }, true, "250-a\n250 b\n"},
        {"refused", [](ScriptedPeer& p) { p.Send("550 no such user\r\n"); }, false, "550 no such user\r\n"},
        {"two characters", [](ScriptedPeer& p) { p.Send("25\r\n"); }, false, "25\r\n"},
        {"not a number", [](ScriptedPeer& p) { p.Send("hello there\r\n"); }, false, "hello there\r\n"},
        {"garbage bytes", [](ScriptedPeer& p) { p.Send(std::string("\x01\xff\x00zz\r\n", 7)); }, false,
         std::string("\x01\xff\x00zz\r\n", 7)},
        {"lines of more than 1000 bytes", [&](ScriptedPeer& p) { p.Send(longFirst); }, true, longFirst.substr(0, 1000)},
        {"one line of more than 1000 bytes",
         [&](ScriptedPeer& p) {
             p.SendInPieces({longSingle.substr(0, 1500), longSingle.substr(1500)}, 100);
         },
         true, longSingle.substr(0, 1000)},
    };
    for (const ReplyCase& c : cases) {
        ScriptedPeer peer;
        peer.Expect("NOOP\r\n");
        c.replies(peer);
        peer.Expect("RSET\r\n").Send("250 next\r\n");
        {
            PeerClient client(peer.Start());
            std::string reply;
            EXPECT_EQ(Exchange(client, "NOOP\r\n", "250", reply), c.matches) << c.what;
            EXPECT_EQ(reply, c.reply) << c.what;
            // The next exchange reads its own reply, not the rest of this one.
            std::string next;
            EXPECT_TRUE(Exchange(client, "RSET\r\n", "250", next)) << c.what;
            EXPECT_EQ(next, "250 next\r\n") << c.what;
        }
        EXPECT_EQ(peer.Received(), "NOOP\r\nRSET\r\n") << c.what;
        EXPECT_EQ(peer.Problems(), std::vector<std::string>{}) << c.what;
    }
}

// The replies of a pipelined group arrive in any pieces: each read takes one
// reply, and what follows it waits for the next read.
TEST(ReadReplyAhead, EachReplyOfAGroupInTurn)
{
    const std::string longLine = "250 " + std::string(1500, 'z') + "\r\n";
    struct GroupCase {
        const char* what;
        std::vector<std::string> pieces;
        std::vector<std::string> replies; // as kept, in order
    };
    const GroupCase cases[] = {
        {"all in one piece", {"250 mail\r\n250 rcpt\r\n354 go\r\n"}, {"250 mail\r\n", "250 rcpt\r\n", "354 go\r\n"}},
        {"one piece each",
         {"250 mail\r\n", "250 rcpt\r\n", "354 go\r\n"},
         {"250 mail\r\n", "250 rcpt\r\n", "354 go\r\n"}},
        {"split inside replies",
         {"250 ma", "il\r\n250-rc", "pt\r\n250 two\r\n3", "54 go\r\n"},
         {"250 mail\r\n", "250-rcpt\r\n250 two\r\n", "354 go\r\n"}},
        {"a reply beyond the capacity",
         {"250 mail\r\n" + longLine + "354 go\r\n"},
         {"250 mail\r\n", longLine.substr(0, kReplyCapacity), "354 go\r\n"}},
    };
    for (const GroupCase& c : cases) {
        ScriptedPeer peer;
        peer.Expect("MAIL\r\n").Expect("RCPT\r\n").Expect("DATA\r\n").SendInPieces(c.pieces, 50);
        {
            PeerClient client(peer.Start());
            ASSERT_TRUE(OverlappedWrite(client.Socket(), "MAIL\r\nRCPT\r\nDATA\r\n", 18, &client.record));
            std::string ahead;
            for (const std::string& expected : c.replies) {
                char buffer[kReplyCapacity + 1];
                uint32_t length = kReplyCapacity;
                EXPECT_TRUE(ReadReplyAhead(client.Socket(), buffer, length, &client.record, ahead)) << c.what;
                EXPECT_EQ(std::string(buffer, length), expected) << c.what;
            }
            EXPECT_EQ(ahead, "") << c.what;
        }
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
        PeerClient client(peer.Start());
        std::string reply;
        // A reply cut off by the close is judged by what arrived.
        bool matched = Exchange(client, "NOOP\r\n", "250", reply);
        EXPECT_EQ(matched, i == 2) << i;
        EXPECT_EQ(reply, kept[i]) << i;
    }
}

struct SilenceCase {
    const char* what;
    std::function<void(ScriptedPeer&)> replies;
};

TEST(ReadReply, NoReplyWaitOutlastsTheBound)
{
    std::vector<std::string> trickle(60, "250-still talking\r\n");
    const SilenceCase cases[] = {
        {"silent", [](ScriptedPeer& p) { p.Silent(); }},
        {"a first line, then silence", [](ScriptedPeer& p) { p.Send("250-first\r\n").Silent(); }},
        {"a line that never ends", [](ScriptedPeer& p) { p.Send("250 ok").Silent(); }},
        // Each piece comes well within the bound; the reply as a whole does not.
        {"a reply that trickles on", [&](ScriptedPeer& p) { p.SendInPieces(trickle, 100).Silent(); }},
        // Bytes are always waiting, so no read ever waits: the bound must still end the reply.
        {"a reply whose lines never pause", [](ScriptedPeer& p) { p.SendEndless("250-x\r\n"); }},
    };
    for (const SilenceCase& c : cases) {
        ScriptedPeer peer;
        peer.Expect("NOOP\r\n");
        c.replies(peer);
        PeerClient client(peer.Start(), 300);
        std::string reply;
        auto start = Clock::now();
        EXPECT_FALSE(Exchange(client, "NOOP\r\n", "250", reply)) << c.what;
        long long elapsed = MillisecondsSince(start);
        EXPECT_GE(elapsed, 250) << c.what;
        EXPECT_LT(elapsed, 2000) << c.what;
    }
}

// A reply read whole is every line of it, up to the room given, and a reply
// longer than the room is a failure that reads nothing more of it.
TEST(ReadWholeReply, KeepsEveryLineUpToTheLimitAndFailsPastIt)
{
    std::string lines;
    for (int i = 0; i < 40; ++i)
        lines += "250-X-FILLER-" + std::to_string(10 + i) + " " + std::string(40, 'p') + "\r\n";
    const std::string forty = lines + "250 STARTTLS\r\n";
    std::string exact = "250-" + std::string(kWholeReplyLimit - 4 - 2 - 10, 'e') + "\r\n250 last\r\n";
    ASSERT_EQ(exact.size(), kWholeReplyLimit);
    const std::string over = "250-" + std::string(kWholeReplyLimit, 'o') + "\r\n250 last\r\n";
    struct WholeCase {
        const char* what;
        std::string sent;
        bool read;
        std::string kept;
    } const cases[] = {
        {"forty lines, the last past 1000 bytes", forty, true, forty},
        {"exactly the limit", exact, true, exact},
        {"one line past the limit", over, false, over.substr(0, kWholeReplyLimit)},
    };
    std::vector<char> buffer(kWholeReplyLimit + 1);
    for (const WholeCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer;
        peer.Expect("EHLO x\r\n").Send(c.sent);
        PeerClient client(peer.Start());
        ASSERT_TRUE(OverlappedWrite(client.Socket(), "EHLO x\r\n", 8, &client.record));
        uint32_t length = kWholeReplyLimit;
        bool read = ReadWholeReply(client.Socket(), buffer.data(), length, &client.record);
        EXPECT_EQ(read, c.read);
        if (!read) EXPECT_EQ(LastErrorCode(), kErrorMoreData);
        EXPECT_EQ(std::string(buffer.data(), length), c.kept);
    }
}

} // namespace
