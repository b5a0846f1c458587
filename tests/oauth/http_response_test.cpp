// The response reader against responses written by hand from RFC 9112: each
// framing, interim responses, the bound, and what is refused. Every case is
// fed whole and a byte at a time, which must read the same.
#include "oauth/http_response.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Read {
    HttpRead result;
    int status;
    std::string body;
};

// Feeds `bytes` in pieces of `step` (0: all at once), then the end of the
// connection when `close` and the reader still wants more.
Read ReadAll(const std::string& bytes, size_t step, bool close)
{
    HttpResponseReader reader;
    HttpRead result = HttpRead::kMore;
    size_t piece = step ? step : bytes.size();
    for (size_t at = 0; at < bytes.size() && result == HttpRead::kMore; at += piece)
        result = reader.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    if (result == HttpRead::kMore && close) result = reader.Finish();
    return {result, reader.Status(), reader.Body()};
}

TEST(HttpResponseReader, FramingsWrittenByHand)
{
    const struct {
        const char* name;
        std::string bytes;
        bool close;
        HttpRead result;
        int status;
        std::string body;
    } cases[] = {
        {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, HttpRead::kDone, 200, "hello"},
        {"bytes after the length are not the body", "HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nhello", false,
         HttpRead::kDone, 200, "he"},
        {"chunked with an extension and a trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\nA\r\n, world!!!\r\n0\r\nT: v\r\n\r\n",
         false, HttpRead::kDone, 200, "hello, world!!!"},
        {"chunked wins over a length",
         "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: Chunked\r\n\r\n"
         "3\r\nabc\r\n0\r\n\r\n",
         false, HttpRead::kDone, 200, "abc"},
        {"read to the close", "HTTP/1.0 400 Bad Request\r\nContent-Type: application/json\r\n\r\n{\"error\":\"x\"}",
         true, HttpRead::kDone, 400, "{\"error\":\"x\"}"},
        {"bare line feeds", "HTTP/1.1 401 Unauthorized\nContent-Length: 2\n\nno", false, HttpRead::kDone, 401, "no"},
        {"an interim response first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx",
         false, HttpRead::kDone, 200, "x"},
        {"no body for 204", "HTTP/1.1 204 No Content\r\n\r\n", false, HttpRead::kDone, 204, ""},
        {"a redirect is a response like any", "HTTP/1.1 302 Found\r\nLocation: https://x/\r\nContent-Length: 0\r\n\r\n",
         false, HttpRead::kDone, 302, ""},
        {"cut short in the body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello", true, HttpRead::kMalformed, 200,
         "hello"},
        {"cut short in the head", "HTTP/1.1 200 OK\r\nContent-Le", true, HttpRead::kMalformed, 0, ""},
        {"cut short in the chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", true,
         HttpRead::kMalformed, 200, "hel"},
        {"no status line", "HTTP/2 200\r\n\r\n", false, HttpRead::kMalformed, 0, ""},
        {"not HTTP at all", "220 smtp.example.com ESMTP\r\n\r\n", false, HttpRead::kMalformed, 0, ""},
        {"a coding not asked for", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", false, HttpRead::kMalformed,
         200, ""},
        {"a list of lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5, 5\r\n\r\nhello", false, HttpRead::kMalformed, 200,
         ""},
        {"a chunk size that is no number", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false,
         HttpRead::kMalformed, 200, ""},
        {"no line end after a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n", false,
         HttpRead::kMalformed, 200, "a"},
        {"a length beyond the bound", "HTTP/1.1 200 OK\r\nContent-Length: 65537\r\n\r\n", false, HttpRead::kTooLarge,
         200, ""},
        {"a chunk beyond the bound", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10001\r\n", false,
         HttpRead::kTooLarge, 200, ""},
    };
    for (const auto& c : cases) {
        for (size_t step : {size_t(0), size_t(1)}) {
            Read read = ReadAll(c.bytes, step, c.close);
            EXPECT_EQ(read.result, c.result) << c.name << ", step " << step;
            EXPECT_EQ(read.status, c.status) << c.name << ", step " << step;
            EXPECT_EQ(read.body, c.body) << c.name << ", step " << step;
        }
    }
}

TEST(HttpResponseReader, NothingBeyondTheBoundIsKept)
{
    const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    // The head and the body together at the bound are read; one byte more is refused.
    std::string body(kHttpResponseLimit - head.size(), 'x');
    EXPECT_EQ(ReadAll(head + body, 4096, true).result, HttpRead::kDone);
    Read over = ReadAll(head + body + "y", 4096, true);
    EXPECT_EQ(over.result, HttpRead::kTooLarge);
    EXPECT_LE(over.body.size(), kHttpResponseLimit);
    // Ten megabytes in 16 KiB reads end at the first read past the bound.
    HttpResponseReader reader;
    const std::string piece(16 * 1024, 'z');
    EXPECT_EQ(reader.Feed(head.data(), head.size()), HttpRead::kMore);
    size_t fed = 0;
    HttpRead result = HttpRead::kMore;
    while (result == HttpRead::kMore && fed < 10 * 1024 * 1024) {
        result = reader.Feed(piece.data(), piece.size());
        fed += piece.size();
    }
    EXPECT_EQ(result, HttpRead::kTooLarge);
    EXPECT_LE(fed, kHttpResponseLimit + piece.size());
    EXPECT_EQ(reader.Feed("more", 4), HttpRead::kTooLarge) << "stays refused";
}

TEST(HttpResponseReader, HeaderFieldsByNameWhateverTheCase)
{
    HttpResponseReader reader;
    std::string bytes = "HTTP/1.1 200 OK\r\nContent-Type:  application/json \r\nX-A: 1\r\nContent-Length: 0\r\n\r\n";
    ASSERT_EQ(reader.Feed(bytes.data(), bytes.size()), HttpRead::kDone);
    EXPECT_EQ(reader.Header("content-type"), "application/json");
    EXPECT_EQ(reader.Header("X-A"), "1");
    EXPECT_EQ(reader.Header("X-B"), "");
}

} // namespace
