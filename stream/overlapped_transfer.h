// Every byte that goes to the server or to a file goes through OverlappedWrite,
// and every byte that comes back through OverlappedRead. Each transfer is
// started and waited for before the routine returns; the wait is bounded by the
// record's waitLimit (kInfinite for none), and a transfer that runs out of time
// is cancelled and fails. After every completed transfer the record's 64-bit
// position (Offset, OffsetHigh) advances by the bytes moved.
//
// These transfers know nothing of what the bytes mean.
#pragma once

#include <cstdint>

#include "platform/io.h"

// True when all `length` bytes were written. A write of 0 bytes issues one
// zero-length write.
bool OverlappedWrite(IoHandle handle, const void* data, uint32_t length, OverlappedRecord* overlapped);

// `length`: capacity in, bytes received out (0 when the peer has closed).
bool OverlappedRead(IoHandle handle, void* buffer, uint32_t& length, OverlappedRecord* overlapped);

// OverlappedRead with the wait bounded by `limit` milliseconds instead of the
// record's waitLimit, for a caller whose several reads share one bound.
bool OverlappedReadWithin(IoHandle handle, void* buffer, uint32_t& length, OverlappedRecord* overlapped,
                          uint32_t limit);
