// Whole-buffer writes and single reads over the platform's overlapped
// transfers. No wait is unbounded unless the caller asks for it with kInfinite: a server that accepts and then falls silent must not hold the
// database server's thread, so a transfer that runs out of time is cancelled
// and fails like any failed transfer.
#include "stream/overlapped_transfer.h"

#include "platform/errors.h"
#include "platform/sockets.h"
#include "stream/time_limit.h"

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

// How often, at the most, the peer's progress is looked at while a bounded
// transfer waits: a few times per bound, and at least every quarter second,
// so that the end of the wait comes late by one look at the most.
constexpr uint32_t kLooksPerBound = 8;
constexpr uint32_t kLongestLook = 250;

uint32_t LookInterval(uint32_t limit)
{
    uint32_t interval = limit / kLooksPerBound;
    if (interval > kLongestLook) return kLongestLook;
    return interval > 0 ? interval : 1;
}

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

// Waits for the transfer until `limit` milliseconds have passed with no byte
// acknowledged by the peer. The bound is meant for a peer that stops, not one
// that reads slowly: Linux reports a socket writable only once a large part of
// its send buffer has drained, which a steady reader of a few kB/s takes far
// longer than the bound to do, and a reply comes only after the server has
// read all the bytes still on their way. The count is looked at several times
// per bound and the bound runs again from the last look that saw it grow: an
// acknowledgement early in the wait (the peer's receive buffer filling, a
// hello in flight) moves the end by no more than the time to that look, where
// counting it at the end of a whole bound would wait twice the bound.
bool AwaitTransfer(IoHandle handle, OverlappedRecord* overlapped, uint32_t limit)
{
    if (limit == kInfinite) return WaitForOverlapped(handle, overlapped, kInfinite);
    PeerProgress progress(handle, limit);
    const uint32_t interval = LookInterval(limit);
    TimeLimit quiet(limit);
    for (;;) {
        uint32_t left = quiet.Left();
        if (WaitForOverlapped(handle, overlapped, left < interval ? left : interval)) return true;
        if (LastErrorCode() != kErrorTimeout) return false;
        if (progress.Advanced()) {
            quiet = TimeLimit(limit);
        } else if (quiet.Expired()) {
            SetLastErrorCode(kErrorTimeout); // the look may have set an error of its own
            return false;
        }
    }
}

// Waits for the transfer just started (AwaitTransfer) unless it completed at
// once, which needs no wait and so no look at the peer's progress, and
// advances the record's position by what it moved, even when it failed. A transfer that runs out of
// time is cancelled and then reaped, so that the system is done with the
// caller's buffer before we return; one that completed as the time ran out
// keeps its bytes.
bool FinishTransfer(IoHandle handle, OverlappedRecord* overlapped, uint32_t limit, bool completedAtOnce,
                    uint32_t& moved)
{
    moved = 0;
    bool done;
    if (completedAtOnce || AwaitTransfer(handle, overlapped, limit)) {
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

} // namespace

bool OverlappedWrite(IoHandle handle, const void* data, uint32_t length, OverlappedRecord* overlapped)
{
    const char* bytes = static_cast<const char*>(data);
    uint32_t written = 0;
    do {
        bool atOnce = StartOverlappedWrite(handle, bytes + written, length - written, overlapped);
        if (!atOnce && !IsUnderWay(LastErrorCode())) return false;
        uint32_t moved = 0;
        if (!FinishTransfer(handle, overlapped, overlapped->waitLimit, atOnce, moved)) return false;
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
    return OverlappedReadWithin(handle, buffer, length, overlapped, overlapped->waitLimit);
}

bool OverlappedReadWithin(IoHandle handle, void* data, uint32_t& length, OverlappedRecord* overlapped, uint32_t limit)
{
    char* buffer = static_cast<char*>(data);
    const uint32_t capacity = length;
    uint32_t received = 0;
    bool moreData;
    do {
        moreData = false;
        bool atOnce = StartOverlappedRead(handle, buffer + received, capacity - received, overlapped);
        if (!atOnce) {
            uint32_t error = LastErrorCode();
            if (error == kErrorMoreData) moreData = true;
            else if (!IsUnderWay(error)) return false;
        }
        uint32_t moved = 0;
        if (!FinishTransfer(handle, overlapped, limit, atOnce, moved)) return false;
        received += moved;
    } while (moreData && received < capacity);
    length = received;
    return true;
}
