// The gathering of a message's bytes into large writes. A serialisation makes
// many small pieces (header lines, 4 KB of text, 100 encoded lines of an
// attachment); each transfer costs a system call, and on Windows a round trip
// through the overlapped machinery, so the pieces are gathered into one
// buffer and handed to OverlappedWrite when it is full and when the owner
// flushes it. The bytes and their order are those of the pieces.
//
// A sink gathers for one handle and record, or for one writer, and is handed
// by its owner to everything that writes there: the body parts' WriteTo, the
// dump's command lines, the end of data. A sink with neither a record nor a
// writer has nowhere to send its bytes, and every write to it fails.
//
// The buffer starts at kOutputSinkFirstCapacity bytes, as much as a small mail
// needs, and doubles while the bytes gathered need more, up to
// kOutputSinkCapacity; it grows before it goes out, so the transfers are those
// of a buffer of the full size from the start (a buffer that cannot grow goes
// out as it is). When not even the first buffer can be had the sink passes every
// piece straight through. After a failed transfer every later write fails without a
// transfer. What is still gathered when a sink goes away is dropped: the owner
// flushes it, also after a failure when what was written must stay written.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/io.h"
#include "stream/stream_writer.h"

// 256 KiB: large enough that a transfer's fixed cost vanishes against its bytes,
// small enough to be held by every call that needs it.
constexpr uint32_t kOutputSinkCapacity = 256 * 1024;
// 16 KiB: a small mail whole, without mapping the full buffer for it.
constexpr uint32_t kOutputSinkFirstCapacity = 16 * 1024;

class COutputSink {
public:
    // With a writer, every transfer goes through it; without, OverlappedWrite.
    COutputSink(IoHandle output, OverlappedRecord* overlapped, CStreamWriter* writer = nullptr);
    COutputSink(const COutputSink&) = delete;
    COutputSink& operator=(const COutputSink&) = delete;

    // Gathers the bytes; a full buffer goes out and the rest follows it.
    bool Write(const void* data, uint32_t length);
    // As Write, but the bytes reach the handle in one transfer, together with
    // what is gathered before and perhaps after them.
    bool WriteWhole(const void* data, uint32_t length);
    // Writes what is gathered. True when nothing failed since the sink was made.
    bool Flush();

private:
    bool Transfer(const void* data, uint32_t length);
    // Makes room for `needed` gathered bytes in all, up to kOutputSinkCapacity.
    bool GrowFor(uint64_t needed);
    uint32_t Room() const { return capacity_ - size_; }

    IoHandle output_;
    OverlappedRecord* overlapped_;
    CStreamWriter* writer_;
    std::unique_ptr<char[]> buffer_;
    uint32_t capacity_ = 0;
    uint32_t size_ = 0;
    bool failed_;
};
