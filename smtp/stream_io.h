// Every byte that goes to the server or to a file goes through OverlappedWrite,
// and every reply comes in through OverlappedRead. Each transfer is started and
// waited for before the routine returns; the wait is bounded by the record's
// waitLimit (kInfinite for none), and a transfer that runs out of time is
// cancelled and fails. After every completed transfer the record's 64-bit
// position (Offset, OffsetHigh) advances by the bytes moved.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/io.h"

// True when all `length` bytes were written. A write of 0 bytes issues one
// zero-length write.
bool OverlappedWrite(IoHandle handle, const void* data, uint32_t length, OverlappedRecord* overlapped);

// `length`: capacity in, bytes received out (0 when the peer has closed).
bool OverlappedRead(IoHandle handle, void* buffer, uint32_t& length, OverlappedRecord* overlapped);

// Reads one whole server reply: until its last line has arrived (a line ending
// in LF whose fourth character is not "-"), the server closes, or the record's
// waitLimit, which bounds the whole reply, runs out (a failure). `length`:
// capacity in, bytes kept out (also when the read fails part-way); bytes
// beyond the capacity are read and dropped, so the next reply starts clean.
// Nothing is added to the buffer.
bool ReadReply(IoHandle handle, char* buffer, uint32_t& length, OverlappedRecord* overlapped);

// Writes the command, reads one whole reply into `replyBuffer` (terminated) and
// returns whether its reply code (smtp/reply_number.h) is the one that
// `expectedCode` spells, e.g. "250".
bool SendCommand(IoHandle handle, const char* command, uint32_t commandLength, char* replyBuffer, uint32_t& replyLength,
                 uint32_t replyCapacity, const char* expectedCode, OverlappedRecord* overlapped);

// A layer that the transfers of one handle and record pass through on this
// thread while it lives (the session's TLS): OverlappedWrite and the reads
// below hand their bytes to it instead of to the handle, and the layer moves
// what it makes of them with the raw transfers. Found by the pair, as the
// output sinks are, so that the body parts and the replies need not know it.
class CStreamLayer {
public:
    CStreamLayer(IoHandle handle, OverlappedRecord* record);
    virtual ~CStreamLayer();
    CStreamLayer(const CStreamLayer&) = delete;
    CStreamLayer& operator=(const CStreamLayer&) = delete;

    // All `length` bytes, as OverlappedWrite.
    virtual bool LayerWrite(const void* data, uint32_t length) = 0;
    // As OverlappedRead (0 bytes: the peer has closed), the wait bounded by `limit`.
    virtual bool LayerRead(void* buffer, uint32_t& length, uint32_t limit) = 0;

    static CStreamLayer* For(IoHandle handle, const OverlappedRecord* record);

protected:
    IoHandle handle_;
    OverlappedRecord* record_;

private:
    CStreamLayer* outer_;
};

// The transfers on the handle itself, past any layer.
bool RawWrite(IoHandle handle, const void* data, uint32_t length, OverlappedRecord* overlapped);
bool RawReadWithin(IoHandle handle, void* buffer, uint32_t& length, OverlappedRecord* overlapped, uint32_t limit);

// Command buffers hold 1001 characters and a terminator.
constexpr size_t kCommandLimit = 1001;
constexpr size_t kRecipientCommandLimit = 1000;
constexpr uint32_t kReplyCapacity = 1000;

// Bounded formatting: the text's length when it fits in `limit` characters
// (the buffer has room for limit + 1), negative when it does not.
int FormatCommand(char* buffer, size_t limit, const char* format, ...);
