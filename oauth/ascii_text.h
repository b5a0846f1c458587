// Comparisons of protocol words (URL schemes, header names, token types) that
// ignore the case of ASCII letters alone, whatever the locale.
#pragma once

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
