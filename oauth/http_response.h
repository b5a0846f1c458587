// The reader of one HTTP/1.1 response (RFC 9112), fed the bytes as they
// arrive: the status line, the header fields, and the body framed by
// Content-Length, by chunked transfer coding, or by the end of the connection.
// Interim 1xx responses are skipped. Everything received counts against one
// bound, kHttpResponseLimit, checked before any byte is kept, so a server
// cannot make the reader hold more than that whatever it sends.
//
// The body may carry a token: the reader's buffers are reserved once, never
// grow past their room, and are cleared when the reader goes.
#pragma once

#include <cstddef>
#include <string>

#include "smtp/secret_text.h"

constexpr size_t kHttpResponseLimit = 64 * 1024;

enum class HttpRead {
    kMore,      // the response is not complete yet
    kDone,      // the response is complete; later bytes are ignored
    kTooLarge,  // more than kHttpResponseLimit bytes
    kMalformed, // not an HTTP/1.x response, or framing that cannot be followed
};

class HttpResponseReader {
public:
    HttpResponseReader();

    // Takes the next bytes of the connection.
    HttpRead Feed(const char* data, size_t size);
    // The connection ended: the end of a body read to the close, or a
    // response cut short (kMalformed).
    HttpRead Finish();

    int Status() const { return status_; }
    const std::string& Body() const { return body_.Text(); }
    // The value of the first header field of that name (ASCII case ignored),
    // white space around it taken off; empty when there is none.
    std::string Header(const char* name) const;

private:
    enum class Stage { kHead, kLength, kChunkSize, kChunkData, kChunkDataEnd, kTrailers, kToClose, kDone };

    HttpRead Advance();
    HttpRead ParseHead(size_t headEnd);
    HttpRead SetFraming();
    HttpRead TakeChunkSize();
    HttpRead TakeTrailers();
    HttpRead Fail(HttpRead result);
    // The end of the next line from `pending_` on (the index after its LF), or npos.
    size_t LineEnd() const;

    Stage stage_ = Stage::kHead;
    SecretText raw_;   // received, not yet taken
    size_t taken_ = 0; // bytes of raw_ already parsed
    size_t received_ = 0;
    SecretText body_;
    std::string head_; // the status line and header fields of the final response
    int status_ = 0;
    size_t left_ = 0; // of the body (Content-Length) or of the current chunk
    HttpRead end_ = HttpRead::kMore;
};
