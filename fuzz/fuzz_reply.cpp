// What a server says, read back from bytes: the input is everything the server
// sends on a connection that it then closes. Each reply is read whole into a
// buffer of a size the input picks and never beyond it, its number is read,
// and the first refusal is kept; then the same bytes answer a run of RCPT TO
// commands, as the transaction reads them one after another.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/io.h"
#include "smtp/reply_number.h"
#include "smtp/reply_io.h"
#include "smtp/session_outcome.h"
#include "smtp/smtp_session.h"

namespace {

// A connection whose far end has already said everything and closed: every
// read completes at once, so no input can make the target wait.
class ClosedPeer {
public:
    ClosedPeer(const uint8_t* data, size_t size)
    {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends_) != 0) __builtin_trap();
        if (size && ::write(ends_[1], data, size) != static_cast<ssize_t>(size)) __builtin_trap();
        ::shutdown(ends_[1], SHUT_WR);
        record.event = CreateIoEvent();
        record.waitLimit = 2000;
    }
    ~ClosedPeer()
    {
        CloseIoEvent(record.event);
        ::close(ends_[0]);
        ::close(ends_[1]);
    }
    IoHandle Client() const { return ends_[0]; }
    // The client end, handed to a session that closes it.
    IoHandle TakeClient()
    {
        IoHandle client = ends_[0];
        ends_[0] = -1;
        return client;
    }
    OverlappedRecord record;

private:
    int ends_[2];
};

void ReadEveryReply(const uint8_t* data, size_t size, uint32_t capacity)
{
    ClosedPeer peer(data, size);
    std::vector<char> buffer(capacity + 1);
    SessionOutcome outcome;
    size_t total = 0;
    for (;;) {
        uint32_t length = capacity;
        bool read = ReadReply(peer.Client(), buffer.data(), length, &peer.record);
        if (length > capacity) __builtin_trap();
        total += length;
        if (total > size) __builtin_trap(); // nothing is kept that the server did not send
        if (length == 0) break;
        buffer[length] = '\0';
        LeadingNumber(buffer.data());
        outcome.RecordReply(buffer.data());
        if (!read) break;
    }
    if (std::strlen(outcome.replyText) > kReplyCapacity) __builtin_trap();
}

void AnswerRecipients(const uint8_t* data, size_t size)
{
    ClosedPeer peer(data, size);
    CSmtpSession session;
    if (!session.Attach(peer.TakeClient(), 2000)) __builtin_trap();
    session.SendRecipients("a@example.test, b@example.test;c@example.test,,d@example.test");
    const SessionOutcome& outcome = session.Outcome();
    if (std::strlen(outcome.replyText) > kReplyCapacity) __builtin_trap();
    // No recipient's row holds more than a reply can.
    for (const RecipientReply& reply : outcome.recipients) {
        if (reply.text.size() > kReplyCapacity) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 60000) return 0;
    // The first byte picks the room for a reply: from a few bytes to the session's own.
    uint32_t capacity = data[0] < 128 ? 1 + data[0] % 16 : kReplyCapacity;
    ReadEveryReply(data + 1, size - 1, capacity);
    AnswerRecipients(data + 1, size - 1);
    return 0;
}
