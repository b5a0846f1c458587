#include "oauth/base64_text.h"

#include <cstdint>

namespace {

const char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The value of a standard base64 digit; -1 for anything else.
int DigitValue(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

void AppendBase64Url(const void* data, size_t size, std::string& out)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kUrlAlphabet[(group >> shift) & 63]);
    }
    size_t rest = size - i;
    if (rest == 0) return;
    uint32_t group = bytes[i] << 16;
    if (rest == 2) group |= bytes[i + 1] << 8;
    out.push_back(kUrlAlphabet[(group >> 18) & 63]);
    out.push_back(kUrlAlphabet[(group >> 12) & 63]);
    if (rest == 2) out.push_back(kUrlAlphabet[(group >> 6) & 63]);
}

bool DecodeBase64(const char* text, size_t length, std::string& out)
{
    const size_t start = out.size();
    uint32_t group = 0;
    int digits = 0;
    size_t padding = 0;
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (IsSpace(c)) continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        int value = DigitValue(c);
        // A digit after padding: the padding was not at the end.
        if (value < 0 || padding > 0) {
            out.resize(start);
            return false;
        }
        group = (group << 6) | static_cast<uint32_t>(value);
        if (++digits == 4) {
            out.push_back(static_cast<char>(group >> 16));
            out.push_back(static_cast<char>(group >> 8));
            out.push_back(static_cast<char>(group));
            group = 0;
            digits = 0;
        }
    }
    // A last group of one digit carries no whole byte; padding must fill the
    // group it ends, when there is any.
    bool whole = digits != 1 && (padding == 0 || static_cast<size_t>(digits) + padding == 4);
    if (!whole) {
        out.resize(start);
        return false;
    }
    if (digits == 2) out.push_back(static_cast<char>(group >> 4));
    if (digits == 3) {
        out.push_back(static_cast<char>(group >> 10));
        out.push_back(static_cast<char>(group >> 2));
    }
    return true;
}
