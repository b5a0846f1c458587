// The message as BDAT chunks (RFC 3030): the pieces that the data section's
// sink gathers (stream/output_sink.h) each become one chunk, "BDAT <size>"
// and its bytes in one write, and the last piece, held back until the sink
// is flushed, goes as "BDAT <size> LAST". The serialisation writes the DATA
// form (a leading "." doubled); each piece loses the doubled dots here, so
// the server keeps the very bytes that DATA would have given it, the CR LF
// that ends the last line included.
//
// Commands that go before the first chunk (a pipelined envelope) join its
// write, and text after the last one (QUIT) joins the last write. Without
// pipelining, each chunk but the last waits for its reply before the next;
// with it, the replies are read after the last chunk (Chunks() of them). A
// refused chunk or a failed write fails the next Write, which ends the
// serialisation; a chunk that was written stays written, and the transaction
// then has no last chunk, so the server has no message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "stream/output_sink.h"

class CSmtpExchange;

class CMessageChunks final : public CStreamWriter {
public:
    // `before`: commands for the first write; `pipelined`: whether chunks
    // go out without waiting for each reply.
    CMessageChunks(CSmtpExchange& exchange, std::string before, bool pipelined);

    bool Write(const void* data, uint32_t length) override;
    // The last chunk, with `after` in its write.
    bool Finish(const char* after);

    // Chunks written and not yet answered.
    size_t Unanswered() const { return unanswered_; }
    // A chunk's reply refused it (kept in the session's outcome).
    bool Refused() const { return refused_; }

private:
    void TakeUnstuffed(const char* data, uint32_t length);
    bool SendHeld(bool last, const char* after);

    CSmtpExchange& exchange_;
    std::string out_;  // what the next write sends: commands, chunk header, bytes
    std::string held_; // the last piece, unstuffed, until the next piece or Finish
    bool pipelined_;
    bool lineStart_ = true;
    bool afterCr_ = false;
    bool failed_ = false;
    bool refused_ = false;
    size_t unanswered_ = 0;
};
