#include "mime/encoded_words.h"

#include <cstring>
#include <new>

#include "mime/encoders.h"
#include "platform/ascii_case.h"

namespace {

// How the bytes of a charset group into characters.
enum class CharacterForm { SingleByte, Utf8, ShiftJis, LeadByte, EucJp, Gb18030, Stateful };

struct CharsetForm {
    const char* name;
    CharacterForm form;
};

constexpr CharsetForm kCharsetForms[] = {
    {"utf-8", CharacterForm::Utf8},
    {"shift_jis", CharacterForm::ShiftJis},
    {"gb2312", CharacterForm::LeadByte},         // code page 936 (GBK)
    {"ks_c_5601-1987", CharacterForm::LeadByte}, // code page 949
    {"big5", CharacterForm::LeadByte},
    {"euc-kr", CharacterForm::LeadByte},
    {"euc-jp", CharacterForm::EucJp},
    {"gb18030", CharacterForm::Gb18030},
    {"iso-2022-jp", CharacterForm::Stateful},
    {"iso-2022-kr", CharacterForm::Stateful},
    {"hz-gb-2312", CharacterForm::Stateful},
    {"utf-7", CharacterForm::Stateful},
};

bool SameName(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        if (FoldAscii(static_cast<unsigned char>(*a)) != FoldAscii(static_cast<unsigned char>(*b))) return false;
    }
    return *a == *b;
}

CharacterForm FormOf(const char* charset)
{
    for (const CharsetForm& entry : kCharsetForms) {
        if (SameName(charset, entry.name)) return entry.form;
    }
    return CharacterForm::SingleByte;
}

bool InRange(uint8_t byte, uint8_t low, uint8_t high) { return byte >= low && byte <= high; }

size_t Utf8Length(const uint8_t* bytes, size_t at, size_t length)
{
    uint8_t lead = bytes[at];
    size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    size_t n = 1;
    // Only continuation bytes belong to the character, so that a broken
    // sequence never swallows the next character.
    while (n < expected && at + n < length && InRange(bytes[at + n], 0x80, 0xBF)) ++n;
    return n;
}

size_t FormLength(CharacterForm form, const uint8_t* bytes, size_t at, size_t length)
{
    uint8_t lead = bytes[at];
    size_t n = 1;
    switch (form) {
    case CharacterForm::Utf8: return Utf8Length(bytes, at, length);
    case CharacterForm::ShiftJis: n = (InRange(lead, 0x81, 0x9F) || InRange(lead, 0xE0, 0xFC)) ? 2 : 1; break;
    case CharacterForm::LeadByte: n = InRange(lead, 0x81, 0xFE) ? 2 : 1; break;
    case CharacterForm::EucJp: n = lead == 0x8F ? 3 : (lead == 0x8E || InRange(lead, 0xA1, 0xFE)) ? 2 : 1; break;
    case CharacterForm::Gb18030:
        if (InRange(lead, 0x81, 0xFE)) n = (at + 1 < length && InRange(bytes[at + 1], 0x30, 0x39)) ? 4 : 2;
        break;
    case CharacterForm::SingleByte:
    case CharacterForm::Stateful: n = 1; break;
    }
    return at + n <= length ? n : length - at;
}

// What one byte costs inside a Q word: itself, or "=" and two hex digits.
size_t QCost(uint8_t byte)
{
    bool literal = InRange(byte, 0x21, 0x7E) && byte != '=' && byte != '?' && byte != '_';
    return literal ? 1 : 3;
}

// The bytes of whole characters from `at` on that fit into one word's text of
// at most `room` characters.
size_t WordBytes(CharacterForm form, const uint8_t* bytes, size_t at, size_t length, bool useBase64, size_t room)
{
    size_t maxBase64Bytes = room / 4 * 3;
    size_t taken = 0;
    size_t cost = 0;
    while (at + taken < length) {
        size_t n = FormLength(form, bytes, at + taken, length);
        size_t more = 0;
        if (!useBase64) {
            for (size_t k = 0; k < n; ++k) more += QCost(bytes[at + taken + k]);
        }
        bool fits = useBase64 ? taken + n <= maxBase64Bytes : cost + more <= room;
        // A word always takes at least one character, so that every step moves on.
        if (!fits && taken > 0) break;
        taken += n;
        cost += more;
        if (!fits) break;
    }
    return taken;
}

// A header text is encoded as B when at least this share (in percent) of its
// bytes would need escaping; Q is shorter below it.
constexpr int64_t kBase64WordPercent = 17;

} // namespace

size_t CharacterLengthAt(const char* charset, const uint8_t* bytes, size_t at, size_t length)
{
    return FormLength(FormOf(charset), bytes, at, length);
}

bool CanSplitBetweenCharacters(const char* charset) { return FormOf(charset) != CharacterForm::Stateful; }

bool EncodeSplitWords(const uint8_t* bytes, int32_t length, const char* charset, bool useBase64, std::string& out)
{
    const CharacterForm form = FormOf(charset);
    const size_t framing = std::strlen(charset) + 7; // "=?", charset, "?B?" or "?Q?", "?="
    const size_t room = kLongestEncodedWord > framing ? kLongestEncodedWord - framing : 4;
    const size_t total = static_cast<size_t>(length);
    std::string words;
    std::string word;
    for (size_t at = 0; at < total;) {
        size_t n = WordBytes(form, bytes, at, total, useBase64, room);
        int32_t written = 0;
        // The encoders write a terminator after the word.
        const size_t text =
            useBase64 ? static_cast<size_t>(Base64EncodedSize(static_cast<int32_t>(n), Base64NoLineBreaks)) : 3 * n;
        word.resize(framing + text + 1);
        bool ok = useBase64 ? EncodeWordB(bytes + at, static_cast<int32_t>(n), word.data(), &written, charset)
                            : EncodeWordQ(bytes + at, static_cast<int32_t>(n), word.data(), &written, charset, nullptr);
        if (!ok) return false;
        if (!words.empty()) words += ' ';
        words.append(word.data(), static_cast<size_t>(written));
        at += n;
    }
    out.swap(words);
    return true;
}

bool EncodeHeaderText(const uint8_t* bytes, int32_t length, const char* charset, std::string& out, bool& isEncodedWord)
{
    isEncodedWord = false;
    if (!bytes && length > 0) return false;
    int32_t toEscape = CountBytesToEscape(bytes, length);
    try {
        if (toEscape == 0) {
            if (length == 0) {
                out.clear();
            } else {
                out.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
            }
            return true;
        }
        if (!charset) return false;
        size_t charsetLength = std::strlen(charset);
        bool useBase64 = int64_t{toEscape} * 100 / length >= kBase64WordPercent;
        size_t room = useBase64 ? charsetLength + 8 + static_cast<size_t>(Base64EncodedSize(length, Base64NoLineBreaks))
                                : 2 + charsetLength + 3 + 3 * static_cast<size_t>(length) + 3;
        std::string word(room, '\0');
        int32_t written = 0;
        bool ok = useBase64 ? EncodeWordB(bytes, length, word.data(), &written, charset)
                            : EncodeWordQ(bytes, length, word.data(), &written, charset, nullptr);
        if (!ok) return false;
        word.resize(static_cast<size_t>(written));
        // A word too long for its line becomes several short ones, so that the
        // folding breaks between them and never inside one.
        if (word.size() > kLongestSingleWord && CanSplitBetweenCharacters(charset) &&
            !EncodeSplitWords(bytes, length, charset, useBase64, word)) {
            return false;
        }
        out.swap(word);
        isEncodedWord = true;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
