// Comparisons of protocol words (URL schemes, header names, token types) that
// ignore the case of ASCII letters alone, whatever the locale; and the port
// number of a URL or a proxy setting.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ascii_case.h"

inline bool EqualsAsciiNoCase(const std::string& text, const char* word)
{
    size_t i = 0;
    for (; word[i] != '\0'; ++i)
        if (i >= text.size() ||
            FoldAscii(static_cast<unsigned char>(text[i])) != FoldAscii(static_cast<unsigned char>(word[i])))
            return false;
    return i == text.size();
}

// A port of 1 to 65535 written in decimal digits alone (no sign, no blanks).
inline bool ParsePort(const std::string& digits, uint16_t& port)
{
    if (digits.empty() || digits.size() > 5) return false;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}
