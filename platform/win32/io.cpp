// The record is the system's OVERLAPPED followed by our wait bound, so it is
// handed to the system as it stands.
//
// Sockets are written and read with WSASend and WSARecv, files with WriteFile
// and ReadFile, all with the caller's record and its event. The socket calls
// are the same overlapped transfers as WriteFile and ReadFile on a socket
// handle, but Wine's WriteFile on a socket never moves a pending write on once
// the socket's buffers are full, so the mail would stall until the time-out.
#include "platform/io.h"

#include <cstddef>

#include <winsock2.h>
#include <windows.h>

namespace {

static_assert(offsetof(OverlappedRecord, internal) == offsetof(OVERLAPPED, Internal), "OVERLAPPED layout");
static_assert(offsetof(OverlappedRecord, internalHigh) == offsetof(OVERLAPPED, InternalHigh), "OVERLAPPED layout");
static_assert(offsetof(OverlappedRecord, offset) == offsetof(OVERLAPPED, Offset), "OVERLAPPED layout");
static_assert(offsetof(OverlappedRecord, offsetHigh) == offsetof(OVERLAPPED, OffsetHigh), "OVERLAPPED layout");
static_assert(offsetof(OverlappedRecord, event) == offsetof(OVERLAPPED, hEvent), "OVERLAPPED layout");

HANDLE AsHandle(IoHandle handle) { return reinterpret_cast<HANDLE>(handle); }
OVERLAPPED* AsOverlapped(OverlappedRecord* record) { return reinterpret_cast<OVERLAPPED*>(record); }

enum HandleKind : uint32_t { kUnknownHandle = 0, kSocketHandle = 1, kOtherHandle = 2 };

// A file on disk is never a socket; anything else is asked.
bool AskIsSocket(IoHandle handle)
{
    if (GetFileType(AsHandle(handle)) == FILE_TYPE_DISK) return false;
    int type = 0;
    int size = sizeof type;
    DWORD lastError = GetLastError();
    bool socket =
        getsockopt(static_cast<SOCKET>(handle), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size) == 0;
    SetLastError(lastError);
    return socket;
}

// Asked at the record's first transfer only: the two questions cost a server
// round trip each under Wine, and a stream's handle does not change its kind.
bool IsSocket(IoHandle handle, OverlappedRecord* record)
{
    if (record->handleKind == kUnknownHandle) record->handleKind = AskIsSocket(handle) ? kSocketHandle : kOtherHandle;
    return record->handleKind == kSocketHandle;
}

// The status that every start leaves until the transfer completes, set here as
// well, so that the last transfer's result can never be taken for this one's.
void MarkUnderWay(OverlappedRecord* record)
{
    record->internal = static_cast<uintptr_t>(STATUS_PENDING);
    record->internalHigh = 0;
}

} // namespace

void* CreateIoEvent() { return CreateEventW(nullptr, TRUE, TRUE, nullptr); }

bool CloseIoEvent(void* event) { return CloseHandle(event) != FALSE; }

bool StartOverlappedWrite(IoHandle handle, const void* data, uint32_t length, OverlappedRecord* record)
{
    MarkUnderWay(record);
    if (IsSocket(handle, record)) {
        WSABUF buffer{length, static_cast<char*>(const_cast<void*>(data))};
        DWORD sent = 0;
        return WSASend(static_cast<SOCKET>(handle), &buffer, 1, &sent, 0, AsOverlapped(record), nullptr) == 0;
    }
    return WriteFile(AsHandle(handle), data, length, nullptr, AsOverlapped(record)) != FALSE;
}

bool StartOverlappedRead(IoHandle handle, void* buffer, uint32_t length, OverlappedRecord* record)
{
    MarkUnderWay(record);
    if (IsSocket(handle, record)) {
        WSABUF into{length, static_cast<char*>(buffer)};
        DWORD received = 0;
        DWORD flags = 0;
        return WSARecv(static_cast<SOCKET>(handle), &into, 1, &received, &flags, AsOverlapped(record), nullptr) == 0;
    }
    return ReadFile(AsHandle(handle), buffer, length, nullptr, AsOverlapped(record)) != FALSE;
}

bool WaitForOverlapped(IoHandle, OverlappedRecord* record, uint32_t milliseconds)
{
    // A transfer that completed at once (most writes to a socket with room in
    // its buffers) has its result in the record already: waiting on the event
    // would only be another call into the system.
    if (HasOverlappedIoCompleted(AsOverlapped(record))) return true;
    DWORD result = WaitForSingleObject(record->event, milliseconds);
    if (result == WAIT_OBJECT_0) return true;
    if (result == WAIT_TIMEOUT) SetLastError(ERROR_TIMEOUT);
    return false;
}

bool GetOverlappedTransfer(IoHandle handle, OverlappedRecord* record, uint32_t& transferred, bool wait)
{
    DWORD moved = 0;
    BOOL ok = GetOverlappedResult(AsHandle(handle), AsOverlapped(record), &moved, wait ? TRUE : FALSE);
    transferred = moved;
    return ok != FALSE;
}

bool CancelOverlapped(IoHandle handle, OverlappedRecord* record)
{
    return CancelIoEx(AsHandle(handle), AsOverlapped(record)) != FALSE;
}
