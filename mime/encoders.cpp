// Base64 (RFC 2045, 6.8), quoted-printable (RFC 2045, 6.7, over raw bytes),
// uuencode, and the "Q" and "B" encoded words of RFC 2047, each in one pass
// straight into the caller's buffer.
//
// The line layouts are this system's own and the readers rely on them: base64
// breaks after every 76 characters of whole groups and puts no CR LF after the
// last line; quoted-printable never writes a hard line break and breaks softly
// once a line reaches 65 columns; uuencode ends every line with CR LF.
#include "mime/encoders.h"

#include <cstring>
#include <new>

#include "mime/code_page_text.h"
#include "mime/conversion_code_page.h"

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int kBase64LineGroups = 19; // 76 characters
constexpr int kQpBreakColumn = 65;
constexpr int kQpSpaceLimitColumn = 64; // white space this near the break is escaped
constexpr int kUuLineBytes = 45;
constexpr int kUuMaxFileNameLength = 259;
constexpr char kUuEndLines[] = "`\r\nend\r\n";
constexpr int64_t kUuEndLinesSize = sizeof kUuEndLines - 1;

// Base64 two characters at a time: one lookup for each 12 bits of a group.
struct Base64PairTable {
    char pairs[4096][2];
};

constexpr Base64PairTable MakeBase64PairTable()
{
    Base64PairTable table{};
    for (int i = 0; i < 4096; ++i) {
        table.pairs[i][0] = kBase64Alphabet[i >> 6];
        table.pairs[i][1] = kBase64Alphabet[i & 63];
    }
    return table;
}

constexpr Base64PairTable kBase64Pairs = MakeBase64PairTable();

inline char* EncodeBase64Group(const uint8_t* in, char* out)
{
    uint32_t value = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
    std::memcpy(out, kBase64Pairs.pairs[value >> 12], 2);
    std::memcpy(out + 2, kBase64Pairs.pairs[value & 0xFFF], 2);
    return out + 4;
}

