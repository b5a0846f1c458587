#include "oauth/http_response.h"

#include <cstring>

#include "oauth/ascii_text.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Trimmed(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return std::string();
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// "HTTP/1.x SSS ...": the status, or 0 when the line is no status line.
int StatusOf(const std::string& line)
{
    if (line.size() < 12 || line.compare(0, 7, "HTTP/1.") != 0 || !IsDigit(line[7]) || line[8] != ' ') return 0;
    if (!IsDigit(line[9]) || !IsDigit(line[10]) || !IsDigit(line[11])) return 0;
    if (line.size() > 12 && line[12] != ' ' && line[12] != '\r') return 0;
    int status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    return status >= 100 ? status : 0;
}

// A decimal Content-Length no larger than the response may be; false on
// anything else (a list of lengths included).
bool ParseLength(const std::string& text, size_t& length)
{
    if (text.empty() || text.size() > 9) return false;
    length = 0;
    for (char c : text) {
        if (!IsDigit(c)) return false;
        length = length * 10 + static_cast<size_t>(c - '0');
    }
    return true;
}

} // namespace

HttpResponseReader::HttpResponseReader() : raw_(kHttpResponseLimit), body_(kHttpResponseLimit) {}

HttpRead HttpResponseReader::Fail(HttpRead result)
{
    stage_ = Stage::kDone;
    end_ = result;
    return result;
}

HttpRead HttpResponseReader::Feed(const char* data, size_t size)
{
    if (stage_ == Stage::kDone) return end_;
    if (size > kHttpResponseLimit - received_) return Fail(HttpRead::kTooLarge);
    received_ += size;
    // Parsed bytes make room, so the buffer never needs more than its reserve.
    raw_.Text().erase(0, taken_);
    taken_ = 0;
    raw_.Text().append(data, size);
    return Advance();
}

HttpRead HttpResponseReader::Finish()
{
    if (stage_ == Stage::kDone) return end_;
    if (stage_ == Stage::kToClose) {
        stage_ = Stage::kDone;
        return end_ = HttpRead::kDone;
    }
    return Fail(HttpRead::kMalformed);
}

size_t HttpResponseReader::LineEnd() const
{
    size_t lf = raw_.Text().find('\n', taken_);
    return lf == std::string::npos ? lf : lf + 1;
}

std::string HttpResponseReader::Header(const char* name) const
{
    size_t at = head_.find('\n');
    while (at != std::string::npos && at + 1 < head_.size()) {
        size_t next = head_.find('\n', at + 1);
        std::string line = head_.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        size_t colon = line.find(':');
        if (colon != std::string::npos && EqualsAsciiNoCase(line.substr(0, colon), name))
            return Trimmed(line.substr(colon + 1));
        at = next;
    }
    return std::string();
}

HttpRead HttpResponseReader::Advance()
{
    const std::string& raw = raw_.Text();
    for (;;) {
        switch (stage_) {
        case Stage::kHead: {
            // The head ends at its first empty line, with CRLF or a bare LF.
            size_t end = raw.find("\n\r\n", taken_);
            size_t bare = raw.find("\n\n", taken_);
            if (end == std::string::npos && bare == std::string::npos) return HttpRead::kMore;
            size_t headEnd = bare != std::string::npos && (end == std::string::npos || bare < end) ? bare + 2 : end + 3;
            HttpRead head = ParseHead(headEnd);
            if (head != HttpRead::kMore) return head;
            break;
        }
        case Stage::kLength:
        case Stage::kChunkData: {
            size_t available = raw.size() - taken_;
            size_t piece = available < left_ ? available : left_;
            body_.Text().append(raw, taken_, piece);
            taken_ += piece;
            left_ -= piece;
            if (left_ > 0) return HttpRead::kMore;
            if (stage_ == Stage::kLength) {
                stage_ = Stage::kDone;
                return end_ = HttpRead::kDone;
            }
            stage_ = Stage::kChunkDataEnd;
            break;
        }
        case Stage::kChunkDataEnd: {
            size_t end = LineEnd();
            if (end == std::string::npos) return HttpRead::kMore;
            std::string line = raw.substr(taken_, end - taken_);
            taken_ = end;
            if (line != "\r\n" && line != "\n") return Fail(HttpRead::kMalformed);
            stage_ = Stage::kChunkSize;
            break;
        }
        case Stage::kChunkSize: {
            HttpRead size = TakeChunkSize();
            if (size != HttpRead::kDone) return size;
            break;
        }
        case Stage::kTrailers: return TakeTrailers();
        case Stage::kToClose:
            body_.Text().append(raw, taken_, std::string::npos);
            taken_ = raw.size();
            return HttpRead::kMore;
        case Stage::kDone: return end_;
        }
    }
}

