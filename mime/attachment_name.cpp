#include "mime/attachment_name.h"

#include "mime/encoded_words.h"

namespace {

// A continuation holds at most this many characters of value, so that its
// line stays short whatever the name.
constexpr size_t kSegmentLimit = 60;

// attribute-char of RFC 2231 (section 7) that needs no escape: letters,
// digits and the few marks that are neither tspecials nor "*", "'", "%".
bool IsPlainAttributeChar(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '!':
    case '#':
    case '$':
    case '&':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~': return true;
    default: return false;
    }
}

void AppendPercentEncoded(std::string& out, unsigned char c)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (IsPlainAttributeChar(c)) {
        out += static_cast<char>(c);
    } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
}

} // namespace

bool NameNeedsEncoding(std::u16string_view name)
{
    for (char16_t c : name) {
        if (c > 0x7F) return true;
    }
    return false;
}

std::string QuotedParameterValue(std::string_view bytes)
{
    std::string quoted = "\"";
    quoted.reserve(bytes.size() + 2);
    for (char c : bytes) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string EncodedNameValue(const std::string& utf8)
{
    std::string words;
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    // The encoders fail only for an absent pointer, which none here is.
    if (!EncodeSplitWords(bytes, static_cast<int32_t>(utf8.size()), "utf-8", true, words)) return "\"\"";
    // Words of a long name each go on a line of their own; readers pass over
    // the white space between adjacent encoded words (RFC 2047, 6.2).
    std::string value = "\"";
    for (char c : words) {
        if (c == ' ') {
            value += "\r\n\t";
        } else {
            value += c;
        }
    }
    value += '"';
    return value;
}

std::string ExtendedFilenameParameter(const std::string& utf8)
{
    // Segments end between characters, so that each holds whole UTF-8 sequences.
    std::vector<std::string> segments(1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    for (size_t at = 0; at < utf8.size();) {
        size_t n = CharacterLengthAt("utf-8", bytes, at, utf8.size());
        std::string piece;
        for (size_t k = 0; k < n; ++k) AppendPercentEncoded(piece, bytes[at + k]);
        if (segments.back().size() + piece.size() > kSegmentLimit && !segments.back().empty()) segments.emplace_back();
        segments.back() += piece;
        at += n;
    }
    if (segments.size() == 1) return "filename*=utf-8''" + segments.front();
    std::string parameter;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) parameter += ";\r\n\t";
        parameter += "filename*" + std::to_string(i) + "*=";
        if (i == 0) parameter += "utf-8''";
        parameter += segments[i];
    }
    return parameter;
}