inline uint64_t LoadBigEndian64(const uint8_t* in)
{
    uint64_t word;
    std::memcpy(&word, in, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word = __builtin_bswap64(word);
#elif !defined(__BYTE_ORDER__)
    word = 0;
    for (int i = 0; i < 8; ++i) word = (word << 8) | in[i];
#endif
    return word;
}

// Two groups at once: 6 bytes, read as the top of one big-endian 64-bit word
// (the caller guarantees 8 readable bytes), into 8 characters stored at once.
inline char* EncodeBase64GroupPair(const uint8_t* in, char* out)
{
    uint64_t word = LoadBigEndian64(in);
    char chars[8];
    std::memcpy(chars, kBase64Pairs.pairs[word >> 52], 2);
    std::memcpy(chars + 2, kBase64Pairs.pairs[(word >> 40) & 0xFFF], 2);
    std::memcpy(chars + 4, kBase64Pairs.pairs[(word >> 28) & 0xFFF], 2);
    std::memcpy(chars + 6, kBase64Pairs.pairs[(word >> 16) & 0xFFF], 2);
    std::memcpy(out, chars, 8);
    return out + 8;
}

// One full line: 57 bytes into 76 characters, as nine pairs of groups and one
// more group. The last pair reads bytes 48 to 55, still inside the line.
constexpr int kBase64LinePairs = 9;
static_assert(2 * kBase64LinePairs + 1 == kBase64LineGroups, "a line is nine pairs and a group");

inline char* EncodeBase64Line(const uint8_t* in, char* out)
{
    for (int i = 0; i < kBase64LinePairs; ++i) out = EncodeBase64GroupPair(in + 6 * i, out);
    return EncodeBase64Group(in + 6 * kBase64LinePairs, out);
}

char* EncodeBase64Tail(const uint8_t* in, int remaining, char* out, bool padding)
{
    uint32_t value = uint32_t{in[0]} << 16;
    if (remaining == 2) value |= uint32_t{in[1]} << 8;
    *out++ = kBase64Alphabet[value >> 18];
    *out++ = kBase64Alphabet[(value >> 12) & 63];
    if (remaining == 2) *out++ = kBase64Alphabet[(value >> 6) & 63];
    if (padding) {
        for (int i = remaining; i < 3; ++i) *out++ = '=';
    }
    return out;
}

inline char* WriteCrLf(char* out)
{
    out[0] = '\r';
    out[1] = '\n';
    return out + 2;
}

inline char* WriteHexEscape(uint8_t byte, char* out)
{
    out[0] = '=';
    out[1] = kHexDigits[byte >> 4];
    out[2] = kHexDigits[byte & 15];
    return out + 3;
}

inline char* WriteText(const char* text, size_t length, char* out)
{
    std::memcpy(out, text, length);
    return out + length;
}

inline bool IsQpLiteral(uint8_t byte) { return (byte >= 0x21 && byte <= 0x3C) || (byte >= 0x3E && byte <= 0x7E); }

// Values 1 to 63 are printable from "!" on; 0 would be a space, which mailers
// strip from line ends, so it is the grave accent.
inline char UuCharacter(uint32_t value) { return value == 0 ? '`' : static_cast<char>(0x20 + value); }

char* EncodeUuLine(const uint8_t* in, int count, char* out, bool stuffDots)
{
    char lengthCharacter = static_cast<char>(0x20 + count);
    *out++ = lengthCharacter;
    if (stuffDots && lengthCharacter == '.') *out++ = '.';
    for (int i = 0; i < count; i += 3) {
        uint8_t b0 = in[i];
        uint8_t b1 = i + 1 < count ? in[i + 1] : 0x20;
        uint8_t b2 = i + 2 < count ? in[i + 2] : 0x20;
        *out++ = UuCharacter(b0 >> 2);
        *out++ = UuCharacter(((b0 & 3) << 4) | (b1 >> 4));
        *out++ = UuCharacter(((b1 & 15) << 2) | (b2 >> 6));
        *out++ = UuCharacter(b2 & 63);
    }
    return WriteCrLf(out);
}

int64_t UuDataSize(int32_t length, bool stuffDots)
{
    int64_t lines = length / kUuLineBytes;
    int64_t size = lines * (1 + 60 + 2);
    int rest = static_cast<int>(length % kUuLineBytes);
    if (rest > 0) size += 1 + 4 * ((rest + 2) / 3) + 2 + (stuffDots && 0x20 + rest == '.' ? 1 : 0);
    return size;
}

// The begin line is checked against the capacity together with everything
// that follows it: UuEncodedSize leaves room for a name of up to 255 bytes, and
// a longer one (the limit is 259 characters) must fail rather than overrun.
bool WriteUuBeginLine(const char16_t* fileName, char*& out, int32_t capacity, int64_t restSize)
{
    if (!fileName) return false;
    size_t length = 0;
    while (fileName[length]) {
        if (++length > kUuMaxFileNameLength) return false;
    }
    NarrowFileName name;
    ToNarrow(fileName, ConversionCodePage(), name);
    if (name.IsAbsent() || name.Failed()) return false;

    static constexpr char kBegin[] = "begin 666 ";
    int64_t lineLength = static_cast<int64_t>(sizeof kBegin - 1 + name.size() + 2);
    if (lineLength + restSize > capacity) return false;
    out = WriteText(kBegin, sizeof kBegin - 1, out);
    out = WriteText(name.c_str(), name.size(), out);
    out = WriteCrLf(out);
    return true;
}

struct EscapeTable {
    bool escape[256];
};

constexpr EscapeTable MakeEscapeTable()
{
    EscapeTable table{};
    for (int byte = 0; byte < 256; ++byte) {
        table.escape[byte] = byte >= 0x7F || (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r');
    }
    return table;
}

constexpr EscapeTable kHeaderEscapes = MakeEscapeTable();

char* WriteWordStart(const char* charset, char scheme, char* out)
{
    *out++ = '=';
    *out++ = '?';
    out = WriteText(charset, std::strlen(charset), out);
    *out++ = '?';
    *out++ = scheme;
    *out++ = '?';
    return out;
}

char* WriteWordEnd(char* out)
{
    out[0] = '?';
    out[1] = '=';
    out[2] = '\0';
    return out + 2;
}

} // namespace

bool EncodeBase64(const uint8_t* source, int32_t length, char* destination, int32_t* written, uint32_t flags)
{
    if (!source || !destination || !written) return false;
    const uint8_t* in = source;
    char* out = destination;
    int32_t groups = length / 3;

    if (flags & Base64NoLineBreaks) {
        for (int32_t i = 0; i < groups; ++i, in += 3) out = EncodeBase64Group(in, out);
    } else {
        int32_t lines = groups / kBase64LineGroups;
        for (int32_t i = 0; i < lines; ++i, in += 3 * kBase64LineGroups) {
            out = WriteCrLf(EncodeBase64Line(in, out));
        }
        for (int32_t i = lines * kBase64LineGroups; i < groups; ++i, in += 3) out = EncodeBase64Group(in, out);
    }
    int remaining = static_cast<int>(length % 3);
    if (remaining > 0) out = EncodeBase64Tail(in, remaining, out, !(flags & Base64NoPadding));

    *written = static_cast<int32_t>(out - destination);
    return true;
}

int32_t Base64EncodedSize(int32_t length, uint32_t flags)
{
    int64_t n = length;
    int64_t size = 4 * n / 3;
    if (!(flags & Base64NoPadding)) size += n % 3;
    int64_t lines = size / 76;
    int64_t tail = size % 76;
    if (tail != 0 && tail % 4 != 0) size += 4 - tail % 4;
    if (!(flags & Base64NoLineBreaks)) size += 2 * lines + 2;
    return static_cast<int32_t>(size);
}

bool EncodeQuotedPrintable(const uint8_t* source, int32_t length, char* destination, int32_t* written, uint32_t flags)
{
    if (!source || !destination || !written) return false;
    const bool stuffDots = (flags & QpStuffDots) != 0;
    char* out = destination;
    int column = 0;
    for (int32_t i = 0; i < length; ++i) {
        uint8_t byte = source[i];
        if (column == 0 && byte == '.' && stuffDots) {
            *out++ = '.';
            ++column;
        }
        if (IsQpLiteral(byte) || ((byte == ' ' || byte == '\t') && column < kQpSpaceLimitColumn)) {
            *out++ = static_cast<char>(byte);
            ++column;
        } else {
            out = WriteHexEscape(byte, out);
            column += 3;
        }
        if (column >= kQpBreakColumn) {
            *out++ = '=';
            out = WriteCrLf(out);
            column = 0;
        }
    }
    if (flags & QpSoftBreakAtEnd) {
        *out++ = '=';
        out = WriteCrLf(out);
    }
    *written = static_cast<int32_t>(out - destination);
    return true;
}

bool EncodeUu(const uint8_t* source, int32_t length, char* destination, int32_t* written, const char16_t* fileName,
              uint32_t flags)
{
    if (!source || !destination || !written) return false;
    char* out = destination;
    const bool stuffDots = (flags & UuStuffDots) != 0;
    if (flags & UuWriteBegin) {
        int64_t restSize = UuDataSize(length, stuffDots) + ((flags & UuWriteEnd) ? kUuEndLinesSize : 0);
        if (!WriteUuBeginLine(fileName, out, *written, restSize)) return false;
    }

    for (int32_t offset = 0; offset < length; offset += kUuLineBytes) {
        int count = length - offset < kUuLineBytes ? static_cast<int>(length - offset) : kUuLineBytes;
        out = EncodeUuLine(source + offset, count, out, stuffDots);
    }

    if (flags & UuWriteEnd) out = WriteText(kUuEndLines, kUuEndLinesSize, out);
    *written = static_cast<int32_t>(out - destination);
    return true;
}

int32_t UuEncodedSize(int32_t length)
{
    int64_t n = length;
    return static_cast<int32_t>(3 * (n / kUuLineBytes) + 4 * n / 3 + 281);
}

bool NeedsEscape(uint8_t byte) { return kHeaderEscapes.escape[byte]; }

int32_t CountBytesToEscape(const uint8_t* bytes, int32_t length)
{
    if (!bytes) return 0;
    int32_t count = 0;
    for (int32_t i = 0; i < length; ++i) count += kHeaderEscapes.escape[bytes[i]] ? 1 : 0;
    return count;
}

bool EncodeWordQ(const uint8_t* source, int32_t length, char* destination, int32_t* written, const char* charset,
                 int32_t* escapedCount)
{
    if (!source || !destination || !charset || !written) return false;
    char* out = WriteWordStart(charset, 'Q', destination);
    int32_t escaped = 0;
    for (int32_t i = 0; i < length; ++i) {
        uint8_t byte = source[i];
        if (IsQpLiteral(byte) && byte != '?' && byte != '_') {
            *out++ = static_cast<char>(byte);
        } else {
            out = WriteHexEscape(byte, out);
            if (byte < 0x20 || byte > 0x7E) ++escaped;
        }
    }
    out = WriteWordEnd(out);
    *written = static_cast<int32_t>(out - destination);
    if (escapedCount) *escapedCount = escaped;
    return true;
}

bool EncodeWordB(const uint8_t* source, int32_t length, char* destination, int32_t* written, const char* charset)
{
    if (!source || !destination || !charset || !written) return false;
    char* out = WriteWordStart(charset, 'B', destination);
    int32_t encoded = 0;
    if (!EncodeBase64(source, length, out, &encoded, Base64NoLineBreaks)) return false;
    out = WriteWordEnd(out + encoded);
    *written = static_cast<int32_t>(out - destination);
    return true;
}
