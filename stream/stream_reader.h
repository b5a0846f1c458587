// Where a reader's bytes come from when not straight from a handle: a layer
// under the connection that changes the bytes on their way (TLS), read in the
// pieces that the reader asks for.
#pragma once

#include <cstdint>

class CStreamReader {
public:
    // As OverlappedReadWithin (stream/overlapped_transfer.h): `length` capacity
    // in, bytes received out (0 when the peer has closed); the wait bounded by
    // `limit` milliseconds.
    virtual bool ReadWithin(void* buffer, uint32_t& length, uint32_t limit) = 0;

protected:
    ~CStreamReader() = default;
};
