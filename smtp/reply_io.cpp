// Whole replies and bounded commands. A reply's wait is bounded as a whole, so
// a server that trickles its lines cannot hold the caller's thread.
#include "smtp/reply_io.h"

#include <cstdarg>
#include <cstdio>

#include "platform/errors.h"
#include "smtp/reply_number.h"
#include "stream/overlapped_transfer.h"
#include "stream/time_limit.h"

namespace {

// Follows the lines of a reply as its bytes arrive, to tell when its last line
// is complete.
class ReplyEnd {
public:
    void Scan(const char* data, uint32_t length)
    {
        for (uint32_t i = 0; i < length && !complete_; ++i) {
            char c = data[i];
            if (c == '\n') {
                // A line too short to have a fourth character cannot announce another.
                complete_ = column_ < 4 || fourth_ != '-';
                column_ = 0;
                continue;
            }
            if (column_ == 3) fourth_ = c;
            if (column_ < 4) ++column_;
        }
    }
    bool Complete() const { return complete_; }

private:
    uint32_t column_ = 0; // characters of the current line seen, counted up to 4
    char fourth_ = 0;
    bool complete_ = false;
};

// The handle's own transfers, as a reader.
class HandleReader final : public CStreamReader {
public:
    HandleReader(IoHandle handle, OverlappedRecord* record) : handle_(handle), record_(record) {}
    bool ReadWithin(void* buffer, uint32_t& length, uint32_t limit) override
    {
        return OverlappedReadWithin(handle_, buffer, length, record_, limit);
    }

private:
    IoHandle handle_;
    OverlappedRecord* record_;
};

} // namespace

bool ReadReply(IoHandle handle, char* buffer, uint32_t& length, OverlappedRecord* overlapped)
{
    HandleReader reader(handle, overlapped);
    return ReadReply(reader, buffer, length, overlapped->waitLimit);
}

namespace {

enum class Overflow { kDrop, kFail };

bool ReadReplyWithin(CStreamReader& reader, char* buffer, uint32_t& length, uint32_t waitLimit, Overflow beyondCapacity)
{
    // The bound covers the whole reply, so a server that trickles a byte at a
    // time cannot stretch it, and neither can one whose lines never end: the
    // bound is checked after every read, as a read of bytes already waiting
    // returns at once however little time is left.
    const TimeLimit reply(waitLimit);
    const uint32_t capacity = length;
    uint32_t kept = 0;
    char overflow[512];
    ReplyEnd end;
    while (!end.Complete()) {
        if (kept == capacity && beyondCapacity == Overflow::kFail) {
            length = kept;
            SetLastErrorCode(kErrorMoreData);
            return false;
        }
        // Once the buffer is full, the rest of this reply is read and dropped.
        char* into = kept < capacity ? buffer + kept : overflow;
        uint32_t room = kept < capacity ? capacity - kept : sizeof overflow;
        if (!reader.ReadWithin(into, room, reply.Left())) {
            length = kept;
            return false;
        }
        if (room == 0) break; // the server has closed
        end.Scan(into, room);
        // What came after the last line in the same read stays with the reply,
        // as a single read always delivered it.
        if (into != overflow) kept += room;
        if (!end.Complete() && reply.Expired()) {
            length = kept;
            SetLastErrorCode(kErrorTimeout);
            return false;
        }
    }
    length = kept;
    return true;
}

} // namespace

bool ReadReply(CStreamReader& reader, char* buffer, uint32_t& length, uint32_t waitLimit)
{
    return ReadReplyWithin(reader, buffer, length, waitLimit, Overflow::kDrop);
}

bool ReadWholeReply(CStreamReader& reader, char* buffer, uint32_t& length, uint32_t waitLimit)
{
    return ReadReplyWithin(reader, buffer, length, waitLimit, Overflow::kFail);
}

bool ReadWholeReply(IoHandle handle, char* buffer, uint32_t& length, OverlappedRecord* overlapped)
{
    HandleReader reader(handle, overlapped);
    return ReadWholeReply(reader, buffer, length, overlapped->waitLimit);
}

int FormatCommand(char* buffer, size_t limit, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(buffer, limit + 1, format, arguments);
    va_end(arguments);
    if (length < 0 || static_cast<size_t>(length) > limit) return -1;
    return length;
}
