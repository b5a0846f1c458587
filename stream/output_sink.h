// The gathering of a message's bytes into large writes. A serialisation makes
// many small pieces (header lines, 4 KB of text, 100 encoded lines of an
// attachment); each transfer costs a system call, and on Windows a round trip
// through the overlapped machinery, so the pieces are gathered into one fixed
// buffer and handed to OverlappedWrite when it is full and when the owner
// flushes it. The bytes and their order are those of the pieces.
//
// A sink gathers for one handle and record on the thread that made it, and
// while it lives it is found by that pair: the body parts keep writing with the
// handle and record that every caller hands to WriteTo, through WriteOutput,
// and their bytes join the sink that gathers there, or go straight to
// OverlappedWrite when none does. Sinks nest (an inner one for another pair
// hides no outer one).
//
// The buffer is one allocation of kOutputSinkCapacity bytes per sink, whatever
// the size of the message; when it cannot be had the sink passes every piece
// straight through. After a failed transfer every later write fails without a
// transfer. What is still gathered when a sink goes away is dropped: the owner
// flushes it, also after a failure when what was written must stay written.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/io.h"

// 256 KiB: large enough that a transfer's fixed cost vanishes against its bytes,
// small enough to be a fixed cost of every call.
constexpr uint32_t kOutputSinkCapacity = 256 * 1024;

// Where a sink's transfers go instead of straight to its handle: a layer under
// the connection that changes the bytes on their way, written in the pieces
// that the sink hands it.
class CStreamWriter {
public:
    virtual bool Write(const void* data, uint32_t length) = 0;

protected:
    ~CStreamWriter() = default;
};

class COutputSink {
public:
    // With a writer, every transfer goes through it; without, OverlappedWrite.
    COutputSink(IoHandle output, OverlappedRecord* overlapped, CStreamWriter* writer = nullptr);
    ~COutputSink();
    COutputSink(const COutputSink&) = delete;
    COutputSink& operator=(const COutputSink&) = delete;

    // Gathers the bytes; a full buffer goes out and the rest follows it.
    bool Write(const void* data, uint32_t length);
    // As Write, but the bytes reach the handle in one transfer, together with
    // what is gathered before and perhaps after them.
    bool WriteWhole(const void* data, uint32_t length);
    // Writes what is gathered. True when nothing failed since the sink was made.
    bool Flush();

    // The sink that gathers for the pair on this thread, or null.
    static COutputSink* For(IoHandle output, const OverlappedRecord* overlapped);

private:
    bool Transfer(const void* data, uint32_t length);
    uint32_t Room() const { return capacity_ - size_; }

    IoHandle output_;
    OverlappedRecord* overlapped_;
    CStreamWriter* writer_;
    std::unique_ptr<char[]> buffer_;
    uint32_t capacity_ = 0;
    uint32_t size_ = 0;
    bool failed_ = false;
    COutputSink* outer_; // the sink that was innermost on this thread before this one
};

// A write of a part of the message: into the sink that gathers for the pair,
// or OverlappedWrite when none does.
bool WriteOutput(IoHandle output, const void* data, uint32_t length, OverlappedRecord* overlapped);
// The same for bytes that must go out in one transfer (the header block).
bool WriteOutputWhole(IoHandle output, const void* data, uint32_t length, OverlappedRecord* overlapped);
// Flushes the sink that gathers for the pair; true when there is none.
bool FlushOutput(IoHandle output, OverlappedRecord* overlapped);
