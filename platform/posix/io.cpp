// Overlapped transfers over descriptors. The event of a record is an object of
// our own that also holds the transfer under way: a transfer that cannot be done
// at once (a socket not ready) is kept there and carried out when the record is
// waited for, with poll bounding the wait. The record's Internal holds the
// transfer's status (0 or a Windows error code), InternalHigh its byte count,
// as on Windows. Files are written and read at the record's offset.
#include "platform/io.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/posix/errno_map.h"
#include "platform/posix/poll_deadline.h"

namespace {

constexpr uint32_t kErrorNotFound = 1168; // ERROR_NOT_FOUND: nothing to cancel

struct IoEvent {
    bool signalled = true;
    bool pending = false;
    bool isWrite = false;
    int fd = -1;
    void* buffer = nullptr;
    uint32_t length = 0;
};

IoEvent* EventOf(OverlappedRecord* record) { return static_cast<IoEvent*>(record->event); }

enum HandleKind : uint32_t { kUnknownHandle = 0, kSocketHandle = 1, kOtherHandle = 2 };

bool AskIsSocket(int fd)
{
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

// Asked at the record's first transfer only: a stream's descriptor does not
// change its kind, and a question per transfer is a system call per transfer.
bool IsSocket(int fd, OverlappedRecord* record)
{
    if (record->handleKind == kUnknownHandle) record->handleKind = AskIsSocket(fd) ? kSocketHandle : kOtherHandle;
    return record->handleKind == kSocketHandle;
}

off_t OffsetOf(const OverlappedRecord* record)
{
    return static_cast<off_t>((static_cast<uint64_t>(record->offsetHigh) << 32) | record->offset);
}

void Complete(OverlappedRecord* record, uint32_t status, uint32_t transferred)
{
    record->internal = status;
    record->internalHigh = transferred;
    IoEvent* event = EventOf(record);
    if (event) {
        event->pending = false;
        event->signalled = true;
    }
}

// One attempt on a socket that must not block: the bytes moved, or -1 with errno.
ssize_t TrySocketTransfer(int fd, bool isWrite, void* buffer, uint32_t length)
{
    ssize_t n;
    do {
        n = isWrite ? ::send(fd, buffer, length, MSG_NOSIGNAL | MSG_DONTWAIT)
                    : ::recv(fd, buffer, length, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n;
}

// A file transfer is done at once: at the record's offset where the file has
// positions, at the descriptor's own position where it has none (a pipe).
ssize_t FileTransfer(int fd, bool isWrite, void* buffer, uint32_t length, off_t offset)
{
    ssize_t n;
    do {
        n = isWrite ? ::pwrite(fd, buffer, length, offset) : ::pread(fd, buffer, length, offset);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno == ESPIPE) {
        do {
            n = isWrite ? ::write(fd, buffer, length) : ::read(fd, buffer, length);
        } while (n < 0 && errno == EINTR);
    }
    return n;
}

bool Start(IoHandle handle, bool isWrite, void* buffer, uint32_t length, OverlappedRecord* record)
{
    IoEvent* event = EventOf(record);
    if (!event) {
        SetLastErrorCode(kErrorInvalidParameter);
        return false;
    }
    int fd = static_cast<int>(handle);
    event->signalled = false;
    ssize_t n;
    if (IsSocket(fd, record)) {
        n = TrySocketTransfer(fd, isWrite, buffer, length);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            event->pending = true;
            event->isWrite = isWrite;
            event->fd = fd;
            event->buffer = buffer;
            event->length = length;
            record->internal = kErrorIoPending;
            record->internalHigh = 0;
            SetLastErrorCode(kErrorIoPending);
            return false;
        }
    } else {
        n = FileTransfer(fd, isWrite, buffer, length, OffsetOf(record));
        if (n == 0 && !isWrite && length > 0) {
            // ReadFile at the end of a file fails rather than reading nothing.
            Complete(record, kErrorHandleEof, 0);
            SetLastErrorCode(kErrorHandleEof);
            return false;
        }
    }
    if (n < 0) {
        uint32_t code = ErrorFromErrno(errno);
        Complete(record, code, 0);
        SetLastErrorCode(code);
        return false;
    }
    Complete(record, 0, static_cast<uint32_t>(n));
    return true;
}

} // namespace

void* CreateIoEvent() { return new (std::nothrow) IoEvent; }

bool CloseIoEvent(void* event)
{
    if (!event) {
        SetLastErrorCode(kErrorInvalidHandle);
        return false;
    }
    delete static_cast<IoEvent*>(event);
    return true;
}

bool StartOverlappedWrite(IoHandle handle, const void* data, uint32_t length, OverlappedRecord* record)
{
    return Start(handle, true, const_cast<void*>(data), length, record);
}

bool StartOverlappedRead(IoHandle handle, void* buffer, uint32_t length, OverlappedRecord* record)
{
    return Start(handle, false, buffer, length, record);
}

bool WaitForOverlapped(IoHandle, OverlappedRecord* record, uint32_t milliseconds)
{
    IoEvent* event = EventOf(record);
    if (!event) {
        SetLastErrorCode(kErrorInvalidHandle);
        return false;
    }
    const PollDeadline deadline(milliseconds);
    while (!event->signalled) {
        if (!event->pending) {
            // Started and never completed cannot happen; a wait on it would never end.
            SetLastErrorCode(kErrorInvalidParameter);
            return false;
        }
        pollfd watch{event->fd, static_cast<short>(event->isWrite ? POLLOUT : POLLIN), 0};
        int ready = ::poll(&watch, 1, deadline.NextTimeout());
        if (ready < 0 && errno != EINTR) {
            uint32_t code = ErrorFromErrno(errno);
            Complete(record, code, 0);
            break;
        }
        if (ready > 0) {
            ssize_t n = TrySocketTransfer(event->fd, event->isWrite, event->buffer, event->length);
            if (n >= 0) Complete(record, 0, static_cast<uint32_t>(n));
            else if (errno != EAGAIN && errno != EWOULDBLOCK) Complete(record, ErrorFromErrno(errno), 0);
            continue;
        }
        if (ready == 0 && deadline.Expired()) {
            SetLastErrorCode(kErrorTimeout);
            return false;
        }
    }
    return true;
}

bool GetOverlappedTransfer(IoHandle handle, OverlappedRecord* record, uint32_t& transferred, bool wait)
{
    transferred = 0;
    IoEvent* event = EventOf(record);
    if (event && !event->signalled) {
        if (!wait) {
            SetLastErrorCode(kErrorIoIncomplete);
            return false;
        }
        if (!WaitForOverlapped(handle, record, kInfinite)) return false;
    }
    transferred = static_cast<uint32_t>(record->internalHigh);
    if (record->internal != 0) {
        SetLastErrorCode(static_cast<uint32_t>(record->internal));
        return false;
    }
    return true;
}

bool CancelOverlapped(IoHandle, OverlappedRecord* record)
{
    IoEvent* event = EventOf(record);
    if (!event || !event->pending) {
        SetLastErrorCode(kErrorNotFound);
        return false;
    }
    Complete(record, kErrorOperationAborted, 0);
    return true;
}
