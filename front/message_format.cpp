#include "front/message_format.h"

namespace {

void AppendDecimal(std::u16string& out, int32_t value)
{
    char16_t digits[12];
    int n = 0;
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        digits[n++] = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) out += u'-';
    while (n) out += digits[--n];
}

} // namespace

void MessageArg::AppendTo(std::u16string& out, char16_t conversion) const
{
    // An argument of another kind than its conversion asks for is written as
    // that conversion reads it, so a wrong call never reads past its argument.
    switch (conversion) {
    case u'd': AppendDecimal(out, kind_ == Kind::Integer ? integer_ : 0); break;
    case u's':
        if (kind_ == Kind::Wide && wide_) out += wide_;
        else if (kind_ == Kind::Narrow && narrow_)
            for (const char* p = narrow_; *p; ++p) out += static_cast<char16_t>(static_cast<unsigned char>(*p));
        else if (kind_ == Kind::Integer) AppendDecimal(out, integer_);
        else out += u"(null)";
        break;
    case u'S':
        if (kind_ == Kind::Narrow && narrow_)
            for (const char* p = narrow_; *p; ++p) out += static_cast<char16_t>(static_cast<unsigned char>(*p));
        else if (kind_ == Kind::Wide && wide_) out += wide_;
        else if (kind_ == Kind::Integer) AppendDecimal(out, integer_);
        else out += u"(null)";
        break;
    default: break;
    }
}

std::u16string FormatMessageText(const char16_t* pattern, std::initializer_list<MessageArg> args)
{
    std::u16string out;
    const MessageArg* next = args.begin();
    for (const char16_t* p = pattern; *p && out.size() < kFormattedMessageLimit; ++p) {
        if (*p != u'%') {
            out += *p;
            continue;
        }
        char16_t conversion = p[1];
        if (conversion == u'%') {
            out += u'%';
            ++p;
        } else if (conversion == u'd' || conversion == u's' || conversion == u'S') {
            if (next != args.end()) next++->AppendTo(out, conversion);
            ++p;
        } else {
            out += u'%';
        }
    }
    if (out.size() > kFormattedMessageLimit) out.resize(kFormattedMessageLimit);
    return out;
}
