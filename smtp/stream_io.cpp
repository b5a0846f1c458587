// Whole-buffer writes, single reads and whole replies over the platform's
// overlapped transfers. No wait is unbounded unless the caller asks for it with
// kInfinite: a server that accepts and then falls silent must not hold the
// database server's thread, so a transfer that runs out of time is cancelled
// and fails like any failed transfer.
#include "smtp/stream_io.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/errors.h"
#include "platform/sockets.h"
#include "smtp/reply_number.h"
#include "smtp/time_limit.h"

namespace {

constexpr uint32_t kErrorWriteFault = 29; // ERROR_WRITE_FAULT

void AdvancePosition(OverlappedRecord* overlapped, uint32_t moved)
{
    uint64_t position = (static_cast<uint64_t>(overlapped->offsetHigh) << 32) | overlapped->offset;
    position += moved;
    overlapped->offset = static_cast<uint32_t>(position);
    overlapped->offsetHigh = static_cast<uint32_t>(position >> 32);
}

bool IsUnderWay(uint32_t error) { return error == kErrorIoPending || error == kErrorIoIncomplete; }

// What the peer has taken of the bytes sent, to tell a slow peer from one that
// stopped. Where the system does not tell (a file, a system without the
// count), nothing counts as progress.
class PeerProgress {
public:
    PeerProgress(IoHandle handle, uint32_t limit) : handle_(handle)
    {
        known_ = limit != kInfinite && AcknowledgedBytes(handle_, acknowledged_);
    }

    // Whether the peer has taken more since the last look.
    bool Advanced()
    {
        uint64_t now = 0;
        if (!known_ || !AcknowledgedBytes(handle_, now) || now <= acknowledged_) return false;
        acknowledged_ = now;
        return true;
    }

private:
    IoHandle handle_;
    bool known_ = false;
    uint64_t acknowledged_ = 0;
};

// Waits for the transfer, `limit` milliseconds at a time for as long as the
// peer goes on taking what was sent. The bound is meant for a peer that stops,
// not one that reads slowly: Linux reports a socket writable only once a large
// part of its send buffer has drained, which a steady reader of a few kB/s
// takes far longer than the bound to do, and a reply comes only after the
// server has read all the bytes still on their way.
bool AwaitTransfer(IoHandle handle, OverlappedRecord* overlapped, uint32_t limit)
{
    PeerProgress progress(handle, limit);
    while (!WaitForOverlapped(handle, overlapped, limit)) {
        if (LastErrorCode() != kErrorTimeout || !progress.Advanced()) return false;
    }
    return true;
}

// Waits for the transfer just started (AwaitTransfer) and advances the record's
// position by what it moved, even when it failed. A transfer that runs out of
// time is cancelled and then reaped, so that the system is done with the
// caller's buffer before we return; one that completed as the time ran out
// keeps its bytes.
bool FinishTransfer(IoHandle handle, OverlappedRecord* overlapped, uint32_t limit, uint32_t& moved)
{
    moved = 0;
    bool done;
    if (AwaitTransfer(handle, overlapped, limit)) {
        done = GetOverlappedTransfer(handle, overlapped, moved, false);
    } else {
        uint32_t waitError = LastErrorCode();
        CancelOverlapped(handle, overlapped);
        done = GetOverlappedTransfer(handle, overlapped, moved, true);
        if (!done) SetLastErrorCode(waitError);
    }
    AdvancePosition(overlapped, moved);
    return done;
}

// One read as OverlappedRead describes it, with the wait bound given.
bool ReadWithin(IoHandle handle, char* buffer, uint32_t& length, OverlappedRecord* overlapped, uint32_t limit)
{
    const uint32_t capacity = length;
    uint32_t received = 0;
    bool moreData;
    do {
        moreData = false;
        if (!StartOverlappedRead(handle, buffer + received, capacity - received, overlapped)) {
            uint32_t error = LastErrorCode();
            if (error == kErrorMoreData) moreData = true;
            else if (!IsUnderWay(error)) return false;
        }
        uint32_t moved = 0;
        if (!FinishTransfer(handle, overlapped, limit, moved)) return false;
        received += moved;
    } while (moreData && received < capacity);
    length = received;
    return true;
}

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

thread_local CStreamLayer* innermostLayer = nullptr;

// A read through the pair's layer when there is one.
bool ReadThrough(IoHandle handle, char* buffer, uint32_t& length, OverlappedRecord* overlapped, uint32_t limit)
{
    CStreamLayer* layer = CStreamLayer::For(handle, overlapped);
    return layer ? layer->LayerRead(buffer, length, limit) : ReadWithin(handle, buffer, length, overlapped, limit);
}

} // namespace

