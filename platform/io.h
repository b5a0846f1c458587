// Overlapped transfers on socket and file handles.
//
// Each call here does what one Windows call does: a transfer is started with a
// record (WriteFile / ReadFile), its event is waited for (WaitForSingleObject),
// its result is taken (GetOverlappedResult) and, when the wait runs out, it is
// cancelled (CancelIoEx). On POSIX a started transfer that cannot complete at
// once is kept pending in the record's event and carried out when it is waited
// for: a send without SIGPIPE or a single recv on a socket, bounded with poll;
// a pwrite or pread at the record's offset on a file.
//
// Setting up a record for a file opened with CreateFileForOverlappedWriting
// (platform/file.h):
//
//     OverlappedRecord record;          // position 0: the file is written from its start
//     record.event = CreateIoEvent();   // manual-reset, signalled; nullptr on failure
//     record.waitLimit = kInfinite;     // or a bound in milliseconds
//     ... OverlappedWrite(file, data, length, &record) ...   (stream/overlapped_transfer.h)
//     CloseIoEvent(record.event);
//
// The record must stay where it is while a transfer is outstanding, and it
// carries one transfer at a time. Every failure sets the last error code.
#pragma once

#include <cstdint>

#include "platform/types.h"

// The layout of the Windows OVERLAPPED record (Internal, InternalHigh, Offset,
// OffsetHigh, hEvent), so that it is handed to the system as one, followed by
// the bound on each transfer's wait, which the system's record does not carry.
struct OverlappedRecord {
    uintptr_t internal = 0;
    uintptr_t internalHigh = 0;
    uint32_t offset = 0;
    uint32_t offsetHigh = 0;
    void* event = nullptr;
    uint32_t waitLimit = kInfinite; // milliseconds each transfer may wait; kInfinite waits without limit
    // What the platform learned of the handle at the record's first transfer
    // (0: nothing yet), so that it is asked once per stream: a record carries
    // the transfers of one handle until it is set up anew.
    uint32_t handleKind = 0;
};

// CreateEventW(nullptr, TRUE, TRUE, nullptr): a manual-reset event, signalled,
// for a record. nullptr on failure.
void* CreateIoEvent();

// CloseHandle on such an event.
bool CloseIoEvent(void* event);

// WriteFile(handle, data, length, nullptr, record). True when the transfer
// completed at once; otherwise false with the last error, kErrorIoPending when
// it is under way. Either way the result is taken with GetOverlappedTransfer.
bool StartOverlappedWrite(IoHandle handle, const void* data, uint32_t length, OverlappedRecord* record);

// ReadFile(handle, buffer, length, nullptr, record), as StartOverlappedWrite.
// kErrorMoreData means that a message handle holds more than the room given.
bool StartOverlappedRead(IoHandle handle, void* buffer, uint32_t length, OverlappedRecord* record);

// WaitForSingleObject(record->event, milliseconds) == WAIT_OBJECT_0: the
// transfer has completed. False with kErrorTimeout when the time ran out. A
// transfer that has already completed (HasOverlappedIoCompleted) is not waited for.
bool WaitForOverlapped(IoHandle handle, OverlappedRecord* record, uint32_t milliseconds);

// GetOverlappedResult(handle, record, &transferred, wait). Without waiting, a
// transfer still under way gives false with kErrorIoIncomplete.
bool GetOverlappedTransfer(IoHandle handle, OverlappedRecord* record, uint32_t& transferred, bool wait);

// CancelIoEx(handle, record). The transfer then completes, cancelled
// (kErrorOperationAborted) or done; GetOverlappedTransfer with waiting tells which.
bool CancelOverlapped(IoHandle handle, OverlappedRecord* record);

// A record's event, closed when it goes out of scope. Empty (Get() null) when
// the event could not be made.
class ScopedIoEvent {
public:
    ScopedIoEvent() = default;
    ~ScopedIoEvent() { Close(); }
    ScopedIoEvent(const ScopedIoEvent&) = delete;
    ScopedIoEvent& operator=(const ScopedIoEvent&) = delete;

    // Makes a new event (CreateIoEvent), closing the one held before.
    bool Create()
    {
        Close();
        event_ = CreateIoEvent();
        return event_ != nullptr;
    }
    void Close()
    {
        if (event_) CloseIoEvent(event_);
        event_ = nullptr;
    }
    void* Get() const { return event_; }

private:
    void* event_ = nullptr;
};
