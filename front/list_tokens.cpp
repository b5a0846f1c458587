#include "front/list_tokens.h"

namespace {

// Where the next separator outside double quotes stands, from `start` on.
size_t FindSeparatorOutsideQuotes(const std::u16string& text, const char16_t* separators, size_t start)
{
    bool inQuotes = false;
    for (size_t i = start; i < text.size(); ++i) {
        char16_t c = text[i];
        if (inQuotes && c == u'\\') {
            ++i;
        } else if (c == u'"') {
            inQuotes = !inQuotes;
        } else if (!inQuotes &&
                   std::char_traits<char16_t>::find(separators, std::char_traits<char16_t>::length(separators), c)) {
            return i;
        }
    }
    return std::u16string::npos;
}

std::u16string NextPieceOutsideQuotes(const std::u16string& text, const char16_t* separators, int& position)
{
    if (position >= 0 && static_cast<size_t>(position) < text.size()) {
        size_t start = text.find_first_not_of(separators, static_cast<size_t>(position));
        if (start != std::u16string::npos) {
            size_t end = FindSeparatorOutsideQuotes(text, separators, start);
            if (end == std::u16string::npos) end = text.size();
            position = static_cast<int>(end + 1);
            return text.substr(start, end - start);
        }
    }
    position = -1;
    return {};
}

// "Doe, John" gives Doe, John; \" and \\ give " and \. Anything else is
// kept as it was written.
std::u16string UnquotedName(const std::u16string& name)
{
    if (name.size() < 2 || name.front() != u'"' || name.back() != u'"') return name;
    std::u16string content;
    for (size_t i = 1; i + 1 < name.size(); ++i) {
        char16_t c = name[i];
        if (c == u'\\' && i + 2 < name.size()) {
            c = name[++i];
        } else if (c == u'"') {
            return name; // not a single quoted string
        }
        content += c;
    }
    return content;
}

} // namespace

std::u16string NextAddressToken(const std::u16string& text, int& position)
{
    return NextPieceOutsideQuotes(text, kAddressSeparators, position);
}

std::u16string NextToken(const std::u16string& text, const char16_t* separators, int& position)
{
    if (position >= 0 && static_cast<size_t>(position) < text.size()) {
        size_t start = text.find_first_not_of(separators, static_cast<size_t>(position));
        if (start != std::u16string::npos) {
            size_t end = text.find_first_of(separators, start);
            if (end == std::u16string::npos) end = text.size();
            position = static_cast<int>(end + 1);
            return text.substr(start, end - start);
        }
    }
    position = -1;
    return {};
}

bool IsWideSpace(char16_t c)
{
    switch (c) {
    case u' ':
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
    }
}

std::u16string TrimWideSpace(const std::u16string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && IsWideSpace(text[begin])) ++begin;
    while (end > begin && IsWideSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

AddressEntry SplitAddressEntry(const std::u16string& entry)
{
    int position = 0;
    std::u16string first = TrimWideSpace(NextPieceOutsideQuotes(entry, kEntrySeparators, position));
    std::u16string second;
    if (position != -1) second = TrimWideSpace(NextPieceOutsideQuotes(entry, kEntrySeparators, position));
    if (!second.empty()) return {second, UnquotedName(first)};
    return {first, std::nullopt};
}