CStreamLayer::CStreamLayer(IoHandle handle, OverlappedRecord* record)
    : handle_(handle), record_(record), outer_(innermostLayer)
{
    innermostLayer = this;
}

CStreamLayer::~CStreamLayer()
{
    // A layer may end while sinks made after it live on: it is unlinked where it is.
    for (CStreamLayer** link = &innermostLayer; *link; link = &(*link)->outer_) {
        if (*link == this) {
            *link = outer_;
            break;
        }
    }
}

CStreamLayer* CStreamLayer::For(IoHandle handle, const OverlappedRecord* record)
{
    for (CStreamLayer* layer = innermostLayer; layer; layer = layer->outer_) {
        if (layer->handle_ == handle && layer->record_ == record) return layer;
    }
    return nullptr;
}

bool RawReadWithin(IoHandle handle, void* buffer, uint32_t& length, OverlappedRecord* overlapped, uint32_t limit)
{
    return ReadWithin(handle, static_cast<char*>(buffer), length, overlapped, limit);
}

bool OverlappedWrite(IoHandle handle, const void* data, uint32_t length, OverlappedRecord* overlapped)
{
    CStreamLayer* layer = innermostLayer ? CStreamLayer::For(handle, overlapped) : nullptr;
    return layer ? layer->LayerWrite(data, length) : RawWrite(handle, data, length, overlapped);
}

bool RawWrite(IoHandle handle, const void* data, uint32_t length, OverlappedRecord* overlapped)
{
    const char* bytes = static_cast<const char*>(data);
    uint32_t written = 0;
    do {
        if (!StartOverlappedWrite(handle, bytes + written, length - written, overlapped)
            && !IsUnderWay(LastErrorCode())) {
            return false;
        }
        uint32_t moved = 0;
        if (!FinishTransfer(handle, overlapped, overlapped->waitLimit, moved)) return false;
        written += moved;
        if (moved == 0 && written < length) {
            // A completion that moved nothing would otherwise be retried for ever.
            SetLastErrorCode(kErrorWriteFault);
            return false;
        }
    } while (written < length);
    return true;
}

bool OverlappedRead(IoHandle handle, void* buffer, uint32_t& length, OverlappedRecord* overlapped)
{
    return ReadThrough(handle, static_cast<char*>(buffer), length, overlapped, overlapped->waitLimit);
}

bool ReadReply(IoHandle handle, char* buffer, uint32_t& length, OverlappedRecord* overlapped)
{
    // The bound covers the whole reply, so a server that trickles a byte at a
    // time cannot stretch it, and neither can one whose lines never end: the
    // bound is checked after every read, as a read of bytes already waiting
    // returns at once however little time is left.
    const TimeLimit reply(overlapped->waitLimit);
    const uint32_t capacity = length;
    uint32_t kept = 0;
    char overflow[512];
    ReplyEnd end;
    while (!end.Complete()) {
        // Once the buffer is full, the rest of this reply is read and dropped.
        char* into = kept < capacity ? buffer + kept : overflow;
        uint32_t room = kept < capacity ? capacity - kept : sizeof overflow;
        if (!ReadThrough(handle, into, room, overlapped, reply.Left())) {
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

bool SendCommand(IoHandle handle, const char* command, uint32_t commandLength, char* replyBuffer, uint32_t& replyLength,
                 uint32_t replyCapacity, const char* expectedCode, OverlappedRecord* overlapped)
{
    if (!OverlappedWrite(handle, command, commandLength, overlapped)) return false;
    replyLength = replyCapacity;
    bool read = ReadReply(handle, replyBuffer, replyLength, overlapped);
    // After a read that failed part-way the buffer holds the part received,
    // terminated; after one that received nothing it still holds the command.
    if (read || replyLength > 0) replyBuffer[replyLength] = '\0';
    if (!read) return false;
    return HasReplyCode(replyBuffer, ReplyCodeOf(expectedCode));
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
