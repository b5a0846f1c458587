#include "smtp/message_chunks.h"

#include <cstdio>

#include "smtp/reply_io.h"
#include "smtp/smtp_exchange.h"

CMessageChunks::CMessageChunks(CSmtpExchange& exchange, std::string before, bool pipelined)
    : exchange_(exchange), out_(std::move(before)), pipelined_(pipelined)
{}

// The receiver's rule for the DATA form (RFC 5321 4.5.2): a "." that begins
// a line is dropped; every such dot was doubled, so the rest is the text.
void CMessageChunks::TakeUnstuffed(const char* data, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i) {
        char c = data[i];
        bool dropped = lineStart_ && c == '.';
        lineStart_ = afterCr_ && c == '\n';
        afterCr_ = c == '\r';
        if (!dropped) held_ += c;
    }
}

bool CMessageChunks::SendHeld(bool last, const char* after)
{
    char header[48];
    int length = std::snprintf(header, sizeof header, last ? "BDAT %zu LAST\r\n" : "BDAT %zu\r\n", held_.size());
    out_.append(header, static_cast<size_t>(length));
    out_ += held_;
    if (after) out_ += after;
    held_.clear();
    bool sent = exchange_.SendGroup(out_.data(), out_.size());
    out_.clear();
    if (!sent) return false;
    ++unanswered_;
    if (pipelined_ || last) return true;
    char reply[kCommandLimit + 1];
    --unanswered_;
    if (exchange_.Await(SmtpStep::Bdat, reply) == CSmtpExchange::Outcome::Accepted) return true;
    refused_ = true;
    return false;
}

bool CMessageChunks::Write(const void* data, uint32_t length)
{
    if (failed_) return false;
    if (!held_.empty() && !SendHeld(false, nullptr)) {
        failed_ = true;
        return false;
    }
    TakeUnstuffed(static_cast<const char*>(data), length);
    return true;
}

bool CMessageChunks::Finish(const char* after)
{
    if (failed_) return false;
    // The CR LF before DATA's end-of-data line ends the message's last line.
    held_ += "\r\n";
    failed_ = !SendHeld(true, after);
    return !failed_;
}
