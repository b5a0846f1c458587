// The mail protocol's framing over the stream's transfers (stream/): whole
// server replies, bounded command formatting, and the sizes of their buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/io.h"
#include "stream/stream_reader.h"

// Reads one whole server reply: until its last line has arrived (a line ending
// in LF whose fourth character is not "-"), the server closes, or the record's
// waitLimit, which bounds the whole reply, runs out (a failure). `length`:
// capacity in, bytes kept out (also when the read fails part-way); bytes
// beyond the capacity are read and dropped, so the next reply starts clean.
// Nothing is added to the buffer.
bool ReadReply(IoHandle handle, char* buffer, uint32_t& length, OverlappedRecord* overlapped);
// The same through a layer, the whole reply bounded by `waitLimit`.
bool ReadReply(CStreamReader& reader, char* buffer, uint32_t& length, uint32_t waitLimit);
// A reply that is read whole or not at all (the EHLO reply, each of whose
// lines may be the capability the session needs): as ReadReply, but a reply
// that does not end within the capacity fails with kErrorMoreData and nothing
// more of it is read.
bool ReadWholeReply(CStreamReader& reader, char* buffer, uint32_t& length, uint32_t waitLimit);
bool ReadWholeReply(IoHandle handle, char* buffer, uint32_t& length, OverlappedRecord* overlapped);
// One reply of several that a pipelined group of commands awaits: as
// ReadReply, but the reply starts with the bytes in `ahead` and ends with its
// last line; what follows it (the start of the next reply) goes back into
// `ahead` for the next read.
bool ReadReplyAhead(CStreamReader& reader, char* buffer, uint32_t& length, uint32_t waitLimit, std::string& ahead);
bool ReadReplyAhead(IoHandle handle, char* buffer, uint32_t& length, OverlappedRecord* overlapped, std::string& ahead);

// Command buffers hold 1001 characters and a terminator.
constexpr size_t kCommandLimit = 1001;
constexpr size_t kRecipientCommandLimit = 1000;
constexpr uint32_t kReplyCapacity = 1000;
// Far above the EHLO reply of any real server (a few hundred bytes), and a
// bound on what a hostile one can make the session hold.
constexpr uint32_t kWholeReplyLimit = 64 * 1024;

// The length of a command spelt out in full, such as "QUIT\r\n", without its terminator.
template <size_t N>
constexpr uint32_t CommandLength(const char (&)[N])
{
    return static_cast<uint32_t>(N - 1);
}

// Bounded formatting: the text's length when it fits in `limit` characters
// (the buffer has room for limit + 1), negative when it does not.
int FormatCommand(char* buffer, size_t limit, const char* format, ...);
