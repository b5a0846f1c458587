#include "oauth/form_body.h"

#include <cstring>

namespace {

bool StaysAsItIs(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
           c == '.' || c == '_';
}

} // namespace

void FormBody::AppendEncoded(const char* data, size_t size)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string& out = text_.Text();
    for (size_t i = 0; i < size; ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (StaysAsItIs(c)) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
}

void FormBody::Add(const char* name, const std::string& value)
{
    if (!text_.Empty()) text_.Text().push_back('&');
    AppendEncoded(name, std::strlen(name));
    text_.Text().push_back('=');
    AppendEncoded(value.data(), value.size());
}
