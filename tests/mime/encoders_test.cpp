// The transfer encoders byte for byte, and the size rules that every caller
// sizes its destination with.
#include "mime/encoders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mime/encoded_words.h"

namespace {

std::string Repeat(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// Room for any of the cases here, with a guard zone that must stay untouched.
constexpr size_t kRoom = 16384;
constexpr char kGuard = '\x5A';

struct Output {
    std::vector<char> buffer = std::vector<char>(kRoom, kGuard);
    int32_t written = -1;
    std::string Text() const { return std::string(buffer.data(), static_cast<size_t>(written)); }
    // Bytes past `written` (and past `extra` more, for a terminator) that were changed.
    bool GuardIntact(size_t extra = 0) const
    {
        for (size_t i = static_cast<size_t>(written) + extra; i < buffer.size(); ++i) {
            if (buffer[i] != kGuard) return false;
        }
        return true;
    }
};

std::string Base64(const std::string& source, uint32_t flags)
{
    Output out;
    EXPECT_TRUE(
        EncodeBase64(Bytes(source), static_cast<int32_t>(source.size()), out.buffer.data(), &out.written, flags));
    EXPECT_TRUE(out.GuardIntact());
    return out.Text();
}

std::string QuotedPrintable(const std::string& source, uint32_t flags)
{
    Output out;
    EXPECT_TRUE(EncodeQuotedPrintable(Bytes(source), static_cast<int32_t>(source.size()), out.buffer.data(),
                                      &out.written, flags));
    EXPECT_TRUE(out.GuardIntact());
    return out.Text();
}

// --- base64 -----------------------------------------------------------------

struct Base64Case {
    const char* name;
    std::string source;
    uint32_t flags;
    std::string expected;
};

TEST(EncodeBase64, WritesTheLineLayoutOfEveryExample)
{
    const std::string abc19 = Repeat("abc", 19); // 57 bytes, one full line
    const std::string line = Repeat("YWJj", 19);
    const Base64Case cases[] = {
        {"empty", "", 0, ""},
        {"empty on one line", "", Base64NoLineBreaks, ""},
        {"one byte", "a", 0, "YQ=="},
        {"one byte unpadded", "a", Base64NoPadding, "YQ"},
        {"two bytes", "ab", 0, "YWI="},
        {"two bytes unpadded", "ab", Base64NoPadding, "YWI"},
        {"abc", "abc", 0, "YWJj"},
        {"abcd", "abcd", 0, "YWJjZA=="},
        {"rfc 4648 foobar", "foobar", 0, "Zm9vYmFy"},
        {"rfc 4648 fooba", "fooba", 0, "Zm9vYmE="},
        {"both ends of the alphabet", std::string("\x00\x00\x00\xFB\xFF\xBF", 6), 0, "AAAA+/+/"},
        {"57 bytes: one line and its CR LF", abc19, 0, line + "\r\n"},
        {"58 bytes: the rest with no CR LF", abc19 + "a", 0, line + "\r\nYQ=="},
        {"58 bytes unpadded", abc19 + "a", Base64NoPadding, line + "\r\nYQ"},
        {"114 bytes: two lines", abc19 + abc19, 0, line + "\r\n" + line + "\r\n"},
        {"115 bytes", abc19 + abc19 + "a", 0, line + "\r\n" + line + "\r\nYQ=="},
        {"56 bytes: a last group that completes the line", Repeat("abc", 18) + "ab", 0, Repeat("YWJj", 18) + "YWI="},
        {"114 bytes on one line", abc19 + abc19, Base64NoLineBreaks, line + line},
        {"115 bytes on one line, unpadded", abc19 + abc19 + "a", Base64NoLineBreaks | Base64NoPadding,
         line + line + "YQ"},
    };
    for (const Base64Case& c : cases) {
        EXPECT_EQ(Base64(c.source, c.flags), c.expected) << c.name;
    }
}

TEST(EncodeBase64, RefusesAbsentPointers)
{
    char destination[8];
    int32_t written = 0;
    const uint8_t source[1] = {'a'};
    EXPECT_FALSE(EncodeBase64(nullptr, 0, destination, &written, 0));
    EXPECT_FALSE(EncodeBase64(source, 1, nullptr, &written, 0));
    EXPECT_FALSE(EncodeBase64(source, 1, destination, nullptr, 0));
}

TEST(Base64EncodedSize, GivesTheStatedSizes)
{
    EXPECT_EQ(Base64EncodedSize(57, 0), 80);
    EXPECT_EQ(Base64EncodedSize(0, 0), 2);
}

// --- quoted-printable -------------------------------------------------------

struct QpCase {
    const char* name;
    std::string source;
    uint32_t flags;
    std::string expected;
};

TEST(EncodeQuotedPrintable, WritesEveryExample)
{
    const std::string x64 = std::string(64, 'x');
    const QpCase cases[] = {
        {"empty", "", 0, ""},
        {"empty, soft break at end", "", QpSoftBreakAtEnd, "=\r\n"},
        {"70 x with soft break at end", std::string(70, 'x'), QpSoftBreakAtEnd,
         std::string(65, 'x') + "=\r\n" + std::string(5, 'x') + "=\r\n"},
        {"65 x break at once", std::string(65, 'x'), 0, std::string(65, 'x') + "=\r\n"},
        {"dot at the start, stuffed", ".abc", QpStuffDots, "..abc"},
        {"dot at the start, not stuffed", ".abc", 0, ".abc"},
        {"dot after an encoded line break stays single", "a\r\n.b", QpStuffDots, "a=0D=0A.b"},
        {"dot after a soft break is at a line start", std::string(65, 'x') + ".", QpStuffDots,
         std::string(65, 'x') + "=\r\n.."},
        {"space at column 10", "0123456789 x", 0, "0123456789 x"},
        {"space at column 64", x64 + " y", 0, x64 + "=20=\r\ny"},
        {"tab at column 63", std::string(63, 'x') + "\ty", 0, std::string(63, 'x') + "\ty=\r\n"},
        {"tab at column 64", x64 + "\t", 0, x64 + "=09=\r\n"},
        {"escape that crosses column 65", std::string(63, 'x') + "\xFF", 0, std::string(63, 'x') + "=FF=\r\n"},
        {"the bytes that are escaped", std::string("=\x7F\xE9\x80\xFF\x00\x1F", 7), 0, "=3D=7F=E9=80=FF=00=1F"},
        {"the edges of the literal ranges", "!<>~", 0, "!<>~"},
    };
    for (const QpCase& c : cases) {
        EXPECT_EQ(QuotedPrintable(c.source, c.flags), c.expected) << c.name;
    }
}

TEST(EncodeQuotedPrintable, RefusesAbsentPointers)
{
    char destination[8];
    int32_t written = 0;
    const uint8_t source[1] = {'a'};
    EXPECT_FALSE(EncodeQuotedPrintable(nullptr, 0, destination, &written, 0));
    EXPECT_FALSE(EncodeQuotedPrintable(source, 1, nullptr, &written, 0));
    EXPECT_FALSE(EncodeQuotedPrintable(source, 1, destination, nullptr, 0));
}

// --- uuencode ---------------------------------------------------------------

struct UuResult {
    bool ok;
    std::string text;
};

UuResult Uu(const std::string& source, uint32_t flags, const char16_t* name, int32_t capacity = kRoom)
{
    Output out;
    out.written = capacity;
    bool ok =
        EncodeUu(Bytes(source), static_cast<int32_t>(source.size()), out.buffer.data(), &out.written, name, flags);
    if (!ok) {
        EXPECT_EQ(out.buffer, std::vector<char>(kRoom, kGuard)) << "a failed call wrote";
        return {false, {}};
    }
    EXPECT_TRUE(out.GuardIntact());
    return {true, out.Text()};
}

TEST(EncodeUu, WritesEveryExample)
{
    const uint32_t both = UuWriteBegin | UuWriteEnd;
    struct Case {
        const char* name;
        std::string source;
        uint32_t flags;
        std::string expected;
    } const cases[] = {
        {"Cat", "Cat", both, "begin 666 cat.txt\r\n#0V%T\r\n`\r\nend\r\n"},
        {"empty source", "", both, "begin 666 cat.txt\r\n`\r\nend\r\n"},
        {"data lines only", "Cat", 0, "#0V%T\r\n"},
        {"14 zero bytes, stuffed", std::string(14, '\0'), UuStuffDots, ".." + std::string(19, '`') + "@\r\n"},
        {"14 zero bytes, not stuffed", std::string(14, '\0'), 0, "." + std::string(19, '`') + "@\r\n"},
        {"45 bytes: one full line", Repeat("Cat", 15), 0, "M" + Repeat("0V%T", 15) + "\r\n"},
        {"46 bytes: a second line padded with spaces", Repeat("Cat", 15) + "C", 0,
         "M" + Repeat("0V%T", 15) + "\r\n!0R`@\r\n"},
        {"end lines only", "", UuWriteEnd, "`\r\nend\r\n"},
    };
    for (const Case& c : cases) {
        UuResult result = Uu(c.source, c.flags, u"cat.txt");
        EXPECT_TRUE(result.ok) << c.name;
        EXPECT_EQ(result.text, c.expected) << c.name;
    }
}

TEST(EncodeUu, ConvertsTheFileNameInTheAnsiCodePage)
{
    // Both builds run with the ANSI code page 1252, where "é" is 0xE9.
    UuResult result = Uu("", UuWriteBegin, u"C:\\mail\\caf\u00E9.txt");
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.text, "begin 666 C:\\mail\\caf\xE9.txt\r\n");
}

TEST(EncodeUu, FailsWhenTheBeginLineCannotBeWritten)
{
    const std::u16string name259(259, u'n');
    const std::u16string name260(260, u'n');
    EXPECT_TRUE(Uu("Cat", UuWriteBegin, name259.c_str()).ok);
    EXPECT_FALSE(Uu("Cat", UuWriteBegin, name260.c_str()).ok);
    EXPECT_FALSE(Uu("Cat", UuWriteBegin, nullptr).ok);
    EXPECT_TRUE(Uu("Cat", 0, nullptr).ok) << "without the begin line the name is not needed";

    // "begin 666 a\r\n" is 13 bytes.
    EXPECT_TRUE(Uu("", UuWriteBegin, u"a", 13).ok);
    EXPECT_FALSE(Uu("", UuWriteBegin, u"a", 12).ok);
    EXPECT_FALSE(Uu("", UuWriteBegin, u"a", 0).ok);
}

TEST(EncodeUu, FailsRatherThanOverrunWhenALongNameLeavesTooLittleRoom)
{
    // UuEncodedSize leaves room for a begin line with a name of up to 255
    // bytes. With 259, one byte of data takes 4 bytes more than that.
    const std::u16string name259(259, u'n');
    const int32_t room = UuEncodedSize(1);
    EXPECT_FALSE(Uu("C", UuWriteBegin | UuWriteEnd, name259.c_str(), room).ok);
    EXPECT_TRUE(Uu("C", UuWriteBegin | UuWriteEnd, name259.c_str(), room + 4).ok);
}

TEST(EncodeUu, RefusesAbsentPointers)
{
    char destination[64];
    int32_t written = 64;
    const uint8_t source[1] = {'a'};
    EXPECT_FALSE(EncodeUu(nullptr, 0, destination, &written, u"a", 0));
    EXPECT_FALSE(EncodeUu(source, 1, nullptr, &written, u"a", 0));
    EXPECT_FALSE(EncodeUu(source, 1, destination, nullptr, u"a", 0));
}

// --- size rules -------------------------------------------------------------

std::string RandomBytes(std::mt19937& random, int length)
{
    std::string out(static_cast<size_t>(length), '\0');
    for (char& c : out) c = static_cast<char>(random() & 0xFF);
    return out;
}

TEST(SizeRules, Base64NeverWritesMoreThanItsSize)
{
    std::mt19937 random(4);
    const uint32_t flagSets[] = {0, Base64NoPadding, Base64NoLineBreaks, Base64NoPadding | Base64NoLineBreaks};
    for (int n = 0; n <= 2000; ++n) {
        std::string source = RandomBytes(random, n);
        for (uint32_t flags : flagSets) {
            Output out;
            ASSERT_TRUE(EncodeBase64(Bytes(source), n, out.buffer.data(), &out.written, flags));
            ASSERT_LE(out.written, Base64EncodedSize(n, flags)) << "length " << n << " flags " << flags;
            ASSERT_TRUE(out.GuardIntact());
        }
    }
}

// 240 bytes for every 76 source bytes begun, and 3 for the final soft break.
int32_t QuotedPrintableBound(int32_t n) { return (n + 75) / 76 * 240 + 3; }

TEST(SizeRules, QuotedPrintableStaysWithinItsBoundAndLineLength)
{
    std::mt19937 random(6);
    for (int n = 0; n <= 2000; ++n) {
        const std::string sources[] = {
            std::string(static_cast<size_t>(n), '\xFF'), // every byte escaped
            std::string(static_cast<size_t>(n), '.'),    // dots stuffed at every line start
            std::string(static_cast<size_t>(n), ' '),    // spaces, literal then escaped
            RandomBytes(random, n),
        };
        for (const std::string& source : sources) {
            Output out;
            ASSERT_TRUE(EncodeQuotedPrintable(Bytes(source), n, out.buffer.data(), &out.written,
                                              QpStuffDots | QpSoftBreakAtEnd));
            ASSERT_LE(out.written, QuotedPrintableBound(n)) << "length " << n;
            ASSERT_TRUE(out.GuardIntact());
            // Every line ends in a soft break and holds at most 67 characters before it.
            std::string text = out.Text();
            size_t start = 0;
            while (start < text.size()) {
                size_t end = text.find("=\r\n", start);
                ASSERT_NE(end, std::string::npos);
                ASSERT_LE(end - start, 67u) << "length " << n;
                ASSERT_EQ(text.substr(start, end - start).find_first_of("\r\n"), std::string::npos);
                start = end + 3;
            }
        }
    }
}

TEST(SizeRules, UuencodeNeverWritesMoreThanItsSize)
{
    std::mt19937 random(8);
    const std::u16string longestFittingName(255, u'n');
    for (int n = 0; n <= 2000; ++n) {
        std::string source = RandomBytes(random, n);
        Output out;
        out.written = UuEncodedSize(n);
        ASSERT_TRUE(EncodeUu(Bytes(source), n, out.buffer.data(), &out.written, longestFittingName.c_str(),
                             UuWriteBegin | UuWriteEnd | UuStuffDots))
            << "length " << n;
        ASSERT_LE(out.written, UuEncodedSize(n)) << "length " << n;
        ASSERT_TRUE(out.GuardIntact());
    }
}

TEST(SizeRules, EncodedWordsStayWithinTheirBounds)
{
    std::mt19937 random(10);
    const char* charset = "iso-8859-1";
    const int32_t charsetLength = static_cast<int32_t>(std::strlen(charset));
    for (int n = 0; n <= 2000; ++n) {
        std::string source = RandomBytes(random, n);
        Output q;
        ASSERT_TRUE(EncodeWordQ(Bytes(source), n, q.buffer.data(), &q.written, charset, nullptr));
        ASSERT_LE(q.written + 1, 2 + charsetLength + 3 + 3 * n + 3);
        ASSERT_EQ(q.buffer[static_cast<size_t>(q.written)], '\0');
        ASSERT_TRUE(q.GuardIntact(1));
        Output b;
        ASSERT_TRUE(EncodeWordB(Bytes(source), n, b.buffer.data(), &b.written, charset));
        ASSERT_LE(b.written + 1, charsetLength + 8 + Base64EncodedSize(n, Base64NoLineBreaks));
        ASSERT_EQ(b.buffer[static_cast<size_t>(b.written)], '\0');
        ASSERT_TRUE(b.GuardIntact(1));
    }
}

// --- header text ------------------------------------------------------------

TEST(NeedsEscape, EscapesControlsDelAndEightBitBytesOnly)
{
    for (int byte = 0; byte < 256; ++byte) {
        bool passes = byte == '\t' || byte == '\n' || byte == '\r' || (byte >= 0x20 && byte <= 0x7E);
        EXPECT_EQ(NeedsEscape(static_cast<uint8_t>(byte)), !passes) << "byte " << byte;
    }
}

TEST(CountBytesToEscape, CountsTheBytesThatNeedEscaping)
{
    EXPECT_EQ(CountBytesToEscape(Bytes("a\tb\r\n"), 5), 0);
    EXPECT_EQ(CountBytesToEscape(Bytes("ab\xE9"
                                       "cd\x7F"
                                       "ef"),
                                 8),
              2);
    EXPECT_EQ(CountBytesToEscape(Bytes(""), 0), 0);
}

struct WordQResult {
    std::string text;
    int32_t escaped;
};

WordQResult WordQ(const std::string& source, const char* charset)
{
    Output out;
    int32_t escaped = -1;
    EXPECT_TRUE(EncodeWordQ(Bytes(source), static_cast<int32_t>(source.size()), out.buffer.data(), &out.written,
                            charset, &escaped));
    EXPECT_EQ(out.buffer[static_cast<size_t>(out.written)], '\0');
    EXPECT_TRUE(out.GuardIntact(1));
    return {out.Text(), escaped};
}

TEST(EncodeWordQ, WritesTheExamples)
{
    WordQResult cafe = WordQ("caf\xE9 ok?_", "iso-8859-1");
    EXPECT_EQ(cafe.text, "=?iso-8859-1?Q?caf=E9=20ok=3F=5F?=");
    EXPECT_EQ(cafe.escaped, 1) << "only the byte outside ASCII counts";

    WordQResult empty = WordQ("", "utf-8");
    EXPECT_EQ(empty.text, "=?utf-8?Q?"
                          "?=");
    EXPECT_EQ(empty.escaped, 0);

    WordQResult controls = WordQ(std::string("=\t\x7F\x00", 4), "x");
    EXPECT_EQ(controls.text, "=?x?Q?=3D=09=7F=00?=");
    EXPECT_EQ(controls.escaped, 3);

    // The word is never split, whatever its length.
    WordQResult longWord = WordQ(std::string(200, '\xE9'), "iso-8859-1");
    EXPECT_EQ(longWord.text, "=?iso-8859-1?Q?" + Repeat("=E9", 200) + "?=");

    int32_t written = 0;
    char destination[32];
    EXPECT_TRUE(EncodeWordQ(Bytes("a"), 1, destination, &written, "x", nullptr)) << "the count slot is optional";
    EXPECT_FALSE(EncodeWordQ(Bytes("a"), 1, destination, &written, nullptr, nullptr));
    EXPECT_FALSE(EncodeWordQ(nullptr, 0, destination, &written, "x", nullptr));
    EXPECT_FALSE(EncodeWordQ(Bytes("a"), 1, nullptr, &written, "x", nullptr));
    EXPECT_FALSE(EncodeWordQ(Bytes("a"), 1, destination, nullptr, "x", nullptr));
}

TEST(EncodeWordB, WritesOneWordWithPaddedBase64OnOneLine)
{
    Output out;
    const std::string source = Repeat("abc", 38) + "a"; // longer than a base64 line
    ASSERT_TRUE(
        EncodeWordB(Bytes(source), static_cast<int32_t>(source.size()), out.buffer.data(), &out.written, "utf-8"));
    EXPECT_EQ(out.Text(), "=?utf-8?B?" + Repeat("YWJj", 38) + "YQ==?=");
    EXPECT_EQ(out.written, static_cast<int32_t>(Repeat("YWJj", 38).size() + 4 + 5 + 7));
    EXPECT_EQ(out.buffer[static_cast<size_t>(out.written)], '\0');

    int32_t written = 0;
    char destination[32];
    EXPECT_FALSE(EncodeWordB(Bytes("a"), 1, destination, &written, nullptr));
    EXPECT_FALSE(EncodeWordB(nullptr, 0, destination, &written, "x"));
    EXPECT_FALSE(EncodeWordB(Bytes("a"), 1, nullptr, &written, "x"));
    EXPECT_FALSE(EncodeWordB(Bytes("a"), 1, destination, nullptr, "x"));
}

TEST(EncodeHeaderText, ChoosesPlainTextQOrBByTheShareOfBytesToEscape)
{
    struct Case {
        const char* name;
        std::string source;
        bool encoded;
        std::string expected;
    } const cases[] = {
        {"plain ASCII letters", "Quarterly figures", false, "Quarterly figures"},
        {"tab, CR and LF pass", "a\tb\r\nc", false, "a\tb\r\nc"},
        {"empty", "", false, ""},
        {"6 bytes, one to escape: 16 %, Q",
         "Ren\xE9"
         "e!",
         true, "=?iso-8859-1?Q?Ren=E9e!?="},
        {"5 bytes, one to escape: 20 %, B",
         "Ren\xE9"
         "e",
         true, "=?iso-8859-1?B?UmVu6WU=?="},
        {"Q escapes spaces, =, ? and _ too", "caf\xE9 = ok? a_b", true,
         "=?iso-8859-1?Q?caf=E9=20=3D=20ok=3F=20a=5Fb?="},
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        bool encoded = !c.encoded;
        ASSERT_TRUE(
            EncodeHeaderText(Bytes(c.source), static_cast<int32_t>(c.source.size()), "iso-8859-1", out, encoded))
            << c.name;
        EXPECT_EQ(encoded, c.encoded) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(EncodeHeaderText, MakesOneWordOfALongValue)
{
    const std::string source = Repeat("\xE9\xE8", 300);
    std::string out;
    bool encoded = false;
    ASSERT_TRUE(EncodeHeaderText(Bytes(source), static_cast<int32_t>(source.size()), "windows-1252", out, encoded));
    EXPECT_TRUE(encoded);
    // 0xE9 0xE8 0xE9 is "6ejp" and 0xE8 0xE9 0xE8 is "6Ono".
    EXPECT_EQ(out, "=?windows-1252?B?" + Repeat("6ejp6Ono", 100) + "?=");
}

// Words of a split value, each decoded on its own as a reader does it.
std::vector<std::string> WordsOf(const std::string& text)
{
    std::vector<std::string> words;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

std::string DecodeWord(const std::string& word)
{
    // =?charset?X?text?=
    size_t q1 = word.find('?', 2), q2 = word.find('?', q1 + 1);
    char scheme = word[q1 + 1];
    std::string text = word.substr(q2 + 1, word.size() - q2 - 3);
    std::string bytes;
    if (scheme == 'B') {
        static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        uint32_t bits = 0;
        int count = 0;
        for (char c : text) {
            if (c == '=') break;
            bits = (bits << 6) | static_cast<uint32_t>(alphabet.find(c));
            count += 6;
            if (count >= 8) {
                count -= 8;
                bytes += static_cast<char>((bits >> count) & 0xFF);
            }
        }
    } else {
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '=') {
                bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                bytes += text[i] == '_' ? ' ' : text[i];
            }
        }
    }
    return bytes;
}

// A value whose single word would not fit on its line is split into words of
// at most 75 characters, each of whole characters; one that fits stays one word.
TEST(EncodeHeaderText, SplitsAValueTooLongForItsLineIntoWordsOfWholeCharacters)
{
    // 400 "é" in UTF-8 (C3 A9): all bytes escaped, so B words. With "utf-8"
    // a word holds 60 base64 characters at most, 45 bytes, so 22 whole
    // characters (44 bytes): C3 A9 C3 is "w6nD", A9 C3 A9 "qcOp", C3 A9 "w6k=".
    const std::string e = "\xC3\xA9";
    std::string source = Repeat(e, 400);
    std::string out;
    bool encoded = false;
    ASSERT_TRUE(EncodeHeaderText(Bytes(source), static_cast<int32_t>(source.size()), "utf-8", out, encoded));
    EXPECT_TRUE(encoded);
    std::string full = "=?utf-8?B?" + Repeat("w6nDqcOp", 7) + "w6k=?=";
    std::string expected;
    for (int i = 0; i < 18; ++i) expected += full + " ";
    expected += "=?utf-8?B?w6nDqcOpw6k=?="; // the last 4 characters
    EXPECT_EQ(out, expected);

    // Q words never split an escape nor a Shift_JIS character ("あ" is 82 A0):
    // with "shift_jis" a word holds 59 characters of text, so the first takes
    // 58 "x" and leaves the character, whose escapes cost 6, to the second.
    std::string sjis = Repeat("x", 58) + "\x82\xA0" + Repeat(Repeat("x", 40) + "\x82\xA0", 30);
    ASSERT_TRUE(EncodeHeaderText(Bytes(sjis), static_cast<int32_t>(sjis.size()), "shift_jis", out, encoded));
    std::vector<std::string> words = WordsOf(out);
    ASSERT_GT(words.size(), 1u);
    EXPECT_EQ(words[0], "=?shift_jis?Q?" + Repeat("x", 58) + "?=");
    EXPECT_EQ(words[1].compare(0, 20, "=?shift_jis?Q?=82=A0"), 0) << words[1];
    std::string joined;
    for (const std::string& word : words) {
        EXPECT_LE(word.size(), 75u) << word;
        std::string bytes = DecodeWord(word);
        // Every word ends on a character boundary: no lead byte is last.
        EXPECT_FALSE(static_cast<uint8_t>(bytes.back()) == 0x82) << word;
        joined += bytes;
    }
    EXPECT_EQ(joined, sjis);
}

TEST(EncodeHeaderText, SplitWordsKeepEveryUtf8SequenceWhole)
{
    // CJK (3 bytes), emoji (4 bytes) and ASCII mixed, so that word ends fall
    // at every offset of a sequence.
    const std::string pieces[] = {"\xE6\x97\xA5", "\xF0\x9F\x98\x80", "a", "\xC3\xA9", "\xE8\xAA\x9E"};
    for (int rotation = 0; rotation < 5; ++rotation) {
        std::string source;
        for (int i = 0; i < 700; ++i) source += pieces[(i + rotation) % 5];
        std::string out;
        bool encoded = false;
        ASSERT_TRUE(EncodeHeaderText(Bytes(source), static_cast<int32_t>(source.size()), "utf-8", out, encoded));
        std::string joined;
        for (const std::string& word : WordsOf(out)) {
            EXPECT_LE(word.size(), 75u);
            std::string bytes = DecodeWord(word);
            // The first byte of a word is never a continuation byte, nor does
            // a word end with an unfinished sequence.
            EXPECT_NE(static_cast<uint8_t>(bytes.front()) & 0xC0, 0x80) << word;
            size_t lead = bytes.size();
            while (lead > 0 && (static_cast<uint8_t>(bytes[lead - 1]) & 0xC0) == 0x80) --lead;
            ASSERT_GT(lead, 0u);
            uint8_t first = static_cast<uint8_t>(bytes[lead - 1]);
            size_t expected = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
            EXPECT_EQ(bytes.size() - (lead - 1), expected) << word;
            joined += bytes;
        }
        EXPECT_EQ(joined, source);
    }
}

TEST(EncodeHeaderText, FailsWhenTheEncoderFails)
{
    std::string out;
    bool encoded = false;
    EXPECT_FALSE(EncodeHeaderText(Bytes("caf\xE9"), 4, nullptr, out, encoded));
    EXPECT_TRUE(EncodeHeaderText(Bytes("cafe"), 4, nullptr, out, encoded)) << "plain text needs no charset";
}

} // namespace