HttpRead HttpResponseReader::ParseHead(size_t headEnd)
{
    head_ = raw_.Text().substr(taken_, headEnd - taken_);
    taken_ = headEnd;
    status_ = StatusOf(head_.substr(0, head_.find('\n')));
    if (status_ == 0) return Fail(HttpRead::kMalformed);
    // An interim response: the final one follows it.
    if (status_ < 200) {
        head_.clear();
        return HttpRead::kMore;
    }
    return SetFraming();
}

HttpRead HttpResponseReader::SetFraming()
{
    std::string coding = Header("Transfer-Encoding");
    std::string length = Header("Content-Length");
    if (status_ == 204 || status_ == 304) {
        stage_ = Stage::kDone;
        return end_ = HttpRead::kDone;
    }
    if (!coding.empty()) {
        // No other coding was asked for, so none can be undone.
        if (!EqualsAsciiNoCase(coding, "chunked")) return Fail(HttpRead::kMalformed);
        stage_ = Stage::kChunkSize;
        return HttpRead::kMore;
    }
    if (!length.empty()) {
        if (!ParseLength(length, left_)) return Fail(HttpRead::kMalformed);
        if (left_ > kHttpResponseLimit) return Fail(HttpRead::kTooLarge);
        stage_ = Stage::kLength;
        if (left_ == 0) {
            stage_ = Stage::kDone;
            return end_ = HttpRead::kDone;
        }
        return HttpRead::kMore;
    }
    stage_ = Stage::kToClose;
    return HttpRead::kMore;
}

// "hex-size [; extensions] CRLF"; a size of 0 ends the chunks.
HttpRead HttpResponseReader::TakeChunkSize()
{
    size_t end = LineEnd();
    if (end == std::string::npos) return HttpRead::kMore;
    const std::string& raw = raw_.Text();
    size_t digits = 0;
    size_t size = 0;
    for (size_t i = taken_; i < end && HexValue(raw[i]) >= 0; ++i, ++digits) {
        if (digits >= 8) return Fail(HttpRead::kTooLarge);
        size = size * 16 + static_cast<size_t>(HexValue(raw[i]));
    }
    char after = raw[taken_ + digits];
    if (digits == 0 || (after != ';' && after != '\r' && after != '\n' && after != ' ' && after != '\t'))
        return Fail(HttpRead::kMalformed);
    if (size > kHttpResponseLimit) return Fail(HttpRead::kTooLarge);
    taken_ = end;
    left_ = size;
    stage_ = size == 0 ? Stage::kTrailers : Stage::kChunkData;
    return HttpRead::kDone;
}

// Trailer fields up to the empty line that ends the message; none is used.
HttpRead HttpResponseReader::TakeTrailers()
{
    for (;;) {
        size_t end = LineEnd();
        if (end == std::string::npos) return HttpRead::kMore;
        bool empty = end - taken_ <= 2 && (raw_.Text()[taken_] == '\r' || raw_.Text()[taken_] == '\n');
        taken_ = end;
        if (empty) {
            stage_ = Stage::kDone;
            return end_ = HttpRead::kDone;
        }
    }
}
