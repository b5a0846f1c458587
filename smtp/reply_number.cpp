#include "smtp/reply_number.h"

#include <climits>

int32_t LeadingNumber(const char* text)
{
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > int64_t(INT_MAX) + 1) value = int64_t(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int32_t>(value);
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool EndsReplyCode(char c) { return c == ' ' || c == '-' || c == '\r' || c == '\n' || c == '\0'; }

} // namespace

int32_t ReplyCodeOf(const char* reply)
{
    if (!IsDigit(reply[0]) || !IsDigit(reply[1]) || !IsDigit(reply[2]) || !EndsReplyCode(reply[3])) return 0;
    return (reply[0] - '0') * 100 + (reply[1] - '0') * 10 + (reply[2] - '0');
}

bool HasReplyCode(const char* reply, int32_t code) { return code != 0 && ReplyCodeOf(reply) == code; }
