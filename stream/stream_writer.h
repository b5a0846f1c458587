// Where a sink's bytes go instead of straight to its handle: a layer under the
// connection that changes the bytes on their way (TLS, or the connection's own
// transport), written in the pieces that the sink (stream/output_sink.h) hands
// it. The writer's counterpart for reading is CStreamReader
// (stream/stream_reader.h).
#pragma once

#include <cstdint>

class CStreamWriter {
public:
    // True when every byte went out; false at the first failure.
    virtual bool Write(const void* data, uint32_t length) = 0;

protected:
    ~CStreamWriter() = default;
};
